/*
 * Declares the instrument or machine entity; QOR_ENTITY_FIELDS generates its fields.
 */
#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

class TEquipmentType;

// One instrument or machine.
class TEquipment : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TEquipment)
};
