#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

// A key and value row of the database itself; the key is written by the program.
class TDBSetting : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TDBSetting)
};
