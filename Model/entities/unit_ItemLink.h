#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

// A labelled link from one item to another.
class TItemLink : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TItemLink)
};
