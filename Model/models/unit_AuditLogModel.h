#pragma once
// Reading the audit trail.
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TAuditLogModel : public TQORModel {
 public:
  explicit TAuditLogModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TAuditLog>()) {}
  void OpenDataSet() override {}

  // Entries from DateFrom up to the end of DateTo's day (DateTo + one day),
  // newest first. EntityType and Operation below 0 and UserId 0 mean "any".
  std::vector<std::shared_ptr<TAuditLog>> GetLogs(TDateTime DateFrom, TDateTime DateTo, int EntityType, int Operation,
                                                  qint32 UserId);

 private:
  TAuditLogDictionary Dic;
};
