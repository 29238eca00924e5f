#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

class TActionType;
class TFileType;

// Which file types belong to which action type.
class TFileTypeLink : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TFileTypeLink)
};
