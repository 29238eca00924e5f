#pragma once
#include "entities/EntityFields.h"
#include "orm/FieldMacros.h"

class TProject;
class TUser;

// Part of the desktop program's schema only; nothing reads or writes it.
class TUserRole : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TUserRole)
};
