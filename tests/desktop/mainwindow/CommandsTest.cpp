// Commands of the main window on a running local notebook: the package
// import's target rule, the profile dialog's logic, the crash log and the
// conflict dialog.
#include <QFile>

#include "Bcrypt.h"
#include "ConnectionModule.h"
#include "db/CountingConnection.h"
#include "ControllerFixture.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "mainwindow/unit_CommandRules.h"
#include "unit_ConflictHandler.h"
#include "shared/unit_CrashReporter.h"
#include "mainwindow/unit_Dashboard.h"
#include "unit_DataModel.h"
#include "settings/unit_Settings.h"
#include "mainwindow/unit_UserProfileLogic.h"

using namespace desktoptest;

namespace {

// Fixture whose helpers reach the data model through the controller's session, so each test calls
// StartLocal before using Data(), package, SelectTarget or itemsTitled.
class Commands : public ControllerFixture {
 protected:
  // Stores settings for a local notebook file n.db, scripts one login as admin with secret1, and
  // starts the controller. ASSERT_TRUE inside this void helper returns only from the helper, not
  // from the calling test.
  void StartLocal() {
    StoreLocalSettings(path("n.db"));
    Login.Script({{"admin", "secret1"}});
    ASSERT_TRUE(Start({}));
  }
  TDataModel &Data() { return *Controller().Session().DataModel(); }
  // Writes a one-item package (level 0, type 0) titled by the argument to p.qorpkg, overwriting
  // any earlier one. QFile closes on leaving the helper, so the bytes are on disk before the
  // returned path is used.
  QString package(const QString &title) {
    const QString file = path("p.qorpkg");
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QString(R"({"version":1,"items":[{"title":"%1","level":0,"type":0}]})").arg(title).toUtf8());
    return file;
  }
  // A project and a folder of it made and selected, the import's target: their keys.
  std::pair<qint32, qint32> SelectTarget() {
    // The project belongs to the current user and the folder sits under it at parent 0. The
    // current history's LastProject and LastFolder are what the import below reads as its target.
    auto p = Data().Projects().AddProject("Target", "", Data().User());
    auto f = Data().Projects().AddFolder("Batch", "", p->Id, 0, Data().User()->Id);
    Data().History().Current().LastProject = p->Id;
    Data().History().Current().LastFolder = f->Id;
    return {p->Id, f->Id};
  }
  // Counts items with the given title by adding each comparison's bool as 0 or 1, over every item
  // the manager's query lists.
  int itemsTitled(const QString &title) {
    int n = 0;
    for (const auto &i : Data().Manager().Query<TItem>().List()) n += i->Title == title;
    return n;
  }
};

