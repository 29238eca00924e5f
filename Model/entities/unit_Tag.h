#pragma once
#include "entities/EntityFields.h"
#include "orm/FieldMacros.h"

// A coloured tag.
class TTag : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TTag)
};

// A tag assigned to an item.
class TItemTag : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TItemTag)
};
