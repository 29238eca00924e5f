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
  // Inside the command's unit of work the row is staged there and commits
  // with the change; alone it is a unit of its own with what is pending.
  TUnitOfWork work(Manager);
  Manager.Save(row);
  work.Commit();
}
