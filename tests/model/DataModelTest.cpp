// The data model: storage paths, audit rows, the conflict-safe flush, users,
// viewer states and database settings (SQLite; conflicts on both backends
// are covered by the object manager tests).
#include <gtest/gtest.h>

#include <QStringList>

#include "Bcrypt.h"
#include "ModelTestSupport.h"
#include "models/unit_DBSettingsModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_UserModel.h"
#include "models/unit_ViewerStateModel.h"
#include "unit_AuditWriter.h"
#include "unit_ConflictHandler.h"
#include "unit_DataModel.h"

using namespace qor;

namespace {

// Each test gets its own SQLite database, a connection module on it and a data model on that
// module. Members are destroyed in reverse order, so dm, which is built on *module, goes before
// module, and module before the database it connected to.
class DataModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A bcrypt cost of 4 keeps every hash in these tests fast; the "$2a$04$" prefix checked in the
    // login test comes from this line.
    TBCrypt::CostOverride = 4;
    module = db.connect();
    dm = std::make_unique<TDataModel>(*module);
  }
  // The cost goes back to 0 so the lowered setting does not outlast this fixture's tests.
  void TearDown() override { TBCrypt::CostOverride = 0; }
  // Reads the first column of the first row as an integer; used for COUNT(*) checks that go past
  // the data model to the stored rows.
  qint64 count(const QString &sql) { return db::toInt(module->DBConnection()->scalar(sql, {}, db::ValueType::Integer)); }
  // Writes with positional parameters straight to the connection, so the data model's manager
  // holds nothing of these rows until it reads them.
  void exec(const QString &sql, const db::Params &p = {}) { module->DBConnection()->exec(sql, p); }

  qortest::FreshDatabase db{qortest::Backend::SQLite};
  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TDataModel> dm;
};

// ':' and '/' each become '-', so "Run: A/B" gives "Run- A-B"; the two control characters 1 and 31
// likewise give the two trailing dashes, and an ordinary name passes unchanged.
TEST(SanitizeFileName, ReplacesWhatWindowsRefuses) {
  EXPECT_EQ(SanitizeFileName("Run: A/B"), QString("Run- A-B"));
  EXPECT_EQ(SanitizeFileName(QString("a\"b*c/d:e<f>g?h\\i|j") + QChar(1) + QChar(31)), QString("a-b-c-d-e-f-g-h-i-j--"));
  EXPECT_EQ(SanitizeFileName("plain name.txt"), QString("plain name.txt"));
}