// Each row names the user, project and folder tried and a substring the refusal must contain. An
// empty refusal means allowed; QString::contains("") is true, so Reason goes unchecked on allowed
// rows.
TEST_F(Commands, PackageImportNeedsAProjectTheUserMayWriteAndAFolderOfIt) {
  StartLocal();
  TDataModel &dm = Data();
  auto admin = dm.User();
  auto ulf = dm.Users().AddUser("ulf", "Ulf", "User", "secret1", dbUser);
  auto gus = dm.Users().AddUser("gus", "Gus", "Guest", "secret1", dbGuest);
  // Flushed before the projects are made, which refer to these users.
  dm.Manager().Flush();
  auto mine = dm.Projects().AddProject("Ulf's", "", ulf);
  auto other = dm.Projects().AddProject("Other", "", admin);
  auto shelved = dm.Projects().AddProject("Shelved", "", ulf);
  // Archived after creation, then flushed with the others, so the rule sees the archived state.
  shelved->IsArchived = true;
  dm.Manager().Flush();
  auto folder = dm.Projects().AddFolder("F", "", mine->Id, 0, ulf->Id);
  auto foreign = dm.Projects().AddFolder("G", "", other->Id, 0, admin->Id);
  TObjectManager &m = dm.Manager();

  struct Row {
    std::shared_ptr<TUser> user;
    qint32 project, folder;
    const char *refusal;  // empty: allowed
  } rows[] = {
      {ulf, 0, 0, "Please select a project first."},
      {ulf, -1, 0, "Please select a project first."},
      {ulf, 987, 0, "no longer exists"},
      {ulf, shelved->Id, 0, "archived"},
      {ulf, other->Id, 0, "no write access"},
      {gus, mine->Id, 0, "no write access"},
      {ulf, mine->Id, foreign->Id, "does not belong"},
      {ulf, mine->Id, 4242, "does not belong"},
      {ulf, mine->Id, -1, ""},
      {ulf, mine->Id, folder->Id, ""},
      {admin, other->Id, foreign->Id, ""},
  };
  // Project 0 and -1 both count as no selection; 987 and folder 4242 name records that were never
  // made; folder -1 stands for no folder and is allowed.
  for (const Row &r : rows) {
    const TCommandRule rule = ImportPackageRule(m, r.user->Id, r.user->Role, r.project, r.folder);
    // The streamed user name and project id tell apart the failing rows of the table.
    EXPECT_EQ(rule.Allowed, QString(r.refusal).isEmpty()) << r.user->Username.toStdString() << " " << r.project;
    EXPECT_TRUE(rule.Reason.contains(r.refusal)) << rule.Reason.toStdString();
  }
  // A guest's permission to write is read-only all the same.
  dm.ProjectPermissions().GrantAccess(mine, gus, alReadWrite, admin->Id);
  // The guest, now granted alReadWrite on Ulf's project, is still refused.
  EXPECT_FALSE(ImportPackageRule(m, gus->Id, dbGuest, mine->Id, 0).Allowed);
}

TEST_F(Commands, PackageImportSaysWhyAndImportsNothingWithoutATarget) {
  StartLocal();
  const QString file = package("Imported run");
  // 0 means no project is selected, the same case as the first table row above.
  Data().History().Current().LastProject = 0;
  Prompter.ExpectInform("Please select a project first.");
  Controller().ImportPackage(file);
  EXPECT_EQ(itemsTitled("Imported run"), 0);

  const auto [p, f] = SelectTarget();
  Prompter.ExpectInform("Import complete. 1 item, 0 templates imported.");
  Controller().ImportPackage(file);
  // Clears the manager's objects, so the query below reads the rows again rather than objects
  // already held.
  Data().Manager().Clear();
  const auto imported = Data().Manager().Query<TItem>().List();
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_EQ(imported[0]->ProjectID, p);
  EXPECT_EQ(imported[0]->FolderID, f);

  // Opening with WriteOnly truncates the file to zero bytes, which the import must reject with an
  // error starting with the given prefix.
  QFile(file).open(QIODevice::WriteOnly);  // empty: not a package
  Prompter.ExpectError("Import failed: ");
  Controller().ImportPackage(file);
}

// The import's worker opens its connection through whatever wraps the
// program's own (a recorder of statements, a counter): its rows are written.
TEST_F(Commands, PackageImportWorksOnAWrappedConnection) {
  // The hook is set before StartLocal so the connection made at start is wrapped. The lambda keeps
  // the wrapper in counting by reference, and the hook is reset right after, so later tests start
  // unwrapped.
  std::shared_ptr<qor::db::CountingConnection> counting;
  TConnectionModule::WrapConnection = [&](std::shared_ptr<qor::db::Connection> c) -> std::shared_ptr<qor::db::Connection> {
    return counting = std::make_shared<qor::db::CountingConnection>(std::move(c));
  };
  StartLocal();
  TConnectionModule::WrapConnection = nullptr;
  // Fails here if the hook never ran, which would make the rest of the test prove nothing about a
  // wrapped connection.
  ASSERT_TRUE(counting);
  const QString file = package("Imported run");
  SelectTarget();
  Prompter.ExpectInform("Import complete. 1 item, 0 templates imported.");
  Controller().ImportPackage(file);
  EXPECT_EQ(itemsTitled("Imported run"), 1);
}

