// Package export and import between databases, the checks on the target,
// and the demo and seed data on a fresh database.
#include <gtest/gtest.h>
#include <algorithm>
#include "models/unit_DBSettingsModel.h"
#include "models/unit_ValueTypeModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <nlohmann/json.hpp>

#include "folders/QorProgramFolders.h"
#include "TemplateTestSupport.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_UserModel.h"
#include "templates/FileText.h"
#include "templates/unit_DemoData.h"
#include "templates/unit_PackageExport.h"
#include "templates/unit_PackageImport.h"
#include "unit_FileStore.h"
#include "TreePath.h"

using namespace qortest;
using nlohmann::json;

namespace {

// Minimal form schema with one section, one row and one text field. It is the source template's
// schema here, and later a destination "Run" template with this schema has the same name but a
// different schema, so it shows the import matches on schema as well as name.
const char *kForm = R"({"title":"Run","sections":[{"rows":[{"fields":[{"name":"a","type":"text"}]}]}]})";

// Reads an exported package: the file must open and start with the three-byte UTF-8 byte-order
// mark, and those three bytes are cut off before parsing. Both checks are non-fatal, so parsing
// still runs on what follows the first three bytes.
json readJson(const QString &p) {
  QFile f(p);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray b = f.readAll();
  EXPECT_TRUE(b.startsWith("\xEF\xBB\xBF"));
  return json::parse(b.mid(3).toStdString());
}

// Source database: a procedure with a protocol, a file, a value, a live child
// and a child in the recycle bin; a second item sharing the template.
struct Source {
  // Each Source has its own SQLite notebook. A fixture holding both a Source and a destination
  // Notebook therefore exports from one database and imports into another.
  Notebook nb{Backend::SQLite};
  // proc and other are top-level items, while child and gone hang under proc. exportTo names only
  // proc and other, so the two children reach a package only through proc's subtree.
  std::shared_ptr<TItem> proc, child, gone, other;
  std::shared_ptr<TTemplate> form;
  Source() {
    auto u = nb.user("ada");
    auto p = nb.project("Alloys", u);
    auto at = nb.actionType("Anneal");
    auto vt = nb.valueType("T", "Temperature", "K");
    auto ft = nb.fileType(".csv");
    form = nb.formTemplate("Run", kForm);
    nb.m().Flush();
    proc = nb.item("Batch 1", p->Id);
    // The procedure level is what the export writes as level 0 for the first item.
    proc->Level = TItemLevel::Proc;
    proc->ActionType = at;
    child = nb.item("Step A", p->Id, proc->Id);
    // A non-default sort order, so the import can be seen to carry it over (the copy of "Step A"
    // must come back with 2).
    child->SortOrder = 2;
    gone = nb.item("Deleted step", p->Id, proc->Id);
    // The recycle-bin flag: the export must leave this child out, so "Batch 1" has exactly one
    // child in the package.
    gone->IsDeleted = true;
    other = nb.item("Batch 2", p->Id);
    // Saves the level, action type, sort order and recycle flag set above before values, files and
    // protocols are attached to these items.
    nb.m().Flush();
    // One experimental value with label "hold". It is read back both from the package JSON and,
    // after a round trip, from the destination's DataValues.
    nb.value(proc, vt, TRecType::EXP_CONDITION, 773.15, "hold");
    // A file row with a fixed hash "abc" and the ".csv" file type. No bytes are written for it
    // anywhere, so only its row travels.
    auto file = std::make_shared<TFile>();
    file->Title = "log";
    file->Hash = "abc";
    file->FileType = ft;
    file->Item = proc;
    file->CreatedDate = TDateTime::Now();
    proc->Files.Add(file);
    // Two protocols share the form template and one names template id 9999, which no template has.
    // The export therefore writes one template object, while the foreign entry keeps
    // templateOriginalId 9999.
    auto approved = nb.protocol(proc, "Approved run", form->Id, vsApproved);
    nb.protocol(other, "Second", form->Id, vsInReview);
    nb.protocol(other, "Foreign template", 9999, vsDraft);
    // Two status changes, draft to in-review and then in-review to approved, on the approved
    // protocol. They give a statusHistory of length 2 and, on an administrator's import, two
    // history rows.
    for (auto [from, to] : {std::pair{vsDraft, vsInReview}, {vsInReview, vsApproved}}) {
      auto c = std::make_shared<TProtocolStatusChange>();
      c->ProtocolId = approved->Id;
      c->OldStatus = from;
      c->NewStatus = to;
      c->ChangedBy = u->Id;
      c->ChangedDate = TDateTime::Now();
      nb.m().Save(c);
    }
    nb.m().Flush();
  }
  // Exports proc then other into the same path under dir each time, so a later call overwrites an
  // earlier package. The item order in the package is this list's order.
  QString exportTo(const TempDir &dir, TQORPackageExportOptions o = {}) {
    const QString out = path(dir, "sub/export.qorpkg");
    TQORPackageExporter(nb.m()).ExportItems({proc, other}, out, "Ada L", o);
    return out;
  }
};

TEST(PackageExport, WritesTheFormatAndLeavesDeletedChildrenOut) {
  Source src;
  TempDir dir;
  const json pkg = readJson(src.exportTo(dir));
  // The package carries format version 1 and the exporter name passed to ExportItems.
  EXPECT_EQ(pkg["version"], 1);
  EXPECT_EQ(pkg["exportedBy"], "Ada L");
  ASSERT_EQ(pkg["items"].size(), 2u);
  const json &proc = pkg["items"][0];
  EXPECT_EQ(proc["title"], "Batch 1");
  EXPECT_EQ(proc["level"], 0);
  EXPECT_EQ(proc["actionTypeTitle"], "Anneal");
  // An item without an action type still has the key, with an empty title.
  EXPECT_EQ(pkg["items"][1]["actionTypeTitle"], "");
  ASSERT_EQ(proc["children"].size(), 1u) << "the recycle bin stays out";
  EXPECT_EQ(proc["children"][0]["title"], "Step A");
  EXPECT_EQ(proc["files"][0]["fileTypeExt"], ".csv");
  EXPECT_EQ(proc["values"][0]["value"], 773.15);
  EXPECT_EQ(proc["values"][0]["label"], "hold");
  // entries[0] of the first item is the approved protocol, and its history holds the two changes
  // recorded in Source.
  EXPECT_EQ(proc["entries"][0]["validationStatus"], vsApproved);
  EXPECT_EQ(proc["entries"][0]["statusHistory"].size(), 2u);
  // Two protocols on one template give one template object; a missing template none.
  ASSERT_EQ(pkg["templates"].size(), 1u);
  // A template object keeps the source id as originalId, and entries point to it through
  // templateOriginalId.
  EXPECT_EQ(pkg["templates"][0]["originalId"], src.form->Id);
  // The protocol on the unknown template keeps its id even though the package carries no template
  // object for it.
  EXPECT_EQ(pkg["items"][1]["entries"][1]["templateOriginalId"], 9999);

  // With both export options off, file rows and status histories are left out while the items and
  // entries remain.
  const json bare = readJson(src.exportTo(dir, {false, false}));
  EXPECT_TRUE(bare["items"][0]["files"].empty());
  EXPECT_TRUE(bare["items"][0]["entries"][0]["statusHistory"].empty());
}

// A parent link back into the tree and a tree deeper than the limit are
// refused with a message naming the item, and no file is written.
TEST(PackageExport, RefusesParentCyclesAndTreesDeeperThanTheLimit) {
  // A chain exactly MaxItemNesting deep: each new item is the child of the last one. The refusal
  // message below spells the limit as 64.
  Notebook nb{Backend::SQLite};
  auto p = nb.project("P", nb.user("ada"));
  std::vector<std::shared_ptr<TItem>> chain{nb.item("L1", p->Id)};
  while (chain.size() < size_t(MaxItemNesting))
    chain.push_back(nb.item(QString("L%1").arg(chain.size() + 1), p->Id, chain.back()->Id));
  TempDir dir;
  // n gives every export its own file name, so the existence checks cannot see a file left by an
  // earlier call.
  int n = 0;
  // The refusal's message, or empty when the package was written.
  auto exportOf = [&](const std::shared_ptr<TItem> &top) -> QString {
    const QString out = path(dir, QString("%1.qorpkg").arg(++n));
    try {
      TQORPackageExporter(nb.m()).ExportItems({top}, out, "x", {});
    } catch (const EImportError &e) {
      EXPECT_FALSE(QFileInfo::exists(out));
      return QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(QFileInfo::exists(out));
    return {};
  };
  EXPECT_EQ(exportOf(chain.front()), QString()) << "exactly the limit";
  // One more level under the deepest item. The refusal names this 65th item by id and title, not
  // the top item that was exported.
  auto below = nb.item("L65", p->Id, chain.back()->Id);
  EXPECT_EQ(exportOf(chain.front()),
            QString("Items are nested deeper than 64 levels (item %1 \"L65\"); the package was not written.").arg(below->Id));

  // a and b become each other's parent, a cycle of two, and self is its own parent, a cycle of
  // one. Both are refused with a message naming the item that was exported.
  auto a = nb.item("A", p->Id), b = nb.item("B", p->Id, a->Id), self = nb.item("Self", p->Id);
  a->Parent = b->Id;
  self->Parent = self->Id;
  nb.m().Flush();
  const QString cycle = "Item %1 \"%2\" is its own ancestor (its parent links form a cycle); the package was not written.";
  EXPECT_EQ(exportOf(a), cycle.arg(a->Id).arg("A"));
  EXPECT_EQ(exportOf(self), cycle.arg(self->Id).arg("Self"));
}

// Destination notebook with an administrator, a plain user who owns "Target" and "Old", a guest,
// and a plain user with no share. "Old" is archived, so writes to it are refused.
class PackageImportTest : public ::testing::Test {
 protected:
  Source src;
  TempDir dir;
  Notebook dst{Backend::SQLite};
  std::shared_ptr<TUser> admin, user, guest, stranger;
  std::shared_ptr<TProject> project, archived;
  void SetUp() override {
    admin = dst.user("admin", dbAdmin);
    user = dst.user("bob", dbUser);
    guest = dst.user("gus", dbGuest);
    stranger = dst.user("sam", dbUser);
    project = dst.project("Target", user);
    archived = dst.project("Old", user);
    archived->IsArchived = true;
    dst.m().Flush();
  }
  // folderId -1 imports without a target folder.
  TQORPackageImportResult import(const QString &file, qint32 projectId, qint32 userId, qint32 folderId = -1) {
    return TQORPackageImporter(*dst.dm).ImportPackage(file, projectId, folderId, userId);
  }
  // Ordered by Id, so index i is the i-th protocol the imports wrote, counting across all imports
  // in a test.
  std::vector<std::shared_ptr<TProtocol>> protocols() { return dst.m().Query<TProtocol>().OrderBy("Id").List(); }
};

TEST_F(PackageImportTest, IntoAnotherDatabase) {
  const QString file = src.exportTo(dir);
  auto r = import(file, project->Id, user->Id);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  // Three items: "Batch 1", its live child "Step A" and "Batch 2". The recycled child never
  // reached the package.
  EXPECT_EQ(r.ItemCount, 3);
  EXPECT_EQ(r.TemplateCount, 1);
  auto items = dst.m().Query<TItem>().OrderBy("Id").List();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->Title, QString("Batch 1"));
  // Copies belong to the target project and are created in the importing user's name, not the
  // exporter's.
  EXPECT_EQ(items[0]->ProjectID, project->Id);
  EXPECT_EQ(items[0]->CreatedBy, user->Id);
  // The child lands under the copy of its parent, not at the top level.
  EXPECT_EQ(items[1]->Title, QString("Step A"));
  EXPECT_EQ(items[1]->Parent, items[0]->Id);
  EXPECT_EQ(items[1]->SortOrder, 2);
  EXPECT_EQ(items[2]->Title, QString("Batch 2"));
  // Parent 0 marks a top-level item.
  EXPECT_EQ(items[2]->Parent, 0);
  auto ps = protocols();
  ASSERT_EQ(ps.size(), 3u);
  auto templates = dst.m().Query<TTemplate>().List();
  ASSERT_EQ(templates.size(), 1u);
  EXPECT_EQ(ps[0]->TemplateId, templates[0]->Id);
  // A user may submit but not approve: the approved protocol arrives as a
  // draft without its history; the submitted one keeps its status.
  EXPECT_EQ(ps[0]->ValidationStatus, vsDraft);
  // For the plain user, the approved protocol fell back to draft, while the in-review protocol
  // kept in-review.
  EXPECT_EQ(ps[1]->ValidationStatus, vsInReview);
  EXPECT_EQ(dst.count("SELECT COUNT(*) FROM ProtocolStatusHistory"), 0);
  // A template the package does not carry becomes no template.
  EXPECT_FALSE(ps[2]->TemplateId.has_value());

  // Again, as an administrator: the template is reused, statuses and history kept.
  r = import(file, project->Id, admin->Id);
  ASSERT_TRUE(r.Success);
  EXPECT_EQ(dst.m().Query<TTemplate>().List().size(), 1u);
  ps = protocols();
  // ps[3] is the first protocol of this second run, because the first run wrote ps[0] to ps[2]. An
  // administrator keeps approved and gets both history rows.
  EXPECT_EQ(ps[3]->ValidationStatus, vsApproved);
  EXPECT_EQ(dst.count("SELECT COUNT(*) FROM ProtocolStatusHistory"), 2);
  // Six items, three per run.
  EXPECT_EQ(dst.m().Query<TItem>().List().size(), 6u);

  // The preview lists header lines joined by CR-LF and then only the top-level titles, so it shows
  // "Items: 2" although three items are imported.
  const QString preview = TQORPackageImporter(*dst.dm).PreviewPackage(file);
  EXPECT_TRUE(preview.startsWith("Exported by: Ada L\r\nExport date: "));
  EXPECT_TRUE(preview.endsWith("\r\nTemplates: 1\r\nItems: 2\r\n\r\n  - Batch 1\r\n  - Batch 2"));
  EXPECT_EQ(TQORPackageImporter(*dst.dm).PreviewPackage(path(dir, "none.qorpkg")), QString("Invalid package file."));
}

// The status history keeps who changed the status and when, marked as
// imported; a person this notebook does not know is named in the comment.
// An older package says neither: the row says so.
TEST_F(PackageImportTest, StatusHistoryKeepsWhoAndWhen) {
  // Fixed change time so the exported and re-imported times can be compared as text.
  const TDateTime approvedAt = TDateTime::FromParts(2026, 3, 2, 10, 15, 30, 250);
  for (auto &c : src.nb.m().Query<TProtocolStatusChange>().List()) c->ChangedDate = approvedAt;
  // The source notebook has exactly one user, the one who made the status changes.
  auto ada = src.nb.m().Query<TUser>().UniqueResult();
  ada->FirstName = "Ada";
  ada->LastName = "Lovel";
  src.nb.m().Flush();
  const QString file = src.exportTo(dir);
  const auto history = [&] {
    QStringList out;
    for (auto &c : dst.m().Query<TProtocolStatusChange>().OrderBy("Id").List())
      out << QStringLiteral("%1 %2 %3").arg(c->ChangedBy).arg(qor::datetime::toText(c->ChangedDate), c->Comment);
    return out;
  };
  ASSERT_TRUE(import(file, project->Id, admin->Id).Success);
  const QString at = qor::datetime::toText(approvedAt);
  // No destination account has the exporter's username, so ChangedBy is 0 and the comment names
  // the person by full name and username.
  EXPECT_EQ(history(), QStringList({"0 " + at + " [Imported; by Ada Lovel, ada, not in this notebook]",
                                    "0 " + at + " [Imported; by Ada Lovel, ada, not in this notebook]"}));
  // The same person has an account here: the rows name it.
  dst.m().Remove(dst.m().Query<TProtocolStatusChange>().List()[0]);
  dst.m().Remove(dst.m().Query<TProtocolStatusChange>().List()[0]);
  // Username "ADA" against the package's "ada": the rows now name this account. Users are
  // therefore matched without regard to case.
  const auto here = dst.user("ADA", dbUser);
  dst.m().Flush();
  ASSERT_TRUE(import(file, project->Id, admin->Id).Success);
  const QString mine = QString::number(here->Id) + " " + at + " [Imported]";
  EXPECT_EQ(history(), QStringList({mine, mine}));

  // A package from before: neither person nor exact time; its comment is kept.
  dst.m().Remove(dst.m().Query<TProtocolStatusChange>().List()[0]);
  dst.m().Remove(dst.m().Query<TProtocolStatusChange>().List()[0]);
  // The destination's value type key is put into the hand-written old package, which names a value
  // type by key alone.
  const auto temperature = dst.valueType("T", "Temperature", "K");
  dst.m().Flush();
  // Old-style package: changedBy 7 and an unreadable date are not used, and the original comment
  // "ok" follows the prefix the import adds.
  writeText(dir, "old.qorpkg",
            R"({"version":1,"items":[{"title":"Old","level":0,"type":8,"entries":[{"title":"P","formData":"{}",
    "validationStatus":1,"statusHistory":[{"oldStatus":0,"newStatus":1,"changedBy":7,"changedDate":"not a date","comment":"ok"}]}],
    "values":[{"valueTypeId":)" +
                QByteArray::number(temperature->Id) + R"(,"value":1}]}]})");
  const TDateTime before = TDateTime::Now();
  const auto r = import(path(dir, "old.qorpkg"), project->Id, admin->Id);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  const auto row = dst.m().Query<TProtocolStatusChange>().UniqueResult();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->ChangedBy, 0);
  EXPECT_EQ(row->Comment, "[Imported; by a person the package does not name; date not recorded] ok");
  // With no usable date, the row gets a time no earlier than the start of the import.
  EXPECT_GE(row->ChangedDate->Ms, before.Ms);
  // Its value named only the exporter's key: matched so, and the message says how many.
  EXPECT_EQ(r.ValuesMatchedById, 1);
  EXPECT_TRUE(
      PackageImportMessage(r).contains("\n1 value names no value type (an older package) and was matched by the type's key"))
      << PackageImportMessage(r).toStdString();
}

