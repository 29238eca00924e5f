#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

// A kind of quantity (symbol, title, units).
class TValueType : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TValueType)
};
