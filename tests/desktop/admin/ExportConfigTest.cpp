// The export dialog: its refusals in order, the record it writes, and the
// written file loaded back by the connection wizard's managed page.
#include <gtest/gtest.h>

#include <functional>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "QtTestHelpers.h"
#include "ScriptedPrompter.h"
#include "admin/dlg_ExportConfig.h"
#include "admin/unit_ExportConfigLogic.h"
#include "startup/unit_NCWManagedDBLogic.h"

namespace {

TNCWParams current() {
  TNCWParams p;
  p.DBMode = ctRemote;
  p.Connection = {"db.lab", "3310", "qor", "admin", "admin-pw", "", ""};
  p.StorageRoot = "/srv/qor/";
  p.WebDAVUrl = "https://dav.lab/qor/";
  p.WebDAVUser = "admindav";
  p.WebDAVPassword = "admindav-pw";
  return p;
}

TEST(ExportConfigChecks, RefusalsInOrder) {
  struct Case {
    TExportConfigForm form;
    const char *error, *field;
  } cases[] = {
      {{" ", "a", "a", true, "", "", "secret", "secret"}, "DB username is required.", "edDBUser"},
      {{"bob", "a", "b", true, "", "", "secret", "secret"}, "DB passwords do not match.", "edDBPassConfirm"},
      {{"bob", "a", "a", true, "", "", "      ", "      "}, "Encryption password is required.", "edEncPass"},
      {{"bob", "a", "a", true, "", "", "12345", "12345"}, "Encryption password must be at least 6 characters.", "edEncPass"},
      {{"bob", "a", "a", true, "", "", "123456", "123457"}, "Encryption passwords do not match.", "edEncPassConfirm"},
      {{"bob", "a", "a", true, "", "", "123456", "123456"}, "", ""},
      {{"bob", "a", "a", true, "", "", " 23456", " 23456"}, "", ""},
  };
  for (const Case &c : cases) {
    const TExportConfigCheck r = CheckExportConfig(c.form);
    EXPECT_EQ(r.Error, c.error) << c.form.EncPass.toStdString();
    EXPECT_EQ(r.Field, c.field);
  }
}

class ExportConfigDialogTest : public ::testing::Test {
 protected:
  void fill(TdlgExportConfig &d, const QString &enc, const QString &confirm) {
    d.edDBUser->setText("bob");
    d.edDBPass->setText("bob-pw");
    d.edDBPassConfirm->setText("bob-pw");
    d.edEncPass->setText(enc);
    d.edEncPassConfirm->setText(confirm);
  }
  qortest::TempDir dir;
  TScriptedPrompter prompter;
  QString target = QString::fromStdString(dir.file("out.qorconfig").string());
};

TEST_F(ExportConfigDialogTest, ShowsTheSettingsWithoutPasswordsAndStartsWithSameCredentials) {
  TdlgExportConfig d(current(), prompter);
  EXPECT_EQ(d.memoInfra->toPlainText(),
            "Server:    db.lab:3310\nDatabase:  qor\nStorage:   /srv/qor/\nWebDAV:    https://dav.lab/qor/");
  EXPECT_EQ(d.edDBUser->text(), "admin");
  EXPECT_TRUE(d.chkSameWebDAV->isChecked());
  EXPECT_FALSE(d.edWebDAVUser->isEnabled());
  d.chkSameWebDAV->setChecked(false);
  EXPECT_TRUE(d.edWebDAVPass->isEnabled());
  for (QLineEdit *e : {d.edDBPass, d.edDBPassConfirm, d.edWebDAVPass, d.edEncPass, d.edEncPassConfirm})
    EXPECT_EQ(e->echoMode(), QLineEdit::Password) << e->objectName().toStdString();
}

TEST_F(ExportConfigDialogTest, WrongConfirmationOrShortPasswordWritesNoFile) {
  TdlgExportConfig d(current(), prompter);
  int asked = 0;
  d.ChooseFile = [&] {
    ++asked;
    return target;
  };
  fill(d, "longenough", "longenougH");
  d.Export();
  EXPECT_EQ(d.lblStatus->text(), "Encryption passwords do not match.");
  fill(d, "short", "short");
  d.Export();
  EXPECT_EQ(d.lblStatus->text(), "Encryption password must be at least 6 characters.");
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_NE(d.result(), QDialog::Accepted);
}

TEST_F(ExportConfigDialogTest, ExportedFileLoadsInTheManagedPage) {
  const struct {
    bool same;
    const char *davUser, *davPass;
  } cases[] = {{true, "bob", "bob-pw"}, {false, "bobdav", "bobdav-pw"}};
  for (const auto &c : cases) {
    QFile::remove(target);
    TdlgExportConfig d(current(), prompter);
    d.ChooseFile = [&] { return target; };
    fill(d, "six ch", "six ch");
    d.chkSameWebDAV->setChecked(c.same);
    // Text in the disabled fields is not used while the box is ticked.
    d.edWebDAVUser->setText("bobdav");
    d.edWebDAVPass->setText("bobdav-pw");
    prompter.ExpectInform("Configuration exported to:\r\n" + target);
    d.Export();
    prompter.VerifyDone();
    EXPECT_EQ(d.lblStatus->text(), "Exported successfully.");
    EXPECT_EQ(d.result(), QDialog::Accepted);

    TNCWManagedDBLogic page(prompter);
    page.ChooseFile(target);
    page.Password = "six ch";
    ASSERT_TRUE(page.Load()) << page.Status.toStdString();
    const TNCWParams &p = page.LoadedParams();
    EXPECT_EQ(p.DBMode, ctRemote);
    EXPECT_EQ(p.Connection.Server, "db.lab");
    EXPECT_EQ(p.Connection.Port, "3310");
    EXPECT_EQ(p.Connection.Database, "qor");
    EXPECT_EQ(p.Connection.User, "bob");
    EXPECT_EQ(p.Connection.Password, "bob-pw");
    EXPECT_EQ(p.WebDAVUrl, "https://dav.lab/qor/");
    EXPECT_EQ(p.WebDAVUser, c.davUser);
    EXPECT_EQ(p.WebDAVPassword, c.davPass);
  }
}

// Settings the loader would refuse (local mode, no server, no database):
// nothing is asked, written or reported as exported.
TEST_F(ExportConfigDialogTest, SettingsWithoutAServerWriteNoFile) {
  struct Case {
    const char *name;
    std::function<void(TNCWParams &)> change;
    const char *status;
  } cases[] = {
      {"local mode", [](TNCWParams &p) { p.DBMode = ctLocal; }, "Nothing to export: the program works with a local database."},
      {"empty server", [](TNCWParams &p) { p.Connection.Server = " "; }, "Nothing to export: the settings name no database server."},
      {"empty database", [](TNCWParams &p) { p.Connection.Database.clear(); }, "Nothing to export: the settings name no database."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNCWParams p = current();
    c.change(p);
    TdlgExportConfig d(p, prompter);
    bool asked = false;
    d.ChooseFile = [&] {
      asked = true;
      return target;
    };
    fill(d, "secret", "secret");
    d.Export();
    EXPECT_EQ(d.lblStatus->text(), c.status);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_NE(d.result(), QDialog::Accepted);
  }
}

TEST_F(ExportConfigDialogTest, AFailedWriteKeepsTheDialogOpen) {
  TdlgExportConfig d(current(), prompter);
  d.ChooseFile = [&] { return QString::fromStdString(dir.file("no/such/dir/x.qorconfig").string()); };
  fill(d, "secret", "secret");
  d.Export();
  EXPECT_TRUE(d.lblStatus->text().startsWith("Export failed: ")) << d.lblStatus->text().toStdString();
  EXPECT_NE(d.result(), QDialog::Accepted);
}

}  // namespace