// An export read back into another database gives the same tree: parents,
// values, file rows, the action type with its equipment; one audit row names
// the package and the user who imported it.
TEST_F(PackageImportTest, RoundTripKeepsTheWholeTree) {
  // The destination knows the same reference data (value types by id).
  auto at = dst.actionType("anneal");
  // An equipment row linked to the action type. The imported batch ends up with this equipment
  // although the source item named none, so it comes through the action type.
  auto furnaces = std::make_shared<TEquipmentType>();
  furnaces->Type_ = "Furnace";
  furnaces->CreatedDate = TDateTime::Now();
  dst.m().Save(furnaces);
  auto eq = std::make_shared<TEquipment>();
  eq->Model = "Furnace 3";
  eq->EquipmentType = furnaces;
  eq->CreatedDate = TDateTime::Now();
  dst.m().Save(eq);
  at->Equipment = eq;
  auto vt = dst.valueType("T", "Temperature", "K");
  dst.fileType(".CSV");
  dst.m().Flush();
  // Guards the premise that the destination value type has the same key as the source's.
  ASSERT_EQ(vt->Id, src.proc->Values.Items().front()->ValueType.Id().value_or(0));
  // First export option on, second off.
  const QString file = src.exportTo(dir, {true, false});
  const qint64 auditBefore = dst.count("SELECT COUNT(*) FROM AuditLog");
  auto r = import(file, project->Id, user->Id);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  dst.m().Clear();
  auto items = dst.m().Query<TItem>().OrderBy("Id").List();
  ASSERT_EQ(items.size(), 3u);
  const auto &batch = items[0];
  EXPECT_EQ(batch->ActionType.Id().value_or(0), at->Id);
  EXPECT_EQ(batch->Equipment.Id().value_or(0), eq->Id);
  ASSERT_EQ(batch->Values.Items().size(), 1u);
  const auto value = batch->Values.Items().front();
  EXPECT_EQ(value->ValueType.Id().value_or(0), vt->Id);
  EXPECT_DOUBLE_EQ(value->Value, 773.15);
  EXPECT_EQ(value->Description, QString("hold"));
  EXPECT_EQ(value->CreatedBy, user->Id);
  ASSERT_EQ(batch->Files.Items().size(), 1u);
  const auto f = batch->Files.Items().front();
  EXPECT_EQ(f->Title, QString("log"));
  EXPECT_EQ(f->Hash, QString("abc"));
  EXPECT_EQ(items[1]->Parent, batch->Id);
  // One protocol for the batch: the approved one.
  EXPECT_EQ(dst.count("SELECT COUNT(*) FROM LabEntries WHERE ItemID = " + QString::number(batch->Id)), 1);
  // The import's audit row in the name of the importer, and one for every
  // row it made (items, entries, values, files, templates), as when made by hand.
  const qint64 made = dst.count(
      "SELECT (SELECT COUNT(*) FROM Items) + (SELECT COUNT(*) FROM LabEntries) + "
      "(SELECT COUNT(*) FROM DataValues) + (SELECT COUNT(*) FROM Files) + (SELECT COUNT(*) FROM Templates)");
  // The new audit rows are one per made row plus one for the package as a whole.
  EXPECT_EQ(dst.count("SELECT COUNT(*) FROM AuditLog"), auditBefore + 1 + made);
  const struct {
    const char *Table, *Key, *Types;
  } tables[] = {{"Items", "ID", "2"}, {"LabEntries", "ID", "4, 5"}, {"DataValues", "Id", "6"}, {"Files", "Id", "3"}, {"Templates", "Id", "11"}};
  // Counts rows of each table that have no Operation 0 audit row in the importer's name, which
  // must be none.
  for (const auto &t : tables)
    EXPECT_EQ(dst.count(QString("SELECT COUNT(*) FROM %1 r WHERE NOT EXISTS (SELECT 1 FROM AuditLog a WHERE a.EntityId = r.%2 "
                                "AND a.EntityType IN (%3) AND a.Operation = 0 AND a.UserId = %4)")
                            .arg(t.Table, t.Key, t.Types)
                            .arg(user->Id)),
              0)
        << t.Table << " rows without their own audit row";
  // The package's own audit row has EntityId set to the target project. Its text names the file's
  // base name, the project and the three items.
  EXPECT_EQ(dst.count(QString("SELECT COUNT(*) FROM AuditLog WHERE UserId = %1 AND EntityId = %2 AND "
                              "Description = 'Imported package \"export.qorpkg\" into project \"Target\": 3 items'")
                          .arg(user->Id)
                          .arg(project->Id)),
            1);

  // A failed import writes no audit row either.
  writeText(dir, "bad.qorpkg", R"({"items":[{"title":"A","level":1,"children":[{"level":1}]}]})");
  EXPECT_FALSE(import(path(dir, "bad.qorpkg"), project->Id, user->Id).Success);
  EXPECT_EQ(dst.count("SELECT COUNT(*) FROM AuditLog"), auditBefore + 1 + made);
  EXPECT_EQ(dst.count("SELECT COUNT(*) FROM Items"), 3);
}