TEST_F(DataModelTest, FilePathsOnDiskAndWebDav) {
  const db::Value now = TDateTime::Now();
  exec(
      "INSERT INTO Projects (Id, Title, FileFolder, CreatedDate, Expanded, IsArchived, SortOrder, Version) "
      "VALUES (3, 'Alloy', ?, ?, 0, 0, 0, 0)",
      {QString("[00003]Alloy"), now});
  // Project 4's folder is "..": stored as given, it must come out sanitized (as "--") in the paths
  // below.
  exec(
      "INSERT INTO Projects (Id, Title, FileFolder, CreatedDate, Expanded, IsArchived, SortOrder, Version) "
      "VALUES (4, 'Evil', '..', ?, 0, 0, 0, 0)",
      {now});
  exec("INSERT INTO FileTypes (Id, Ext, CreatedDate) VALUES (1, '.tif', ?)", {now});
  const QString item =
      "INSERT INTO Items (ID, ProjectID, FolderID, Level, Type, Title, ParentID, CreatedDate, Expanded, "
      "IsDeleted, Version) VALUES (?, ?, 1, 0, 0, ?, 0, ?, 0, 0, 0)";
  exec(item, {qint64(7), qint64(3), QString("Run: A/B"), now});
  // An item titled ".." keeps its title, since the "[0008]" prefix it gets already stops it from
  // naming a parent folder.
  exec(item, {qint64(8), qint64(4), QString(".."), now});
  // Item 9 points at project 99, which does not exist.
  exec(item, {qint64(9), qint64(99), QString("Orphan"), now});
  const QString file = "INSERT INTO Files (Id, Title, Hash, CreatedDate, TypeID, ItemID, Version) VALUES (?, ?, '', ?, 1, ?, 0)";
  exec(file, {qint64(42), QString("scan 1"), now, qint64(7)});
  // A file title with path separators, for the DAV path of file 43.
  exec(file, {qint64(43), QString("../../etc/passwd"), now, qint64(8)});
  exec(file, {qint64(44), QString("x"), now, qint64(9)});

  // The path is built from the project's FileFolder, the item as its id padded to four digits plus
  // its sanitized title, and the file likewise plus its type's extension; the disk form joins with
  // backslashes, the WebDAV form with slashes under "files/".
  EXPECT_EQ(dm->GetFileName(42), QString("Projects\\[00003]Alloy\\[0007]Run- A-B\\[0042]scan 1.tif"));
  EXPECT_EQ(dm->GetFilePathDAV(42), QString("files/Projects/[00003]Alloy/[0007]Run- A-B/[0042]scan 1.tif"));
  // No part can climb out of the store or split into folders.
  EXPECT_EQ(dm->GetFilePathDAV(43), QString("files/Projects/--/[0008]../[0043]..-..-etc-passwd.tif"));
  EXPECT_EQ(dm->GetFileName(44), QString());  // the item's project is gone
  EXPECT_EQ(dm->GetFileName(4242), QString());
  EXPECT_EQ(dm->GetFilePathDAV(4242), QString());
}

TEST_F(DataModelTest, AuditRowsOnlyForALoggedInUser) {
  {
    TUnitOfWork work(dm->Manager());
    // Inside a unit of work but with no one logged in, RecordAudit writes nothing and raises
    // nothing.
    dm->RecordAudit(aetItem, 5, aoUpdate, "nobody here");
    work.Commit();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM AuditLog"), 0);
  dm->Users().AddUser("ada", "Ada", "L", "pw", dbAdmin);
  ASSERT_TRUE(dm->Login("ada", "pw"));
  ASSERT_TRUE(dm->User());
  TUnitOfWork work(dm->Manager());
  // The description is 616 characters long; the stored row keeps 500 of them.
  dm->RecordAudit(aetItem, 5, aoUpdate, QString("Updated item \"%1\"").arg(QString(600, 'x')));
  work.Commit();
  auto rows = dm->Manager().Query<TAuditLog>().List();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->UserId, dm->User()->Id);
  EXPECT_EQ(rows[0]->EntityType, aetItem);
  EXPECT_EQ(rows[0]->Operation, aoUpdate);
  EXPECT_EQ(rows[0]->Description.size(), 500);
  EXPECT_FALSE(rows[0]->Timestamp.IsEmpty());
}

// An audit row commits with the change it records, in its unit of work; one
// written with no unit open would stand apart from it: a programming error,
// raised before anything is written (logged in or not).
TEST_F(DataModelTest, AnAuditRowOutsideAUnitOfWorkIsRefused) {
  // The lower-level writer refuses too, not only the data model's wrapper.
  EXPECT_THROW(WriteAuditLog(dm->Manager(), aetItem, 5, aoUpdate, 1, "alone"), EAuditOutsideWork);
  EXPECT_THROW(dm->RecordAudit(aetItem, 5, aoUpdate, "nobody here"), EAuditOutsideWork);
  dm->Users().AddUser("ada", "Ada", "L", "pw", dbAdmin);
  ASSERT_TRUE(dm->Login("ada", "pw"));
  // A login does not lift the rule.
  EXPECT_THROW(dm->RecordAudit(aetItem, 5, aoUpdate, "alone"), EAuditOutsideWork);
  EXPECT_EQ(count("SELECT COUNT(*) FROM AuditLog"), 0);
  // The refusals leave no transaction open behind them.
  EXPECT_FALSE(dm->Manager().Connection().inTransaction());
}

