/*
 * Fills a benchmark database with a synthetic user notebook whose size follows a scale factor, all
 * inside one transaction. The constructor scales each count with a lower bound and rounds folder
 * sizes down to whole procedures of ten. Fill then writes users, value and file types, projects,
 * folders, items, values, file records, lab entries, audit rows and one template, in that order.
 * Items are first built in memory so that later rows can point at their keys. Bulk rows go through
 * insertRows, and the stored files are also written to disk under StorageRoot following Layout.
 */
#include "UserNotebook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <functional>

#include "BenchSupport.h"
#include "Bcrypt.h"
#include "db/TDateTime.h"
#include "entities/unit_Types.h"
#include "unit_FileStore.h"

namespace qorbench {

using qor::db::Params;

namespace {

// n rows of one multi-row INSERT shape, in batches.
void insertRows(qor::db::Connection &c, const QString &head, const QString &row, qint64 n,
                const std::function<void(qint64, Params &)> &bind) {
  // Rows are sent 200 at a time in one multi-row statement. The SQL text is rebuilt only when the
  // batch size changes, so n = 450 builds it for 200 (used twice) and then for 50. When n is 0
  // nothing is executed.
  const qint64 batch = 200;
  QString sql;
  qint64 shape = -1;
  for (qint64 done = 0; done < n; done += batch) {
    const qint64 k = std::min(batch, n - done);
    if (k != shape) {
      QStringList rows;
      for (qint64 i = 0; i < k; ++i) rows << row;
      sql = head + rows.join(QStringLiteral(", "));
      shape = k;
    }
    Params p;
    // bind gets the absolute row index and must append that row's values in placeholder order, so
    // one Params holds every row of the batch.
    for (qint64 i = 0; i < k; ++i) bind(done + i, p);
    c.exec(sql, p);
  }
}

// The product is truncated, then raised to the floor: 1000 at scale 0.1 gives 100, but a floor of
// 400 makes it 400.
int scaled(int n, double scale, int least) { return std::max(least, int(n * scale)); }

}  // namespace

TUserNotebook::TUserNotebook(double Scale) {
  Projects = scaled(Projects, Scale, 2);
  Items = scaled(Items, Scale, 400);
  Values = scaled(Values, Scale, 4000);
  Files = scaled(Files, Scale, 400);
  AuditRows = scaled(AuditRows, Scale, 1000);
  // Rounding down to a multiple of ten keeps the big folder in whole procedures of ten. The floor
  // of 20 guarantees at least two of them.
  BigFolderItems = scaled(BigFolderItems, Scale, 20) / 10 * 10;
  ReportItems = scaled(ReportItems, Scale, 10);
  PackageItems = scaled(PackageItems, Scale, 10);
  StoredFiles = scaled(StoredFiles, Scale, 10);
  // At most three fifths of the items left to the other projects.
  HugeFolderItems =
      std::min(scaled(HugeFolderItems, Scale, 20), (Items - BigFolderItems - ReportItems - PackageItems - 1) * 3 / 5) / 10 * 10;
}

void TUserNotebook::Fill(qor::db::Connection &c, const QString &StorageRoot, TStoreLayout Layout, const QString &Sample) const {
  const TDateTime now = TDateTime::Now();
  qor::db::Transaction tx(c);
  // Both users share one hash at cost 4, which keeps the fill quick. The override stays set after
  // Fill returns.
  TBCrypt::CostOverride = 4;
  const QString hash = TBCrypt::HashPassword(QString::fromLatin1(Password), 4);
  // Row 0 becomes the admin with key 1, and row 1 becomes the supervisor with key 2.
  insertRows(c,
             "INSERT INTO Users (Id, Username, Password, FirstName, LastName, Role, CreatedDate, IsArchived, SortOrder) VALUES ",
             "(?, ?, ?, ?, 'Bench', ?, ?, 0, 0)", 2, [&](qint64 i, Params &p) {
               p.insert(p.end(), {i + 1, QString::fromLatin1(i == 0 ? Admin : Supervisor), hash,
                                  QString(i == 0 ? "Ada" : "Sue"), qint64(i == 0 ? dbAdmin : dbSuper), now});
             });
  c.exec(
      "INSERT INTO ValueTypes (Id, Symbol, Title, Units, Description, CatID, CreatedDate) VALUES "
      "(1, 'T', 'Temperature', 'K', '', 0, ?), (2, 'H', 'Hardness', 'GPa', '', 4, ?)",
      {now, now});
  c.exec("INSERT INTO FileTypes (Id, Ext, Description, CreatedDate) VALUES (1, '.csv', 'Data', ?), (2, '.tif', 'Image', ?)",
         {now, now});
  // Project 7 gives "[7]Project 007". The stored-file paths below reuse this for project 1.
  const auto fileFolder = [](qint64 project) { return QStringLiteral("[%1]Project %2").arg(project).arg(project, 3, 10, QChar('0')); };
  insertRows(c,
             "INSERT INTO Projects (Id, Title, FileFolder, Description, CreatedDate, Expanded, IsArchived, SortOrder, Version, "
             "OwnerId) VALUES ",
             "(?, ?, ?, ?, ?, 0, 0, ?, 0, 1)", Projects, [&](qint64 i, Params &p) {
               p.insert(p.end(), {i + 1, QStringLiteral("Project %1").arg(i + 1, 3, 10, QChar('0')), fileFolder(i + 1),
                                  QStringLiteral("Series %1").arg(i % 7), now, i});
             });
  // Folder keys 1 to 6 follow this list's order, all in project 1. The item rows refer to them by
  // those numbers, so the order matters.
  const QStringList folders{BigFolder, ReportFolder, PackageFolder, FilesFolder, ImportFolder, HugeFolder};
  insertRows(c,
             "INSERT INTO Folders (Id, ParentFolderID, Title, Description, CreatedDate, Expanded, SortOrder, Version, ProjectID) "
             "VALUES ",
             "(?, 0, ?, '', ?, 0, ?, 0, 1)", folders.size(),
             [&](qint64 i, Params &p) { p.insert(p.end(), {i + 1, folders[int(i)], now, i}); });

  // Items, keys from 1: the big folder (procedures of ten: the procedure and
  // nine actions), the report procedure with actions, the package procedure
  // with items, the files procedure, then the rest over the other projects.
  struct TItemRow {
    qint64 project, folder, level, parent;
    QString title;
  };
  std::vector<TItemRow> items;
  items.reserve(size_t(Items));
  const auto word = [](qint64 i) { return i % 10 == 3 ? QStringLiteral(" anneal") : QString(); };
  for (qint64 i = 0; i < BigFolderItems; ++i) {
    // Keys start at 1 and the big folder comes first, so index 23 gets parent key 21, the
    // procedure stored at index 20.
    const qint64 proc = i / 10 * 10 + 1;
    if (i % 10 == 0)
      items.push_back({1, 1, 0, 0, QStringLiteral("Big proc %1").arg(i / 10 + 1, 4, 10, QChar('0')) + word(i / 10)});
    else
      items.push_back({1, 1, 2, proc, QStringLiteral("Big action %1.%2").arg(i / 10 + 1).arg(i % 10) + word(i)});
  }
  // The next pushed row takes key size + 1, so this key names the report procedure pushed just
  // below.
  const qint64 reportProc = qint64(items.size()) + 1;
  items.push_back({1, 2, 0, 0, ReportProc});
  for (int i = 1; i < ReportItems; ++i) items.push_back({1, 2, 2, reportProc, QStringLiteral("Report step %1").arg(i) + word(i)});
  const qint64 packageProc = qint64(items.size()) + 1;
  items.push_back({1, 3, 0, 0, PackageProc});
  for (int i = 1; i < PackageItems; ++i) items.push_back({1, 3, 1, packageProc, QStringLiteral("Package item %1").arg(i)});
  const qint64 filesProc = qint64(items.size()) + 1;
  items.push_back({1, 4, 0, 0, FilesProc});
  // The items before this loop number firstOther, so the remaining items have keys from firstOther
  // + 1.
  const qint64 firstOther = qint64(items.size());
  // The huge folder's first (folder 6 of project 1), then the other projects'.
  for (qint64 i = 0; qint64(items.size()) < Items; ++i) {
    const bool huge = i < HugeFolderItems;
    // Runs of ten rotate over projects 2 to Projects. With Projects = 4, runs 0, 1, 2 and 3 go to
    // 2, 3, 4 and 2. Non-huge rows get folder -1.
    const qint64 project = huge ? 1 : Projects > 1 ? 2 + (i / 10) % (Projects - 1) : 1;
    const qint64 folder = huge ? 6 : -1;
    // HugeFolderItems is a multiple of ten, so no run spans both the huge folder and the other
    // projects. The loop stops at Items, even in the middle of a run.
    const qint64 proc = firstOther + i / 10 * 10 + 1;
    if (i % 10 == 0)
      items.push_back({project, folder, 0, 0, QStringLiteral("Run %1").arg(i / 10) + word(i / 10)});
    else
      items.push_back({project, folder, 2, proc, QStringLiteral("Step %1.%2").arg(i / 10).arg(i % 10) + word(i)});
  }
  insertRows(c,
             "INSERT INTO Items (ID, ProjectID, FolderID, Level, Type, Title, Description, Properties, ParentID, CreatedDate, "
             "CreatedBy, Expanded, SortOrder, IsDeleted, Version) VALUES ",
             "(?, ?, ?, ?, 3, ?, '', '', ?, ?, 1, 0, ?, 0, 0)", qint64(items.size()), [&](qint64 i, Params &p) {
               const TItemRow &r = items[size_t(i)];
               p.insert(p.end(), {i + 1, r.project, r.folder, r.level, r.title, r.parent, now, i});
             });

  // Values: 20 a big-folder item (a temperature condition on the procedure,
  // hardness results on its actions), the rest spread over the other items.
  const qint64 bigValues = qint64(BigFolderItems) * 20;
  const qint64 others = qint64(items.size()) - firstOther;
  insertRows(c,
             "INSERT INTO DataValues (Id, TypeID, RecType, Value, Tolerance, Description, CreatedDate, Version, ItemID) VALUES ",
             "(?, ?, ?, ?, 0, '', ?, 0, ?)", std::max<qint64>(Values, bigValues), [&](qint64 i, Params &p) {
               if (i < bigValues) {
                 const qint64 item = i / 20 + 1;
                 // Procedures get temperature rows (type 1, RecType 0) and actions get hardness
                 // rows (type 2, RecType 1). For example, i = 430 maps to item 22, an action, with
                 // value 8 + 0.22 + 0.010 = 8.23.
                 const bool proc = items[size_t(item - 1)].level == 0;
                 p.insert(p.end(), {i + 1, qint64(proc ? 1 : 2), qint64(proc ? 0 : 1),
                                    proc ? 250.0 + double(item % 200) : 8.0 + double(item % 200) * 0.01 + double(i % 20) * 0.001,
                                    now, item});
               } else {
                 // The remaining values cycle over the other items. The maximum with 1 keeps the
                 // modulo defined when there are none.
                 const qint64 item = firstOther + 1 + (i - bigValues) % std::max<qint64>(others, 1);
                 p.insert(p.end(), {i + 1, qint64(1 + i % 2), qint64(i % 2), double(i % 1000) / 10, now, item});
               }
             });

  // Files: the stored ones of the files procedure (copies of the sample on
  // disk), then records only, two on each big-folder item and the rest over
  // the other items.
  const QByteArray sample = [&] {
    QFile f(Sample);
    // If the sample cannot be read, a small two-line CSV is written instead.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("a,b\n1,2\n");
  }();
  const QString filesItemFolder = ItemFolderName(qint32(filesProc), FilesProc);
  insertRows(c, "INSERT INTO Files (Id, Description, Title, Hash, CreatedDate, TypeID, ItemID, Version) VALUES ",
             "(?, '', ?, '', ?, ?, ?, 0)", std::max<qint64>(Files, StoredFiles), [&](qint64 i, Params &p) {
               const qint64 id = i + 1;
               if (i < StoredFiles) {
                 // The first stored file takes ShownFileTitle, and the rest are "data 0001"
                 // onward. Every stored file hangs on the files procedure.
                 const QString title = i == 0 ? ShownFileTitle : QStringLiteral("data %1").arg(i, 4, 10, QChar('0'));
                 const QString path = QDir(StorageRoot).filePath(
                     StoredFilePath(Layout, fileFolder(1), filesItemFolder, StoredFileName(id, title, QStringLiteral(".csv"))));
                 // Missing directories are created first. The row is inserted whether or not the
                 // file could be opened.
                 QDir().mkpath(QFileInfo(path).absolutePath());
                 QFile out(path);
                 if (out.open(QIODevice::WriteOnly)) out.write(sample);
                 p.insert(p.end(), {id, title, now, qint64(1), filesProc});
                 return;
               }
               const qint64 k = i - StoredFiles;
               // The first 2 × BigFolderItems records go two per big-folder item, so k = 0 and 1
               // both give item 1. The rest cycle over the other items.
               const qint64 item = k < 2 * BigFolderItems ? k / 2 + 1 : firstOther + 1 + k % std::max<qint64>(others, 1);
               p.insert(p.end(), {id, QStringLiteral("scan %1").arg(id), now, qint64(2), item});
             });
  // A note on each package item (packages carry lab entries).
  insertRows(c,
             "INSERT INTO LabEntries (ID, EntryType, Title, CreatedDate, ItemID, Version, FormData, ProtocolType, "
             "ValidationStatus) VALUES ",
             "(?, 'LabEntry', ?, ?, ?, 0, NULL, NULL, 0)", PackageItems, [&](qint64 i, Params &p) {
               // The package procedure and its items were pushed one after another, so i = 0 hits
               // the procedure and i ≥ 1 hits its items.
               p.insert(p.end(), {i + 1, QStringLiteral("Note %1").arg(i), now, packageProc + i});
             });

  // The audit log, a month of it.
  const qint64 end = now.Ms, span = 30 * TDateTime::MsPerDay;
  insertRows(c, "INSERT INTO AuditLog (Id, EntityType, EntityId, Operation, UserId, Timestamp, Description) VALUES ",
             "(?, ?, ?, ?, ?, ?, ?)", AuditRows, [&](qint64 i, Params &p) {
               // Timestamps spread evenly from 30 days before now to just before now, so row
               // AuditRows / 2 lands 15 days back. EntityId cycles over the item keys.
               p.insert(p.end(), {i + 1, qint64(i % 8), qint64(i % qint64(items.size()) + 1), qint64(i % 3), qint64(1 + i % 2),
                                  TDateTime(end - span + span * i / AuditRows), QStringLiteral("Entry %1 changed").arg(i)});
             });

  // An experiment template of 200 items.
  c.exec(
      "INSERT INTO ExperimentTemplates (Id, Name, Description, Category, StructureJSON, CreatedBy, CreatedDate, Version) VALUES "
      "(1, ?, '', 'Bench', ?, 1, ?, 0)",
      {QString::fromLatin1(TemplateName), ExperimentTemplate200(), now});
  // Every row inserted above is committed together here.
  tx.commit();
}

}  // namespace qorbench