TEST_F(PackageImportTest, RefusesTargetsTheUserCannotWrite) {
  const QString file = src.exportTo(dir);
  struct Case {
    const char *name;
    qint32 project, user, folder;
    const char *message;
  } cases[] = {
      {"MissingProject", 4242, admin->Id, -1, "The target project does not exist."},
      {"Archived", archived->Id, admin->Id, -1, "The target project is archived."},
      {"Guest", project->Id, guest->Id, -1, "You have no write access to the target project."},
      {"NotShared", project->Id, stranger->Id, -1, "You have no write access to the target project."},
      {"UnknownUser", project->Id, 4242, -1, "You have no write access to the target project."},
      {"ForeignFolder", project->Id, admin->Id, 4242, "The target folder does not belong to the project."},
  };
  // Each target is refused with its exact message before anything is written.
  for (const Case &c : cases) {
    auto r = import(file, c.project, c.user, c.folder);
    EXPECT_FALSE(r.Success) << c.name;
    EXPECT_EQ(r.ErrorMessage, QString(c.message)) << c.name;
  }
  EXPECT_EQ(dst.count("SELECT COUNT(*) FROM Items"), 0);
  EXPECT_EQ(dst.count("SELECT COUNT(*) FROM Templates"), 0);

  // A read-write share opens the project; read-only does not.
  auto share = [&](TAccessLevel level) {
    auto perm = std::make_shared<TProjectPermission>();
    perm->Project = project;
    perm->User = stranger;
    perm->AccessLevel = level;
    perm->GrantedBy = user->Id;
    perm->GrantedDate = TDateTime::Now();
    dst.m().Save(perm);
  };
  // Read-only access is still refused. Only the read-write share lets the import through.
  share(alReadOnly);
  EXPECT_FALSE(import(file, project->Id, stranger->Id).Success);
  share(alReadWrite);
  EXPECT_TRUE(import(file, project->Id, stranger->Id).Success);
  // A file that does not exist reports the parse failure.
  EXPECT_EQ(import(path(dir, "missing.qorpkg"), project->Id, admin->Id).ErrorMessage, QString("Failed to parse package file."));
}

