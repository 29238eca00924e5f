#pragma once
#include "entities/EntityFields.h"
#include "orm/FieldMacros.h"

// The last selection of a user, one row per user.
class TUsersHistory : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TUsersHistory)
};