// Login reads the user only: the notebook's items and projects come when
// their data sets are first read, and then all of them (rows added after the
// login included).
TEST_F(DataModelTest, LoginLeavesTheItemsAndProjectsUnreadUntilTheirDataSetsAreRead) {
  auto ada = dm->Users().AddUser("ada", "Ada", "L", "pw", dbUser);
  const QString item =
      "INSERT INTO Items (ProjectID, FolderID, Level, Type, Title, ParentID, CreatedDate, Expanded, SortOrder, IsDeleted, "
      "Version) VALUES (1, 0, 0, 0, ?, 0, ?, 0, 0, 0, 0)";
  const QString project =
      "INSERT INTO Projects (Title, FileFolder, CreatedDate, OwnerId, IsArchived, Expanded, SortOrder, Version) "
      "VALUES (?, '', ?, ?, 0, 1, 0, 0)";
  exec(project, {QString("Own"), TDateTime::Now(), qint64(ada->Id)});
  exec(project, {QString("Other"), TDateTime::Now(), db::Value()});
  for (int i = 0; i < 3; ++i) exec(item, {QString("I%1").arg(i), TDateTime::Now()});
  // Emptied so that the manager holds only what the login reads.
  dm->Manager().Clear();

  ASSERT_TRUE(dm->Login("ada", "pw"));
  // After the login only the user's own record is held.
  EXPECT_EQ(dm->Manager().HeldCount(), 1u);
  // Inserted after the login, yet counted below: 3 items from before plus this one make 4.
  exec(item, {QString("late"), TDateTime::Now()});
  EXPECT_EQ(dm->Items().DataSet().rowCount(), 4);
  // Ada is a plain user, so "Other", with no owner, is not listed.
  EXPECT_EQ(dm->Projects().DataSet().rowCount(), 1);  // a plain user's own projects
  EXPECT_EQ(std::static_pointer_cast<TProject>(dm->Projects().DataSet().Entity(0))->Title, QString("Own"));
}

// A conflict is told as the user knows the record: by kind and title as
// stored now, changed or deleted; never by class, table or version.
TEST_F(DataModelTest, ConflictsAreToldByTheRecordsTitleAsStoredNow) {
  dm->Users().AddUser("ada", "Ada", "L", "pw", dbAdmin);
  auto p = std::make_shared<TProject>();
  p->Title = "P";
  dm->Manager().Save(p);
  // A second manager on the same module stands in for another user with its own copies.
  auto other = module->GetManager();
  auto theirs = other->Find<TProject>(p->Id);
  theirs->Title = "Theirs";
  other->Flush();
  p->Title = "mine";
  try {
    dm->Manager().Flush();
    FAIL() << "stored over another user's change";
  } catch (const EOptimisticLock &e) {
    const QString changed = ConflictText(&dm->Manager(), e);
    EXPECT_TRUE(changed.startsWith(QStringLiteral("Concurrent change: project \"Theirs\" was changed by another user")))
        << changed.toStdString();
    // The same exception is told again after the row is removed, and now as a deletion: the text
    // follows the row as stored when it is asked for, not when the conflict was raised.
    other->Remove(other->Find<TProject>(p->Id));
    const QString deleted = ConflictText(&dm->Manager(), e);
    EXPECT_TRUE(deleted.startsWith(QStringLiteral("Concurrent change: the project was deleted by another user")))
        << deleted.toStdString();
    // Not even with no manager to read from does the text name a class, table or version.
    for (const QString &told : {changed, deleted, ConflictText(nullptr, e)})
      for (const char *never : {"TProject", "table", "Projects", "version"})
        EXPECT_FALSE(told.contains(QLatin1String(never))) << told.toStdString();
  }
}

