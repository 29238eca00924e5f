/*
 * Declares the entity for one audited change via QOR_ENTITY_FIELDS.
 */
#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

// One audited change.
class TAuditLog : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TAuditLog)
};
