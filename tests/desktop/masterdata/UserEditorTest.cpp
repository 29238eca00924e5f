// The user editor: accounts edited through the user model, the CSV import
// with generated names and passwords, and the credentials file.
#include <QAbstractItemModelTester>
#include <QFile>
#include <filesystem>

#include "Bcrypt.h"
#include "MasterDataFixture.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "masterdata/unit_MasterDataGrid.h"
#include "masterdata/unit_UserEditorLogic.h"

namespace mdtest {
namespace {

class UserEditor : public MasterDataFixture {
 protected:
  std::shared_ptr<TUser> byName(const QString &name) {
    for (const auto &u : dm->Users().List())
      if (u->Username == name) return u;
    return nullptr;
  }
  QString path(const char *name) { return QString::fromStdString(db->dir().file(name).string()); }
};

TEST_P(UserEditor, GridShowsNoPasswordAndHonoursArchived) {
  TUserEditorLogic logic(*dm, prompter, false);
  TMasterDataGrid grid(logic);
  QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Fatal);
  logic.Refresh();
  EXPECT_EQ(grid.rowCount(), 1);  // zed is archived
  for (int c = 0; c < grid.columnCount(); ++c) {
    EXPECT_NE(grid.headerData(c, Qt::Horizontal).toString(), "Password");
    for (int r = 0; r < grid.rowCount(); ++r) EXPECT_FALSE(grid.data(grid.index(r, c)).toString().startsWith("$2"));
  }
  EXPECT_EQ(logic.CellText(*ada, "Role"), "Admin");
  EXPECT_EQ(logic.CellText(*ada, "Password"), "");
  TUserEditorLogic all(*dm, prompter, true);
  all.Refresh();
  EXPECT_EQ(all.Rows().size(), 2u);
  EXPECT_EQ(all.CellText(*zed, "IsArchived"), "Yes");
}

TEST_P(UserEditor, AddEditPasswordArchiveAndDelete) {
  TUserEditorLogic logic(*dm, prompter, true);
  logic.Refresh();
  const TEditorRecord bea{{"Username", "bea"}, {"FirstName", "Bea"}, {"LastName", "Berg"}, {"Role", "3"}};
  prompter.ExpectWarn("Please set a password before saving.");
  EXPECT_NE(logic.Save(0,
                       [&] {
                         auto r = bea;
                         r["Password"] = " ";
                         return r;
                       }()),
            "");
  qint32 id = 0;
  EXPECT_EQ(logic.Save(
                0,
                [&] {
                  auto r = bea;
                  r["Password"] = "pw 1";
                  return r;
                }(),
                &id),
            "");
  auto u = dm->Users().GetUser(id);
  EXPECT_EQ(u->Role, dbSuper);
  EXPECT_FALSE(u->IsArchived);
  EXPECT_TRUE(TBCrypt::CheckPassword("pw 1", u->Password));

  // Names are unique without regard to case.
  prompter.ExpectError("already exists");
  EXPECT_NE(logic.Save(id, {{"Username", "ADA"}, {"FirstName", "Bea"}, {"LastName", "Berg"}, {"Role", "3"}}), "");
  dm->Manager().Refresh(u);
  EXPECT_EQ(u->Username, "bea");
  prompter.ExpectError("already exists");
  EXPECT_NE(logic.Save(0, {{"Username", "Zed"}, {"LastName", "Z"}, {"Password", "x"}}), "");
  EXPECT_EQ(count("Users"), 3);

  prompter.ExpectWarn("Password cannot be empty.");
  EXPECT_FALSE(logic.SetPassword(id, "   "));
  EXPECT_TRUE(logic.SetPassword(id, "new one"));
  EXPECT_TRUE(dm->Users().Login("bea", "new one"));
  dm->SetUser(ada);

  prompter.ExpectWarn("You cannot archive your own account.");
  EXPECT_FALSE(logic.ToggleArchived(ada->Id));
  EXPECT_TRUE(logic.ToggleArchived(id));
  EXPECT_TRUE(dm->Users().GetUser(id)->IsArchived);
  EXPECT_TRUE(logic.ToggleArchived(id));
  EXPECT_FALSE(dm->Users().GetUser(id)->IsArchived);

  prompter.ExpectWarn("archive the account instead");
  EXPECT_NE(logic.Delete(id), "");
  EXPECT_EQ(count("Users"), 3);

  // Archived users hidden: the account archived leaves the rows, and
  // "Unarchive" on it brings it back.
  TUserEditorLogic hidden(*dm, prompter, false);
  hidden.Refresh();
  ASSERT_GE(hidden.RowOf(id), 0);
  EXPECT_TRUE(hidden.ToggleArchived(id));
  EXPECT_LT(hidden.RowOf(id), 0);
  EXPECT_TRUE(hidden.UserById(id)->IsArchived);
  EXPECT_TRUE(hidden.ToggleArchived(id));
  EXPECT_FALSE(dm->Users().GetUser(id)->IsArchived);
  EXPECT_GE(hidden.RowOf(id), 0);
}

TEST_P(UserEditor, ImportPlansNamesRolesAndSkips) {
  TUserEditorLogic logic(*dm, prompter, false);
  const auto plan = logic.PlanImport(
      "FirstName;LastName;Email;Role\n"
      "Anna;Berg\n"
      "Anna;Berg;anna@lab;supervisor\n"
      "ABerg2;Anna;Berg;a2@lab;Supervisor\n"
      "ADA;Ada;Again;x@lab;User\n"  // given name that exists (any case): reported, skipped
      "Édith;Ørsted\n"
      "Éva;Ødegård;;admin\n"
      "Zed;\n"  // first name only: generated from it
      ";\n"     // neither name
      "Column1;Column2\n"
      "Solo\n");
  std::vector<std::pair<QString, TDBRole>> got;
  for (const auto &r : plan.Rows) got.emplace_back(r.Username, r.Role);
  const std::vector<std::pair<QString, TDBRole>> want = {{"aberg", dbUser}, {"aberg1", dbSuper}, {"aberg2", dbSuper},
                                                         {"rsted", dbUser}, {"degrd", dbAdmin},  {"z", dbUser}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(plan.Summary.Skipped, 3);  // header lines are not rows
  EXPECT_TRUE(plan.Summary.Errors.join("\n").contains("\"ada\" already exists"));
  EXPECT_EQ(plan.Rows[1].Email, "anna@lab");
  EXPECT_EQ(count("Users"), 2);  // planning writes nothing

  // Nothing ASCII at all: "user", then numbered.
  dm->Users().AddUser("User", "U", "Ser", "pw", dbUser);
  const auto more = logic.PlanImport("Élan;Σοφία;e@lab\nΏρα;Ωμέγα;o@lab\n");
  ASSERT_EQ(more.Rows.size(), 2u);
  EXPECT_EQ(more.Rows[0].Username, "user1");
  EXPECT_EQ(more.Rows[1].Username, "user2");
}

// Accounts made, raised, reset, archived and brought back by an
// administrator leave audit rows naming the administrator; so do accounts
// from a CSV list.
TEST_P(UserEditor, AccountChangesAreAuditedForTheAdministrator) {
  TUserEditorLogic logic(*dm, prompter, true);
  logic.Refresh();
  qint32 id = 0;
  ASSERT_EQ(logic.Save(0, {{"Username", "bea"}, {"FirstName", "Bea"}, {"LastName", "Berg"}, {"Role", "1"}, {"Password", "pw 1"}},
                       &id),
            "");
  ASSERT_EQ(logic.Save(id, {{"Username", "bea"}, {"FirstName", "Bea"}, {"LastName", "Berg"}, {"Role", "4"}}), "");
  ASSERT_EQ(logic.Save(id, {{"Username", "bea"}, {"FirstName", "Beatrix"}, {"LastName", "Berg"}, {"Role", "4"}}), "");
  ASSERT_TRUE(logic.SetPassword(id, "new one"));
  ASSERT_TRUE(logic.ToggleArchived(zed->Id));
  prompter.ExpectInform("Imported 1 rows.");
  logic.ImportCSV(csvFile("u.csv", "Anna;Berg;anna@lab;guest\n"));
  const QString a = QString::number(ada->Id), b = QString::number(id), z = QString::number(zed->Id),
                anna = QString::number(byName("aberg")->Id);
  EXPECT_EQ(auditRows(aetUser),
            QStringList({"c " + a + " " + b + " Created user \"bea\" (User)",
                         "u " + a + " " + b + " Updated user \"bea\" (Admin), role changed from User to Admin",
                         "u " + a + " " + b + " Updated user \"bea\" (Admin)",
                         "u " + a + " " + b + " Set the password of user \"bea\" (Admin)",
                         "u " + a + " " + z + " Unarchived user \"zed\" (User)",
                         "c " + a + " " + anna + " Created user \"aberg\" (Guest) by CSV import"}));
}

TEST_P(UserEditor, ImportCreatesAccountsAndShowsCredentialsOnce) {
  TUserEditorLogic logic(*dm, prompter, false);
  QStringList shown;
  int showCount = 0;
  logic.ShowCredentials = [&](const QStringList &c) {
    shown = c;
    ++showCount;
  };
  // No header: a first line with an e-mail address is a person, not column titles.
  prompter.ExpectInform("Imported 2 rows. Skipped 1, failed 0.");
  const auto s = logic.ImportCSV(csvFile("u.csv", "Anna;Berg;anna@lab\nAnna;Berg;;poweruser\nx\n"));
  EXPECT_EQ(s.Imported, 2);
  EXPECT_EQ(showCount, 1);
  ASSERT_EQ(shown.size(), 2);
  for (const QString &line : shown) {
    const QStringList parts = line.split('\t');
    ASSERT_EQ(parts.size(), 2);
    const auto u = byName(parts[0]);
    ASSERT_TRUE(u) << parts[0].toStdString();
    EXPECT_TRUE(TBCrypt::CheckPassword(parts[1], u->Password));
    EXPECT_NE(u->Password, parts[1]);
  }
  EXPECT_EQ(byName("aberg1")->Role, dbPowerUser);
  EXPECT_EQ(byName("aberg")->CreatedBy, ada->Id);

  // Nothing created: no credentials window.
  prompter.ExpectInform("Imported 0 rows. Skipped 1");
  logic.ImportCSV(csvFile("none.csv", ";\n"));
  EXPECT_EQ(showCount, 1);
}

// The first line is column titles when the general rule says so (a second
// line follows, its first value starts with no digit) and none of its values
// is an e-mail address; the summary names what was taken as titles.
TEST_P(UserEditor, FirstLineIsAHeaderWhenItReadsAsColumnTitles) {
  struct Case {
    const char *name;
    QString csv;
    QStringList users;   // created, in order
    QStringList header;  // shown in the summary
  };
  const std::vector<Case> cases = {
      {"titles in another language", "Vorname;Nachname;E-Mail\nAnna;Berg;anna@lab\nBo;Lind;bo@lab\n", {"aberg", "blind"},
       {"Vorname", "Nachname", "E-Mail"}},
      {"titles without an e-mail column", "Name;Surname\nAnna;Berg\n", {"aberg"}, {"Name", "Surname"}},
      {"a person with an address first", "Anna;Berg;anna@lab\nBo;Lind\n", {"aberg", "blind"}, {}},
      {"first value starts with a digit", "1;Berg\nBo;Lind\n", {"1berg", "blind"}, {}},
      {"one line is always data", "Vorname;Nachname\n", {"vnachname"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TUserEditorLogic logic(*dm, prompter, false);
    const auto plan = logic.PlanImport(c.csv);
    QStringList names;
    for (const auto &r : plan.Rows) names << r.Username;
    EXPECT_EQ(names, c.users);
    EXPECT_EQ(plan.Summary.Header, c.header);
    EXPECT_EQ(plan.Summary.Text().contains("First line read as column titles"), !c.header.isEmpty());
  }
  // The message after the import says what was left out as titles.
  TUserEditorLogic logic(*dm, prompter, false);
  logic.ShowCredentials = [](const QStringList &) {};
  prompter.ExpectInform("Imported 1 rows.\nFirst line read as column titles: Vorname; Nachname; E-Mail");
  EXPECT_EQ(logic.ImportCSV(csvFile("h.csv", "Vorname;Nachname;E-Mail\nAnna;Berg;anna@lab\n")).Imported, 1);
  EXPECT_TRUE(byName("aberg"));
  EXPECT_FALSE(byName("vnachname"));
}

// A list saved by a spreadsheet in the Western code page keeps its umlauts.
TEST_P(UserEditor, UserListInWindows1252IsReadAsSuch) {
  TUserEditorLogic logic(*dm, prompter, false);
  QStringList shown;
  logic.ShowCredentials = [&](const QStringList &c) { shown = c; };
  prompter.ExpectInform("Imported 1 rows.");
  logic.ImportCSV(csvFile("w.csv", "Vorname;Nachname;E-Mail\nJ\xFCrgen;M\xFCller;j@lab\n"));
  const auto u = byName("jmller");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->FirstName, QString::fromUtf8("Jürgen"));
  EXPECT_EQ(u->LastName, QString::fromUtf8("Müller"));
  EXPECT_EQ(shown.size(), 1);
}

// "Set Password" on a new account holds the password for its first save.
TEST_P(UserEditor, PasswordSetBeforeTheNewAccountIsSaved) {
  TUserEditorLogic logic(*dm, prompter, false);
  logic.Refresh();
  prompter.ExpectWarn("Password cannot be empty.");
  EXPECT_FALSE(logic.SetPassword(0, "  "));
  EXPECT_FALSE(logic.NewPasswordSet());
  EXPECT_TRUE(logic.SetPassword(0, "set first"));
  EXPECT_TRUE(logic.NewPasswordSet());
  qint32 id = 0;
  EXPECT_EQ(logic.Save(0, {{"Username", "cy"}, {"LastName", "Moe"}, {"Role", "1"}, {"Password", ""}}, &id), "");
  EXPECT_TRUE(dm->Users().Login("cy", "set first"));
  dm->SetUser(ada);
  EXPECT_FALSE(logic.NewPasswordSet()) << "used by the account it was set for";
  // Forgotten when another record is shown: the next new account needs its own.
  EXPECT_TRUE(logic.SetPassword(0, "for nobody"));
  logic.ForgetNewPassword();
  prompter.ExpectWarn("Please set a password before saving.");
  EXPECT_NE(logic.Save(0, {{"Username", "dee"}, {"LastName", "Dee"}, {"Password", ""}}), "");
}

TEST_P(UserEditor, FailingRowInTheMiddleKeepsNoAccount) {
  TUserEditorLogic logic(*dm, prompter, false);
  auto plan = logic.PlanImport("Anna;Berg;a@lab\nBo;Lind;b@lab\nCy;Moe;c@lab\n");
  TUserEditorLogic::HashPasswords(plan);
  ASSERT_EQ(plan.Rows.size(), 3u);
  plan.Rows[1].Hash.clear();  // the middle row's hash went missing
  const auto res = logic.Commit(plan);
  EXPECT_EQ(res.Summary.Imported, 0);
  EXPECT_EQ(res.Summary.Failed, 3);
  EXPECT_TRUE(res.Summary.Text().contains("No account was created"));
  EXPECT_TRUE(res.Credentials.isEmpty());
  EXPECT_EQ(count("Users"), 2);
  // The manager forgot the rolled-back rows: the same plan succeeds later.
  TUserEditorLogic::HashPasswords(plan);
  const auto again = logic.Commit(plan);
  EXPECT_EQ(again.Summary.Imported, 3);
  EXPECT_EQ(count("Users"), 5);
  EXPECT_EQ(again.Credentials.size(), 3);
}

TEST_P(UserEditor, CredentialsFileIsOwnerOnly) {
  const QString file = path("user_credentials.txt");
  {
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  }
  QString error;
  ASSERT_TRUE(SaveCredentials(file, {"aberg\tAbc12345"}, &error)) << error.toStdString();
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(file.toStdString()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(f.readAll()), "Username\tPassword\n--------\t--------\naberg\tAbc12345\n");
  EXPECT_FALSE(SaveCredentials(path("missing/dir/x.txt"), {"a\tb"}, &error));
}

}  // namespace
QOR_BOTH_BACKENDS(UserEditor);
}  // namespace mdtest
