#pragma once
// The audit writer: one AuditLog row per recorded change. It sits below the
// models, which write their entries through it without knowing the data model.
#include <QString>

#include "entities/unit_Types.h"

class TObjectManager;

// Writes one AuditLog row (Timestamp now, Description cut to 500 characters)
// in the unit of work open on Manager, committed with the change it records;
// with none open, the row and every pending change are one unit of their own.
void WriteAuditLog(TObjectManager &Manager, TAuditEntityType EntityType, qint32 EntityId, TAuditOperation Operation,
                   qint32 UserId, const QString &Description);