TEST_F(DataModelTest, ConflictsAreRaisedAndDescribedWithTheRecordReadAgain) {
  auto u = dm->Users().AddUser("ada", "Ada", "L", "pw", dbAdmin);
  auto p = std::make_shared<TProject>();
  p->Title = "P";
  dm->Manager().Save(p);
  auto other = module->GetManager();
  auto theirs = other->Find<TProject>(p->Id);
  theirs->Title = "theirs";
  other->Flush();

  p->Title = "mine";
  try {
    dm->Manager().Flush();
    ADD_FAILURE() << "stored over another user's change";
  } catch (const EOptimisticLock &e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains("changed or deleted by another user"));
    // The row still exists, so RowGone is false.
    const TConflictInfo info = DescribeConflict(dm->Manager(), e);
    EXPECT_EQ(info.ClassName, QString("TProject"));
    EXPECT_EQ(info.EntityId, p->Id);
    EXPECT_FALSE(info.RowGone);
  }
  // After the failed flush, Find gives the stored title "theirs", so the next change builds on the
  // current row and flushes.
  auto fresh = dm->Manager().Find<TProject>(p->Id);
  EXPECT_EQ(fresh->Title, QString("theirs"));
  fresh->Title = "second";
  EXPECT_NO_THROW(dm->Manager().Flush());

  // Another data model in the process (an import's own) raises its own.
  {
    // The import's data model has its own manager on the same module, so its conflict is its own.
    TDataModel importModel(*module);
    auto mine = importModel.Manager().Find<TProject>(p->Id);
    theirs = other->Find<TProject>(p->Id);
    // Refreshed because dm's "second" was flushed after this copy was read; without it the other
    // manager's flush would itself conflict.
    other->Refresh(theirs);
    theirs->Title = "meanwhile";
    other->Flush();
    mine->Title = "import";
    EXPECT_THROW(importModel.Manager().Flush(), EOptimisticLock);
    // The import's failure leaves dm's record without pending changes.
    EXPECT_FALSE(dm->Manager().HasChanges(fresh));
  }

  fresh = dm->Manager().Find<TProject>(p->Id);
  // Refreshed so the conflict below comes from "again" alone and not from a stale copy.
  dm->Manager().Refresh(fresh);
  theirs = other->Find<TProject>(p->Id);
  other->Refresh(theirs);
  theirs->Title = "again";
  other->Flush();
  fresh->Title = "lost";
  EXPECT_THROW(dm->Manager().Flush(), EOptimisticLock);
}

TEST_F(DataModelTest, UsersLogInByNameAndBcryptPassword) {
  TUserModel &users = dm->Users();
  EXPECT_FALSE(users.HasUsers());
  auto ada = users.AddUser("Ada", "Ada", "Lovelace", "right", dbPowerUser);
  EXPECT_TRUE(ada->Password.startsWith("$2a$04$"));
  // Created with no one logged in, so CreatedBy is 0.
  EXPECT_EQ(ada->CreatedBy, std::optional<qint32>(0));
  // Names are unique regardless of case, yet the login below is not: "ada" fails where "Ada"
  // succeeds.
  EXPECT_THROW(users.AddUser("ADA", "x", "y", "z", dbUser), EDuplicateUser);
  auto bob = users.AddUser("bob", "Bob", "B", "pw", dbUser);
  EXPECT_TRUE(users.HasUsers());

  struct Case {
    const char *name, *password;
    bool ok;
  } cases[] = {{"Ada", "right", true}, {"Ada", "wrong", false}, {"ada", "right", false}, {"nobody", "x", false}};
  for (const auto &c : cases) {
    EXPECT_EQ(users.Login(c.name, c.password), c.ok) << c.name << "/" << c.password;
    // Each failed login leaves the guest state: id -1, guest role, shown as "nobody".
    if (!c.ok) {
      EXPECT_EQ(users.UserID(), -1);
      EXPECT_EQ(users.Role(), dbGuest);
      EXPECT_EQ(users.DisplayName(), QString("nobody"));
    }
  }
  // An archived user cannot log in, even with the right password.
  bob->IsArchived = true;
  dm->Manager().Flush();
  EXPECT_FALSE(users.Login("bob", "pw"));

  ASSERT_TRUE(users.Login("Ada", "right"));
  EXPECT_EQ(users.DisplayName(), QString("Ada Lovelace"));
  EXPECT_FALSE(users.ChangePassword("wrong", "new"));
  EXPECT_TRUE(users.ChangePassword("right", "new"));
  // The change is recorded as made by the logged-in user.
  EXPECT_EQ(ada->ModifiedBy, std::optional<qint32>(ada->Id));
  EXPECT_TRUE(users.Login("Ada", "new"));
  users.SaveCurrentProfile("A.", "L.", "a@l");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Users WHERE Email = 'a@l' AND FirstName = 'A.'"), 1);
}

