// Every audited write of the administration and start-up roads commits with
// its audit row: while the database refuses every audit row, each road stores
// nothing of its change (not the row, not a history row, not half of a new
// template version) and the user is told it failed.
#include <gtest/gtest.h>

#include <QDir>

#include <functional>

#include "ModelTestSupport.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "admin/unit_DBMaintenance.h"
#include "entities/Entities.h"
#include "itemtree/unit_ReviewPackageLogic.h"
#include "masterdata/unit_RefDataEditors.h"
#include "masterdata/unit_UserEditorLogic.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_EquipmentModel.h"
#include "models/unit_EquipmentTypeModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_TemplateModel.h"
#include "models/unit_UserModel.h"
#include "models/unit_ValueTypeModel.h"
#include "orm/Mapping.h"
#include "orm/ObjectManager.h"
#include "startup/unit_CreateAdminLogic.h"
#include "templates/unit_ProtocolEditorLogic.h"
#include "templates/unit_ProtocolTemplateLogic.h"
#include "unit_DataModel.h"
#include "values/unit_ExtractValuesLogic.h"
#include "Bcrypt.h"

using namespace qor;
using qortest::Backend;

namespace {

// The form schema given to both stored templates and to the template added by the "protocol
// template: add" case: one section, one row, one text field.
const char kForm[] = R"({"title":"Run sheet","sections":[{"title":"Run","rows":[{"fields":[{"name":"who","type":"text"}]}]}]})";

// Runs on each backend in turn; SetUp stores a notebook holding one record for every kind of write
// a case makes, and normal audit rows are still accepted while it is built.
class AuditedRoads : public qortest::BothBackends {
 protected:
  void SetUp() override {
    BothBackends::SetUp();
    // Without a database from the base set-up, nothing is built.
    if (!db) return;
    // A low bcrypt cost keeps the hashing of the added users and of the password cases quick;
    // TearDown sets it back to 0.
    TBCrypt::CostOverride = 4;
    module = db->connect();
    dm = std::make_unique<TDataModel>(*module);
    // ada is an administrator and is the one logged in; zed, an ordinary user, is the account the
    // role, password and archive cases change.
    ada = dm->Users().AddUser("ada", "Ada", "Admin", "pw-ada", dbAdmin);
    zed = dm->Users().AddUser("zed", "Zed", "User", "pw-zed", dbUser);
    ASSERT_TRUE(dm->Login("ada", "pw-ada"));
    // Nothing set up here refers to press or spare, the records the equipment-type and equipment
    // delete cases remove.
    furnace = dm->EquipmentTypes().AddType("Furnace", "");
    press = dm->EquipmentTypes().AddType("Press", "");
    oven = dm->Equipments().AddEquipment(furnace, "Tube oven", "Heatco", "Lab 1");
    spare = dm->Equipments().AddEquipment(furnace, "Spare oven", "Heatco", "Lab 2");
    pdf = dm->FileTypes().AddFileType(".pdf", "Portable document");
    png = dm->FileTypes().AddFileType(".png", "Picture");
    // anneal refers to furnace and gets the pdf link at the flush below; unused has no equipment
    // type and no link, and it is the one the delete case removes.
    anneal = dm->ActionTypes().AddType("Anneal", TActionKind::Synthesys, TItemType::Treatment, furnace);
    unused = dm->ActionTypes().AddType("Unused", TActionKind::Other, TItemType::Other, nullptr);
    power = dm->ValueTypes().AddType("W", "Power", "W", 0);
    spareType = dm->ValueTypes().AddType("x", "Spare", "m", 0);
    // Flushed first, so anneal and pdf are stored before the link between them is added.
    dm->Manager().Flush();
    dm->ActionTypes().AddFileTypeLink(anneal, pdf);
    // Index 1 is "Optics", the category the move and rename cases use; the test ends by checking
    // this list is unchanged.
    CategoryList = QStringList{"Geometry", "Optics"};
    // Stored as the demo data would store them: the demo road below adds no setting of its own.
    dm->ValueTypes().SaveCategories();

    // The protocol added below uses inUse, so editing it makes a new version and deleting it only
    // deactivates it; notUsed has no protocol.
    inUse = std::make_shared<TTemplate>();
    inUse->Name = "Run sheet";
    inUse->FormSchema = kForm;
    dm->Templates().SaveTemplate(inUse);
    notUsed = std::make_shared<TTemplate>();
    notUsed->Name = "Spare sheet";
    notUsed->FormSchema = kForm;
    dm->Templates().SaveTemplate(notUsed);
    const auto lab = dm->Projects().AddProject("Lab", "", ada);
    dm->Items().AssignProject(lab->Id, 0);
    const auto run = dm->Items().GetItem(
        dm->Items().AddItem(TItemType::Testing, "Run", TItemLevel::Proc, 0, "", nullptr, nullptr, ada->Id, "")->Id);
    protocol = dm->Items().AddProtocol("Run sheet", ptExperiment, inUse->Id, ada->Id, run, "{}");
    ASSERT_TRUE(protocol);
    // In review, so the approve, reject and status-change cases have a change to make; the test
    // ends by checking this status is still stored.
    protocol->ValidationStatus = vsInReview;
    dm->Manager().Flush();
    // A value whose item is gone, for the maintenance's orphan clean-up.
    auto raw = db->raw();
    // Foreign keys are off for this session so that DataValues can take ItemID 999999, which no
    // item has; it is the single orphan the maintenance case expects to find.
    raw->exec(GetParam() == Backend::SQLite ? "PRAGMA foreign_keys = OFF" : "SET FOREIGN_KEY_CHECKS = 0");
    raw->exec("INSERT INTO DataValues (TypeID, RecType, Value, Tolerance, ItemID, CreatedDate, Version) "
              "VALUES (?, 0, 1.5, 0, 999999, ?, 0)",
              {qint64(power->Id), TDateTime::Now()});
  }
  // dm is freed before module because dm was built on *module.
  void TearDown() override {
    dm.reset();
    module.reset();
    TBCrypt::CostOverride = 0;
  }

