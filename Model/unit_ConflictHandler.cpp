#include "unit_ConflictHandler.h"

#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_DataLog.h"

TConflictInfo DescribeConflict(TObjectManager &Manager, const EOptimisticLock &Conflict) {
  TConflictInfo info{Conflict.ClassName(), Conflict.EntityId(), false};
  const qor::orm::ClassDef *cls = Manager.Schema().className(Conflict.ClassName());
  if (!cls || Conflict.EntityId() <= 0) return info;
  try {
    const auto row = Manager.FindEntity(*cls, qor::db::Value(Conflict.EntityId()));
    // An item in the recycle bin is deleted as far as its editor is concerned.
    if (const auto item = std::dynamic_pointer_cast<TItem>(row))
      info.RowGone = item->IsDeleted;
    else
      info.RowGone = row == nullptr;
  } catch (const std::exception &) {
    qor::log::Caught(lcData, QStringLiteral("Reading the row of a conflict"));
  }
  return info;
}