// Warnings of the code under test, kept instead of printed.
QStringList gWarnings;
// Installed as the Qt message handler; only warnings are kept.
void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &text) {
  if (type == QtWarningMsg) gWarnings << text;
}

// A stored string the hash library cannot check fails the login like a wrong
// password, and the log says why without the string or the password.
TEST_F(DataModelTest, UncheckableStoredHashesFailTheLoginAndAreLogged) {
  TUserModel &users = dm->Users();
  const auto bob = users.AddUser("bob", "Bob", "B", "pw", dbUser);
  const qint64 id = bob->Id;
  // Appended to each prefix so that the cases differ only in version and cost.
  const QString tail = "$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
  struct Case {
    QString stored;
    const char *why;
  } cases[] = {
      {"plain", "not a bcrypt hash string"},
      {"", "not a bcrypt hash string"},
      {"$2a$05$short", "not a bcrypt hash string"},
      {"$2$05" + tail, "bcrypt version \"2\" is not supported"},
      {"$2c$05" + tail, "bcrypt version \"2c\" is not supported"},
      {"$2a$01" + tail, "bcrypt cost \"01\" is outside 04 to 31"},
      {"$2a$03" + tail, "bcrypt cost \"03\" is outside 04 to 31"},
      {"$2a$3" + tail, "bcrypt cost \"3\" is outside 04 to 31"},
      {"$2b$32" + tail, "bcrypt cost \"32\" is outside 04 to 31"},
      {"$2a$00" + tail, "bcrypt cost \"00\" is outside 04 to 31"},
  };
  const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
  for (const Case &c : cases) {
    exec("UPDATE Users SET Password = ? WHERE Id = ?", {c.stored, id});
    // Cleared so the login reads the hash just written by SQL, not the user held before.
    dm->Manager().Clear();
    gWarnings.clear();
    bool ok = true;
    EXPECT_NO_THROW(ok = users.Login("bob", "U*U")) << c.stored.toStdString();
    EXPECT_FALSE(ok) << c.stored.toStdString();
    EXPECT_EQ(users.UserID(), -1);
    ASSERT_EQ(gWarnings.size(), 1) << c.stored.toStdString();
    EXPECT_EQ(gWarnings[0], QStringLiteral("Login of user id %1 refused: the stored password hash cannot be verified (%2)")
                                .arg(id)
                                .arg(QString::fromUtf8(c.why)));
    // mid(7) skips the version and cost prefix; the short cases are left out of this check.
    if (c.stored.size() > 20) EXPECT_FALSE(gWarnings[0].contains(c.stored.mid(7))) << "hash logged";
    EXPECT_FALSE(gWarnings[0].contains("U*U")) << "password logged";
  }
  // A checkable hash of another version still logs in, and a wrong password logs nothing.
  exec("UPDATE Users SET Password = ? WHERE Id = ?", {QString("$2y$05" + tail), id});
  dm->Manager().Clear();
  gWarnings.clear();
  // A wrong password against a checkable hash fails silently; the empty warning list below shows
  // that.
  EXPECT_FALSE(users.Login("bob", "wrong"));
  EXPECT_TRUE(users.Login("bob", "U*U"));
  // The previous handler comes back before the last check, so a failure here is still printed.
  qInstallMessageHandler(previous);
  EXPECT_TRUE(gWarnings.isEmpty());
}

