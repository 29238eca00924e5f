#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

class TEquipmentType;
class TEquipment;

// A kind of step; gives items their default equipment.
class TActionType : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TActionType)
};
