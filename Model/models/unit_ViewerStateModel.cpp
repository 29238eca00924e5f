/*
 * Stores one viewer state row per user, file and viewer through the object manager. The same table
 * also holds rows under two reserved PluginName values: markers for files whose key values are
 * still to be read, and set-aside texts that are removed and returned for the log. GetState and
 * DeleteForFile leave the pending markers out, so a view reset keeps them. Every method that
 * changes rows flushes the manager after its changes.
 */
#include "models/unit_ViewerStateModel.h"

#include <optional>

#include "db/Connection.h"
#include "orm/ObjectManager.h"

using namespace qor::orm;

std::shared_ptr<TViewerState> TViewerStateModel::GetState(qint32 UserId, qint32 FileId) {
  // Taking the lowest key gives a stable answer when the user and file have rows for several
  // viewers.
  auto rows = FManager.Query<TViewerState>()
                  .Where(Eq(Dic.UserId(), UserId) && Eq(Dic.FileId(), FileId) && Ne(Dic.PluginName(), PendingValuesName()))
                  .OrderBy(Dic.Id())
                  .Take(1)
                  .List();
  return rows.empty() ? nullptr : rows.front();
}

void TViewerStateModel::SaveOrUpdate(qint32 UserId, qint32 FileId, const QString &PluginName, const QString &StateData) {
  auto row = FManager.Query<TViewerState>()
                 .Where(Eq(Dic.UserId(), UserId) && Eq(Dic.FileId(), FileId) && Eq(Dic.PluginName(), PluginName))
                 .OrderBy(Dic.Id())
                 .Take(1)
                 .List();
  // An existing row is changed in place and written by the flush; otherwise a new row is saved.
  // Matching on the plugin name keeps one row per viewer as long as writes come through here.
  if (!row.empty()) {
    row.front()->StateData = StateData;
    row.front()->UpdatedDate = TDateTime::Now();
  } else {
    auto s = std::make_shared<TViewerState>();
    s->UserId = UserId;
    s->FileId = FileId;
    s->PluginName = PluginName;
    s->StateData = StateData;
    s->UpdatedDate = TDateTime::Now();
    FManager.Save(s);
  }
  FManager.Flush();
}

void TViewerStateModel::DeleteForFile(qint32 FileId) {
  // A view reset leaves the values still to be read.
  for (auto &s :
       FManager.Query<TViewerState>().Where(Eq(Dic.FileId(), FileId) && Ne(Dic.PluginName(), PendingValuesName())).List())
    FManager.Remove(s);
  FManager.Flush();
}

// Compared exactly in queries; changing the text would leave rows stored under the old name
// unmatched.
QString TViewerStateModel::PendingValuesName() { return QStringLiteral("(key values pending)"); }

void TViewerStateModel::MarkValuesPending(qint32 UserId, const std::vector<qint32> &FileIds) {
  for (qint32 id : FileIds) {
    // A file already marked for this user is skipped, so calling again adds no second row.
    if (!FManager.Query<TViewerState>()
             .Where(Eq(Dic.UserId(), UserId) && Eq(Dic.FileId(), id) && Eq(Dic.PluginName(), PendingValuesName()))
             .List()
             .empty())
      continue;
    auto s = std::make_shared<TViewerState>();
    s->UserId = UserId;
    s->FileId = id;
    s->PluginName = PendingValuesName();
    s->StateData = QString();
    s->UpdatedDate = TDateTime::Now();
    FManager.Save(s);
  }
  FManager.Flush();
}

std::vector<std::shared_ptr<TViewerState>> TViewerStateModel::reservedRows(qint32 UserId) {
  // One statement for both names: a login asks for both (shared by the
  // manager's shared reads).
  return FManager.Query<TViewerState>()
      .Where(Eq(Dic.UserId(), UserId) && In(Dic.PluginName(), std::vector<qor::db::Value>{PendingValuesName(), SetAsideName()}))
      .OrderBy(Dic.Id())
      .List();
}

std::vector<qint32> TViewerStateModel::PendingValues(qint32 UserId) {
  std::vector<qint32> ids;
  for (const auto &s : reservedRows(UserId))
    if (s->PluginName == PendingValuesName()) ids.push_back(s->FileId);
  return ids;
}

void TViewerStateModel::ClearValuesPending(qint32 UserId, qint32 FileId) {
  // Only this user's marker for the file goes; other users' markers and all viewer states stay.
  for (auto &s : FManager.Query<TViewerState>()
                     .Where(Eq(Dic.UserId(), UserId) && Eq(Dic.FileId(), FileId) && Eq(Dic.PluginName(), PendingValuesName()))
                     .List())
    FManager.Remove(s);
  FManager.Flush();
}

QString TViewerStateModel::SetAsideName() { return QStringLiteral("(set-aside bytes)"); }

QStringList TViewerStateModel::DropSetAsideEntries(qint32 UserId) {
  QStringList entries;
  std::vector<std::shared_ptr<TViewerState>> rows;
  for (const auto &s : reservedRows(UserId))
    if (s->PluginName == SetAsideName()) rows.push_back(s);
  // With nothing set aside, no transaction is opened and nothing is flushed.
  if (rows.empty()) return entries;
  auto &connection = FManager.Connection();
  std::optional<qor::db::Transaction> tx;
  // A transaction is opened here only when none is open, so an outer transaction commits or rolls
  // back these removals with its own work.
  if (!connection.inTransaction()) tx.emplace(connection);
  for (const auto &s : rows) {
    // Each text is taken before its row is removed.
    entries << s->StateData;
    FManager.Remove(s);
  }
  FManager.Flush();
  if (tx) tx->commit();
  return entries;
}
