#include "unit_ConflictHandler.h"

#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_DataLog.h"

namespace {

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

}  // namespace

bool TConflictHandler::SafeRun(TObjectManager &Manager, const std::function<void()> &Work) {
  try {
    Work();
    return true;
  } catch (const EOptimisticLock &e) {
    TConflictSink *sink = Manager.ConflictSink();
    if (!sink || !sink->OnConflict) throw;
    qCInfo(lcData, "Conflict told to the user: %s", e.what());
    sink->FCurrent = {e.ClassName(), e.EntityId(), rowGone(Manager, e)};
    ++sink->FReported;
    sink->OnConflict(QString::fromUtf8(e.what()));
    sink->FCurrent = {};
    return false;
  }
}

bool TConflictHandler::SafeFlush(TObjectManager &Manager) {
  return SafeRun(Manager, [&] { Manager.Flush(); });
}

bool TConflictHandler::SafeRemove(TObjectManager &Manager, const std::shared_ptr<TEntity> &Entity) {
  return SafeRun(Manager, [&] { Manager.Remove(Entity); });
}

bool TConflictHandler::SafeBulkUpdate(TObjectManager &Manager, const qor::orm::ClassDef &Class, const std::vector<qint64> &Keys,
                                      const std::vector<std::pair<QString, qor::db::Value>> &Members,
                                      const std::vector<std::pair<QString, qor::db::Value>> &OnlyWhere) {
  return SafeRun(Manager, [&] { Manager.BulkUpdate(Class, Keys, Members, OnlyWhere); });
}
