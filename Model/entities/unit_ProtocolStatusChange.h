#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

// One status change of a protocol.
class TProtocolStatusChange : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TProtocolStatusChange)
};
