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

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "Journey.h"
#include "QtTestHelpers.h"
#include "db/MariaDbConnection.h"
#include "db/SqliteConnection.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "mainwindow/frm_Main.h"
#include "startup/unit_Session.h"
#include "entities/Entities.h"
#include "models/unit_FolderValues.h"
#include "models/unit_ValueTypeModel.h"
#include "unit_FileStore.h"

namespace journey {

namespace {

std::unique_ptr<qor::db::Connection> openOwnConnection(TJourney &J) {
  if (const auto &remote = J.RemoteNotebook()) {
    auto c = std::make_unique<qor::db::MariaDbConnection>(ServerParams(*remote));
    // On a cluster, reads wait for what other nodes committed before them.
    try {
      c->execDirect(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
    } catch (const std::exception &) {
    }
    return c;
  }
  return std::make_unique<qor::db::SqliteConnection>(J.NotebookFile());
}


// The tables a user's work changes, with the columns that change with it
// (never bookkeeping: expanded flags, sort order, versions, dates), the key,
// the columns that say where a row belongs and who wrote it, the audit
// entity that names a row of it (-1: the program keeps no audit entry for
// the table, its rows carry their author), and who may change it.
enum class TWriter {
  Project,    // who may write the row's project (annotations, records, shares)
  Own,        // the row's author only (a user's favourites)
  NotGuest,   // any user but a guest
  PowerUser,  // the reference data's editors: power users and up
  Super,      // supervisors and administrators (user accounts: also one's own row)
};
struct TTableRule {
  const char *Table;
  const char *Key;
  const char *Content;
  // Columns read as references, "role=Column" (item, project, parent, folder, author, item2, tag, user).
  const char *Refs;
  std::vector<int> Entities;  // TAuditEntityType naming a row; empty: none
  const char *EntityKey;      // the reference whose key the audit row names; "" the row's own
  TWriter Writer;
};
const TTableRule kTables[] = {
    {"Projects", "Id", "Title, Description, IsArchived, OwnerId", "project=Id,author=OwnerId", {0}, "", TWriter::Project},
    {"Folders", "Id", "Title, Description, ParentFolderID, ProjectID", "project=ProjectID,folder=ParentFolderID", {1}, "",
     TWriter::Project},
    {"Items", "ID", "ProjectID, FolderID, Level, Type, Title, Description, Properties, ParentID, ActionType, IsDeleted, EquipmentId",
     "item=ID,project=ProjectID,parent=ParentID,folder=FolderID,deleted=IsDeleted", {2}, "", TWriter::Project},
    {"Files", "Id", "Title, Description, Hash, TypeID, ItemID", "item=ItemID", {3}, "", TWriter::Project},
    {"DataValues", "Id", "TypeID, RecType, Value, Tolerance, Description, ItemID", "item=ItemID", {6}, "", TWriter::Project},
    {"LabEntries", "ID", "EntryType, Title, FormData, ProtocolType, ValidationStatus, TemplateId, ItemID", "item=ItemID", {4, 5}, "",
     TWriter::Project},
    {"Signatures", "Id", "ItemId, UserId, Meaning, ContentHash", "item=ItemId,author=UserId", {7}, "item", TWriter::Project},
    {"ProjectPermissions", "Id", "ProjectID, UserID, AccessLevel", "project=ProjectID,user=UserID", {0}, "project", TWriter::Project},
    {"Tags", "Id", "Name, Color", "author=CreatedBy", {2}, "tag", TWriter::NotGuest},
    {"ItemTags", "Id", "ItemId, TagId", "item=ItemId,tag=TagId", {2}, "item", TWriter::Project},
    {"Comments", "Id", "ItemId, Text", "item=ItemId,author=UserId", {}, "", TWriter::Project},
    {"ItemLinks", "Id", "SourceItemId, TargetItemId, Label, Notes", "item=SourceItemId,item2=TargetItemId,author=CreatedBy", {}, "",
     TWriter::Project},
    {"Favorites", "Id", "UserId, FavoriteType, ProjectId, FolderId, ItemId, Title",
     "author=UserId,project=ProjectId,folder=FolderId,item=ItemId", {}, "", TWriter::Own},
    {"Users", "Id", "Username, Password, FirstName, LastName, Email, Role, IsArchived", "user=Id", {8}, "", TWriter::Super},
    {"Templates", "Id", "Name, Description, Category, FormSchema, IsActive, ParentId", "", {11}, "", TWriter::PowerUser},
    {"ExperimentTemplates", "Id", "Name, Description, Category, StructureJSON", "author=CreatedBy", {}, "", TWriter::NotGuest},
    {"Equipments", "Id", "Model, Manufacturer, Location, BookingURL, InfoURL, Description, EquipmentTypeId", "", {9}, "",
     TWriter::PowerUser},
    {"ValueTypes", "Id", "Symbol, Title, Units, Description, CatID", "", {10}, "", TWriter::PowerUser},
    {"EquipmentTypes", "Id", "Type, Description", "", {14}, "", TWriter::PowerUser},
    {"ActionTypes", "Id", "Kind, ItemType, Title, Description, EquipmentTypeId, EquipmentId", "", {15}, "", TWriter::PowerUser},
    {"FileTypes", "Id", "Ext, Description", "", {13}, "", TWriter::PowerUser},
    {"FileTypeLinks", "Id", "ActionTypeID, TypeID", "actiontype=ActionTypeID", {15}, "actiontype", TWriter::PowerUser},
    {"AuditRules", "Id", "Title, ActionTypeID, EquipmentID, Severity, IsActive, Description", "", {}, "", TWriter::PowerUser},
    {"AuditRuleFiles", "Id", "AuditRuleID, FileTypeID", "", {}, "", TWriter::PowerUser},
    {"AuditRuleValues", "Id", "AuditRuleID, ValueTypeID", "", {}, "", TWriter::PowerUser},
    {"UserRoles", "Id", "Role, ProjectId, UserID", "project=ProjectId,user=UserID", {}, "", TWriter::Super},
};

const TTableRule *ruleOf(const QString &Table) {
  for (const TTableRule &t : kTables)
    if (Table == QLatin1String(t.Table)) return &t;
  return nullptr;
}

// References every live row must keep: table, key, column, the table and
// key it names, whether it may be NULL (an optional reference; a required
// one that is NULL points nowhere) and a condition on the row ("" none).
struct TReference {
  const char *Table, *Key, *Column, *Target, *TargetKey;
  bool Optional;
  const char *When;  // when the reference holds (keys 0 or -1 stand for "none" where the program writes them)
};
const TReference kReferences[] = {
    {"Items", "ID", "ProjectID", "Projects", "Id", false, ""},
    // An item in the recycle bin keeps the key of a folder deleted meanwhile; it comes back at its project's top level.
    {"Items", "ID", "FolderID", "Folders", "Id", false, "FolderID > 0 AND IsDeleted = 0"},
    {"Items", "ID", "ParentID", "Items", "ID", false, "ParentID > 0"},
    {"Items", "ID", "ActionType", "ActionTypes", "Id", true, ""},
    {"Items", "ID", "EquipmentId", "Equipments", "Id", true, ""},
    {"Folders", "Id", "ProjectID", "Projects", "Id", false, ""},
    {"Folders", "Id", "ParentFolderID", "Folders", "Id", false, "ParentFolderID > 0"},
    {"Projects", "Id", "OwnerId", "Users", "Id", true, ""},
    {"Files", "Id", "ItemID", "Items", "ID", false, ""},
    {"Files", "Id", "TypeID", "FileTypes", "Id", false, ""},
    {"DataValues", "Id", "ItemID", "Items", "ID", false, ""},
    {"DataValues", "Id", "TypeID", "ValueTypes", "Id", false, ""},
    {"LabEntries", "ID", "ItemID", "Items", "ID", false, ""},
    {"Signatures", "Id", "ItemId", "Items", "ID", false, ""},
    {"Signatures", "Id", "UserId", "Users", "Id", false, ""},
    {"ProjectPermissions", "Id", "ProjectID", "Projects", "Id", false, ""},
    {"ProjectPermissions", "Id", "UserID", "Users", "Id", false, ""},
    {"ItemTags", "Id", "ItemId", "Items", "ID", false, ""},
    {"ItemTags", "Id", "TagId", "Tags", "Id", false, ""},
    {"Comments", "Id", "ItemId", "Items", "ID", false, ""},
    {"ItemLinks", "Id", "SourceItemId", "Items", "ID", false, ""},
    {"ItemLinks", "Id", "TargetItemId", "Items", "ID", false, ""},
    {"Favorites", "Id", "ProjectId", "Projects", "Id", false, "ProjectId > 0"},
    {"Favorites", "Id", "FolderId", "Folders", "Id", true, "FolderId > 0"},
    {"Favorites", "Id", "ItemId", "Items", "ID", true, "ItemId > 0"},
    {"Equipments", "Id", "EquipmentTypeId", "EquipmentTypes", "Id", false, ""},
    {"FileTypeLinks", "Id", "ActionTypeID", "ActionTypes", "Id", true, ""},
    {"FileTypeLinks", "Id", "TypeID", "FileTypes", "Id", true, ""},
    {"AuditRuleFiles", "Id", "AuditRuleID", "AuditRules", "Id", false, ""},
    {"AuditRuleFiles", "Id", "FileTypeID", "FileTypes", "Id", false, ""},
    {"AuditRuleValues", "Id", "AuditRuleID", "AuditRules", "Id", false, ""},
    {"AuditRuleValues", "Id", "ValueTypeID", "ValueTypes", "Id", false, ""},
    {"UserRoles", "Id", "ProjectId", "Projects", "Id", false, ""},
    {"UserRoles", "Id", "UserID", "Users", "Id", false, ""},
};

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

QList<QStringList> TWanderChecks::Rows(const QString &Sql, const qor::db::Params &Params) {
  if (FReachable && !FReachable()) {
    FBlind = true;
    return {};
  }
  try {
    return TJourney::RowsOf(*FDb, Sql, Params);
  } catch (const std::exception &e) {
    if (!J.RemoteNotebook()) {
      ADD_FAILURE() << "the checks cannot read the notebook: " << e.what() << "\n  " << Sql.toStdString();
      return {};
    }
  }
  // The server was stopped and started again (an outage): the checks read on a new connection.
  try {
    FDb = openOwnConnection(J);
    return TJourney::RowsOf(*FDb, Sql, Params);
  } catch (const std::exception &e) {
    ADD_FAILURE() << "the checks cannot read the notebook: " << e.what() << "\n  " << Sql.toStdString();
    return {};
  }
}

QString TWanderChecks::Text(const QString &Sql, const qor::db::Params &Params) {
  const auto rows = Rows(Sql, Params);
  return rows.isEmpty() || rows.first().isEmpty() ? QString() : rows.first().first();
}

qint64 TWanderChecks::Int(const QString &Sql, const qor::db::Params &Params) { return Text(Sql, Params).toLongLong(); }

void TWanderChecks::Start() {
  FRows = readRows();
  // Items in the recycle bin already: what they hold now is what comes back.
  FBinned.clear();
  for (const auto &[key, row] : FRows)
    if (key.first == QLatin1String("Items") && row.Ref("deleted") == 1) FBinned[key.second] = binnedShape(FRows, key.second);
  FAuditSeen = Int(QStringLiteral("SELECT COALESCE(MAX(Id), 0) FROM AuditLog"));
  FStatusSeen = Int(QStringLiteral("SELECT COALESCE(MAX(Id), 0) FROM ProtocolStatusHistory"));
  FAuditRows = auditRows();
  FDoubledAtStart = doubledValues();
  FDanglingAtStart = danglingRows();
  FOrphansAtStart = orphanBytes();
  FSigned.clear();
  for (const auto &r : Rows(QStringLiteral("SELECT DISTINCT ItemId FROM Signatures"))) {
    const qint64 item = r[0].toLongLong();
    FSigned[item] = signedState(item);
  }
  FTold.clear();
}

void TWanderChecks::After(const std::vector<TWanderActor> &Actors) {
  QStringList names;
  for (const TWanderActor &a : Actors) names << a.Name;
  const std::string who = QStringLiteral("as %1").arg(names.join(QStringLiteral(" and "))).toStdString();
  SCOPED_TRACE(who);
  if (FReachable && !FReachable()) {
    ADD_FAILURE() << "the rules are checked while the database server is away";
    return;
  }
  // A server started again since the last read: the checks' connection of before is gone.
  Rows(QStringLiteral("SELECT 1"));
  try {
    checkWindow();
    checkTold();
    checkCommitted();
    checkDatabase();
    checkFiles();
    checkValues();
    checkAppendOnly();
    const TRowMap now = readRows();
    checkChanges(Actors, now);
    checkRestored(now);
    FRows = now;
    checkSigned();
    checkItemTree();
  } catch (const std::exception &e) {
    ADD_FAILURE() << "the rules could not be checked: " << e.what();
  }
}

// ---- A warning is a refusal the rules call for

bool TWanderChecks::ConflictSaid(const QString &Text) {
  static const char *const said[] = {"changed by another session", "modified by another", "no longer in the notebook",
                                     "was changed meanwhile", "has been changed", "no longer exists", "was deleted meanwhile",
                                     "changed since you opened", "replaced since", "another user"};
  for (const char *s : said)
    if (Text.contains(QLatin1String(s), Qt::CaseInsensitive)) return true;
  return false;
}

bool TWanderChecks::RefusalCalledFor(const QString &Text) {
  // The access rule's refusals (a guest, a read-only share, a signed item,
  // a project one may not change) in the words the program uses.
  static const char *const access[] = {"read-only", "read only", "Guests cannot", "guest", "permission", "not allowed",
                                       "may not", "You do not have", "cannot be modified", "is signed", "are signed",
                                       "signed item", "write access", "Access denied", "only by", "cannot change",
                                       "not shared", "supervisor or an administrator",
                                       "No new project can be made for", "You can create projects only for yourself"};
  for (const char *s : access)
    if (Text.contains(QLatin1String(s), Qt::CaseInsensitive)) return true;
  // A record still in use is not deleted: the rule that keeps every reference whole.
  if (Text.startsWith(QLatin1String("Cannot delete: used by"))) return true;
  // A comment is edited by its author alone, whoever else may change the item (the road checks the author).
  if (Text == QLatin1String("You can only edit your own comments.")) return true;
  if (Text.startsWith(QLatin1String("Cannot delete folder ")) && Text.contains(QLatin1String("because it contains items or subfolders")))
    return true;
  // (The second writer may fill a project the walk saw empty.)
  if (Text.startsWith(QLatin1String("Cannot delete project ")) && Text.contains(QLatin1String("because it contains folders or items")))
    return true;
  // Update File before the file was ever opened on this seat: there is nothing to send.
  if (Text == QLatin1String("Local file not found. Open the file first, then try again.")) return true;
  // What was typed is refused as it stands (a field left empty, a number in another locale's writing).
  // A file of no known type is not added; a wrong password does not sign.
  static const char *const typed[] = {" is required.", "\" is not a number."};
  for (const char *t : typed)
    if (Text.contains(QLatin1String(t))) return true;
  static const char *const typedWhole[] = {"No file type is known for ", "Signing failed. Please check your password.",
                                           "Signing failed: the password is not correct."};
  for (const char *t : typedWhole)
    if (Text.startsWith(QLatin1String(t))) return true;
  return ConflictSaid(Text);
}

void TWanderChecks::checkTold() {
  QStringList uncalled;
  for (const auto &[kind, text] : FTold) {
    if (kind != IPrompter::Kind::Warning && kind != IPrompter::Kind::Error) continue;
    if (FOutage || RefusalCalledFor(text) || FCalledFor.contains(text)) continue;
    uncalled << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
  }
  FTold.clear();
  FCalledFor.clear();
  EXPECT_TRUE(uncalled.isEmpty()) << "warned or failed where neither the access rule nor a conflict refuses:\n  "
                                  << uncalled.join(QStringLiteral("\n  ")).toStdString();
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

std::set<QString> TWanderChecks::danglingRows() {
  std::set<QString> out;
  for (const TReference &r : kReferences) {
    const QString column = QLatin1String(r.Column);
    QString where = QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 t WHERE t.%2 = s.%3)").arg(QLatin1String(r.Target), QLatin1String(r.TargetKey), column);
    if (*r.When) where = QStringLiteral("(%1) AND %2").arg(QLatin1String(r.When), where);
    where = r.Optional ? QStringLiteral("s.%1 IS NOT NULL AND %2").arg(column, where)
                       : QStringLiteral("(s.%1 IS NULL OR (%2))").arg(column, where);
    // A condition names the row's own columns unqualified; they are the outer row's.
    const QString sql = QStringLiteral("SELECT s.%1, COALESCE(CAST(s.%2 AS CHAR), 'NULL') FROM %3 s WHERE %4")
                            .arg(QLatin1String(r.Key), column, QLatin1String(r.Table), where);
    for (const auto &row : Rows(sql))
      out.insert(QStringLiteral("%1 %2: %3 = %4 names no row of %5")
                     .arg(QLatin1String(r.Table), row.value(0), column, row.value(1), QLatin1String(r.Target)));
  }
  // An item lies in a folder of its own project.
  for (const auto &row : Rows(QStringLiteral("SELECT i.ID, i.ProjectID, i.FolderID FROM Items i JOIN Folders f ON f.Id = i.FolderID "
                                             "WHERE i.FolderID > 0 AND f.ProjectID <> i.ProjectID")))
    out.insert(QStringLiteral("Items %1: in project %2 but in folder %3 of another").arg(row[0], row[1], row[2]));
  // A favourite carries the place of what it names: a live item's project
  // and folder, a folder's project.
  for (const auto &row :
       Rows(QStringLiteral("SELECT f.Id, f.ProjectId, f.FolderId, i.ProjectID, i.FolderID FROM Favorites f JOIN Items i "
                           "ON i.ID = f.ItemId WHERE f.FavoriteType = 2 AND i.IsDeleted = 0 AND "
                           "(f.ProjectId <> i.ProjectID OR f.FolderId <> i.FolderID)")))
    out.insert(QStringLiteral("Favorites %1: at %2/%3 but its item at %4/%5").arg(row[0], row[1], row[2], row[3], row[4]));
  for (const auto &row :
       Rows(QStringLiteral("SELECT f.Id, f.ProjectId, d.ProjectID FROM Favorites f JOIN Folders d ON d.Id = f.FolderId "
                           "WHERE f.FavoriteType = 1 AND f.ProjectId <> d.ProjectID")))
    out.insert(QStringLiteral("Favorites %1: in project %2 but its folder in %3").arg(row[0], row[1], row[2]));
  return out;
}

void TWanderChecks::checkDatabase() {
  // No live row points nowhere (NULL included where a reference is required).
  QStringList astray;
  for (const QString &d : danglingRows())
    if (!FDanglingAtStart.count(d)) astray << d;
  EXPECT_TRUE(astray.isEmpty()) << "rows that point at rows that are not there:\n  " << astray.join(QStringLiteral("\n  ")).toStdString();
  if (FDb->dialect() != qor::db::Dialect::SQLite) return;
  EXPECT_EQ(Text(QStringLiteral("PRAGMA integrity_check")).toStdString(), "ok");
  const auto broken = Rows(QStringLiteral("PRAGMA foreign_key_check"));
  QStringList lines;
  for (const auto &r : broken) lines << r.join(QLatin1Char(' '));
  EXPECT_TRUE(broken.isEmpty()) << "foreign keys broken: " << lines.join(QStringLiteral("; ")).toStdString();
}

// ---- Audit rows are only ever added

std::map<QString, QString> TWanderChecks::auditRows() {
  std::map<QString, QString> out;
  for (const auto &r : Rows(QStringLiteral("SELECT Id, EntityType, EntityId, Operation, UserId, Timestamp, COALESCE(Description, '') "
                                           "FROM AuditLog")))
    out[QLatin1Char('A') + r[0]] = r.join(QChar(0x1f));
  for (const auto &r : Rows(QStringLiteral("SELECT Id, ProtocolId, OldStatus, NewStatus, ChangedBy, ChangedDate, COALESCE(Comment, '') "
                                           "FROM ProtocolStatusHistory")))
    out[QLatin1Char('S') + r[0]] = r.join(QChar(0x1f));
  return out;
}

void TWanderChecks::checkAppendOnly() {
  const auto now = auditRows();
  int told = 0;
  for (const auto &[key, row] : FAuditRows) {
    const auto it = now.find(key);
    if (it != now.end() && it->second == row) continue;
    // A protocol purged from the recycle bin takes its status history with it.
    if (it == now.end() && key.startsWith(QLatin1Char('S')) &&
        Int(QStringLiteral("SELECT COUNT(*) FROM LabEntries WHERE ID = ?"), {row.split(QChar(0x1f)).value(1).toLongLong()}) == 0)
      continue;
    ADD_FAILURE() << "audit or status-history row " << key.toStdString() << " written before the step was "
                  << (it == now.end() ? "removed" : "changed") << ": " << row.toStdString();
    if (++told == 5) break;
  }
}

// ---- Every file row has its bytes

QString TWanderChecks::storedRelativePathOf(const QStringList &F) const {
  // Id, Title, Ext, ItemID, item Title, project FileFolder
  const bool remote = J.RemoteNotebook().has_value();
  return StoredFilePath(remote ? TStoreLayout::WebDAV : TStoreLayout::Local, F[5], ItemFolderName(F[3].toLongLong(), F[4]),
                        StoredFileName(F[0].toLongLong(), F[1], F[2]));
}

QString TWanderChecks::storedPathOf(const QStringList &F) const {
  const QString root = J.RemoteNotebook() ? J.RemoteNotebook()->WebDAVRoot : J.StorageRoot();
  return QDir(root).filePath(storedRelativePathOf(F));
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
  // Nothing lies in the store that no row names (a cancel, a purge, a failed upload leave no bytes behind).
  QStringList orphans;
  for (const QString &o : orphanBytes())
    if (!FOrphansAtStart.count(o)) orphans << o;
  EXPECT_TRUE(orphans.isEmpty()) << "bytes in the store that no file row names:\n  " << orphans.join(QStringLiteral("\n  ")).toStdString();
}

std::set<QString> TWanderChecks::orphanBytes() {
  QSet<QString> named;
  const TStoreLayout layout = J.RemoteNotebook() ? TStoreLayout::WebDAV : TStoreLayout::Local;
  // A file's bytes and its preview picture.
  for (const QStringList &f : Rows(QLatin1String(kFileRows))) {
    named.insert(QDir::cleanPath(storedRelativePathOf(f)));
    named.insert(QDir::cleanPath(StoredPreviewPath(layout, f[3].toLongLong(), f[0].toLongLong())));
  }
  std::set<QString> out;
  for (const QString &stored : J.StoredFiles())
    // The WebDAV server's own file of a request it was stopped in (an outage) is not the program's.
    if (!named.contains(QDir::cleanPath(stored)) && !QFileInfo(stored).fileName().startsWith(QLatin1String(".davfs.tmp")))
      out.insert(stored);
  return out;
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

// ---- Each change audited in an actor's name and allowed to them

TWanderChecks::TRowMap TWanderChecks::readRows() {
  TRowMap rows;
  for (const TTableRule &t : kTables) {
    QStringList refNames, refColumns;
    for (const QString &r : QString::fromLatin1(t.Refs).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      refNames << r.section(QLatin1Char('='), 0, 0);
      refColumns << r.section(QLatin1Char('='), 1, 1);
    }
    QString sql = QStringLiteral("SELECT %1, %2").arg(QLatin1String(t.Key), QLatin1String(t.Content));
    for (const QString &c : refColumns) sql += QStringLiteral(", ") + c;
    sql += QStringLiteral(" FROM ") + QLatin1String(t.Table);
    const int contentColumns = int(QString::fromLatin1(t.Content).count(QLatin1Char(','))) + 1;
    for (const QStringList &r : Rows(sql)) {
      TRowState s;
      s.Content = r.mid(1, contentColumns).join(QChar(0x1f));
      for (int i = 0; i < refNames.size(); ++i) s.Refs[refNames[i]] = r.value(1 + contentColumns + i).toLongLong();
      rows[{QLatin1String(t.Table), r[0].toLongLong()}] = s;
    }
  }
  // Rows of an item belong to the item's project.
  for (auto &[key, s] : rows)
    if (!s.Refs.count(QStringLiteral("project")) && s.Ref("item"))
      if (auto it = rows.find({QStringLiteral("Items"), s.Ref("item")}); it != rows.end())
        s.Refs[QStringLiteral("project")] = it->second.Ref("project");
  return rows;
}

namespace {

// The columns of a rule's content, by name.
QStringList contentColumns(const TTableRule &Rule) {
  QStringList out;
  for (const QString &c : QString::fromLatin1(Rule.Content).split(QLatin1Char(','))) out << c.trimmed();
  return out;
}

// The columns whose values differ between two contents of a row.
QStringList changedColumns(const TTableRule &Rule, const QString &Before, const QString &After) {
  const QStringList names = contentColumns(Rule), a = Before.split(QChar(0x1f)), b = After.split(QChar(0x1f));
  QStringList out;
  for (int i = 0; i < names.size(); ++i)
    if (a.value(i) != b.value(i)) out << names[i];
  return out;
}

}  // namespace

void TWanderChecks::checkChanges(const std::vector<TWanderActor> &Actors, const TRowMap &Now) {
  struct TAudit {
    int Entity = 0, Operation = 0;
    qint64 EntityId = 0, User = 0;
    QString Text;
  };
  std::vector<TAudit> audits;
  for (const auto &r : Rows(QStringLiteral("SELECT EntityType, EntityId, UserId, COALESCE(Description, ''), Id, Operation FROM AuditLog "
                                           "ORDER BY Id"))) {
    if (FAuditRows.count(QLatin1Char('A') + r[4])) continue;
    audits.push_back({r[0].toInt(), r[5].toInt(), r[1].toLongLong(), r[2].toLongLong(), r[3]});
    FAuditSeen = qMax(FAuditSeen, r[4].toLongLong());
  }
  const auto actorOf = [&](qint64 Id) -> const TWanderActor * {
    for (const TWanderActor &a : Actors)
      if (a.Id == Id) return &a;
    return nullptr;
  };
  QString actorNames;
  for (const TWanderActor &a : Actors) actorNames += (actorNames.isEmpty() ? QString() : QStringLiteral(" or ")) + a.Name;
  // A protocol's status is recorded in its history, in the deciding user's
  // name (and, as every change, in its audit row); an imported row keeps the
  // name the package recorded.
  for (const auto &r :
       Rows(QStringLiteral("SELECT ProtocolId, ChangedBy, Id, COALESCE(Comment, '') FROM ProtocolStatusHistory ORDER BY Id"))) {
    if (FAuditRows.count(QLatin1Char('S') + r[2])) continue;
    if (!r[3].startsWith(QLatin1String("[Imported")))
      EXPECT_TRUE(actorOf(r[1].toLongLong())) << "the status of protocol " << r[0].toStdString()
                                              << " was recorded as changed by user " << r[1].toStdString() << ", not "
                                              << actorNames.toStdString();
    FStatusSeen = qMax(FStatusSeen, r[2].toLongLong());
  }
  FAuditRows = auditRows();
  for (const TAudit &a : audits)
    EXPECT_TRUE(actorOf(a.User)) << "audit row \"" << a.Text.toStdString() << "\" names user " << a.User << ", not "
                                 << actorNames.toStdString();

  static const QString kItems = QStringLiteral("Items"), kFolders = QStringLiteral("Folders"),
                       kProjects = QStringLiteral("Projects"), kFavorites = QStringLiteral("Favorites");
  const auto find = [&](const TRowMap &M, const QString &Table, qint64 Id) -> const TRowState * {
    const auto it = M.find({Table, Id});
    return it == M.end() ? nullptr : &it->second;
  };
  const auto anyState = [&](const QString &Table, qint64 Id) {
    const TRowState *s = find(Now, Table, Id);
    return s ? s : find(FRows, Table, Id);
  };
  const auto removedNow = [&](const QString &Table, qint64 Id) { return Id > 0 && find(FRows, Table, Id) && !find(Now, Table, Id); };
  const auto ownerOf = [&](qint64 Project) -> qint64 {
    const TRowState *p = anyState(kProjects, Project);
    return p ? p->Ref("author") : 0;
  };
  const auto mayWrite = [&](const TWanderActor &Actor, qint64 Project) {
    if (Actor.Role >= 3) return true;  // supervisors and administrators
    if (Actor.Role == 0) return false;  // guests
    if (ownerOf(Project) == Actor.Id) return true;
    const auto level = Rows(QStringLiteral("SELECT AccessLevel FROM ProjectPermissions WHERE ProjectID = ? AND UserID = ? "
                                           "ORDER BY Id DESC"),
                            {Project, Actor.Id});
    return !level.isEmpty() && level.first().first().toInt() == 1;
  };
  // Items and folders above a row, as they stood before and after.
  const auto itemAncestors = [&](qint64 Item) {
    std::set<qint64> out;
    std::vector<qint64> todo{Item};
    while (!todo.empty() && out.size() < 256) {
      const qint64 i = todo.back();
      todo.pop_back();
      for (const TRowMap *m : {&Now, static_cast<const TRowMap *>(&FRows)})
        if (const TRowState *s = find(*m, kItems, i); s && s->Ref("parent") > 0 && out.insert(s->Ref("parent")).second)
          todo.push_back(s->Ref("parent"));
    }
    return out;
  };
  const auto folderChain = [&](qint64 Folder) {
    std::set<qint64> out;
    std::vector<qint64> todo{Folder};
    while (!todo.empty() && out.size() < 256) {
      const qint64 f = todo.back();
      todo.pop_back();
      if (f <= 0 || !out.insert(f).second) continue;
      for (const TRowMap *m : {&Now, static_cast<const TRowMap *>(&FRows)})
        if (const TRowState *s = find(*m, kFolders, f)) todo.push_back(s->Ref("folder"));
    }
    return out;
  };

  const bool lookExtracts = FLookExtracts;
  static const QRegularExpression typedValue(QStringLiteral("\\x{1f}v\\d+\\.\\d+\\x{1f}"));
  QStringList unaudited, forbidden, lost, differences;
  const auto differs = [&](const TKey &Key, const TRowState *Before, const TRowState *After) {
    if (differences.size() < 12)
      differences << QStringLiteral("%1 %2: %3 -> %4")
                         .arg(Key.first)
                         .arg(Key.second)
                         .arg(Before ? QString(Before->Content).replace(QChar(0x1f), QLatin1Char('|')) : QStringLiteral("(new)"),
                              After ? QString(After->Content).replace(QChar(0x1f), QLatin1Char('|')) : QStringLiteral("(removed)"));
  };
  std::set<TKey> keys;
  for (const auto &[key, s] : Now) keys.insert(key);
  for (const auto &[key, s] : FRows) keys.insert(key);
  for (const TKey &key : keys) {
    const TTableRule *rule = ruleOf(key.first);
    const TRowState *before = find(FRows, key.first, key.second), *after = find(Now, key.first, key.second);
    if (before && after && before->Content == after->Content) continue;
    QStringList columns = before && after ? changedColumns(*rule, before->Content, after->Content) : QStringList();
    // Items without an equipment take their action type's in a notebook's
    // upgrade step at connect: no user's change.
    if (key.first == kItems && columns == QStringList{QStringLiteral("EquipmentId")} &&
        before->Content.section(QChar(0x1f), 10, 10).isEmpty())
      continue;
    const TRowState &s = after ? *after : *before;
    if (lookExtracts && key.first == QLatin1String("DataValues") && !s.Content.contains(typedValue)) continue;
    differs(key, before, after);
    const QString what = QStringLiteral("%1 %2").arg(key.first).arg(key.second);
    const qint64 item = s.Ref("item"), project = s.Ref("project");

    // What names the row in the audit trail: its own entry first.
    std::set<std::pair<int, qint64>> names;
    const qint64 audited = *rule->EntityKey ? s.Ref(rule->EntityKey) : key.second;
    for (int e : rule->Entities) names.insert({e, audited});
    // A tag is audited under the items that carry it, or under no item.
    if (key.first == QLatin1String("Tags")) {
      names.clear();
      names.insert({2, 0});
      for (const TRowMap *m : {&Now, static_cast<const TRowMap *>(&FRows)})
        for (const auto &[k, t] : *m)
          if (k.first == QLatin1String("ItemTags") && t.Ref("tag") == key.second) names.insert({2, t.Ref("item")});
    }
    // What the program changes along with a change it audits once:
    // rows that go with their item, folder or project...
    bool cascade = false;
    if (!after) {
      for (qint64 i : {item, s.Ref("item2")})
        if (removedNow(kItems, i)) {
          cascade = true;
          names.insert({2, i});
          for (qint64 a : itemAncestors(i)) names.insert({2, a});
        }
      if (removedNow(kProjects, project)) {
        cascade = true;
        names.insert({0, project});
      }
      const qint64 folder = key.first == kItems || key.first == kFolders || key.first == kFavorites ? s.Ref("folder") : 0;
      for (qint64 f : folderChain(folder))
        if (removedNow(kFolders, f)) {
          cascade = true;
          names.insert({1, f});
        }
    }
    // ...items that follow an item or folder above them (a move, a delete
    // to the bin, a restore), and items lifted to the top when the parent
    // was removed for good...
    static const QStringList following = {QStringLiteral("ProjectID"), QStringLiteral("FolderID"), QStringLiteral("IsDeleted"),
                                          QStringLiteral("ParentID")};
    if (key.first == kItems && before && after &&
        std::all_of(columns.begin(), columns.end(), [](const QString &c) { return following.contains(c); })) {
      for (qint64 a : itemAncestors(key.second)) names.insert({2, a});
      for (qint64 f : folderChain(before->Ref("folder"))) names.insert({1, f});
      for (qint64 f : folderChain(after->Ref("folder"))) names.insert({1, f});
      if (removedNow(kItems, before->Ref("parent"))) names.insert({2, before->Ref("parent")});
    }
    // ...and folders that follow a folder above them to another project.
    if (key.first == kFolders && before && after && columns == QStringList{QStringLiteral("ProjectID")})
      for (qint64 f : folderChain(before->Ref("folder"))) names.insert({1, f});

    // A favourite follows what it names, every user's: an item favourite
    // takes the place its item was moved to this step (the project's top
    // level where the item's folder is gone), a folder favourite the project
    // its folder went to. The item's or folder's own change is what is checked.
    if (key.first == kFavorites && before && after &&
        std::all_of(columns.begin(), columns.end(),
                    [](const QString &c) { return c == QLatin1String("ProjectId") || c == QLatin1String("FolderId"); })) {
      const qint64 named = after->Ref("item") > 0 ? after->Ref("item") : after->Ref("folder");
      const QString &table = after->Ref("item") > 0 ? kItems : kFolders;
      const TRowState *was = find(FRows, table, named), *is = find(Now, table, named);
      const bool moved = was && is && (was->Ref("project") != is->Ref("project") || was->Ref("folder") != is->Ref("folder"));
      const bool placeGone = removedNow(kFolders, before->Ref("folder"));
      bool follows = false;
      if (is && table == kItems) {
        const qint64 folder = is->Ref("folder") > 0 && !find(Now, kFolders, is->Ref("folder")) ? -1 : is->Ref("folder");
        follows = (moved || placeGone) && after->Ref("project") == is->Ref("project") && after->Ref("folder") == folder;
      } else if (is) {
        follows = moved && after->Ref("project") == is->Ref("project") && after->Ref("folder") == named;
      }
      if (follows) continue;
    }
    // Rows leave only through the roads that remove them: an item only
    // from the recycle bin (or with its project or folder), a signature never on its own.
    if (!after && !cascade) {
      if (key.first == kItems && before->Ref("deleted") != 1) lost << what + QStringLiteral(" (live item removed for good)");
      if (key.first == QLatin1String("Signatures")) lost << what + QStringLiteral(" (signature removed)");
    }
    // Emptying the recycle bin is one entry for all it removes.
    const bool binEmptied = !after && std::any_of(audits.begin(), audits.end(), [](const TAudit &a) {
      return a.Entity == 2 && a.EntityId == 0 && a.Operation == 2;
    });
    if (binEmptied && (key.first == kItems ? before->Ref("deleted") == 1 : cascade)) names.insert({2, 0});

    // Who acted on the row: the actors of the entries that name it, or for
    // a table the program keeps no entries of, its author or anyone acting.
    std::vector<const TWanderActor *> by;
    bool covered = false;
    for (const TAudit &a : audits)
      if (names.count({a.Entity, a.EntityId}))
        if (const TWanderActor *actor = actorOf(a.User)) {
          covered = true;
          by.push_back(actor);
        }
    const bool keepsNoEntries = rule->Entities.empty() && !cascade;
    if (keepsNoEntries) {
      covered = true;
      by.clear();
      if (after && !before && s.Refs.count(QStringLiteral("author"))) {
        if (const TWanderActor *a = actorOf(s.Ref("author")))
          by.push_back(a);
        else
          forbidden << what + QStringLiteral(" (written in the name of user %1)").arg(s.Ref("author"));
      } else {
        for (const TWanderActor &a : Actors) by.push_back(&a);
      }
    }
    if (!covered) {
      unaudited << what;
      continue;
    }
    if (cascade || by.empty()) continue;  // allowed with what it went with
    // The access rule, for whoever did it.
    const auto allowed = [&](const TWanderActor &A) {
      switch (rule->Writer) {
        case TWriter::Project: {
          // A new project is its creator's own; a signature is its signer's.
          if (key.first == kProjects && !before) return A.Role > 0 && (ownerOf(key.second) == A.Id || A.Role >= 3);
          if (key.first == QLatin1String("Signatures") && s.Ref("author") != A.Id) return false;
          if (!mayWrite(A, project)) return false;
          // A row taken to another project needs the right to write there too.
          if (before && after && before->Ref("project") != after->Ref("project") && !mayWrite(A, before->Ref("project"))) return false;
          return true;
        }
        case TWriter::Own:
          return s.Ref("author") == A.Id;
        case TWriter::NotGuest: {
          if (A.Role == 0) return false;
          // A tag in use may be changed only by who may change every item that carries it.
          if (key.first == QLatin1String("Tags") && before)
            for (const auto &[k, t] : FRows)
              if (k.first == QLatin1String("ItemTags") && t.Ref("tag") == key.second)
                if (const TRowState *i = anyState(kItems, t.Ref("item")); i && !mayWrite(A, i->Ref("project"))) return false;
          return true;
        }
        case TWriter::PowerUser: {
          // Whoever may import a package brings its protocol templates along.
          const bool imported = key.first == QLatin1String("Templates") && !before &&
                                std::any_of(audits.begin(), audits.end(), [&](const TAudit &a) {
                                  return names.count({a.Entity, a.EntityId}) && a.User == A.Id &&
                                         a.Text.startsWith(QLatin1String("Imported protocol template "));
                                });
          return A.Role >= 2 || (imported && A.Role >= 1);
        }
        case TWriter::Super:
          return A.Role >= 3 || (key.first == QLatin1String("Users") && key.second == A.Id);
      }
      return false;
    };
    if (std::none_of(by.begin(), by.end(), [&](const TWanderActor *A) { return allowed(*A); }))
      forbidden << what + QStringLiteral(" (project %1)").arg(project);
  }
  EXPECT_TRUE(lost.isEmpty()) << "rows removed where no road removes them: " << lost.join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(forbidden.isEmpty()) << actorNames.toStdString() << " changed rows the access rule does not allow: "
                                   << forbidden.join(QStringLiteral(", ")).toStdString() << "\n  "
                                   << differences.join(QStringLiteral("\n  ")).toStdString();
  EXPECT_TRUE(unaudited.isEmpty()) << "changes without an audit row of their own naming " << actorNames.toStdString() << ": "
                                   << unaudited.join(QStringLiteral(", ")).toStdString() << "\n  "
                                   << differences.join(QStringLiteral("\n  ")).toStdString();
}

// ---- What comes back from the recycle bin is what went there

std::map<qint64, QString> TWanderChecks::binnedShape(const TRowMap &Rows, qint64 Item) {
  // What a row holds, its place (item, project, folder, deletion) left out.
  const auto held = [](const TRowState &Row, const std::vector<int> &Columns) {
    const QStringList all = Row.Content.split(QChar(0x1f));
    QStringList out;
    for (int c : Columns) out << all.value(c);
    return out.join(QLatin1Char('|'));
  };
  std::map<qint64, QStringList> parts;
  std::map<qint64, std::vector<qint64>> children;
  for (const auto &[key, row] : Rows) {
    const QString &table = key.first;
    if (table == QLatin1String("Items")) {
      // Level, Type, Title, Description, Properties, ActionType, EquipmentId
      parts[key.second] << QStringLiteral("item ") + held(row, {2, 3, 4, 5, 6, 8, 10});
      children[row.Ref("parent")].push_back(key.second);
    } else if (table == QLatin1String("DataValues")) {
      parts[row.Ref("item")] << QStringLiteral("value ") + held(row, {0, 1, 2, 3, 4});
    } else if (table == QLatin1String("Files")) {
      parts[row.Ref("item")] << QStringLiteral("file ") + held(row, {0, 1, 2, 3});
    } else if (table == QLatin1String("LabEntries")) {
      parts[row.Ref("item")] << QStringLiteral("entry ") + held(row, {0, 1, 2, 3, 4, 5});
    } else if (table == QLatin1String("ItemTags")) {
      parts[row.Ref("item")] << QStringLiteral("tag %1").arg(row.Ref("tag"));
    }
  }
  std::map<qint64, QString> out;
  std::vector<std::pair<qint64, qint64>> todo{{Item, -1}};
  while (!todo.empty() && out.size() < 4096) {
    const auto [id, parent] = todo.back();
    todo.pop_back();
    if (out.count(id)) continue;
    QStringList p = parts[id];
    p.sort();
    out[id] = QStringLiteral("under %1: %2").arg(parent).arg(p.join(QStringLiteral("; ")));
    for (qint64 child : children[id]) todo.emplace_back(child, id);
  }
  return out;
}

void TWanderChecks::checkRestored(const TRowMap &Now) {
  const auto deleted = [](const TRowMap &M, qint64 Id) -> std::optional<qint64> {
    const auto it = M.find({QStringLiteral("Items"), Id});
    if (it == M.end()) return std::nullopt;
    return it->second.Ref("deleted");
  };
  QStringList changed;
  for (const auto &[key, row] : Now) {
    if (key.first != QLatin1String("Items")) continue;
    const auto was = deleted(FRows, key.second);
    if (was == 0 && row.Ref("deleted") == 1) {
      // Into the bin: the tree as it stood before the step.
      FBinned[key.second] = binnedShape(FRows, key.second);
    } else if (was == 1 && row.Ref("deleted") == 0) {
      const auto it = FBinned.find(key.second);
      if (it == FBinned.end()) continue;
      const std::map<qint64, QString> now = binnedShape(Now, key.second);
      for (const auto &[id, shape] : it->second) {
        // Removed for good meanwhile (a purged child): its removal is held to the audit rule.
        const auto n = now.find(id);
        if (n == now.end()) continue;
        QString expected = shape;
        // A tag deleted meanwhile is no item's any more.
        static const QRegularExpression tag(QStringLiteral("tag (\\d+)"));
        for (auto m = tag.globalMatch(shape); m.hasNext();) {
          const QString t = m.next().captured(1);
          if (!Now.count({QStringLiteral("Tags"), t.toLongLong()})) expected.replace(QStringLiteral("tag ") + t, QString());
        }
        const QString restored = id == key.second ? n->second.section(QLatin1Char(':'), 1) : n->second;
        if (id == key.second) expected = expected.section(QLatin1Char(':'), 1);
        auto normalise = [](QString S) {
          QStringList p = S.split(QStringLiteral("; "), Qt::SkipEmptyParts);
          for (QString &x : p) x = x.trimmed();
          p.removeAll(QString());
          p.sort();
          return p.join(QStringLiteral("; "));
        };
        if (normalise(expected) != normalise(restored))
          changed << QStringLiteral("item %1 (restored with item %2): went to the bin as\n    %3\n  came back as\n    %4")
                         .arg(id)
                         .arg(key.second)
                         .arg(expected, restored);
      }
      FBinned.erase(it);
    }
  }
  EXPECT_TRUE(changed.isEmpty()) << "items restored from the recycle bin are not what went there:\n  "
                                 << changed.join(QStringLiteral("\n  ")).toStdString();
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
  if (!model) return;
  const TLocation place = tree.Location();
  const QString filter = tree.edSearch->text();
  QStringList shown, stored;
  const auto tagsText = [](const QVariant &Tags) {
    QStringList names;
    for (const QVariant &t : Tags.toList()) names << t.toMap().value(QStringLiteral("name")).toString();
    names.sort();
    return names.join(QLatin1Char(','));
  };
  std::function<void(const QModelIndex &, qint64)> walk = [&](const QModelIndex &Parent, qint64 ParentItem) {
    for (int r = 0; r < model->rowCount(Parent); ++r) {
      const QModelIndex i = model->index(r, 0, Parent);
      const auto kind = TItemNodeKind(i.data(TItemTreeModel::KindRole).toInt());
      const qint64 item = i.data(TItemTreeModel::ItemIdRole).toLongLong();
      switch (kind) {
        case TItemNodeKind::Item:
          shown << QStringLiteral("item %1 under %2: %3 [%4] tags(%5) comments %6 links %7 signed %8")
                       .arg(item)
                       .arg(ParentItem)
                       .arg(i.data().toString(), i.data(TItemTreeModel::MarkerTextRole).toString(),
                            tagsText(i.data(TItemTreeModel::TagsRole)))
                       .arg(i.data(TItemTreeModel::CommentCountRole).toInt())
                       .arg(i.data(TItemTreeModel::LinkCountRole).toInt())
                       .arg(i.data(TItemTreeModel::SignedRole).toBool() ? 1 : 0);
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
  const auto items = Rows(QStringLiteral("SELECT ID, ParentID, Title, COALESCE(Description, '') FROM Items WHERE ProjectID = ? AND "
                                         "FolderID = ? AND IsDeleted = 0"),
                          {qint64(place.ProjectID), folder});
  // Links count for the one logged in only where he may see the linked item
  // (the access rule): any item for who sees every project (a link to no item
  // too), else one of a project he owns or holds a share of, and one in the
  // recycle bin only where he may change its project (his latest share, else
  // his own project; never a guest).
  const qint64 viewer = J.Session().User() ? J.Session().User()->Id : 0;
  const int role = Int(QStringLiteral("SELECT Role FROM Users WHERE Id = ?"), {viewer});
  const bool every = role >= 3;
  const auto linksSeen = [&](qint64 Item) {
    int n = 0;
    for (const auto &far : Rows(QStringLiteral("SELECT COALESCE(i.ID, 0), COALESCE(i.ProjectID, 0), COALESCE(i.IsDeleted, 0) FROM "
                                               "ItemLinks l LEFT JOIN Items i ON i.ID = l.TargetItemId WHERE l.SourceItemId = ? "
                                               "UNION ALL SELECT COALESCE(i.ID, 0), COALESCE(i.ProjectID, 0), COALESCE(i.IsDeleted, 0) "
                                               "FROM ItemLinks l LEFT JOIN Items i ON i.ID = l.SourceItemId WHERE l.TargetItemId = ?"),
                                {Item, Item})) {
      const qint64 project = far[1].toLongLong();
      bool sees = every;
      if (!every && far[0].toLongLong() > 0) {
        const bool owns = Int(QStringLiteral("SELECT COUNT(*) FROM Projects WHERE Id = ? AND OwnerId = ?"), {project, viewer}) > 0;
        const auto shares = Rows(QStringLiteral("SELECT p.AccessLevel FROM ProjectPermissions p JOIN Projects r ON r.Id = p.ProjectID "
                                                "WHERE p.ProjectID = ? AND p.UserID = ? ORDER BY p.Id DESC"),
                                 {project, viewer});
        if (far[2].toInt() == 0)
          sees = owns || !shares.isEmpty();
        else
          sees = role > 0 && (shares.isEmpty() ? owns : shares.first().first().toInt() == 1);
      }
      n += sees ? 1 : 0;
    }
    return n;
  };
  // Value types as the tree names them.
  std::map<qint32, std::shared_ptr<TValueType>> types;
  for (const auto &t : Rows(QStringLiteral("SELECT Id, Symbol, Title, Units FROM ValueTypes"))) {
    auto type = std::make_shared<TValueType>();
    type->Id = t[0].toInt();
    type->Symbol = t[1];
    type->Title = t[2];
    type->Units = t[3];
    types[t[0].toInt()] = type;
  }
  struct TStored {
    QString Parent, Title, Description, Marker;
    QStringList Lines;
    bool Matches = true;
  };
  std::map<QString, TStored> byId;
  for (const auto &i : items) {
    TStored &s = byId[i[0]];
    s.Parent = i[1];
    s.Title = i[2];
    s.Description = i[3];
    const qint64 id = i[0].toLongLong();
    const auto has = [&](const QString &Text) { return Text.contains(filter, Qt::CaseInsensitive); };
    s.Matches = filter.isEmpty() || has(s.Title) || has(s.Description);
    for (const auto &e : Rows(QStringLiteral("SELECT ID, COALESCE(Title, '') FROM LabEntries WHERE ItemID = ?"), {id})) {
      s.Lines << QStringLiteral("entry %1 of %2").arg(e[0], i[0]);
      s.Matches = s.Matches || has(e[1]);
    }
    for (const auto &f : Rows(QStringLiteral("SELECT Id, Title, COALESCE(Description, '') FROM Files WHERE ItemID = ?"), {id})) {
      s.Lines << QStringLiteral("file %1 of %2: %3").arg(f[0], i[0], f[1]);
      s.Matches = s.Matches || has(f[1]) || has(f[2]);
    }
    std::vector<TFolderValues::TValueRow> values;
    for (const auto &v : Rows(QStringLiteral("SELECT Id, TypeID, RecType, Value, COALESCE(Description, '') FROM DataValues WHERE ItemID = ? "
                                             "ORDER BY Id"),
                              {id})) {
      TFolderValues::TValueRow row;
      row.Id = v[0].toInt();
      if (!v[1].isEmpty()) row.TypeId = v[1].toInt();
      row.RecType = TRecType(v[2].toInt());
      row.Value = v[3].toDouble();
      row.Description = v[4];
      values.push_back(row);
    }
    const QString valueText = FormatValueList(values, types);
    QStringList tags;
    for (const auto &t : Rows(QStringLiteral("SELECT DISTINCT t.Name FROM ItemTags it JOIN Tags t ON t.Id = it.TagId WHERE it.ItemId = ?"),
                              {id}))
      tags << t[0];
    tags.sort();
    s.Marker = QStringLiteral("[%1] tags(%2) comments %3 links %4 signed %5")
                   .arg(valueText.isEmpty() ? s.Description : valueText, tags.join(QLatin1Char(',')))
                   .arg(Int(QStringLiteral("SELECT COUNT(*) FROM Comments WHERE ItemId = ?"), {id}))
                   .arg(linksSeen(id))
                   .arg(Int(QStringLiteral("SELECT COUNT(*) FROM Signatures WHERE ItemId = ?"), {id}) > 0 ? 1 : 0);
  }
  // Where the tree puts an item: under its parent when that is shown, at
  // the top when it matches the search (or its parent is in the bin), else nowhere.
  std::map<QString, std::optional<QString>> placed;
  std::function<std::optional<QString>(const QString &, int)> placeOf = [&](const QString &Id, int Depth) -> std::optional<QString> {
    if (auto it = placed.find(Id); it != placed.end()) return it->second;
    const TStored &s = byId[Id];
    std::optional<QString> at;
    if (byId.count(s.Parent) && Depth < 256 && placeOf(s.Parent, Depth + 1))
      at = s.Parent;
    else if (s.Matches)
      at = QStringLiteral("0");
    placed[Id] = at;
    return at;
  };
  for (const auto &[id, s] : byId) {
    const auto at = placeOf(id, 0);
    if (!at) continue;
    stored << QStringLiteral("item %1 under %2: %3 %4").arg(id, *at, s.Title, s.Marker);
    stored << s.Lines;
  }
  shown.sort();
  stored.sort();
  EXPECT_EQ(shown.join(QLatin1Char('\n')).toStdString(), stored.join(QLatin1Char('\n')).toStdString())
      << "the item tree of project " << place.ProjectID << ", folder " << place.FolderID << " (search \"" << filter.toStdString()
      << "\") does not show what is stored";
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
