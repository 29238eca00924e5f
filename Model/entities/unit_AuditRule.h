#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

class TActionType;
class TEquipment;
class TFileType;
class TValueType;
class TAuditRuleFile;
class TAuditRuleValue;

// Which files and values the actions of an action type on a piece of
// equipment must have; versioned. Its two lists delete with it.
class TAuditRule : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TAuditRule)
};

class TAuditRuleFile : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TAuditRuleFile)
};

class TAuditRuleValue : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TAuditRuleValue)
};