// Input fields run first name, last name, email, current, new, confirm. The rows trace the order
// of checks: a blank first name, then a missing current password whenever a new or confirm field
// is set, then a missing new password, a mismatch, and last the current password's verification.
TEST_F(Commands, ProfileChecksInOrderAndChangesThePasswordOnlyWithTheCurrentOne) {
  StartLocal();
  TUserModel &users = Data().Users();
  TUserProfileLogic logic(users);
  const TUserProfileView v = logic.Prepare();
  EXPECT_EQ(v.Username, "admin");
  EXPECT_EQ(v.RoleName, "Admin");
  EXPECT_EQ(v.FirstName, "Ada");
  const QString hash = users.CurrentUser()->Password;

  struct Row {
    TUserProfileInput in;
    const char *error;
    TProfileField focus;
  } rows[] = {
      {{"  ", "L", "e", "", "", ""}, "First name is required.", TProfileField::FirstName},
      {{"Ada", "L", "e", "", "new1", "new1"}, "Enter your current password to change it.", TProfileField::CurrentPassword},
      {{"Ada", "L", "e", "", "", "x"}, "Enter your current password to change it.", TProfileField::CurrentPassword},
      {{"Ada", "L", "e", "secret1", "", ""}, "Enter a new password.", TProfileField::NewPassword},
      {{"Ada", "L", "e", "secret1", "new1", "new2"}, "New passwords do not match.", TProfileField::ConfirmPassword},
      {{"Ada", "L", "e", "wrong", "new1", "new1"}, "Current password is incorrect.", TProfileField::CurrentPassword},
      // The current password as given: a trailing blank makes it another password.
      {{"Ada", "L", "e", "secret1 ", "new1", "new1"}, "Current password is incorrect.", TProfileField::CurrentPassword},
  };
  // Every row must fail with its message and put focus on the named field.
  for (const Row &r : rows) {
    const TProfileOutcome o = logic.Save(r.in);
    EXPECT_FALSE(o.Saved);
    EXPECT_EQ(o.Error, r.error);
    EXPECT_EQ(o.Focus, r.focus) << r.error;
  }
  // No failed save touched the stored user: the hash is unchanged, and LastName is still "Admin"
  // though every row carried "L".
  EXPECT_EQ(users.CurrentUser()->Password, hash);
  EXPECT_EQ(users.CurrentUser()->LastName, "Admin");

  // Name and address only: the password stays.
  ASSERT_TRUE(logic.Save({"  Adele ", "Admin-Smith", "adele@lab.example", "", "", ""}).Saved);
  EXPECT_EQ(users.CurrentUser()->FirstName, "Adele");
  EXPECT_EQ(users.CurrentUser()->Password, hash);
  // No length rule here; the new hash is the user model's.
  ASSERT_TRUE(logic.Save({"Adele", "Admin-Smith", "adele@lab.example", "secret1", "n2", "n2"}).Saved);
  Data().Manager().Clear();
  auto stored = Data().Users().GetUser(users.CurrentUser()->Id);
  EXPECT_EQ(stored->FirstName, "Adele");
  EXPECT_EQ(stored->Email, "adele@lab.example");
  // "$2" is the prefix of a bcrypt hash, so the stored value is a fresh hash rather than the plain
  // text.
  EXPECT_TRUE(stored->Password.startsWith("$2"));
  EXPECT_TRUE(TBCrypt::CheckPassword("n2", stored->Password));
  EXPECT_FALSE(TBCrypt::CheckPassword("secret1", stored->Password));
}

TEST_F(Commands, ProjectCommandsNeedASelectedProject) {
  StartLocal();
  Data().History().Current().LastProject = 0;
  // With no selection, the reason is the same text the import rule gives.
  EXPECT_EQ(Controller().SelectedProjectRule().Reason, "Please select a project first.");
  // Only the selection is set here, to a non-zero id.
  Data().History().Current().LastProject = 3;
  EXPECT_TRUE(Controller().SelectedProjectRule().Allowed);
}

