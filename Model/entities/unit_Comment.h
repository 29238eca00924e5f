#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

// A comment on an item.
class TComment : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TComment)
};
