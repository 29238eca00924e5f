/*
 * Moves the stored bytes of files when items change project, and moves them back when the change
 * fails. TFileRelocation records each successful move in FMoved; a failed move undoes all earlier
 * ones in reverse order and throws EFileMoveFailed. MoveItemFiles turns a failure caused by
 * another writer into EOptimisticLock on the file's row. The free functions read file rows through
 * a raw connection to find where bytes belong now and which rows are gone. Undo uses them to put
 * bytes back where the row names them, and dropOrphans uses them to remove moved bytes of files
 * deleted meanwhile.
 */
#include "unit_FileRelocation.h"

#include <algorithm>
#include <set>

#include <QStringList>

#include "log/QorLog.h"
#include "db/Connection.h"
#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_DataLog.h"
#include "unit_FileStore.h"

EFileMoveFailed::EFileMoveFailed(const QString &From, const QString &To)
    : std::runtime_error(QStringLiteral("Cannot move the stored file \"%1\" to \"%2\".").arg(From, To).toStdString()),
      FFrom(From),
      FTo(To) {}

// One move for each attached file of each item, keeping the item folder and file name and changing
// only the project folder; each move carries the file's key and version so that a lost race can be
// reported as a conflict on that row.
std::vector<TFileMove> ItemFileMoves(const std::vector<std::shared_ptr<TItem>> &Items, TStoreLayout Layout,
                                     const QString &SourceProjectFolder, const QString &TargetProjectFolder) {
  std::vector<TFileMove> moves;
  for (const auto &item : Items)
    for (const auto &file : item->Files.Items()) {
      const QString folder = item->FolderName(), name = file->FullName();
      moves.push_back({StoredFilePath(Layout, SourceProjectFolder, folder, name),
                       StoredFilePath(Layout, TargetProjectFolder, folder, name), file->Id, file->Version});
    }
  return moves;
}

QString StoredPathNow(qor::db::Connection &Rows, qint64 FileId, TStoreLayout Layout) {
  using qor::db::ValueType;
  const auto q = [&Rows](const char *Name) { return Rows.quote(QString::fromLatin1(Name)); };
  // Reads the row through the connection, not through the manager's entities. Columns: 0 file
  // title, 1 type extension, 2 item key, 3 item title, 4 project folder; a file without a type
  // gets no extension through the LEFT JOIN.
  auto st = Rows.prepare(
      QStringLiteral("SELECT f.%1, t.%2, i.%3, i.%1, p.%4 FROM %5 f JOIN %6 i ON i.%3 = f.%7 "
                     "JOIN %8 p ON p.%9 = i.%10 LEFT JOIN %11 t ON t.%9 = f.%12 WHERE f.%9 = ?")
          .arg(q("Title"), q("Ext"), q("ID"), q("FileFolder"), q("Files"), q("Items"), q("ItemID"), q("Projects"), q("Id"))
          .arg(q("ProjectID"), q("FileTypes"), q("TypeID")));
  st->bind(1, FileId);
  st->execute();
  // No row means the file, its item or its project is gone, and the empty path names no place.
  if (!st->next()) return {};
  const QString ext = st->isNull(1) ? QString() : qor::db::toText(st->value(1, ValueType::Text));
  return StoredFilePath(
      Layout, qor::db::toText(st->value(4, ValueType::Text)),
      ItemFolderName(qor::db::toInt(st->value(2, ValueType::Integer)), qor::db::toText(st->value(3, ValueType::Text))),
      StoredFileName(FileId, qor::db::toText(st->value(0, ValueType::Text)), ext));
}

bool SetAsideForDelete(IFileStore &Store, const QString &Path) {
  // The path is empty and its bytes lie beside it with ".deleting" appended, as in "a.pdf" gone
  // and "a.pdf.deleting" present.
  return Store.Absent(Path) && Store.Exists(Path + QStringLiteral(".deleting"));
}

bool MoveLostToAnotherWriter(qor::db::Connection &Rows, IFileStore &Store, const TFileMove &Failed) {
  // The move was lost when the row now names another path, or when the bytes at From were set
  // aside for deletion.
  return StoredPathNow(Rows, Failed.FileId, Store.Layout()) != Failed.From || SetAsideForDelete(Store, Failed.From);
}

TMoveLost WaitForAnotherWriter(qor::db::Connection &Rows, IFileStore &Store, const TFileMove &Failed,
                               const std::function<void(int)> &Pause) {
  // Between another writer's move of the bytes and the commit of its row
  // lies its short unit (on a cluster also the time the row takes to reach
  // this node); a stall of the store or the server longer than this is told
  // as the failure it is.
  constexpr int kStepMs = 100, kSteps = 20;
  for (int step = 0;; ++step) {
    if (MoveLostToAnotherWriter(Rows, Store, Failed)) return TMoveLost::Lost;
    // The bytes are back at From: another writer's move was undone, so the caller may try again.
    if (Store.Exists(Failed.From)) return TMoveLost::Back;
    if (step == kSteps) return TMoveLost::Missing;
    // Without Pause the 21 checks run back to back.
    if (Pause) Pause(kStepMs);
  }
}