TEST_F(PackageImportTest, TemplatesAreValidatedAndMatchedByNameAndSchema) {
  // Template 1 has "sections" as an object, so it is never stored and entry "a" gets no template.
  // Template 2 appears twice and only the first is used. Template 3 "Fresh" is stored although no
  // entry uses it.
  writeText(dir, "p.qorpkg", QByteArray(R"({"templates":[
      {"originalId":1,"name":"Bad","formSchema":"{\"sections\":{}}"},
      {"originalId":2,"name":"Run","formSchema":"{\"sections\":[]}","version":4},
      {"originalId":2,"name":"Run","formSchema":"ignored"},
      {"originalId":3,"name":"Fresh","formSchema":"{\"sections\":[]}"}],
    "items":[{"title":"X","level":1,"type":8,"entries":[
      {"title":"a","formData":"{}","templateOriginalId":1},
      {"title":"b","formData":"{}","templateOriginalId":2,"protocolType":null,"validationStatus":null}]}]})"));
  // same matches template 2 by name and schema. differs shares only the name and must not be
  // picked.
  auto same = dst.formTemplate("Run", "{\"sections\":[]}");
  auto differs = dst.formTemplate("Run", kForm);
  dst.m().Flush();
  auto r = import(path(dir, "p.qorpkg"), project->Id, user->Id);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.TemplateCount, 3);
  // Three rows: the two made here and "Fresh". "Bad" is not stored and "Run" is reused.
  EXPECT_EQ(dst.count("SELECT COUNT(*) FROM Templates"), 3) << "the bad schema is never stored, the same one reused";
  // The template the package brought has its audit row, as one made by hand; the reused one none.
  EXPECT_EQ(dst.count(QString("SELECT COUNT(*) FROM AuditLog a JOIN Templates t ON t.Id = a.EntityId WHERE a.EntityType = 11 "
                              "AND a.Operation = 0 AND a.UserId = %1 AND t.Name = 'Fresh' AND "
                              "a.Description = 'Imported protocol template \"Fresh\" from package \"p.qorpkg\"'")
                          .arg(user->Id)),
            1);
  // Only "Fresh" got a template audit row; the reused template got none.
  EXPECT_EQ(dst.count("SELECT COUNT(*) FROM AuditLog WHERE EntityType = 11"), 1);
  auto ps = protocols();
  EXPECT_FALSE(ps[0]->TemplateId.has_value());
  EXPECT_EQ(ps[1]->TemplateId, same->Id);
  // A null protocolType leaves the type unset, and a null validationStatus becomes draft.
  EXPECT_FALSE(ps[1]->ProtocolType.has_value());
  EXPECT_EQ(ps[1]->ValidationStatus, vsDraft);
  (void)differs;

  // An item with no title fails, and the message names the field.
  writeText(dir, "bad.qorpkg", R"({"items":[{"level":1}]})");
  r = import(path(dir, "bad.qorpkg"), project->Id, user->Id);
  EXPECT_FALSE(r.Success);
  EXPECT_TRUE(r.ErrorMessage.contains("title"));
}

TEST_F(PackageImportTest, AFailedImportLeavesNothingBehind) {
  // The third item lacks its title: the template, the first items, their
  // protocols and history are all undone.
  writeText(dir, "half.qorpkg", QByteArray(R"({"templates":[{"originalId":1,"name":"Run","formSchema":"{\"sections\":[]}"}],
    "items":[{"title":"A","level":1,"entries":[{"title":"a","formData":"{}","templateOriginalId":1,"validationStatus":1,
                "statusHistory":[{"oldStatus":0,"newStatus":1}]}]},
             {"title":"B","level":1},
             {"level":1}]})"));
  auto r = import(path(dir, "half.qorpkg"), project->Id, admin->Id);
  EXPECT_FALSE(r.Success);
  EXPECT_TRUE(r.ErrorMessage.contains("title"));
  // A failed import reports no items.
  EXPECT_EQ(r.ItemCount, 0);
  for (const char *table : {"Items", "Templates", "LabEntries", "ProtocolStatusHistory"})
    EXPECT_EQ(dst.count(QString("SELECT COUNT(*) FROM %1").arg(table)), 0) << table;
  EXPECT_TRUE(dst.m().Query<TItem>().List().empty());

  // The manager holds nothing of the failed run: the same package, mended, imports whole.
  writeText(dir, "whole.qorpkg", QByteArray(R"({"templates":[{"originalId":1,"name":"Run","formSchema":"{\"sections\":[]}"}],
    "items":[{"title":"A","level":1,"entries":[{"title":"a","formData":"{}","templateOriginalId":1}]},{"title":"C","level":1}]})"));
  r = import(path(dir, "whole.qorpkg"), project->Id, admin->Id);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.ItemCount, 2);
  EXPECT_EQ(dst.count("SELECT COUNT(*) FROM Items"), 2);
  EXPECT_EQ(dst.count("SELECT COUNT(*) FROM Templates"), 1);
  auto ps = protocols();
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0]->TemplateId, dst.m().Query<TTemplate>().List().front()->Id);
}

// Each item's protocols are written with that item, and each history row
// names its own protocol, however many items the package brings.
TEST_F(PackageImportTest, ProtocolsAndHistoriesStayWithTheirItems) {
  // Builds three items A, B and C, each with protocols X1 and X2 carrying status 1 and one history
  // row whose comment is the protocol title. replace swaps the single "T" placeholder for the item
  // title.
  QByteArray items;
  for (const char *t : {"A", "B", "C"}) {
    if (!items.isEmpty()) items += ',';
    items += QByteArray(R"({"title":"T","level":1,"entries":[)").replace("T", t);
    for (const char *n : {"1", "2"}) {
      const QByteArray title = QByteArray(t) + n;
      items += R"({"title":")" + title +
               R"(","formData":"{}","validationStatus":1,"statusHistory":[{"oldStatus":0,"newStatus":1,"comment":")" + title +
               R"("}]})" + (n[0] == '1' ? "," : "");
    }
    items += "]}";
  }
  writeText(dir, "three.qorpkg", R"({"items":[)" + items + "]}");
  auto r = import(path(dir, "three.qorpkg"), project->Id, admin->Id);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.ItemCount, 3);
  EXPECT_EQ(dst.count("SELECT COUNT(*) FROM LabEntries"), 6);
  // A protocol's first letter is its item's title, so all six matching rows put every protocol
  // under its own item.
  EXPECT_EQ(dst.count("SELECT COUNT(*) FROM LabEntries e JOIN Items i ON i.ID = e.ItemID WHERE substr(e.Title, 1, 1) = i.Title"),
            6);
  // Each history comment ends with the title of the protocol it joins to, so no history row was
  // attached to another item's protocol.
  EXPECT_EQ(dst.count("SELECT COUNT(*) FROM ProtocolStatusHistory h JOIN LabEntries e ON e.ID = h.ProtocolId "
                      "WHERE h.Comment = '[Imported; by a person the package does not name; date not recorded] ' || e.Title"),
            6);
  // Items and protocols keep the package's order.
  auto ps = protocols();
  ASSERT_EQ(ps.size(), 6u);
  QStringList titles;
  for (const auto &p : ps) titles << p->Title;
  EXPECT_EQ(titles.join(','), QString("A1,A2,B1,B2,C1,C2"));
}

// The shipped data as the programs find it.
QString runtimeDir() { return qor::folders::DataFolder(); }

// What the demo packages of a seed folder name: their sample files, and the
// values and action types the import has to bring in.
struct SampleRef {
  // demo is the package's lower-case name without "_demo", sourceFile is the path the file row
  // names, and ext is its fileTypeExt (empty when absent).
  QString demo, sourceFile, ext;
};
struct DemoContents {
  // Total values named and items with a non-empty action type title, both counted over the whole
  // tree.
  std::vector<SampleRef> samples;
  qint64 values = 0, itemsWithAction = 0;
};

