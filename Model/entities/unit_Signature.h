#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

// An electronic signature of an item.
class TSignature : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TSignature)
};
