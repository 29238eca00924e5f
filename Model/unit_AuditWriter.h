#pragma once
// The audit writer: one AuditLog row per recorded change. It sits below the
// models, which write their entries through it without knowing the data model.
#include <QString>

#include "entities/unit_Types.h"

class TObjectManager;

// Writes one AuditLog row (Timestamp now, Description cut to 500 characters)
// and flushes Manager, which writes every other pending change too.
void WriteAuditLog(TObjectManager &Manager, TAuditEntityType EntityType, qint32 EntityId, TAuditOperation Operation,
                   qint32 UserId, const QString &Description);
