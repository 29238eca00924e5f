#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

// A user's favourite project, folder or item.
class TFavorite : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TFavorite)
};
