#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

// A type of equipment.
class TEquipmentType : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TEquipmentType)
};
