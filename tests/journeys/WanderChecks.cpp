#include "WanderChecks.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSet>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "Journey.h"
#include "QtTestHelpers.h"
#include "db/MariaDbConnection.h"
#include "db/SqliteConnection.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "mainwindow/frm_Main.h"
#include "startup/unit_Session.h"
#include "unit_FileStore.h"

namespace journey {

namespace {

std::unique_ptr<qor::db::Connection> openOwnConnection(TJourney &J) {
  if (const auto &remote = J.RemoteNotebook()) {
    qor::db::MariaDbParams p;
    p.host = remote->Server;
    p.port = remote->Port.toUInt();
    p.user = remote->User;
    p.password = remote->Password;
    p.database = remote->Database;
    return std::make_unique<qor::db::MariaDbConnection>(p);
  }
  return std::make_unique<qor::db::SqliteConnection>(J.NotebookFile());
}


// The tables a user's work changes, with the columns that change with it
// (never bookkeeping: expanded flags, sort order, versions, dates), the key
// and the columns that say where a row belongs.
struct TTableRule {
  const char *Table;
  const char *Key;
  const char *Content;
  const char *Item;     // column naming the item the row belongs to; "" none
  const char *Project;  // column naming the project; "" none (from the item)
  const char *Parent;   // items: their parent
};
const TTableRule kTables[] = {
    {"Projects", "Id", "Title, Description, IsArchived, OwnerId", "", "Id", ""},
    {"Folders", "Id", "Title, Description, ParentFolderID, ProjectID", "", "ProjectID", ""},
    {"Items", "ID", "ProjectID, FolderID, Level, Type, Title, Description, Properties, ParentID, ActionType, IsDeleted, EquipmentId",
     "ID", "ProjectID", "ParentID"},
    {"Files", "Id", "Title, Description, Hash, TypeID, ItemID", "ItemID", "", ""},
    {"DataValues", "Id", "TypeID, RecType, Value, Tolerance, Description, ItemID", "ItemID", "", ""},
    {"LabEntries", "ID", "EntryType, Title, FormData, ProtocolType, ValidationStatus, TemplateId, ItemID", "ItemID", "", ""},
    {"Signatures", "Id", "ItemId, UserId, Meaning, ContentHash", "ItemId", "", ""},
    {"ProjectPermissions", "Id", "ProjectID, UserID, AccessLevel", "", "ProjectID", ""},
};

// The audit entity types that name a row of each table (TAuditEntityType).
QList<int> entityTypesOf(const QString &Table) {
  if (Table == QLatin1String("Projects")) return {0};
  if (Table == QLatin1String("Folders")) return {1};
  if (Table == QLatin1String("Items")) return {2};
  if (Table == QLatin1String("Files")) return {3};
  if (Table == QLatin1String("LabEntries")) return {4, 5};
  if (Table == QLatin1String("DataValues")) return {6};
  if (Table == QLatin1String("Signatures")) return {7};
  return {};
}

// The tables whose rows the program and the checks' own connection must
// both see alike (counts, keys, versions).
const std::pair<const char *, const char *> kDigestTables[] = {
    {"Projects", "Id"},   {"Folders", "Id"},     {"Items", "ID"},      {"Files", "Id"},
    {"DataValues", "Id"}, {"LabEntries", "ID"},  {"Signatures", "Id"}, {"AuditLog", "Id"},
    {"Tags", "Id"},       {"Comments", "Id"},    {"ItemLinks", "Id"},  {"ProjectPermissions", "Id"},
    {"Users", "Id"},      {"Favorites", "Id"},   {"ItemTags", "Id"}};
const char *const kVersioned[] = {"Projects", "Folders", "Items", "Files", "DataValues", "LabEntries"};

}  // namespace

TWanderChecks::TWanderChecks(TJourney &J) : J(J), FDb(openOwnConnection(J)) {}
TWanderChecks::~TWanderChecks() = default;

QList<QStringList> TWanderChecks::Rows(const QString &Sql, const qor::db::Params &Params) { return TJourney::RowsOf(*FDb, Sql, Params); }

QString TWanderChecks::Text(const QString &Sql, const qor::db::Params &Params) {
  const auto rows = Rows(Sql, Params);
  return rows.isEmpty() || rows.first().isEmpty() ? QString() : rows.first().first();
}

qint64 TWanderChecks::Int(const QString &Sql, const qor::db::Params &Params) { return Text(Sql, Params).toLongLong(); }

void TWanderChecks::Start() {
  FRows = readRows();
  FAuditSeen = Int(QStringLiteral("SELECT COALESCE(MAX(Id), 0) FROM AuditLog"));
  FStatusSeen = Int(QStringLiteral("SELECT COALESCE(MAX(Id), 0) FROM ProtocolStatusHistory"));
  FDoubledAtStart = doubledValues();
  FSigned.clear();
  for (const auto &r : Rows(QStringLiteral("SELECT DISTINCT ItemId FROM Signatures"))) {
    const qint64 item = r[0].toLongLong();
    FSigned[item] = signedState(item);
  }
}

void TWanderChecks::After(const TWanderActor &Actor) {
  const std::string who = QStringLiteral("as %1").arg(Actor.Name).toStdString();
  SCOPED_TRACE(who);
  checkWindow();
  checkCommitted();
  checkDatabase();
  checkFiles();
  checkValues();
  const TRowMap now = readRows();
  checkChanges(Actor, now);
  FRows = now;
  checkSigned();
  checkItemTree();
}

// ---- What is told done is stored, and seen by everyone else

QString TWanderChecks::digest(qor::db::Connection &C) {
  QStringList parts;
  for (const auto &tableKey : kDigestTables) {
    const char *table = tableKey.first, *key = tableKey.second;
    const bool versioned = std::find_if(std::begin(kVersioned), std::end(kVersioned), [table](const char *t) {
                             return qstrcmp(t, table) == 0;
                           }) != std::end(kVersioned);
    const QString sql = QStringLiteral("SELECT COUNT(*), COALESCE(MAX(%1), 0), %2 FROM %3")
                            .arg(C.quote(QLatin1String(key)),
                                 versioned ? QStringLiteral("COALESCE(SUM(%1), 0)").arg(C.quote(QStringLiteral("Version")))
                                           : QStringLiteral("0"),
                                 C.quote(QLatin1String(table)));
    parts << QLatin1String(table) + QLatin1Char(' ') + TJourney::RowsOf(C, sql).value(0).join(QLatin1Char('/'));
  }
  return parts.join(QStringLiteral(", "));
}

void TWanderChecks::checkCommitted() {
  auto program = J.Database();
  EXPECT_FALSE(program->inTransaction()) << "the program holds a transaction open after the step";
  // What the program reads on its own connection is what everyone else reads.
  const QString mine = digest(*program), others = digest(*FDb);
  EXPECT_EQ(mine.toStdString(), others.toStdString()) << "rows the program sees are not committed for others\n program: " << mine.toStdString()
                          << "\n others:  " << others.toStdString();
  if (FDb->dialect() == qor::db::Dialect::SQLite) {
    // Another writer can begin at once.
    try {
      FDb->exec(QStringLiteral("BEGIN IMMEDIATE"));
      FDb->exec(QStringLiteral("ROLLBACK"));
    } catch (const qor::db::EDatabaseError &e) {
      ADD_FAILURE() << "another writer cannot begin: " << e.what();
    }
  }
}

void TWanderChecks::checkDatabase() {
  // Rows no foreign key guards: every item and folder lies in a project and folder that exist.
  QStringList astray;
  for (const auto &r : Rows(QStringLiteral(
           "SELECT 'item', i.ID, i.ProjectID, i.FolderID FROM Items i WHERE i.IsDeleted = 0 AND (NOT EXISTS (SELECT 1 FROM "
           "Projects p WHERE p.Id = i.ProjectID) OR (i.FolderID > 0 AND NOT EXISTS (SELECT 1 FROM Folders f WHERE f.Id = "
           "i.FolderID AND f.ProjectID = i.ProjectID))) UNION ALL SELECT 'folder', f.Id, f.ProjectID, f.ParentFolderID FROM "
           "Folders f WHERE NOT EXISTS (SELECT 1 FROM Projects p WHERE p.Id = f.ProjectID) UNION ALL SELECT 'item under a "
           "lost parent', i.ID, i.ProjectID, i.ParentID FROM Items i WHERE i.ParentID > 0 AND NOT EXISTS (SELECT 1 FROM Items "
           "p WHERE p.ID = i.ParentID)")))
    astray << QStringLiteral("%1 %2 (project %3, folder or parent %4)").arg(r[0], r[1], r[2], r[3]);
  EXPECT_TRUE(astray.isEmpty()) << "rows in a project, folder or item that does not exist: "
                                << astray.join(QStringLiteral(", ")).toStdString();
  if (FDb->dialect() != qor::db::Dialect::SQLite) return;
  EXPECT_EQ(Text(QStringLiteral("PRAGMA integrity_check")).toStdString(), "ok");
  const auto broken = Rows(QStringLiteral("PRAGMA foreign_key_check"));
  QStringList lines;
  for (const auto &r : broken) lines << r.join(QLatin1Char(' '));
  EXPECT_TRUE(broken.isEmpty()) << "foreign keys broken: " << lines.join(QStringLiteral("; ")).toStdString();
}

// ---- Every file row has its bytes

QString TWanderChecks::storedPathOf(const QStringList &F) const {
  // Id, Title, Ext, ItemID, item Title, project FileFolder
  const bool remote = J.RemoteNotebook().has_value();
  const QString relative =
      StoredFilePath(remote ? TStoreLayout::WebDAV : TStoreLayout::Local, F[5], ItemFolderName(F[3].toLongLong(), F[4]),
                     StoredFileName(F[0].toLongLong(), F[1], F[2]));
  const QString root = remote ? J.RemoteNotebook()->WebDAVRoot : J.StorageRoot();
  return QDir(root).filePath(relative);
}

QByteArray TWanderChecks::md5Of(const QString &Path) {
  const QFileInfo info(Path);
  if (!info.isFile()) return {};
  TMd5 &cached = FMd5s[Path];
  const qint64 modified = info.lastModified().toMSecsSinceEpoch();
  if (cached.Size != info.size() || cached.Modified != modified || cached.Md5.isEmpty()) {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    cached = {info.size(), modified, h.result().toHex()};
  }
  return cached.Md5;
}

namespace {
const char *const kFileRows =
    "SELECT f.Id, f.Title, COALESCE(t.Ext, ''), f.ItemID, i.Title, COALESCE(p.FileFolder, ''), f.Hash "
    "FROM Files f JOIN Items i ON i.ID = f.ItemID JOIN Projects p ON p.Id = i.ProjectID "
    "LEFT JOIN FileTypes t ON t.Id = f.TypeID";
}

QByteArray TWanderChecks::StoredMd5(qint64 FileId) {
  const auto rows = Rows(QLatin1String(kFileRows) + QStringLiteral(" WHERE f.Id = ?"), {FileId});
  return rows.isEmpty() ? QByteArray() : md5Of(storedPathOf(rows.first()));
}

void TWanderChecks::checkFiles() {
  const auto rows = Rows(QLatin1String(kFileRows) + QStringLiteral(" ORDER BY f.Id"));
  QStringList missing, wrong;
  for (const QStringList &f : rows) {
    if (FWithoutContents.count(f[0].toLongLong())) continue;
    const QString path = storedPathOf(f);
    const QByteArray md5 = md5Of(path);
    if (md5.isEmpty())
      missing << QStringLiteral("file %1 \"%2\" of item %3 (%4)").arg(f[0], f[1], f[3], path);
    else if (md5 != f[6].toLower().toLatin1())
      wrong << QStringLiteral("file %1 \"%2\": row %3, store %4").arg(f[0], f[1], f[6], QString::fromLatin1(md5));
  }
  EXPECT_TRUE(missing.isEmpty()) << "file rows without their bytes in the store:\n  "
                                 << missing.join(QStringLiteral("\n  ")).toStdString();
  EXPECT_TRUE(wrong.isEmpty()) << "stored bytes that are not the row's:\n  " << wrong.join(QStringLiteral("\n  ")).toStdString();
}

// ---- No value stored twice

std::set<QString> TWanderChecks::doubledValues() {
  std::set<QString> out;
  for (const auto &r : Rows(QStringLiteral("SELECT ItemID, TypeID, RecType, Value, COALESCE(Description, ''), COUNT(*) "
                                           "FROM DataValues GROUP BY ItemID, TypeID, RecType, Value, COALESCE(Description, '') "
                                           "HAVING COUNT(*) > 1")))
    out.insert(r.join(QLatin1Char('|')));
  return out;
}

void TWanderChecks::checkValues() {
  const bool lookExtracts = FLookExtracts;
  QStringList twice;
  for (const QString &d : doubledValues())
    if (!FDoubledAtStart.count(d) && !lookExtracts) twice << d;
  EXPECT_TRUE(twice.isEmpty()) << "values stored twice (item|type|record type|value|description|count): "
                               << twice.join(QStringLiteral("; ")).toStdString();
}

// ---- Each change audited in the actor's name and allowed to them

TWanderChecks::TRowMap TWanderChecks::readRows() {
  TRowMap rows;
  for (const TTableRule &t : kTables) {
    QString sql = QStringLiteral("SELECT %1, %2").arg(QLatin1String(t.Key), QLatin1String(t.Content));
    if (*t.Item) sql += QStringLiteral(", ") + QLatin1String(t.Item);
    if (*t.Project) sql += QStringLiteral(", ") + QLatin1String(t.Project);
    if (*t.Parent) sql += QStringLiteral(", ") + QLatin1String(t.Parent);
    sql += QStringLiteral(" FROM ") + QLatin1String(t.Table);
    const int contentColumns = int(QString::fromLatin1(t.Content).count(QLatin1Char(','))) + 1;
    for (const QStringList &r : Rows(sql)) {
      TRowState s;
      s.Content = r.mid(1, contentColumns).join(QChar(0x1f));
      int c = 1 + contentColumns;
      if (*t.Item) s.Item = r.value(c++).toLongLong();
      if (*t.Project) s.Project = r.value(c++).toLongLong();
      if (*t.Parent) s.Parent = r.value(c++).toLongLong();
      rows[{QLatin1String(t.Table), r[0].toLongLong()}] = s;
    }
  }
  // Rows of an item belong to the item's project.
  for (auto &[key, s] : rows)
    if (!s.Project && s.Item)
      if (auto it = rows.find({QStringLiteral("Items"), s.Item}); it != rows.end()) s.Project = it->second.Project;
  return rows;
}

void TWanderChecks::checkChanges(const TWanderActor &Actor, const TRowMap &Now) {
  struct TAudit {
    int Entity = 0;
    qint64 EntityId = 0, User = 0;
    QString Text;
  };
  std::vector<TAudit> audits;
  for (const auto &r : Rows(QStringLiteral("SELECT EntityType, EntityId, UserId, Description, Id FROM AuditLog WHERE Id > ? "
                                           "ORDER BY Id"),
                            {FAuditSeen})) {
    audits.push_back({r[0].toInt(), r[1].toLongLong(), r[2].toLongLong(), r[3]});
    FAuditSeen = qMax(FAuditSeen, r[4].toLongLong());
  }
  // A protocol's status is recorded in its history, in the deciding user's
  // name; an imported row keeps the name the package recorded.
  std::set<qint64> statusChanged;
  for (const auto &r :
       Rows(QStringLiteral("SELECT ProtocolId, ChangedBy, Id, COALESCE(Comment, '') FROM ProtocolStatusHistory WHERE Id > ? "
                           "ORDER BY Id"),
            {FStatusSeen})) {
    if (!r[3].startsWith(QLatin1String("[Imported")))
      EXPECT_EQ(r[1].toLongLong(), Actor.Id) << "the status of protocol " << r[0].toStdString()
                                             << " was recorded as changed by user " << r[1].toStdString() << ", not "
                                             << Actor.Name.toStdString();
    statusChanged.insert(r[0].toLongLong());
    FStatusSeen = qMax(FStatusSeen, r[2].toLongLong());
  }
  for (const TAudit &a : audits)
    EXPECT_EQ(a.User, Actor.Id) << "audit row \"" << a.Text.toStdString() << "\" names user " << a.User << ", not "
                                << Actor.Name.toStdString() << " (" << Actor.Id << ")";

  // Every row added, changed or removed in the step.
  std::vector<std::pair<TKey, TRowState>> changed;
  // Items without an equipment take their action type's (the last column
  // of an item) in a notebook's upgrade step at connect: no user's change.
  const auto housekeeping = [](const TKey &Key, const QString &Before, const QString &After) {
    if (Key.first != QLatin1String("Items")) return false;
    const qsizetype a = Before.lastIndexOf(QChar(0x1f)), b = After.lastIndexOf(QChar(0x1f));
    return Before.left(a) == After.left(b) && Before.mid(a + 1).isEmpty();
  };
  QStringList differences;
  for (const auto &[key, s] : Now)
    if (auto it = FRows.find(key);
        it == FRows.end() || (it->second.Content != s.Content && !housekeeping(key, it->second.Content, s.Content))) {
      changed.emplace_back(key, s);
      if (differences.size() < 8)
        differences << QStringLiteral("%1 %2: %3 -> %4")
                           .arg(key.first)
                           .arg(key.second)
                           .arg(it == FRows.end() ? QStringLiteral("(new)") : QString(it->second.Content).replace(QChar(0x1f), QLatin1Char('|')),
                                QString(s.Content).replace(QChar(0x1f), QLatin1Char('|')));
    }
  for (const auto &[key, s] : FRows)
    if (!Now.count(key)) changed.emplace_back(key, s);

  const auto itemOf = [&](qint64 Id) -> const TRowState * {
    if (auto it = Now.find({QStringLiteral("Items"), Id}); it != Now.end()) return &it->second;
    if (auto it = FRows.find({QStringLiteral("Items"), Id}); it != FRows.end()) return &it->second;
    return nullptr;
  };
  const auto ownerOf = [&](qint64 Project) -> qint64 {
    for (const TRowMap *m : {&Now, static_cast<const TRowMap *>(&FRows)})
      if (auto it = m->find({QStringLiteral("Projects"), Project}); it != m->end())
        return it->second.Content.section(QChar(0x1f), 3, 3).toLongLong();
    return 0;
  };
  const auto mayWrite = [&](qint64 Project) {
    if (Actor.Role >= 3) return true;  // supervisors and administrators
    if (Actor.Role == 0) return false;  // guests
    if (ownerOf(Project) == Actor.Id) return true;
    const auto level = Rows(QStringLiteral("SELECT AccessLevel FROM ProjectPermissions WHERE ProjectID = ? AND UserID = ? "
                                           "ORDER BY Id DESC"),
                            {Project, Actor.Id});
    return !level.isEmpty() && level.first().first().toInt() == 1;
  };

  const bool lookExtracts = FLookExtracts;
  static const QRegularExpression typedValue(QStringLiteral("\\x{1f}v\\d+\\.\\d+\\x{1f}"));
  // Items leave only through the recycle bin: a row removed at once was never deleted.
  QStringList lost;
  for (const auto &[key, s] : FRows)
    if (key.first == QLatin1String("Items") && !Now.count(key) && s.Content.section(QChar(0x1f), 9, 9) != QLatin1String("1"))
      lost << QString::number(key.second);
  EXPECT_TRUE(lost.isEmpty()) << "live items removed for good: " << lost.join(QStringLiteral(", ")).toStdString();
  QStringList unaudited, forbidden;
  for (const auto &[key, s] : changed) {
    if (lookExtracts && key.first == QLatin1String("DataValues") && !s.Content.contains(typedValue)) continue;
    const QString what = QStringLiteral("%1 %2").arg(key.first).arg(key.second);
    // A new project is its creator's own.
    const bool ownNewProject = key.first == QLatin1String("Projects") && !FRows.count(key) && ownerOf(key.second) == Actor.Id;
    if (!ownNewProject && !mayWrite(s.Project)) forbidden << what + QStringLiteral(" (project %1)").arg(s.Project);
    // The row's own audit row, its item's or an ancestor's, or its project's.
    std::set<std::pair<int, qint64>> names;
    // A signature is audited under its item's key.
    for (int e : entityTypesOf(key.first)) names.insert({e, key.first == QLatin1String("Signatures") ? s.Item : key.second});
    for (qint64 item = s.Item, guard = 0; item > 0 && guard < 64; ++guard) {
      names.insert({2, item});
      const TRowState *i = itemOf(item);
      item = i ? i->Parent : 0;
    }
    if (s.Project) names.insert({0, s.Project});
    // A folder moved with what is in it (items, folders below) is one entry for the folder.
    std::vector<qint64> folders;
    for (const TRowMap *m : {&Now, static_cast<const TRowMap *>(&FRows)})
      if (auto it = m->find(key); it != m->end()) {
        if (key.first == QLatin1String("Items")) folders.push_back(it->second.Content.section(QChar(0x1f), 1, 1).toLongLong());
        if (key.first == QLatin1String("Folders")) folders.push_back(it->second.Content.section(QChar(0x1f), 2, 2).toLongLong());
      }
    for (size_t i = 0; i < folders.size() && i < 256; ++i) {
      if (folders[i] <= 0 || !names.insert({1, folders[i]}).second) continue;
      for (const TRowMap *m : {&Now, static_cast<const TRowMap *>(&FRows)})
        if (auto it = m->find({QStringLiteral("Folders"), folders[i]}); it != m->end())
          folders.push_back(it->second.Content.section(QChar(0x1f), 2, 2).toLongLong());
    }
    // Emptying the recycle bin is one entry for all it removes, and for the
    // items it lifts to the top from under a parent it removed.
    if (!Now.count(key) && s.Item)
      if (const TRowState *i = itemOf(s.Item); i && i->Content.section(QChar(0x1f), 9, 9) == QLatin1String("1")) names.insert({2, 0});
    if (key.first == QLatin1String("Items"))
      if (auto before = FRows.find(key); before != FRows.end() && before->second.Parent > 0 &&
                                         !Now.count({QStringLiteral("Items"), before->second.Parent}))
        names.insert({2, 0});
    const bool audited = std::any_of(audits.begin(), audits.end(), [&](const TAudit &a) {
      return a.User == Actor.Id && names.count({a.Entity, a.EntityId});
    }) || (key.first == QLatin1String("LabEntries") && statusChanged.count(key.second));
    if (!audited) unaudited << what;
  }
  EXPECT_TRUE(forbidden.isEmpty()) << Actor.Name.toStdString() << " changed rows the access rule does not allow: "
                                   << forbidden.join(QStringLiteral(", ")).toStdString() << "\n  "
                                   << differences.join(QStringLiteral("\n  ")).toStdString();
  EXPECT_TRUE(unaudited.isEmpty()) << "changes without an audit row naming " << Actor.Name.toStdString() << ": "
                                   << unaudited.join(QStringLiteral(", ")).toStdString() << "\n  "
                                   << differences.join(QStringLiteral("\n  ")).toStdString();
}

// ---- Signed items stay as they were signed

QString TWanderChecks::signedState(qint64 ItemId) {
  QStringList parts;
  const auto join = [](const QList<QStringList> &Rows) {
    QStringList lines;
    for (const auto &r : Rows) lines << r.join(QChar(0x1f));
    return lines.join(QLatin1Char('\n'));
  };
  parts << join(Rows(QStringLiteral("SELECT Title, Description, Properties, Type, Level, ActionType, EquipmentId FROM Items "
                                    "WHERE ID = ?"),
                     {ItemId}));
  parts << join(Rows(QStringLiteral("SELECT Id, TypeID, RecType, Value, Tolerance, Description FROM DataValues WHERE ItemID = ? "
                                    "ORDER BY Id"),
                     {ItemId}));
  // The review workflow still runs on a signed item's protocols: their status is no part of what was signed.
  parts << join(Rows(QStringLiteral("SELECT ID, Title, FormData, ProtocolType FROM LabEntries WHERE ItemID = ? ORDER BY ID"),
                     {ItemId}));
  for (const auto &f : Rows(QStringLiteral("SELECT Id, Title, Description, Hash, TypeID FROM Files WHERE ItemID = ? ORDER BY Id"),
                            {ItemId}))
    parts << f.join(QChar(0x1f)) + QStringLiteral(" stored ") + QString::fromLatin1(StoredMd5(f[0].toLongLong()));
  return parts.join(QStringLiteral("\n--\n"));
}

void TWanderChecks::checkSigned() {
  for (const auto &r : Rows(QStringLiteral("SELECT DISTINCT ItemId FROM Signatures"))) {
    const qint64 item = r[0].toLongLong();
    if (!FSigned.count(item)) FSigned[item] = signedState(item);
  }
  for (auto &[item, state] : FSigned) {
    const QString now = signedState(item);
    // The connect's equipment of an item without one (its first line's last column) is no change.
    const qsizetype a = state.indexOf(QLatin1Char('\n')), b = now.indexOf(QLatin1Char('\n'));
    const QString head = state.left(a), nowHead = now.left(b);
    if (now != state && state.mid(a) == now.mid(b) && head.endsWith(QChar(0x1f)) &&
        nowHead.left(nowHead.lastIndexOf(QChar(0x1f)) + 1) == head) {
      state = now;
      continue;
    }
    EXPECT_EQ(now.toStdString(), state.toStdString()) << "signed item " << item << " changed";
  }
}

// ---- The item tree shows what the notebook holds

void TWanderChecks::checkItemTree() {
  TframeItemTree &tree = J.ItemTree();
  QAbstractItemModel *model = tree.Model();
  if (!model || !tree.edSearch->text().isEmpty()) return;
  const TLocation place = tree.Location();
  QStringList shown, stored;
  std::function<void(const QModelIndex &, qint64)> walk = [&](const QModelIndex &Parent, qint64 ParentItem) {
    for (int r = 0; r < model->rowCount(Parent); ++r) {
      const QModelIndex i = model->index(r, 0, Parent);
      const auto kind = TItemNodeKind(i.data(TItemTreeModel::KindRole).toInt());
      const qint64 item = i.data(TItemTreeModel::ItemIdRole).toLongLong();
      switch (kind) {
        case TItemNodeKind::Item:
          shown << QStringLiteral("item %1 under %2: %3").arg(item).arg(ParentItem).arg(i.data().toString());
          walk(i, item);
          break;
        case TItemNodeKind::Entry:
          shown << QStringLiteral("entry %1 of %2").arg(i.data(TItemTreeModel::IdRole).toLongLong()).arg(item);
          break;
        case TItemNodeKind::File:
          shown << QStringLiteral("file %1 of %2: %3").arg(i.data(TItemTreeModel::IdRole).toLongLong()).arg(item).arg(i.data().toString());
          break;
        default:
          break;
      }
    }
  };
  if (place.ProjectID <= 0) {
    EXPECT_EQ(model->rowCount(), 0) << "items shown with no project chosen";
    return;
  }
  walk({}, 0);
  const qint64 folder = place.FolderID > 0 ? place.FolderID : -1;
  const auto items = Rows(QStringLiteral("SELECT ID, ParentID, Title FROM Items WHERE ProjectID = ? AND FolderID = ? AND "
                                         "IsDeleted = 0"),
                          {qint64(place.ProjectID), folder});
  QSet<QString> live;
  for (const auto &i : items) live.insert(i[0]);
  for (const auto &i : items) {
    // An item restored while its parent stays in the bin shows at the top.
    stored << QStringLiteral("item %1 under %2: %3").arg(i[0], live.contains(i[1]) ? i[1] : QStringLiteral("0"), i[2]);
    for (const auto &e : Rows(QStringLiteral("SELECT ID FROM LabEntries WHERE ItemID = ?"), {i[0].toLongLong()}))
      stored << QStringLiteral("entry %1 of %2").arg(e[0], i[0]);
    for (const auto &f : Rows(QStringLiteral("SELECT Id, Title FROM Files WHERE ItemID = ?"), {i[0].toLongLong()}))
      stored << QStringLiteral("file %1 of %2: %3").arg(f[0], i[0], f[1]);
  }
  shown.sort();
  stored.sort();
  EXPECT_EQ(shown.join(QLatin1Char('\n')).toStdString(), stored.join(QLatin1Char('\n')).toStdString()) << "the item tree of project " << place.ProjectID << ", folder " << place.FolderID
                           << " does not show what is stored";
}

// ---- No question left open; the program answers

void TWanderChecks::checkWindow() {
  J.VerifyAllAnswered();
  for (QWidget *w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w == &J.Main() || qobject_cast<QProgressDialog *>(w)) continue;
    if (qobject_cast<QDialog *>(w) || w->isModal())
      ADD_FAILURE() << "left open: " << w->metaObject()->className() << " \"" << w->objectName().toStdString() << "\" ("
                    << w->windowTitle().toStdString() << ")";
  }
  EXPECT_TRUE(J.Answers()) << "the program does not answer";
  EXPECT_TRUE(J.Main().isVisible()) << "the main window is gone";
  EXPECT_NE(J.Session().User(), nullptr) << "nobody is logged in";
}

}  // namespace journey