// Walks an item list depth-first through "children". Only file rows with a sourceFile count as
// samples; rows without one are skipped.
void collectItems(const json &items, const QString &demo, DemoContents &c) {
  for (const json &it : items) {
    if (it.contains("values")) c.values += qint64(it["values"].size());
    if (!it.value("actionTypeTitle", std::string()).empty()) ++c.itemsWithAction;
    for (const json &f : it.value("files", json::array()))
      if (f.contains("sourceFile"))
        c.samples.push_back({demo, QString::fromStdString(f["sourceFile"]), QString::fromStdString(f.value("fileTypeExt", ""))});
    if (it.contains("children")) collectItems(it["children"], demo, c);
  }
}

DemoContents readDemos(const QString &seedDir) {
  DemoContents c;
  for (const QString &package : qor::files::ListFiles(seedDir, QStringLiteral("*_demo.json"), false)) {
    // For example, "Alpha_Demo.json" gives "alpha_demo", and removing the five characters of
    // "_demo" gives "alpha".
    QString demo = QFileInfo(package).completeBaseName().toLower();
    demo.remove(demo.indexOf(QStringLiteral("_demo")), 5);
    const json root = json::parse(qor::files::ReadUtf8(package).toStdString());
    // Both live item groups and soft-deleted groups name samples and values.
    for (const char *section : {"itemGroups", "softDeletes"})
      for (const json &group : root.value(section, json::array())) collectItems(group.value("items", json::array()), demo, c);
  }
  return c;
}

// Every file in a "<demo>/Files" folder is named by that demo's package, and
// every file a package names is there with the extension its file row claims.
QStringList sampleFileProblems(const QString &seedDir, const QString &demoFiles) {
  // Canonical root, so the paths compared below are all resolved the same way.
  const QDir root(QDir(demoFiles).canonicalPath());
  QStringList problems;
  QSet<QString> named;
  for (const SampleRef &r : readDemos(seedDir).samples) {
    // The demo's folder is looked up ignoring case, so demo "alpha" finds "ALPHA".
    const QString folder = qor::files::FindEntryIgnoringCase(root.path(), r.demo);
    const QString files = folder.isEmpty() ? QString() : QDir(folder + QStringLiteral("/Files")).canonicalPath();
    // canonicalFilePath resolves "..": "../outside.csv" lands beside "Files" and fails the prefix
    // test. A missing file gives an empty path, so both cases report "does not exist".
    const QString file = files.isEmpty() ? QString() : QFileInfo(files + u'/' + r.sourceFile).canonicalFilePath();
    if (file.isEmpty() || !file.startsWith(files + u'/') || !QFileInfo(file).isFile()) {
      problems << QStringLiteral("%1: %2 does not exist").arg(r.demo, r.sourceFile);
      continue;
    }
    // Keeps the canonical path for the second pass, which reports unnamed files.
    named.insert(file);
    // An empty ext is always reported. ".CSV" matches "a.csv" because case is ignored, while
    // "b.dat" against ".csv" is reported.
    if (r.ext.isEmpty() || !file.endsWith(r.ext, Qt::CaseInsensitive))
      problems << QStringLiteral("%1: %2 is not a \"%3\" file").arg(r.demo, r.sourceFile, r.ext);
  }
  QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = QFileInfo(it.next()).canonicalFilePath();
    const QString relative = root.relativeFilePath(file);
    // Only files whose second path part is "Files" count. "ALPHA/Files/extra.csv" is reported, but
    // "ALPHA/outside.csv" is never looked at.
    if (relative.section(u'/', 1, 1) == QStringLiteral("Files") && !named.contains(file))
      problems << relative + QStringLiteral(" is named by no demo package");
  }
  // Sorted, so the result compares equal regardless of directory order.
  problems.sort();
  return problems;
}

// The shipped seed packages and demo file folders must show no problem at all.
TEST(DemoSampleFiles, EverySampleBelongsToADemoAndExists) {
  EXPECT_EQ(sampleFileProblems(qortest::TreePath(QOR_SHIPPED_DATA_DIR "/SeedData"), qortest::TreePath(QOR_DEMO_FILES_DIR)),
            QStringList());

  // The same check on a small tree with each fault.
  TempDir dir;
  // alpha names a.csv, one file that is gone, one with the wrong extension and one outside Files,
  // plus a soft-deleted sample in a subfolder. The files written add one unnamed file under ALPHA
  // and one under an orphan folder.
  writeText(dir, "SeedData/alpha_demo.json", R"({"itemGroups":[{"items":[
      {"title":"a","files":[{"fileTypeExt":".CSV","sourceFile":"a.csv"}],"children":[
        {"title":"b","files":[{"fileTypeExt":".csv","sourceFile":"gone.csv"},{"fileTypeExt":".csv","sourceFile":"b.dat"},
                              {"fileTypeExt":".csv","sourceFile":"../outside.csv"}]}]}]}],
    "softDeletes":[{"items":[{"title":"c","files":[{"fileTypeExt":".txt","sourceFile":"sub/c.txt"}]}]}]})");
  for (const char *f : {"DemoFiles/ALPHA/Files/a.csv", "DemoFiles/ALPHA/Files/b.dat", "DemoFiles/ALPHA/Files/sub/c.txt",
                        "DemoFiles/ALPHA/Files/extra.csv", "DemoFiles/ALPHA/outside.csv", "DemoFiles/Orphan/Files/o.dat"})
    writeText(dir, f, "1");
  EXPECT_EQ(sampleFileProblems(path(dir, "SeedData"), path(dir, "DemoFiles")),
            QStringList({"ALPHA/Files/extra.csv is named by no demo package", "Orphan/Files/o.dat is named by no demo package",
                         "alpha: ../outside.csv does not exist", "alpha: b.dat is not a \".csv\" file",
                         "alpha: gone.csv does not exist"}));
}

// Tag assignments and favourites of a full package go through their models:
// one row per pair or target; ids that name nothing are skipped and the
// import goes on.
TEST(FullPackage, TagAssignmentsAndFavouritesWithoutDuplicatesOrUnknownIds) {
  Notebook nb{Backend::SQLite};
  TempDir dir;
  // "$ref" names resolve to the rows made from this package. The lists repeat a pair, use the key
  // 999999, and use the unresolved name "nope".
  writeText(dir, "pkg.json", R"({
    "users":[{"$ref":"u","username":"ulla","password":"pw"}],
    "projects":[{"$ref":"p","owner":"u","title":"P","description":""}],
    "folders":[{"$ref":"f","project":"p","title":"F","description":""}],
    "itemGroups":[{"project":"p","folder":"f","userId":"u","items":[{"$ref":"i","title":"I","level":1,"type":8}]}],
    "tags":[{"$ref":"t","name":"hot","color":"red","createdBy":"u"}],
    "tagAssignments":[{"item":"i","tag":"t"},{"item":"i","tag":"t"},{"item":999999,"tag":"t"},{"item":"i","tag":999999},
                      {"item":"nope","tag":"t"}],
    "favorites":[{"userId":"u","projectId":"p","folderId":"f","itemId":"i","type":2,"title":"I"},
                 {"userId":"u","projectId":"p","folderId":"f","itemId":"i","type":2,"title":"I again"},
                 {"userId":999999,"projectId":"p","folderId":"f","itemId":"i","type":2,"title":"nobody's"},
                 {"userId":"u","projectId":"p","folderId":"f","itemId":999999,"type":2,"title":"no such item"},
                 {"userId":"u","projectId":"p","folderId":"f","itemId":"nope","type":2,"title":"unresolved"}],
    "dbSettings":[{"key":"after","value":"1"}]})");
  const auto r = TQORPackageImporter(*nb.dm).ImportFullPackage(path(dir, "pkg.json"));
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  // Of five tag assignments only the first survives: the repeat adds no row and the three unknown
  // ids are skipped.
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM ItemTags"), 1);
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM Favorites"), 1);
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM Favorites WHERE Title = 'I'"), 1);
  // The dbSettings section after the skipped rows was still imported.
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM DBSettings WHERE SettingKey = 'after'"), 1) << "later sections were read";
}

