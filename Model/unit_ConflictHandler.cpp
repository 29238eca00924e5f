/*
 * Turns an EOptimisticLock into what the edges of a command need to report it. DescribeConflict
 * reads the conflicting row again to tell a changed record from a deleted one. ConflictText builds
 * the user's sentence from the record's kind and its title as stored now. Both find the class by
 * name in the manager's schema; a read that throws inside their try blocks is logged, and the
 * report goes on with what was found.
 */
#include "unit_ConflictHandler.h"

#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_DataLog.h"

TConflictInfo DescribeConflict(TObjectManager &Manager, const EOptimisticLock &Conflict) {
  // RowGone starts false, so an unknown class, a non-positive key or a failed read reports the
  // conflict as a change, not a deletion.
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

namespace {
// What users call a record of the class.
QString kindOf(const QString &ClassName) {
  // Only these classes have a user's word; any other class gives an empty kind, which ConflictText
  // treats like an unknown record.
  static const std::pair<const char *, const char *> kinds[] = {
      {"TItem", "item"},      {"TFolder", "folder"},         {"TProject", "project"}, {"TFile", "file"},
      {"TValue", "value"},    {"TProtocol", "entry"},        {"TLabEntry", "entry"},  {"TAuditRule", "audit rule"},
      {"TTemplate", "template"}, {"TComment", "comment"}};
  for (const auto &[cls, kind] : kinds)
    if (ClassName == QLatin1String(cls)) return QString::fromLatin1(kind);
  return {};
}
}  // namespace

QString ConflictText(TObjectManager *Manager, const EOptimisticLock &Conflict) {
  const QString kind = kindOf(Conflict.ClassName());
  // The server's own text names no class, table or version.
  if (Conflict.ByServer() && (!Manager || kind.isEmpty() || Conflict.EntityId() <= 0)) return QString::fromUtf8(Conflict.what());
  // Reached for a conflict not raised by the server when the record cannot be named; the general
  // text still tells the user to read again.
  if (!Manager || kind.isEmpty() || Conflict.EntityId() <= 0)
    return QStringLiteral("Concurrent change: what this change was made on was changed by another user meanwhile, so nothing "
                          "of it was stored. Read it again and apply your change again.");
  QString title;
  bool gone = false;
  try {
    const qor::orm::ClassDef *cls = Manager->Schema().className(Conflict.ClassName());
    // Read again: the manager let its copy go, and the text names what is stored now.
    if (const auto held = cls ? Manager->FindHeld(*cls, qor::db::Value(Conflict.EntityId())) : nullptr) Manager->Evict(held);
    const auto row = cls ? Manager->FindEntity(*cls, qor::db::Value(Conflict.EntityId())) : nullptr;
    // A missing row is gone, and so is an item that is only in the recycle bin (found, but
    // IsDeleted).
    gone = !row;
    if (const auto item = std::dynamic_pointer_cast<TItem>(row)) gone = item->IsDeleted;
    // The title comes from a "Title" field when the class has one; otherwise it stays empty and
    // the record is named by its kind alone.
    if (row)
      if (const qor::orm::FieldDef *f = cls->field(QStringLiteral("Title"))) title = qor::db::toText(f->get(*row));
  } catch (const std::exception &) {
    qor::log::Caught(lcData, QStringLiteral("Reading the row of a conflict"));
  }
  // Kind "item" with title "Melt A" gives item "Melt A"; with no title it gives "the item".
  const QString record = title.isEmpty() ? QStringLiteral("the %1").arg(kind) : QStringLiteral("%1 \"%2\"").arg(kind, title);
  if (gone)
    return QStringLiteral("Concurrent change: %1 was deleted by another user meanwhile, so nothing of this change was stored.")
        .arg(record);
  return QStringLiteral("Concurrent change: %1 was changed by another user at the same moment, so nothing of this change was "
                        "stored. Read it again and apply your change again.")
      .arg(record);
}
