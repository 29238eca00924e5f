#include "unit_ConflictHandler.h"

#include "orm/ObjectManager.h"

std::function<void(const QString &)> TConflictHandler::OnConflict;

namespace {
template <class F>
bool conflictSafe(F &&work) {
  try {
    work();
    return true;
  } catch (const EOptimisticLock &e) {
    if (!TConflictHandler::OnConflict) throw;
    TConflictHandler::OnConflict(QString::fromUtf8(e.what()));
    return false;
  }
}
}  // namespace

bool TConflictHandler::SafeFlush(TObjectManager &Manager) {
  return conflictSafe([&] { Manager.Flush(); });
}

bool TConflictHandler::SafeRemove(TObjectManager &Manager, const std::shared_ptr<TEntity> &Entity) {
  return conflictSafe([&] { Manager.Remove(Entity); });
}

bool TConflictHandler::SafeBulkUpdate(TObjectManager &Manager, const qor::orm::ClassDef &Class, const std::vector<qint64> &Keys,
                                      const std::vector<std::pair<QString, qor::db::Value>> &Members,
                                      const std::vector<std::pair<QString, qor::db::Value>> &OnlyWhere) {
  return conflictSafe([&] { Manager.BulkUpdate(Class, Keys, Members, OnlyWhere); });
}