// A signature a full package asks for covers what was stored for the item's
// files: the SHA-256 of the sample copied, or nothing where none was.
TEST(FullPackage, ASignedItemIsSignedWithWhatWasStoredForItsFiles) {
  // Runs once with the sample copied into a storage root and once with no storage configured.
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "sample copied" : "no storage root");
    Notebook nb{Backend::SQLite};
    nb.fileType(".csv");
    TempDir dir;
    writeText(dir, "Files/a.csv", "1,2,3");
    writeText(dir, "pkg.json", R"({
      "users":[{"$ref":"u","username":"ulla","password":"pw"}],
      "projects":[{"$ref":"p","owner":"u","title":"P","description":""}],
      "folders":[{"$ref":"f","project":"p","title":"F","description":""}],
      "itemGroups":[{"project":"p","folder":"f","userId":"u","items":[{"$ref":"i","title":"I","level":1,"type":8,
                     "files":[{"title":"a","fileTypeExt":".csv","sourceFile":"a.csv"}]}]}],
      "signatures":[{"item":"i","user":"u","password":"pw","meaning":"Approved"}]})");
    TQORPackageImporter importer(*nb.dm);
    // Only with both folders set does the importer copy the sample into the store.
    if (stored) {
      importer.FDemoFilesDir = path(dir, "Files");
      importer.FStorageRoot = path(dir, "store");
    }
    const auto r = importer.ImportFullPackage(path(dir, "pkg.json"));
    ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    // The query returns a single ID, read back through count.
    const qint32 item = qint32(nb.count("SELECT ID FROM Items WHERE Title = 'I'"));
    const TSignatureCheck check = nb.dm->Signatures().CheckSignature(item);
    EXPECT_TRUE(check.Signed && check.RecordsMatch);
    EXPECT_EQ(check.Kind, TSignatureKind::Current);
    ASSERT_EQ(check.Files.size(), 1u);
    // The signed bytes field holds the SHA-256 of the copied content, or is empty when nothing was
    // stored.
    EXPECT_EQ(check.Files[0].Signed.Bytes,
              stored ? QString::fromLatin1(QCryptographicHash::hash("1,2,3", QCryptographicHash::Sha256).toHex()) : QString());
  }
}