TEST_F(Commands, CrashLogOpensWhenThereIsOne) {
  StartLocal();
  // With no crash log yet, the command only informs and opens nothing.
  Prompter.ExpectInform("No crash log found.");
  Controller().ViewCrashLog();
  EXPECT_TRUE(Opened.isEmpty());
  // Once something is appended, the log exists and the command opens that file under the storage
  // root.
  Controller().CrashReporter()->AppendToLog("block\r\n");
  Controller().ViewCrashLog();
  EXPECT_EQ(Opened, QStringList{path("store/Log/crash.log")});
}

// A conflict raised by a command reaches its edge, which shows the conflict
// dialog (no crash report) or, for a record that is gone, says so.
TEST_F(Commands, ConflictsAtACommandsEdgeShowTheConflictDialog) {
  // A project saved for real, so one lock error names an existing record and the other, 100
  // higher, does not.
  StartLocal();
  TCrashReporter *edge = Controller().CrashReporter();
  ASSERT_TRUE(edge);
  auto &m = Controller().Session().DataModel()->Manager();
  auto project = std::make_shared<TProject>();
  project->Title = "P";
  m.Save(project);
  // An optimistic lock on an existing record shows the conflict dialog once and writes no crash
  // log.
  edge->HandleException(EOptimisticLock("TProject", "Projects", project->Id, 0));
  EXPECT_EQ(Conflict.Shown, 1);
  EXPECT_FALSE(QFile::exists(path("store/Log/crash.log")));

  Prompter.ExpectWarn("This record was deleted by another user while you were editing it.\r\nYour changes cannot be saved.");
  // For an id with no record, the deleted-record warning is shown instead and the dialog count
  // stays 1.
  edge->HandleException(EOptimisticLock("TProject", "Projects", project->Id + 100, 0));
  EXPECT_EQ(Conflict.Shown, 1);
}

TEST_F(Commands, ReconfigureStoresTheWizardsAnswer) {
  StartLocal();
  // The wizard gets the current settings prefilled, with storage root store/. It answers a copy
  // with another root, and returning true accepts it.
  Wizard.OnPrefilled = [this](const TNCWParams &in, TNCWParams &out) {
    EXPECT_EQ(in.StorageRoot, path("store/"));
    out = in;
    out.StorageRoot = path("other/");
    return true;
  };
  Prompter.ExpectInform("Connection settings saved. Please restart the application for changes to take effect.");
  Controller().Reconfigure();
  // A freshly constructed TSettings reads what the command stored.
  EXPECT_EQ(TSettings().StorageRoot(), path("other/"));
}

}  // namespace

namespace {

TEST_F(Commands, TheDashboardAlwaysExistsAndIsShownAtBindingWhenSwitchedOn) {
  // J is the fixture's journal of steps; the first start runs with the dashboard setting off.
  StartLocal();
  // Switched off: there, loaded, not shown; its command shows it.
  ASSERT_NE(Controller().Dashboard(), nullptr);
  EXPECT_FALSE(J.has("show dashboard"));
  Controller().ShowDashboard();
  EXPECT_TRUE(J.has("show dashboard"));
  // The journal is emptied so the order check below sees only the second start.
  J.steps.clear();

  // With the setting on, a second login and start must bind the user before showing the dashboard,
  // and the view must hold the controller's dashboard.
  TSettings().SetShowDashboard(true);
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({}));
  ASSERT_NE(Controller().Dashboard(), nullptr);
  EXPECT_EQ(View.Dashboard, Controller().Dashboard());
  EXPECT_LT(J.find("bind admin"), J.find("show dashboard"));
  EXPECT_EQ(Controller().Dashboard()->Greeting(), "Welcome back, Ada Admin");
  EXPECT_TRUE(Controller().Dashboard()->FiltersVisible());
  // The Dashboard command reloads it.
  const int shown = int(J.steps.count("show dashboard"));
  Controller().ShowDashboard();
  EXPECT_EQ(J.steps.count("show dashboard"), shown + 1);
}

}  // namespace