TEST_F(DataModelTest, ReorderUsersSkipsUnknownKeysAndListsFollowTheOrder) {
  TUserModel &users = dm->Users();
  auto a = users.AddUser("a", "", "", "p", dbUser);
  auto b = users.AddUser("b", "", "", "p", dbUser);
  auto c = users.AddUser("c", "", "", "p", dbUser);
  // Each listed id gets its 1-based position: c 1, the unknown 9999 takes position 2 and is
  // skipped, a 3; b, not listed, keeps 0, so the list runs b, c, a.
  users.ReorderUsers({c->Id, 9999, a->Id});
  EXPECT_EQ(c->SortOrder, 1);
  EXPECT_EQ(a->SortOrder, 3);
  EXPECT_EQ(b->SortOrder, 0);
  QStringList names;
  for (auto &u : users.List()) names << u->Username;
  EXPECT_EQ(names, QStringList({"b", "c", "a"}));
  b->IsArchived = true;
  dm->Manager().Flush();
  // The archived user leaves both the active list and the data set.
  EXPECT_EQ(users.ActiveList().size(), 2u);
  EXPECT_EQ(users.DataSet().rowCount(), 2);
  // Once ShowArchived is set, the data set read next holds all three.
  users.ShowArchived = true;
  TEntityDataSet &ds = users.DataSet();
  EXPECT_EQ(ds.rowCount(), 3);
  const int col = ds.ColumnOf("Username");
  ASSERT_GE(col, 0);
  EXPECT_EQ(ds.headerData(col, Qt::Horizontal).toString(), QString("Username"));
  QStringList shown;
  for (int r = 0; r < ds.rowCount(); ++r) shown << ds.data(ds.index(r, col)).toString();
  shown.sort();
  EXPECT_EQ(shown, QStringList({"a", "b", "c"}));
}

TEST_F(DataModelTest, ViewerStatesAndSettingsRows) {
  TViewerStateModel &vs = dm->ViewerStates();
  EXPECT_EQ(vs.GetState(1, 10), nullptr);
  vs.SaveOrUpdate(1, 10, "Chart", "{\"v\":1}");
  // Same user, file and plugin: the row is updated, not added.
  vs.SaveOrUpdate(1, 10, "Chart", "{\"v\":2}");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ViewerStates"), 1);
  // A different plugin, user or file each add a row of its own.
  vs.SaveOrUpdate(1, 10, "Table", "cols");
  vs.SaveOrUpdate(2, 10, "Chart", "other user");
  vs.SaveOrUpdate(1, 11, "Chart", "other file");
  ASSERT_TRUE(vs.GetState(1, 10));
  EXPECT_EQ(vs.GetState(1, 10)->PluginName, QString("Chart"));
  EXPECT_EQ(vs.GetState(1, 10)->StateData, QString("{\"v\":2}"));
  // Removes every state of file 10 of any user or plugin, leaving only file 11's row.
  vs.DeleteForFile(10);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ViewerStates"), 1);
  EXPECT_EQ(vs.GetState(2, 10), nullptr);

  TDBSettingsModel &s = dm->DBSettings();
  // A key that was never set gives the default passed in.
  EXPECT_EQ(s.GetValue("ValueTypeCategories", ""), QString(""));
  EXPECT_EQ(s.GetValue("ValueTypeCategories", "dflt"), QString("dflt"));
  s.SetValue("ValueTypeCategories", "Mechanical");
  s.SetValue("ValueTypeCategories", "Mechanical;Thermal");
  EXPECT_EQ(s.GetValue("ValueTypeCategories", ""), QString("Mechanical;Thermal"));
  // A fresh database already holds SCHEMA_VERSION.
  EXPECT_EQ(s.GetValue("SCHEMA_VERSION", ""), QString("1"));
  // Set twice, stored once.
  EXPECT_EQ(count("SELECT COUNT(*) FROM DBSettings WHERE SettingKey = 'ValueTypeCategories'"), 1);
}

}  // namespace
