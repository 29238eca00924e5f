#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

// A user account. Password holds the bcrypt hash string, never the password.
class TUser : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TUser)

  QString DisplayName() const { return FirstName + QLatin1Char(' ') + LastName; }
  QString PathName() const { return DisplayName(); }
  QString RoleString() const { return RoleName(Role); }
};
