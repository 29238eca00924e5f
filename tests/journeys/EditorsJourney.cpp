// Typed work in the administration editors is kept: the master-data
// editors post what was typed when the user moves on or closes them, an
// action type's equipment is stored when chosen, a new user's password set
// before saving is the one the account gets, a user list in the Western code
// page with column titles imports as written, and an audit rule's "Delete"
// answered No keeps what was typed. Then the first start with a notebook
// already in the default place: no demo data goes into it.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTableView>

#include <gtest/gtest.h>

#include "Bcrypt.h"
#include "Journey.h"
#include "mainwindow/unit_MainController.h"

using journey::TJourney;

namespace {

// The grid row whose first column reads Text.
QModelIndex gridRow(TJourney &J, QTableView &Grid, const QString &Text) { return J.FindRow(Grid, Text); }

}  // namespace

TEST(EditorsJourney, MasterDataEditorsKeepTypedEditsAndStoreTheEquipmentChosen) {
  TJourney J;
  QString first, second;
  QString actionType, chosen;
  // The editors open only after the login form: their handlers are queued in the body.
  const int code = J.RunDemoNotebook([&] {
    J.OnDialog(QStringLiteral("edFileTypes"), [&](QDialog &D) {
      auto *grid = J.Find<QTableView>(QStringLiteral("DBGrid1"), &D);
      ASSERT_GE(grid->model()->rowCount(), 2);
      first = grid->model()->index(0, 0).data().toString();
      second = grid->model()->index(1, 0).data().toString();
      // Typed into one row, then another row clicked: the first is stored.
      J.ClickRow(*grid, gridRow(J, *grid, first));
      J.Type(J.Find<QWidget>(QStringLiteral("edDescription"), &D), QStringLiteral("Typed, then moved on"));
      J.ClickRow(*grid, gridRow(J, *grid, second));
      EXPECT_EQ(J.Text("SELECT Description FROM FileTypes WHERE Ext = ?", {first}), "Typed, then moved on");
      // Typed into the second, then the window closed.
      J.Type(J.Find<QWidget>(QStringLiteral("edDescription"), &D), QStringLiteral("Typed, then closed"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.OnDialog(QStringLiteral("edActionTypes"), [&](QDialog &D) {
      auto *grid = J.Find<QTableView>(QStringLiteral("DBGrid1"), &D);
      J.ClickRow(*grid, gridRow(J, *grid, actionType));
      auto *equipment = J.Find<QComboBox>(QStringLiteral("cbEquipment"), &D);
      ASSERT_TRUE(equipment->isEnabled());
      ASSERT_GE(equipment->count(), 2);
      J.Type(J.Find<QWidget>(QStringLiteral("edDescription"), &D), QStringLiteral("Described before the equipment"));
      // Another entry of the list, chosen with the keyboard.
      J.Key(equipment, equipment->currentIndex() + 1 < equipment->count() ? Qt::Key_Down : Qt::Key_Up);
      chosen = equipment->currentText();
      // Stored at once, with the description typed before, while the window is open.
      const QString stored = J.Text("SELECT COALESCE(EquipmentId, 0) FROM ActionTypes WHERE Title = ?", {actionType});
      const QString want = chosen == QLatin1String("(none)")
                               ? QStringLiteral("0")
                               : J.Text("SELECT Id FROM Equipments WHERE Model = ?", {chosen.section(QStringLiteral(" ("), 0, 0)});
      EXPECT_EQ(stored, want) << chosen.toStdString();
      EXPECT_EQ(J.Text("SELECT Description FROM ActionTypes WHERE Title = ?", {actionType}), "Described before the equipment");
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("File Types...")});
    EXPECT_EQ(J.Text("SELECT Description FROM FileTypes WHERE Ext = ?", {second}), "Typed, then closed");
    // An action type whose equipment type has equipment to choose from.
    actionType = J.Text(
        "SELECT a.Title FROM ActionTypes a WHERE EXISTS (SELECT 1 FROM Equipments e WHERE e.EquipmentTypeId = a.EquipmentTypeId) "
        "ORDER BY a.Id");
    ASSERT_FALSE(actionType.isEmpty());
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Action Types...")});
  });
  EXPECT_EQ(code, 0);
}

TEST(EditorsJourney, UserEditorSetsANewUsersPasswordAndImportsAWindows1252List) {
  TJourney J;
  const QString csv = J.Path(QStringLiteral("people.csv"));
  {
    // As a spreadsheet on a Western system saves it: column titles in
    // another language, umlauts in Windows-1252.
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Vorname;Nachname;E-Mail\r\nJ\xFCrgen;M\xFCller;jm@lab\r\nZo\xEB;Str\xF6m;zs@lab\r\n");
  }
  // The dialogs come after the login form: queued in the body.
  const int code = J.RunDemoNotebook([&] {
    J.OnDialog(QStringLiteral("edUsers"), [&](QDialog &D) {
      J.Click(J.Find<QWidget>(QStringLiteral("btnInsert"), &D));
      J.Type(J.Find<QWidget>(QStringLiteral("edUsername"), &D), QStringLiteral("nina"));
      J.Type(J.Find<QWidget>(QStringLiteral("edLastName"), &D), QStringLiteral("Neu"));
      auto *password = J.Find<QLineEdit>(QStringLiteral("edPassword"), &D);
      J.Type(password, QStringLiteral("Set before saving 1"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSetPassword"), &D));
      EXPECT_TRUE(password->text().isEmpty());
      EXPECT_TRUE(password->placeholderText().contains(QStringLiteral("Password set")));
      // Then "Load CSV": the new user is posted first, then the list imported.
      J.Click(J.Find<QWidget>(QStringLiteral("btnLoadCSV"), &D));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.OnDialog(QStringLiteral("QFileDialog"), [&](QDialog &D) { J.AcceptFileDialog(D, csv); });
    J.ExpectInform(QStringLiteral("Imported 2 rows.\nFirst line read as column titles: Vorname; Nachname; E-Mail"));
    J.OnDialog(QStringLiteral("dlgCredentials"), [&](QDialog &D) {
      const QString shown = J.Find<QPlainTextEdit>(QStringLiteral("Memo"), &D)->toPlainText();
      EXPECT_TRUE(shown.contains(QStringLiteral("jmller\t"))) << shown.toStdString();
      EXPECT_FALSE(shown.contains(QStringLiteral("vnachname"))) << "the titles are no account";
      J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    });
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Users...")});
    const QString hash = J.Text("SELECT Password FROM Users WHERE UserName = ?", {QStringLiteral("nina")});
    EXPECT_TRUE(TBCrypt::CheckPassword(QStringLiteral("Set before saving 1"), hash)) << hash.toStdString();
    EXPECT_EQ(J.Rows("SELECT FirstName, LastName FROM Users WHERE Email IN ('jm@lab', 'zs@lab') ORDER BY Email"),
              (QList<QStringList>{{QString::fromUtf8("Jürgen"), QString::fromUtf8("Müller")},
                                  {QString::fromUtf8("Zoë"), QString::fromUtf8("Ström")}}));
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Users WHERE FirstName = 'Vorname'"), 0);
  });
  EXPECT_EQ(code, 0);
}

// Roles as the help's table and people write them; a role nobody knows
// refuses its line, which the summary names, and gives nobody a role.
TEST(EditorsJourney, UserImportReadsRolesAsPeopleWriteThemAndRefusesUnknownOnes) {
  TJourney J;
  const QString csv = J.Path(QStringLiteral("roles.csv"));
  {
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("First;Last;Mail;Role\n"
            "Pia;Power;pp@lab;Power User\n"
            "Sven;Super;ss@lab; supervisor \n"
            "Ada;Admin;aa@lab;ADMINISTRATOR\n"
            "Gus;Guest;gg@lab;guest\n"
            "Max;Manager;mm@lab;Manager\n"
            "Una;Plain;up@lab;\n");
  }
  const int code = J.RunDemoNotebook([&] {
    J.OnDialog(QStringLiteral("edUsers"), [&](QDialog &D) {
      J.Click(J.Find<QWidget>(QStringLiteral("btnLoadCSV"), &D));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.OnDialog(QStringLiteral("QFileDialog"), [&](QDialog &D) { J.AcceptFileDialog(D, csv); });
    J.ExpectInform(QStringLiteral("Imported 5 rows. Skipped 1, failed 0.\nFirst line read as column titles: First; Last; Mail; Role\n"
                                "Row 6 skipped: unknown role \"Manager\""));
    J.OnDialog(QStringLiteral("dlgCredentials"), [&](QDialog &D) { J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D)); });
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Users...")});
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Rows("SELECT Email, Role FROM Users WHERE Email LIKE '%@lab' ORDER BY Email"),
              (QList<QStringList>{{"aa@lab", QString::number(dbAdmin)},
                                  {"gg@lab", QString::number(dbGuest)},
                                  {"pp@lab", QString::number(dbPowerUser)},
                                  {"ss@lab", QString::number(dbSuper)},
                                  {"up@lab", QString::number(dbUser)}}));
  });
  EXPECT_EQ(code, 0);
}

TEST(EditorsJourney, AuditRuleDeleteAnsweredNoKeepsTheTypedRule) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    J.OnDialog(QStringLiteral("dlgAuditRuleEditor"), [&](QDialog &D) {
      J.Click(J.Find<QWidget>(QStringLiteral("btnAdd"), &D));
      J.Key(J.Find<QWidget>(QStringLiteral("cbActionType"), &D), Qt::Key_Down);
      J.Key(J.Find<QWidget>(QStringLiteral("cbEquipment"), &D), Qt::Key_Down);
      auto *files = J.Find<QListWidget>(QStringLiteral("clbFileTypes"), &D);
      J.ClickRow(*files, files->model()->index(0, 0));
      J.Key(files, Qt::Key_Space);
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      ASSERT_EQ(J.Int("SELECT COUNT(*) FROM AuditRules WHERE Title = 'New Rule'"), 1);

      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), QStringLiteral("Every indent has its file"));
      J.Key(J.Find<QWidget>(QStringLiteral("chkActive"), &D), Qt::Key_Space);
      J.ExpectAsk(QStringLiteral("Delete rule \"New Rule\"?"), IPrompter::No);
      J.Click(J.Find<QWidget>(QStringLiteral("btnDelete"), &D));
      EXPECT_EQ(J.Find<QLineEdit>(QStringLiteral("edTitle"), &D)->text(), "Every indent has its file");
      EXPECT_FALSE(J.Find<QCheckBox>(QStringLiteral("chkActive"), &D)->isChecked());
      EXPECT_EQ(J.Int("SELECT COUNT(*) FROM AuditRules"), 1);
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      D.reject();
    });
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Audit Rules...")});
    EXPECT_EQ(J.Rows("SELECT Title, IsActive FROM AuditRules"),
              (QList<QStringList>{{QStringLiteral("Every indent has its file"), QStringLiteral("0")}}));
  });
  EXPECT_EQ(code, 0);
}

// A notebook already lies where an empty path points: the wizard offers no
// demo data, so neither demo projects nor a demo administrator go into it.
TEST(EditorsJourney, FirstStartOffersNoDemoDataForTheNotebookAlreadyInTheDefaultPlace) {
  TJourney J;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  ASSERT_TRUE(documents.startsWith(J.Path(QStringLiteral("home")))) << documents.toStdString();
  const QString notebook = documents + QStringLiteral("/QOR3/QOR3.db");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(notebook).absolutePath()));
  {
    QFile f(notebook);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));  // an empty SQLite file: a notebook with nothing in it yet
  }
  J.OnDialog(QStringLiteral("ConnectionWizard"), [&](QDialog &W) {
    J.Click(J.Find<QWidget>(QStringLiteral("btnForward"), &W));
    EXPECT_TRUE(J.Find<QLineEdit>(QStringLiteral("edDBFilePath"), &W)->text().isEmpty());
    EXPECT_FALSE(J.Find<QCheckBox>(QStringLiteral("chkDemoData"), &W)->isVisible());
    J.Click(J.Find<QWidget>(QStringLiteral("btnForward"), &W));
    EXPECT_TRUE(J.Find<QPlainTextEdit>(QStringLiteral("memoSummary"), &W)->toPlainText().contains(QStringLiteral("Demo data:      No")));
    J.ClickButton(&W, QStringLiteral("Finish"));
  });
  J.CreateAdminAs(QStringLiteral("owner"), QStringLiteral("Owner pass 1"));
  J.LoginAs(QStringLiteral("owner"), QStringLiteral("Owner pass 1"));
  const int code = J.Run({}, [&] {
    EXPECT_EQ(QFileInfo(J.Controller().DBFileName()).canonicalFilePath(), QFileInfo(notebook).canonicalFilePath());
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Projects"), 0);
    EXPECT_EQ(J.Rows("SELECT UserName FROM Users"), (QList<QStringList>{{QStringLiteral("owner")}}));
  });
  EXPECT_EQ(code, 0);
}
