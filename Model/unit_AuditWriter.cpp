/*
 * Stages one audit row in the unit of work open on the manager, so the row commits together with
 * the change it records.
 */
#include "unit_AuditWriter.h"

#include <memory>

#include "entities/unit_AuditLog.h"
#include "orm/ObjectManager.h"

EAuditOutsideWork::EAuditOutsideWork()
    : std::logic_error("An audit row was written outside a unit of work: the change and its audit row would not be stored "
                       "together") {}

void WriteAuditLog(TObjectManager &Manager, TAuditEntityType EntityType, qint32 EntityId, TAuditOperation Operation,
                   qint32 UserId, const QString &Description) {
  // Checked before anything is built, so nothing is staged when no unit of work is open.
  if (!Manager.InWork()) throw EAuditOutsideWork();
  auto row = std::make_shared<TAuditLog>();
  row->EntityType = EntityType;
  row->EntityId = EntityId;
  row->Operation = Operation;
  row->UserId = UserId;
  row->Timestamp = TDateTime::Now();
  row->Description = Description.left(500);
  // Staged in the command's unit of work; it commits with the change.
  Manager.Save(row);
}
