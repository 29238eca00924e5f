#include "unit_ConflictHandler.h"

#include "orm/ObjectManager.h"

std::function<void(const QString &)> TConflictHandler::OnConflict;

bool TConflictHandler::SafeFlush(TObjectManager &Manager) {
  try {
    Manager.Flush();
    return true;
  } catch (const EOptimisticLock &e) {
    if (!OnConflict) throw;
    OnConflict(QString::fromUtf8(e.what()));
    return false;
  }
}
