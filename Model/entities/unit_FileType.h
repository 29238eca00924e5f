#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

// A file type by extension (Ext keeps its leading dot).
class TFileType : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TFileType)
};