std::vector<qint32> GoneFileRows(qor::db::Connection &Rows, const std::vector<qint32> &FileIds) {
  std::set<qint64> standing;
  // One statement per slice of keys, not one per file.
  constexpr std::size_t kSlice = 500;
  for (std::size_t at = 0; at < FileIds.size(); at += kSlice) {
    // 1,234 keys give slices of 500, 500 and 234, each with its own number of "?" marks.
    const std::size_t n = std::min(kSlice, FileIds.size() - at);
    QStringList marks;
    for (std::size_t i = 0; i < n; ++i) marks << QStringLiteral("?");
    auto st = Rows.prepare(
        QStringLiteral("SELECT %2 FROM %1 WHERE %2 IN (%3)")
            .arg(Rows.quote(QStringLiteral("Files")), Rows.quote(QStringLiteral("Id")), marks.join(QLatin1Char(','))));
    for (std::size_t i = 0; i < n; ++i) st->bind(int(i) + 1, qint64(FileIds[at + i]));
    st->execute();
    while (st->next()) standing.insert(qor::db::toInt(st->value(0, qor::db::ValueType::Integer)));
  }
  std::vector<qint32> gone;
  // Input order is kept, and a key listed twice whose row is gone is listed twice.
  for (qint32 id : FileIds)
    if (!standing.count(id)) gone.push_back(id);
  return gone;
}

void TFileRelocation::Move(const QString &From, const QString &To) { Move(TFileMove{From, To}); }

void TFileRelocation::Move(const TFileMove &File) {
  // A move onto itself neither touches the store nor is recorded, so Undo never sees it.
  if (File.From == File.To) return;
  // Having no store counts as a failed move; Undo runs before the throw, so earlier moves of this
  // relocation go back first.
  if (!FStore || !FStore->MoveFile(File.From, File.To)) {
    Undo();
    throw EFileMoveFailed(File.From, File.To);
  }
  FMoved.push_back(File);
}

void TFileRelocation::MoveItemFiles(const std::vector<std::shared_ptr<TItem>> &Items, const QString &SourceProjectFolder,
                                    const QString &TargetProjectFolder) {
  const TStoreLayout layout = FStore ? FStore->Layout() : TStoreLayout::WebDAV;
  for (const TFileMove &m : ItemFileMoves(Items, layout, SourceProjectFolder, TargetProjectFolder)) {
    try {
      Move(m);
    } catch (const EFileMoveFailed &) {
      // Move has already undone the earlier moves; the failure is rethrown as it is unless another
      // writer caused it.
      if (!FRows || !FStore || !MoveLostToAnotherWriter(*FRows, *FStore, m)) throw;
      qor::log::Caught(lcData, QStringLiteral("Moving the stored file %1, deleted or moved by another writer").arg(m.From));
      FFileMoves.clear();
      // The conflict names the file's row with the version read when the moves were listed, so the
      // edges of the command can tell it as a concurrent change.
      throw EOptimisticLock(QStringLiteral("TFile"), QStringLiteral("Files"), m.FileId, m.Version);
    }
    // Only real moves are kept here, for dropOrphans to check against rows deleted meanwhile.
    if (m.From != m.To) FFileMoves.push_back(m);
  }
}

QString TFileRelocation::backTo(const TFileMove &Moved) const noexcept {
  // With no connection or no key, the bytes go back where they came from.
  if (!FRows || Moved.FileId <= 0) return Moved.From;
  try {
    // Inside a caller's transaction the row may read as this change left it,
    // which that caller then rolls back.
    if (FRows->inTransaction()) return Moved.From;
    // A row that is gone names no place: its bytes go back where they were.
    if (const QString now = StoredPathNow(*FRows, Moved.FileId, FStore->Layout()); !now.isEmpty()) return now;
  } catch (...) {
    qor::log::Caught(lcData, QStringLiteral("Looking where the file %1 lies now").arg(Moved.FileId));
  }
  return Moved.From;
}

void TFileRelocation::Undo() {
  for (auto it = FMoved.rbegin(); it != FMoved.rend(); ++it) {
    const QString back = backTo(*it);
    if (back == it->To) continue;  // the row names them where they are
    // Where the row names them now may be taken: then where they came from.
    if (!FStore->MoveFile(it->To, back) && back != it->From) FStore->MoveFile(it->To, it->From);
  }
  // Clearing both lists means a second Undo or a later dropOrphans does nothing.
  FMoved.clear();
  FFileMoves.clear();
}

void TFileRelocation::dropOrphans() noexcept {
  if (!FRows || !FStore || FFileMoves.empty()) return;
  try {
    std::vector<qint32> ids;
    for (const TFileMove &m : FFileMoves) ids.push_back(m.FileId);
    const auto gone = GoneFileRows(*FRows, ids);
    // Only files whose rows are gone lose their moved bytes; a removal the store refuses is only
    // warned about, not retried.
    for (const TFileMove &m : FFileMoves)
      if (std::find(gone.begin(), gone.end(), m.FileId) != gone.end() && !FStore->RemoveFile(m.To))
        qCWarning(lcData).noquote()
            << QStringLiteral("The moved bytes %1 of a file deleted meanwhile could not be removed").arg(m.To);
  } catch (...) {
    qor::log::Caught(lcData, QStringLiteral("Looking for moved files deleted meanwhile"));
  }
  // Cleared even after an error, so the check runs at most once for these moves.
  FFileMoves.clear();
}
