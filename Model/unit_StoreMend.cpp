/*
 * Finds file rows whose stored bytes are not at the path the row now gives, and plans how to mend
 * each one without changing anything. PlanStoreMend reads every file row with its item, project
 * and type, and builds the expected path from them. When nothing is there, it lists the project
 * folder and then each matching item folder, through TListings so each folder is asked for only
 * once. Files whose names start with the row's key are candidates. Exactly one candidate becomes a
 * move, none makes the row missing, and several make it ambiguous.
 */
#include "unit_StoreMend.h"

#include <map>
#include <optional>

#include "db/Connection.h"
#include "unit_FileStore.h"
#include "unit_StorePaths.h"

using qor::db::ValueType;

namespace {

// The names in a folder, read once per folder.
class TListings {
 public:
  explicit TListings(IFileStore &Store) : FStore(Store) {}
  // A folder's listing is read the first time it is asked for and kept after that. A listing that
  // fails counts as an empty folder, so the rows under it end up in Missing.
  const QStringList &Of(const QString &Folder) {
    auto it = FNames.find(Folder);
    if (it == FNames.end()) it = FNames.emplace(Folder, FStore.List(Folder).value_or(QStringList())).first;
    return it->second;
  }

 private:
  IFileStore &FStore;
  std::map<QString, QStringList> FNames;
};

// Returns the text before the last slash: "a/b/c" gives "a/b".
QString folderOf(const QString &Path) { return Path.left(Path.lastIndexOf(QLatin1Char('/'))); }

}  // namespace

TStoreMendPlan PlanStoreMend(qor::db::Connection &C, IFileStore &Store) {
  TStoreMendPlan plan;
  const TStoreLayout layout = Store.Layout();
  const auto q = [&C](const char *Name) { return C.quote(QString::fromLatin1(Name)); };
  // Returns one row per file, in id order, so the plan's lists follow file ids. The type is LEFT
  // JOINed, so a file without a type has a null extension, which is then read as empty.
  auto st = C.prepare(QStringLiteral("SELECT f.%1, f.%2, t.%3, i.%4, i.%2, p.%5 FROM %6 f JOIN %7 i ON i.%4 = f.%8 "
                                     "JOIN %9 p ON p.%1 = i.%10 LEFT JOIN %11 t ON t.%1 = f.%12 ORDER BY f.%1")
                          .arg(q("Id"), q("Title"), q("Ext"), q("ID"), q("FileFolder"), q("Files"), q("Items"), q("ItemID"),
                               q("Projects"))
                          .arg(q("ProjectID"), q("FileTypes"), q("TypeID")));
  st->execute();
  TListings listings(Store);
  while (st->next()) {
    ++plan.Checked;
    const qint64 fileId = qor::db::toInt(st->value(0, ValueType::Integer));
    const qint64 itemId = qor::db::toInt(st->value(3, ValueType::Integer));
    const QString fileTitle = qor::db::toText(st->value(1, ValueType::Text));
    const QString ext = st->isNull(2) ? QString() : qor::db::toText(st->value(2, ValueType::Text));
    const QString itemTitle = qor::db::toText(st->value(4, ValueType::Text));
    const QString projectFolder = qor::db::toText(st->value(5, ValueType::Text));
    const QString expected = StoredFilePath(layout, projectFolder, ItemFolderName(itemId, itemTitle),
                                            StoredFileName(fileId, fileTitle, ext));
    // Bytes already at the expected path only raise Checked; the row goes in no list.
    if (Store.Exists(expected)) continue;
    // Every item folder of this item's key, and in each every file of this file's key.
    const QString projectPath = folderOf(folderOf(expected));
    // The keys are the names built with an empty title and extension. Matching them as prefixes
    // finds the bytes under any earlier title or extension.
    const QString itemKey = ItemFolderName(itemId, QString()), fileKey = StoredFileName(fileId, QString(), QString());
    QStringList candidates;
    for (const QString &folder : listings.Of(projectPath)) {
      if (!folder.endsWith(QLatin1Char('/')) || !folder.startsWith(itemKey)) continue;
      const QString folderPath = projectPath + QLatin1Char('/') + folder.chopped(1);
      for (const QString &name : listings.Of(folderPath))
        // A file set aside by a delete that never finished is no candidate.
        if (!name.endsWith(QLatin1Char('/')) && name.startsWith(fileKey) && !name.endsWith(QLatin1String(".deleting")))
          candidates << folderPath + QLatin1Char('/') + name;
    }
    // The label is shared by the Missing and Ambiguous entries; Ambiguous also appends every
    // candidate.
    const QString label = QStringLiteral("file #%1: %2").arg(fileId).arg(expected);
    if (candidates.isEmpty())
      plan.Missing << label;
    else if (candidates.size() > 1)
      plan.Ambiguous << label + QStringLiteral(" (") + candidates.join(QStringLiteral(", ")) + QLatin1Char(')');
    else
      plan.Moves.push_back({fileId, candidates.front(), expected});
  }
  return plan;
}