// Items nested deeper than the limit fail the import before anything is
// written; exactly the limit imports.
TEST(FullPackage, ItemTreesDeeperThanTheLimitImportNothing) {
  // Exactly the limit imports all items; one level more must import nothing.
  for (int levels : {MaxItemNesting, MaxItemNesting + 1}) {
    SCOPED_TRACE(levels);
    Notebook nb{Backend::SQLite};
    TempDir dir;
    writeText(dir, "pkg.json",
              R"({"users":[{"$ref":"u","username":"ulla","password":"pw"}],
      "projects":[{"$ref":"p","owner":"u","title":"P","description":""}],
      "itemGroups":[{"project":"p","userId":"u","items":[)" +
                  nodeChain(levels, R"("level":1,"type":8,)") + "]}]}");
    const auto r = TQORPackageImporter(*nb.dm).ImportFullPackage(path(dir, "pkg.json"));
    if (levels == MaxItemNesting) {
      EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
      EXPECT_EQ(r.ItemCount, MaxItemNesting);
      continue;
    }
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorMessage, QString("Items are nested deeper than 64 levels (item \"L1\"); nothing was imported."));
    // Not even the users and projects that come before the items are written.
    EXPECT_EQ(nb.count("SELECT COUNT(*) FROM Users") + nb.count("SELECT COUNT(*) FROM Projects") +
                  nb.count("SELECT COUNT(*) FROM Items"),
              0);
  }
}

// A store on disk that fails the copy or the reading back it is told to,
// and tells how many copies landed.
class TFlakyStore : public TLocalFileStore {
 public:
  using TLocalFileStore::TLocalFileStore;
  // The counters are incremented before the comparison, so FailCopyAt 2 fails the second copy
  // call.
  int FailCopyAt = 0, FailReadAt = 0;  // 1-based; 0: never
  int Copies = 0, Reads = 0;
  // Called after each successful copy; the tests use it to cancel, or to write from another
  // connection, at that moment.
  std::function<void()> Copied;
  bool CopyFile(const QString &From, const QString &To) override {
    if (++Copies == FailCopyAt) {
      // The text given to fail appears in the import's error message.
      fail("the server answered 507 Insufficient Storage");
      return false;
    }
    const bool done = TLocalFileStore::CopyFile(From, To);
    if (done && Copied) Copied();
    return done;
  }
  std::optional<QString> Md5Hex(const QString &Path) override {
    // Returning no checksum makes the import report the copy as unreadable.
    if (++Reads == FailReadAt) return std::nullopt;
    return TLocalFileStore::Md5Hex(Path);
  }
};

// A package import is whole or nothing: stopped or failed at any point (the
// store failing too), it leaves no row and no bytes of its own; whole, its
// rows, audit rows and bytes are all there.
class PackageImportWholeOrNothing : public ::testing::TestWithParam<Backend> {};

TEST_P(PackageImportWholeOrNothing, ACancelOrAFailureOfTheStoreLeavesNothing) {
  // Runs on MariaDB only when a service is available; otherwise the macro handles the test.
  std::optional<MariaDbService> maria;
  if (GetParam() == Backend::MariaDB) {
    QOR_REQUIRE_MARIADB(service);
    maria = service;
  }
  Notebook nb(GetParam(), maria ? &*maria : nullptr);
  TempDir storeDir;
  const QString root = QString::fromStdString(storeDir.path().string());
  auto ada = nb.user("ada", dbUser);
  auto csv = nb.fileType(".csv");
  nb.m().Flush();
  auto source = nb.dm->Projects().AddProject("Source", "", ada);
  auto target = nb.dm->Projects().AddProject("Target", "", ada);
  auto scans = nb.item("Scans", source->Id);
  nb.m().Flush();
  // Three stored files whose hashes the package names.
  QJsonArray first, second;
  // Three stored files with content "scan n". Their MD5 is the row hash, and the bytes sit at the
  // stored path, so the import can copy them by hash.
  for (int n = 1; n <= 3; ++n) {
    const QByteArray bytes = "scan " + QByteArray::number(n);
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    auto file = std::make_shared<TFile>();
    file->Title = QString("scan %1").arg(n);
    file->Hash = hash;
    file->FileType = csv;
    file->Item = scans;
    file->CreatedDate = TDateTime::Now();
    nb.m().Save(file);
    nb.m().Flush();
    writeText(storeDir, nb.dm->GetStoredPath(file->Id, TStoreLayout::Local), bytes);
    (n < 3 ? first : second).append(QJsonObject{{"title", QString(file->Title)}, {"hash", hash}, {"fileTypeExt", ".csv"}});
  }
  // Every file under the store root, sorted so two listings compare equal.
  const auto storedFiles = [&] {
    QStringList out;
    for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) out << it.next();
    out.sort();
    return out;
  };
  const QStringList sources = storedFiles();
  ASSERT_EQ(sources.size(), 3);
  // Audit row count before any import; every failed case must leave it unchanged.
  const qint64 audit = nb.count("SELECT COUNT(*) FROM AuditLog");
  TempDir dir;
  writeText(
      dir, "scans.qorpkg",
      QJsonDocument(
          QJsonObject{{"items", QJsonArray{QJsonObject{{"title", "A"},
                                                       {"level", 1},
                                                       {"files", first},
                                                       {"entries", QJsonArray{QJsonObject{{"title", "a"}, {"formData", "{}"}}}}},
                                           QJsonObject{{"title", "B"}, {"level", 1}, {"files", second}}}}})
          .toJson());
  const QString package = path(dir, "scans.qorpkg");

  struct Case {
    const char *what;
    // The copy count that triggers a cancel. The default of -1 never equals Copies, so no cancel
    // happens.
    int cancelAfterCopies = -1;          // -1: never
    const char *cancelAtStep = nullptr;  // a progress text
    int failCopyAt = 0, failReadAt = 0;
    const char *error = nullptr;  // in the message; null: cancelled
  } cases[] = {
      {"cancelled while the items are written", -1, "Importing \"B\"..."},
      {"cancelled after the first bytes landed", 1},
      {"cancelled once all bytes landed", 3},
      {"the store fails the second copy", -1, nullptr, 2, 0,
       "The contents of file \"scan 2\" could not be copied in the file store: "
       "the server answered 507 Insufficient Storage"},
      {"the store cannot read back the third copy", -1, nullptr, 0, 3, "could not be read back"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TFlakyStore store(root);
    store.FailCopyAt = c.failCopyAt;
    store.FailReadAt = c.failReadAt;
    bool cancel = false;
    // Once set, cancel stays set; it is raised after the copy whose count matches.
    store.Copied = [&] { cancel = cancel || store.Copies == c.cancelAfterCopies; };
    TQORPackageImporter importer(*nb.dm);
    importer.StopCheck = [&] { return cancel; };
    // A progress text equal to cancelAtStep raises the cancel during the item writes.
    importer.OnProgress = [&](qint64, qint64, const QString &Text) {
      cancel = cancel || (c.cancelAtStep && Text == c.cancelAtStep);
    };
    const auto r = importer.ImportPackage(package, target->Id, -1, ada->Id, &store);
    EXPECT_FALSE(r.Success);
    // Cancelled is set only for the cases that expect no error message.
    EXPECT_EQ(r.Cancelled, c.error == nullptr);
    if (c.error) EXPECT_TRUE(r.ErrorMessage.contains(c.error)) << r.ErrorMessage.toStdString();
    EXPECT_EQ(nb.count(QString("SELECT COUNT(*) FROM Items WHERE ProjectID = %1").arg(target->Id)), 0);
    // Still only the three source file rows, and no entries.
    EXPECT_EQ(nb.count("SELECT COUNT(*) FROM Files"), 3);
    EXPECT_EQ(nb.count("SELECT COUNT(*) FROM LabEntries"), 0);
    EXPECT_EQ(nb.count("SELECT COUNT(*) FROM AuditLog"), audit);
    // Copies made before the cancel or failure are gone from the store.
    EXPECT_EQ(storedFiles(), sources) << "bytes of the import stayed in the store";
  }

  // Whole: the rows with their audit rows, and every file's bytes. The
  // bytes are copied before the import's unit of work opens: another writer
  // of the notebook is not held up meanwhile.
  TFlakyStore store(root);
  auto other = nb.db->raw();
  // A short lock wait, so a lock held by the import would show as an error instead of a long
  // stall.
  if (GetParam() == Backend::MariaDB) other->exec("SET SESSION innodb_lock_wait_timeout = 2");
  QStringList meanwhile;
  // After each copy, another connection updates an existing item. This succeeds only if the import
  // holds no write lock at that point.
  store.Copied = [&] {
    try {
      other->exec("UPDATE Items SET SortOrder = ? WHERE ID = ?", {qint64(store.Copies), qint64(scans->Id)});
      meanwhile << "written";
    } catch (const std::exception &e) {
      meanwhile << QString::fromUtf8(e.what());
    }
  };
  const auto r = TQORPackageImporter(*nb.dm).ImportPackage(package, target->Id, -1, ada->Id, &store);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  // All three updates went through while the bytes were being copied.
  EXPECT_EQ(meanwhile, QStringList({"written", "written", "written"}));
  EXPECT_EQ(r.FilesWithoutContents, 0);
  EXPECT_EQ(nb.count(QString("SELECT COUNT(*) FROM Items WHERE ProjectID = %1").arg(target->Id)), 2);
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM AuditLog WHERE Description LIKE 'Imported file%'"), 3);
  // Six stored files: the three originals and one copy each.
  EXPECT_EQ(storedFiles().size(), 6);
}
QOR_BOTH_BACKENDS(PackageImportWholeOrNothing);

class DemoData : public BothBackends {};

TEST_P(DemoData, FullDemoOnAFreshDatabase) {
  // The category list is the process's: later tests get it back as it was.
  const auto restoreCategories = qScopeGuard([saved = CategoryList] { CategoryList = saved; });
  auto module = db->connect();
  TDataModel dm(*module);
  TempDir storage;
  QStringList statuses, reportCats, experimentCats;
  // Statuses are collected in order, and the report and experiment category names are returned
  // through the pointers.
  TDemoDataGenerator::PopulateDatabase(
      dm, runtimeDir() + "/CSV", path(storage), {}, [&](const QString &s) { statuses << s; }, &reportCats, &experimentCats);
  // Service data first, then the demos in alphabetical order.
  EXPECT_EQ(statuses, QStringList({"Importing service data...", "Loading demo: Images...", "Loading demo: Measurements...",
                                   "Loading demo: Microscopy...", "Loading demo: Nanoindentation...", "Loading demo: Process...",
                                   "Loading demo: Profilometry...", "Loading demo: Simulation..."}));
  EXPECT_TRUE(reportCats.contains("Mechanical Testing"));
  EXPECT_TRUE(experimentCats.contains("Nanoindentation Series"));
  // Every experiment category names a shipped template file.
  for (const QString &name : experimentCats)
    EXPECT_TRUE(QFileInfo::exists(runtimeDir() + "/ExperimentTemplates/" + name + ".qortemplate")) << name.toStdString();

  auto &m = dm.Manager();
  // The shipped value types sit in the categories the shipped data name, in
  // the notebook and in this session's list.
  for (const auto &expected : std::vector<std::pair<QString, QString>>{{"H", "Mechanical"},
                                                                       {"E", "Mechanical"},
                                                                       {"Mag", "Microscopy"},
                                                                       {"N_atoms", "Simulation"},
                                                                       {"d_film", "Topography"}}) {
    const QString symbol = expected.first, category = expected.second;
    const auto types = m.Query<TValueType>().List();
    const auto type = std::find_if(types.begin(), types.end(), [&](const auto &t) { return t->Symbol == symbol; });
    ASSERT_NE(type, types.end()) << symbol.toStdString();
    EXPECT_EQ(GetCategoryName((*type)->CatID), category) << symbol.toStdString();
  }
  EXPECT_TRUE(dm.DBSettings().GetValue("ValueTypeCategories", "").contains("Mechanical"));
  // Demo accounts cannot log in: the first-administrator step still runs.
  EXPECT_FALSE(dm.Users().HasUsers());
  EXPECT_FALSE(m.Query<TUser>().List().empty());
  // Every demo protocol found its template.
  for (auto &p : m.Query<TProtocol>().List())
    if (p->ProtocolType != ptNote) EXPECT_TRUE(p->TemplateId.has_value()) << p->Title.toStdString();
  EXPECT_FALSE(m.Query<TProtocol>().List().empty());
  // Sample files are in storage, with their hash.
  int copied = 0;
  for (auto &f : m.Query<TFile>().List()) {
    if (f->Hash.isEmpty()) continue;
    ++copied;
    // The stored name may use backslashes and is turned into a path under the storage folder.
    const QString stored = QDir(path(storage)).filePath(dm.GetFileName(f->Id).replace('\\', '/'));
    EXPECT_TRUE(QFileInfo(stored).isFile()) << stored.toStdString();
  }
  // Nothing a package names was dropped: every sample, value and action type
  // found its counterpart in the reference data.
  const DemoContents shipped = readDemos(runtimeDir() + "/SeedData");
  // Every file with a hash was stored, and there are exactly as many as the packages name samples.
  EXPECT_EQ(copied, qint64(shipped.samples.size()));
  EXPECT_EQ(m.Query<TValue>().Count(), shipped.values);
  qint64 withAction = 0;
  for (auto &it : m.Query<TItem>().List()) withAction += it->ActionType.Id().has_value();
  EXPECT_EQ(withAction, shipped.itemsWithAction);
  TItemDictionary d;
  // Exactly one item in the demos is in the recycle bin.
  EXPECT_EQ(m.Query<TItem>().Where(Eq(d.IsDeleted(), true)).Count(), 1);
  EXPECT_GT(m.Query<TItemTag>().Count(), 0);
  EXPECT_EQ(m.Query<TExperimentTemplate>().Count(), 1);

  // One unknown name in a comma-separated filter fails the whole call.
  EXPECT_THROW(TDemoDataGenerator::PopulateDatabase(dm, runtimeDir() + "/CSV", path(storage), "nanoindentation,nope"),
               EImportError);
  try {
    TDemoDataGenerator::PopulateDatabase(dm, runtimeDir() + "/CSV", path(storage), "nope");
  } catch (const EImportError &e) {
    // The message lists the available demo names, comma-separated and in lower case.
    EXPECT_EQ(QString::fromUtf8(e.what()),
              QString("Demo filter \"nope\" does not match any demo package. Available: "
                      "images,measurements,microscopy,nanoindentation,process,profilometry,simulation"));
  }
}

// Each demo value as the package names it: item, value, label, type title and units.
void collectValues(const json &items, QStringList &out) {
  // Same line format as the stored rows below: item, value, label and type title with units, so
  // the two sorted lists can be compared whole.
  for (const json &it : items) {
    for (const json &v : it.value("values", json::array()))
      out << QStringLiteral("%1 | %2 | %3 | %4 [%5]")
                 .arg(QString::fromStdString(it.value("title", "")))
                 .arg(v.value("value", 0.0))
                 .arg(QString::fromStdString(v.value("label", "")), QString::fromStdString(v.value("valueTypeTitle", "")),
                      QString::fromStdString(v.value("valueTypeUnits", "")));
    if (it.contains("children")) collectValues(it["children"], out);
  }
}

// The demo on a notebook whose keys do not run 1, 2, 3 (a server whose keys
// step by 3; on SQLite a type stored first under a high key): every value
// keeps the type its package names.
TEST_P(DemoData, ValuesKeepTheirTypesWhateverTheKeys) {
  auto module = db->connect();
  TDataModel dm(*module);
  auto &c = dm.Manager().Connection();
  // On MariaDB keys step by 3. On SQLite a placeholder type at key 1000 pushes later keys above
  // it. Either way, package keys no longer match destination keys.
  if (GetParam() == qortest::Backend::MariaDB) {
    c.exec("SET SESSION auto_increment_increment = 3");
  } else {
    c.exec("INSERT INTO ValueTypes (Id, Symbol, Title, Units, CatID, CreatedDate) VALUES (1000, 'Zz', 'Placeholder', '', 0, ?)",
           {TDateTime::Now()});
  }
  TempDir storage;
  QStringList unmatched;
  // unmatched collects values the import could not place, and it must stay empty.
  TDemoDataGenerator::PopulateDatabase(dm, runtimeDir() + "/CSV", path(storage), {}, {}, nullptr, nullptr, &unmatched);
  EXPECT_TRUE(unmatched.isEmpty()) << unmatched.join('\n').toStdString();
  QStringList shipped;
  for (const QString &package : qor::files::ListFiles(runtimeDir() + "/SeedData", QStringLiteral("*_demo.json"), false)) {
    const json root = json::parse(qor::files::ReadUtf8(package).toStdString());
    for (const char *section : {"itemGroups", "softDeletes"})
      for (const json &group : root.value(section, json::array())) collectValues(group.value("items", json::array()), shipped);
  }
  QStringList stored;
  // Each stored value joined with its item and type, written as the same line as the package's.
  auto rows = c.prepare(
      "SELECT i.Title, v.Value, COALESCE(v.Description, ''), t.Title, t.Units FROM DataValues v "
      "JOIN Items i ON i.ID = v.ItemID JOIN ValueTypes t ON t.Id = v.TypeID");
  rows->execute();
  using qor::db::ValueType;
  const auto text = [&](int column) { return qor::db::toText(rows->value(column, ValueType::Text)); };
  while (rows->next())
    stored << QStringLiteral("%1 | %2 | %3 | %4 [%5]")
                  .arg(text(0))
                  .arg(qor::db::toReal(rows->value(1, ValueType::Real)))
                  .arg(text(2), text(3), text(4));
  shipped.sort();
  stored.sort();
  // The shipped demos name 56 values.
  EXPECT_EQ(stored.size(), 56);
  EXPECT_EQ(stored, shipped);
}

// A full package's value whose type this notebook lacks is left out and
// reported; the others find theirs by title and units, not by the key.
TEST(FullPackage, ValuesFindTheirTypesByNameAndTheRestAreReported) {
  Notebook nb{Backend::SQLite};
  // The placeholder comes first, so Length does not get key 1. The first package value names key 1
  // and title "length", so it must find Length by title and units, ignoring case.
  nb.valueType("Zz", "Placeholder", "");
  const auto length = nb.valueType("L", "Length", "mm");
  nb.m().Flush();
  TempDir dir;
  writeText(dir, "pkg.json",
            QStringLiteral(R"({
    "users":[{"$ref":"u","username":"ulla","password":"pw"}],
    "projects":[{"$ref":"p","owner":"u","title":"P","description":""}],
    "itemGroups":[{"project":"p","userId":"u","items":[{"$ref":"i","title":"I","level":1,"type":8,"values":[
      {"valueTypeId":1,"valueTypeTitle":"length","valueTypeSymbol":"L","valueTypeUnits":"mm","value":2.5,"category":0},
      {"valueTypeId":2,"valueTypeTitle":"Elongation","valueTypeSymbol":"A","valueTypeUnits":"%","value":12,"category":1},
      {"valueTypeId":2,"valueTypeTitle":"Elongation","valueTypeSymbol":"A","valueTypeUnits":"%","value":13,"category":1}]}]}]})")
                .toUtf8());
  const auto r = TQORPackageImporter(*nb.dm).ImportFullPackage(path(dir, "pkg.json"));
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(nb.count(QStringLiteral("SELECT COUNT(*) FROM DataValues WHERE TypeID = %1 AND Value = 2.5").arg(length->Id)), 1);
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM DataValues"), 1);
  // Both Elongation values are skipped, but the missing type is listed once.
  EXPECT_EQ(r.SkippedValues, 2);
  EXPECT_EQ(r.MissingValueTypes, QStringList{"Elongation (A) [%]"});
}

