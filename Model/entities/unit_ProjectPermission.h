#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

class TProject;
class TUser;

// A project shared with another user.
class TProjectPermission : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TProjectPermission)
};
