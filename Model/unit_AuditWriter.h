#pragma once
// The audit writer: one AuditLog row per recorded change. It sits below the
// models, which write their entries through it without knowing the data model.
#include <QString>

#include "entities/unit_Types.h"

#include <stdexcept>

class TObjectManager;

class EAuditOutsideWork : public std::logic_error {
 public:
  EAuditOutsideWork();
};

// Writes one AuditLog row (Timestamp now, Description cut to 500 characters)
// in the unit of work open on Manager, committed with the change it records.
// A row with no unit open would commit apart from its change (or the change
// apart from it): that is a programming error, raised as EAuditOutsideWork.
void WriteAuditLog(TObjectManager &Manager, TAuditEntityType EntityType, qint32 EntityId, TAuditOperation Operation,
                   qint32 UserId, const QString &Description);
