#pragma once
#include "entities/EntityFields.h"
#include "orm/FieldMacros.h"

// Notes and protocols of an item share table LabEntries; only TProtocol rows
// are ever written. Versioned.
class TLabEntry : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TLabEntry)
};