TEST_P(DemoData, DemoAdministratorLogsInWithThisStartsPasswordOnly) {
  auto module = db->connect();
  TDataModel dm(*module);
  TempDir storage;
  // Creates the demo, returns fresh credentials and makes the demo administrator current.
  const TDemoCredentials first = dm.CreateDemoData(runtimeDir() + "/CSV", path(storage), "images");
  EXPECT_EQ(first.Username, QString("demo.admin"));
  EXPECT_GE(first.Password.size(), 12);
  ASSERT_TRUE(dm.User());
  EXPECT_EQ(dm.User()->Username, first.Username);
  EXPECT_EQ(dm.User()->Role, dbAdmin);

  auto &m = dm.Manager();
  TUserDictionary d;
  // The password is kept as a hash only; the imported demo authors stay archived.
  for (auto &u : m.Query<TUser>().List()) {
    // No stored password contains the plain text.
    EXPECT_FALSE(u->Password.contains(first.Password));
    // Only the demo administrator is active; every imported demo author is archived.
    EXPECT_EQ(u->IsArchived, u->Username != first.Username) << u->Username.toStdString();
  }
  EXPECT_TRUE(dm.Users().HasUsers());
  // A wrong password is refused and the returned one is accepted.
  EXPECT_FALSE(dm.Login(first.Username, "wrong"));
  EXPECT_TRUE(dm.Login(first.Username, first.Password));

  // Demo data again on the same notebook: one account, and only the new password works.
  const TDemoCredentials second = dm.CreateDemoData(runtimeDir() + "/CSV", path(storage), "images");
  EXPECT_NE(second.Password, first.Password);
  EXPECT_EQ(m.Query<TUser>().Where(Eq(d.Username(), second.Username)).Count(), 1);
  EXPECT_FALSE(dm.Login(second.Username, first.Password));
  EXPECT_TRUE(dm.Login(second.Username, second.Password));
}
QOR_BOTH_BACKENDS(DemoData);

TEST(SeedData, SettingsOnlyAndNoAccounts) {
  Notebook nb{Backend::SQLite};
  // Seed data gives value types and the categories setting but creates no account.
  TSeedDataGenerator::PopulateDatabase(*nb.dm, runtimeDir() + "/CSV");
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM Users"), 0);
  EXPECT_GT(nb.count("SELECT COUNT(*) FROM ValueTypes"), 40);
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM DBSettings WHERE SettingKey = 'ValueTypeCategories'"), 1);

  // Through the data model: no account to make current, so the first-administrator step follows.
  Notebook viaModel{Backend::SQLite};
  // Through the data model, with no account to make current, neither a current user nor any
  // login-capable user exists.
  viaModel.dm->CreateSeedData(runtimeDir() + "/CSV");
  EXPECT_FALSE(viaModel.dm->User());
  EXPECT_FALSE(viaModel.dm->Users().HasUsers());
}

}  // namespace
