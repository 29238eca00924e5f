#include "unit_ConflictHandler.h"

#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_DataLog.h"

std::function<void(const QString &)> TConflictHandler::OnConflict;

namespace {
TConflictInfo GCurrent;
quint64 GReported = 0;

// Whether the conflicting row is still there. The manager dropped its copy
// with the conflict, so this reads the stored row (and holds it for the
// views that reload next).
bool rowGone(TObjectManager &Manager, const EOptimisticLock &Conflict) {
  const qor::orm::ClassDef *cls = Manager.Schema().className(Conflict.ClassName());
  if (!cls || Conflict.EntityId() <= 0) return false;
  try {
    const auto row = Manager.FindEntity(*cls, qor::db::Value(Conflict.EntityId()));
    // An item in the recycle bin is deleted as far as its editor is concerned.
    if (const auto item = std::dynamic_pointer_cast<TItem>(row)) return item->IsDeleted;
    return row == nullptr;
  } catch (const std::exception &) {
    qor::log::Caught(lcData, QStringLiteral("Reading the row of a conflict"));
    return false;
  }
}

template <class F>
bool conflictSafe(TObjectManager &Manager, F &&work) {
  try {
    work();
    return true;
  } catch (const EOptimisticLock &e) {
    if (!TConflictHandler::OnConflict) throw;
    GCurrent = {e.ClassName(), e.EntityId(), rowGone(Manager, e)};
    ++GReported;
    TConflictHandler::OnConflict(QString::fromUtf8(e.what()));
    GCurrent = {};
    return false;
  }
}
}  // namespace

const TConflictInfo &TConflictHandler::Current() { return GCurrent; }

quint64 TConflictHandler::ReportedCount() { return GReported; }

bool TConflictHandler::SafeFlush(TObjectManager &Manager) {
  return conflictSafe(Manager, [&] { Manager.Flush(); });
}

bool TConflictHandler::SafeRemove(TObjectManager &Manager, const std::shared_ptr<TEntity> &Entity) {
  return conflictSafe(Manager, [&] { Manager.Remove(Entity); });
}

bool TConflictHandler::SafeBulkUpdate(TObjectManager &Manager, const qor::orm::ClassDef &Class, const std::vector<qint64> &Keys,
                                      const std::vector<std::pair<QString, qor::db::Value>> &Members,
                                      const std::vector<std::pair<QString, qor::db::Value>> &OnlyWhere) {
  return conflictSafe(Manager, [&] { Manager.BulkUpdate(Class, Keys, Members, OnlyWhere); });
}