  // From here on, every insert into AuditLog fails with the text 'audit refused' (RAISE(ABORT) on
  // SQLite, SIGNAL SQLSTATE '45000' on MariaDB); each case looks for that text in what the user is
  // told.
  void auditRowsFail() {
    if (GetParam() == Backend::SQLite)
      db->raw()->exec("CREATE TRIGGER NoAudit BEFORE INSERT ON AuditLog BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
    else
      db->raw()->exec("CREATE TRIGGER NoAudit BEFORE INSERT ON AuditLog FOR EACH ROW SIGNAL SQLSTATE '45000' SET "
                      "MESSAGE_TEXT = 'audit refused'");
  }
  // Every row of every table of the notebook, as another session reads them.
  QString everything() {
    // Dumps every table in the schema, each sorted by its first column, as one string; comparing
    // the dump from before a case with the dump after it shows whether the case stored anything.
    QString out;
    auto raw = db->raw();
    for (const orm::TableDef *t : orm::Schema::get().tables()) {
      // The table name goes through the backend's quoting; ORDER BY 1 keeps the row order the same
      // between two dumps.
      auto st = raw->prepare(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(raw->quote(t->name)));
      st->execute();
      out += t->name + QStringLiteral(":\n");
      while (st->next()) {
        QStringList row;
        // Each value is read as text and described, so a NULL and a value both turn into
        // comparable text.
        for (int c = 0; c < st->columnCount(); ++c) row << db::describe(st->value(c, db::ValueType::Text));
        out += row.join(QLatin1Char('|')) + QLatin1Char('\n');
      }
    }
    return out;
  }

  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TDataModel> dm;
  // One scripted prompter serves every logic object; the loop queues the expected error for each
  // case, and VerifyDone checks that all of it was used.
  TScriptedPrompter prompter;
  std::shared_ptr<TUser> ada, zed;
  std::shared_ptr<TEquipmentType> furnace, press;
  std::shared_ptr<TEquipment> oven, spare;
  std::shared_ptr<TFileType> pdf, png;
  std::shared_ptr<TActionType> anneal, unused;
  std::shared_ptr<TValueType> power, spareType;
  std::shared_ptr<TTemplate> inUse, notUsed;
  std::shared_ptr<TProtocol> protocol;
};

// Builds the logic of every dialog, lists one case for each audited write, then makes audit rows
// fail and runs all cases against the same data.
TEST_P(AuditedRoads, NothingOfAChangeIsStoredWithoutItsAuditRowAndTheUserIsTold) {
  TCsvCategoryNumbers numbers;
  TEquipmentTypesLogic equipmentTypes(*dm, prompter);
  TEquipmentLogic equipment(*dm, prompter);
  TFileTypesLogic fileTypes(*dm, prompter);
  TActionTypesLogic actionTypes(*dm, prompter);
  TValueTypesLogic valueTypes(*dm, prompter, numbers);
  TUserEditorLogic users(*dm, prompter, true);
  TProtocolTemplateManagerLogic templates(*dm, prompter);
  // Review acts as ada in the administrator role.
  TProtocolReviewLogic review(*dm, ada->Id, dbAdmin);
  // Refresh loads the records made in SetUp, so that Read(id) in the cases below finds them.
  for (TMasterDataLogic *editor : std::initializer_list<TMasterDataLogic *>{&equipmentTypes, &equipment, &fileTypes, &actionTypes,
                                                                            &valueTypes, &users})
    editor->Refresh();
  // Takes a record by value, changes one member and returns the copy; a case then saves a record
  // that was read back with exactly one change.
  const auto edited = [](TEditorRecord Record, const QString &Member, const QString &Value) {
    Record[Member] = Value;
    return Record;
  };
  // A temporary folder with a CSV folder and a SeedData folder holding a minimal seed file for the
  // demo case, plus templates/Runs/new.json for the reimport case.
  const qortest::TempDir folder;
  QDir().mkpath(QString::fromStdString(folder.file("CSV").string()));
  QDir().mkpath(QString::fromStdString(folder.file("SeedData").string()));
  {
    QFile f(QString::fromStdString(folder.file("SeedData/minimal.json").string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
  }
  QDir().mkpath(QString::fromStdString(folder.file("templates/Runs").string()));
  {
    QFile f(QString::fromStdString(folder.file("templates/Runs/new.json").string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Its title "Fresh sheet" is new to the notebook, so reimporting the "Runs" folder has a
    // template to add.
    f.write(R"({"title":"Fresh sheet","sections":[{"title":"A","rows":[{"fields":[{"name":"a","type":"text"}]}]}]})");
  }

  // What the user is told: the database's refusal, through the prompter
  // (Told), in the dialog's own message (Said), or raised to the dialog's edge.
  enum class TTold { Prompter, Said, Raised };
  // Road names the case in failure traces, Told says how the refusal must reach the user, and Run
  // performs the write and returns any message the dialog shows.
  struct Case {
    const char *Road;
    TTold Told;
    std::function<QString()> Run;  // the message said, where not through the prompter
  };
  // Turns a void action into a Run that returns an empty string; it is used for the cases whose
  // refusal goes through the prompter.
  const auto told = [](const std::function<void()> &Run) {
    return [Run] {
      Run();
      return QString();
    };
  };
  // The cases run in order against one notebook; since each case must store nothing, every case
  // starts from the state SetUp left.
  const Case cases[] = {
      {"equipment type: add", TTold::Prompter, told([&] { equipmentTypes.Save(0, {{"Type_", "Kiln"}, {"Description", ""}}); })},
      {"equipment type: change", TTold::Prompter,
       told([&] { equipmentTypes.Save(furnace->Id, edited(equipmentTypes.Read(furnace->Id), "Type_", "Oven")); })},
      {"equipment type: delete", TTold::Prompter, told([&] { equipmentTypes.Delete(press->Id); })},
      {"equipment: add", TTold::Prompter,
       told([&] {
         equipment.Save(0, {{"Model", "Kiln 2"}, {"EquipmentType", "0"}, {"Manufacturer", "K"}, {"Location", "Lab 3"}});
       })},
      {"equipment: change", TTold::Prompter, told([&] { equipment.Save(oven->Id, edited(equipment.Read(oven->Id), "Location", "Lab 9")); })},
      {"equipment: delete", TTold::Prompter, told([&] { equipment.Delete(spare->Id); })},
      {"file type: add", TTold::Prompter, told([&] { fileTypes.Save(0, {{"Ext", ".csv"}, {"Description", "Columns"}}); })},
      {"file type: change", TTold::Prompter,
       told([&] { fileTypes.Save(pdf->Id, edited(fileTypes.Read(pdf->Id), "Description", "Printed")); })},
      {"file type: delete", TTold::Prompter, told([&] { fileTypes.Delete(png->Id); })},
      {"file type: icon", TTold::Prompter, told([&] {
         QImage icon(32, 32, QImage::Format_RGB32);
         icon.fill(Qt::red);
         fileTypes.SetIcon(pdf->Id, icon);
       })},
      {"action type: add", TTold::Prompter,
       told([&] { actionTypes.Save(0, {{"Title", "Etch"}, {"Kind", "0"}, {"ItemType", "0"}, {"EquipmentType", "0"}}); })},
      {"action type: change", TTold::Prompter,
       told([&] { actionTypes.Save(anneal->Id, edited(actionTypes.Read(anneal->Id), "Description", "Hot")); })},
      {"action type: delete", TTold::Prompter, told([&] { actionTypes.Delete(unused->Id); })},
      {"action type: link a file type", TTold::Prompter, told([&] { actionTypes.SetFileTypeLink(anneal->Id, png->Id, true); })},
      {"action type: unlink a file type", TTold::Prompter, told([&] { actionTypes.SetFileTypeLink(anneal->Id, pdf->Id, false); })},
      {"value type: add", TTold::Prompter,
       told([&] { valueTypes.Save(0, {{"Symbol", "d"}, {"Title", "Depth"}, {"Units", "m"}, {"Description", ""}}); })},
      {"value type: change", TTold::Prompter,
       told([&] { valueTypes.Save(power->Id, edited(valueTypes.Read(power->Id), "Title", "Output")); })},
      {"value type: delete", TTold::Prompter, told([&] { valueTypes.Delete(spareType->Id); })},
      {"value type: move to a category", TTold::Prompter, told([&] { valueTypes.MoveToCategory(power->Id, 1); })},
      {"value type: add a category", TTold::Prompter, told([&] { valueTypes.AddCategory("Thermal"); })},
      {"value type: rename a category", TTold::Prompter, told([&] { valueTypes.RenameCategory(1, "Lengths"); })},
      {"value type: New ValueType... of Extract Values", TTold::Prompter, told([&] {
         // One proposed value type, "Depth" in mm; CreateType must report failure.
         TExtractValuesLogic extract(*dm, prompter, {{"Depth", 2, "mm", "", true, true}});
         EXPECT_FALSE(extract.CreateType(0, extract.Proposal(0)));
       })},
      {"user: new account", TTold::Prompter, told([&] {
         users.Save(0, {{"Username", "nia"}, {"FirstName", "Nia"}, {"LastName", "New"}, {"Role", "1"}, {"Password", "pw-nia"}});
       })},
      {"user: role change", TTold::Prompter, told([&] { users.Save(zed->Id, edited(users.Read(zed->Id), "Role", "2")); })},
      {"user: password set", TTold::Prompter, told([&] { EXPECT_FALSE(users.SetPassword(zed->Id, "new-secret")); })},
      {"user: archive", TTold::Prompter, told([&] { EXPECT_FALSE(users.ToggleArchived(zed->Id)); })},
      {"user: CSV import", TTold::Said, [&] {
         // Two CSV lines give two planned users; passwords are hashed before Commit, none may be
         // imported, and the errors joined together are the message that must name the refusal.
         TUserImportPlan plan = users.PlanImport("Anna;Berg\nBen;Cole\n");
         TUserEditorLogic::HashPasswords(plan);
         const TUserImportResult result = users.Commit(plan);
         EXPECT_EQ(result.Summary.Imported, 0);
         return result.Summary.Errors.join('\n');
       }},
      {"first administrator", TTold::Said, [&] {
         // Works over the users model alone; the refusal must come back in the result's Message.
         TCreateAdminLogic admin(dm->Users());
         return admin.Create({"root", "Root", "Admin", "pw-root1", "pw-root1"}).Message;
       }},
      {"demo administrator: created", TTold::Raised, [&] {
         // The demo data is built in the temporary folder; the refusal must come out as an
         // exception.
         dm->CreateDemoData(QString::fromStdString(folder.file("CSV").string()), QString::fromStdString(folder.path().string()),
                            {}, nullptr);
         return QString();
       }},
      {"protocol template: add", TTold::Prompter, told([&] {
         auto t = std::make_shared<TTemplate>();
         t->Name = "Fresh sheet";
         t->FormSchema = kForm;
         EXPECT_FALSE(templates.Store(t, true));
       })},
      {"protocol template: edit in use (a new version)", TTold::Prompter, told([&] {
         // The change is made on the shared inUse object; the test ends by checking it is still
         // active.
         inUse->Description = "edited";
         EXPECT_FALSE(templates.Store(inUse, false));
       })},
      {"protocol template: edit", TTold::Prompter, told([&] {
         notUsed->Description = "edited";
         EXPECT_FALSE(templates.Store(notUsed, false));
       })},
      {"protocol template: delete in use (deactivated)", TTold::Prompter, told([&] {
         // The two delete cases queue their own question and then the error, in the order the
         // dialog shows them; the loop therefore queues no error of its own for them.
         prompter.ExpectAsk("It will be deactivated", IPrompter::Yes);
         prompter.ExpectError("audit refused");
         EXPECT_FALSE(templates.Delete(inUse->Id));
       })},
      {"protocol template: delete", TTold::Prompter, told([&] {
         prompter.ExpectAsk("Are you sure", IPrompter::Yes);
         prompter.ExpectError("audit refused");
         EXPECT_FALSE(templates.Delete(notUsed->Id));
       })},
      {"protocol template: reimport", TTold::Prompter,
       told([&] { templates.Reimport(QString::fromStdString(folder.file("templates").string()), true, {"Runs"}); })},
      {"review: approve", TTold::Raised, [&] {
         // The question is answered yes, then the refused write must raise.
         prompter.ExpectAsk("Approve this protocol?", IPrompter::Yes);
         review.Approve(protocol, prompter);
         return QString();
       }},
      {"review: reject", TTold::Raised, [&] {
         review.Reject(protocol, QStringLiteral("too short"));
         return QString();
       }},
      {"protocol editor: status change", TTold::Prompter, told([&] {
         TProtocolEditorLogic editor(*dm, prompter, protocol, ada->Id, dbAdmin);
         TProtocolEditorLogic::TInput in;
         in.Title = protocol->Title;
         in.TypeIndex = int(ptExperiment);
         in.StatusIndex = 2;  // In Review, then Approved, Rejected
         EXPECT_FALSE(editor.Save(in, [] { return std::optional<QString>("not yet"); }));
       })},
      {"maintenance: orphan clean-up", TTold::Raised, [&] {
         TDBMaintenance::TPorts ports;
         ports.Prompter = &prompter;
         ports.UserId = ada->Id;
         const auto conn = module->DBConnection();
         // The maintenance opens its worker connections from the test's own connection; the SQLite
         // file path is passed only on SQLite.
         TDBMaintenance maintenance([conn] { return conn->openWorker(); }, GetParam() == Backend::MariaDB,
                                    GetParam() == Backend::SQLite ? db->sqlitePath() : QString(), ports);
         // Exactly one orphan: the DataValues row inserted in SetUp.
         prompter.ExpectAsk("1 orphan records found. Delete them?", IPrompter::Yes);
         maintenance.Orphans();
         return QString();
       }},
  };

  // Audit rows are refused only now, after set-up has stored its own audit rows; the snapshot is
  // taken once, and every case is compared with it.
  auditRowsFail();
  const QString before = everything();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Road);
    // True for "protocol template: delete" and "protocol template: delete in use (deactivated)",
    // which queue their own prompts.
    const bool scripted = QString::fromLatin1(c.Road).startsWith("protocol template: delete");
    if (c.Told == TTold::Prompter && !scripted) prompter.ExpectError("audit refused");
    QString said;
    try {
      // A case marked Raised must throw, and any other case must return; the text of a thrown
      // exception becomes what was said.
      said = c.Run();
      EXPECT_NE(c.Told, TTold::Raised) << "nothing was raised to the dialog's edge";
    } catch (const std::exception &e) {
      EXPECT_EQ(c.Told, TTold::Raised) << e.what();
      said = QString::fromUtf8(e.what());
    }
    // Every question and error queued for this case must have been used.
    prompter.VerifyDone();
    // Prompter cases are checked by their queued error; the others must carry the refusal text
    // themselves.
    if (c.Told != TTold::Prompter) EXPECT_TRUE(said.contains("audit refused")) << said.toStdString();
    // No table may differ in any row from the dump taken before the first case.
    EXPECT_EQ(everything().toStdString(), before.toStdString());
    // The manager's WrittenCount must be 0 after each refused case.
    EXPECT_EQ(dm->Manager().WrittenCount(), 0u);
    // A refused write must leave no transaction open on the test's connection.
    EXPECT_FALSE(module->DBConnection()->inTransaction());
  }
  // What the failed roads touched in the program is what is stored.
  EXPECT_EQ(protocol->ValidationStatus, vsInReview);
  // The in-memory objects the cases changed must match what is stored.
  EXPECT_TRUE(inUse->IsActive);
  EXPECT_EQ(CategoryList, (QStringList{"Geometry", "Optics"}));
}

// Registers the test for both backends.
QOR_BOTH_BACKENDS(AuditedRoads);

}  // namespace
