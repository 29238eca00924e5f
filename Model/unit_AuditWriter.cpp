#include "unit_AuditWriter.h"

#include <memory>

#include "entities/unit_AuditLog.h"
#include "orm/ObjectManager.h"

void WriteAuditLog(TObjectManager &Manager, TAuditEntityType EntityType, qint32 EntityId, TAuditOperation Operation,
                   qint32 UserId, const QString &Description) {
  auto row = std::make_shared<TAuditLog>();
  row->EntityType = EntityType;
  row->EntityId = EntityId;
  row->Operation = Operation;
  row->UserId = UserId;
  row->Timestamp = TDateTime::Now();
  row->Description = Description.left(500);
  Manager.Save(row);
  Manager.Flush();
}
