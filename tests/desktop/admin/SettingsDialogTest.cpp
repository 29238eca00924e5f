// The settings dialog driven through its controls: every field of the record
// goes out and comes back, local mode hides the connection, folder checks ask
// before creating, Cancel changes nothing, and a configuration file reloads
// only the connection fields.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>

#include "QtTestHelpers.h"
#include "ScriptedPrompter.h"
#include "admin/dlg_Settings.h"
#include "settings/unit_ManagedConfig.h"
#include "admin/unit_SettingsDialogLogic.h"

namespace {

class SettingsDialogTest : public ::testing::Test {
 protected:
  QString folder(const char *name) {
    const QString p = QString::fromStdString(dir.file(name).string());
    QDir().mkpath(p);
    return p;
  }
  TSettingsPaths remote() {
    TSettingsPaths p;
    p.StorageRoot = folder("store") + "/";
    p.TemplatesDir = folder("templates") + "/";
    p.PluginsDir = folder("plugins") + "/";
    p.ShowDashboard = true;
    p.DarkCharts = true;
    p.PreviewScope = psEntireProc;
    p.SessionTimeout = 15;
    p.ReportLogoPath = "/logos/lab.png";
    p.RemotePreviewMode = rpmExtended;
    p.UpdateUrl = "https://updates.lab/qor.json";
    p.DBMode = ctRemote;
    p.Connection = {"db.lab", "3310", "qor", "bob", "bob-pw", "", "", "/etc/qor/db-ca.pem", "AB:CD:EF", "db.lab:3310"};
    p.WebDAVUrl = "https://dav.lab/qor/";
    p.WebDAVUser = "bobdav";
    p.WebDAVPassword = "dav-pw";
    p.WebDAVCAFile = "/etc/qor/dav-ca.pem";
    return p;
  }

  qortest::TempDir dir;
  TScriptedPrompter prompter;
};

void expectSame(const TSettingsPaths &a, const TSettingsPaths &b) {
  EXPECT_EQ(a.StorageRoot, b.StorageRoot);
  EXPECT_EQ(a.TemplatesDir, b.TemplatesDir);
  EXPECT_EQ(a.PluginsDir, b.PluginsDir);
  EXPECT_EQ(a.ShowDashboard, b.ShowDashboard);
  EXPECT_EQ(a.DarkCharts, b.DarkCharts);
  EXPECT_EQ(a.PreviewScope, b.PreviewScope);
  EXPECT_EQ(a.SessionTimeout, b.SessionTimeout);
  EXPECT_EQ(a.ReportLogoPath, b.ReportLogoPath);
  EXPECT_EQ(a.RemotePreviewMode, b.RemotePreviewMode);
  EXPECT_EQ(a.UpdateUrl, b.UpdateUrl);
  EXPECT_EQ(a.DBMode, b.DBMode);
  EXPECT_EQ(a.Connection.Server, b.Connection.Server);
  EXPECT_EQ(a.Connection.Port, b.Connection.Port);
  EXPECT_EQ(a.Connection.Database, b.Connection.Database);
  EXPECT_EQ(a.Connection.User, b.Connection.User);
  EXPECT_EQ(a.Connection.Password, b.Connection.Password);
  EXPECT_EQ(a.Connection.CAFile, b.Connection.CAFile);
  EXPECT_EQ(a.Connection.ServerCertSHA256, b.Connection.ServerCertSHA256);
  EXPECT_EQ(a.Connection.AcceptedNoTls, b.Connection.AcceptedNoTls);
  EXPECT_EQ(a.WebDAVCAFile, b.WebDAVCAFile);
  EXPECT_EQ(a.WebDAVUrl, b.WebDAVUrl);
  EXPECT_EQ(a.WebDAVUser, b.WebDAVUser);
  EXPECT_EQ(a.WebDAVPassword, b.WebDAVPassword);
}

TEST_F(SettingsDialogTest, EveryFieldRoundTripsAndEditsComeBack) {
  const TSettingsPaths in = remote();
  {
    // The record goes in with every field set, and accepting it untouched must give back exactly
    // the same values, trailing slashes included.
    TdlgSettings d(in, prompter);
    EXPECT_EQ(d.edtPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.edtWebDAVPassword->echoMode(), QLineEdit::Password);
    d.accept();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    expectSame(d.Result(), in);
  }
  TdlgSettings d(in, prompter);
  d.edtStorageRoot->setText(folder("store2"));
  d.edtTemplatesDir->setText("");
  d.chkShowDashboard->setChecked(false);
  d.chkDarkCharts->setChecked(false);
  d.cbPreviewScope->setCurrentIndex(3);
  d.cbRemotePreview->setCurrentIndex(2);
  d.seSessionTimeout->setValue(999);  // the field stops at 480
  // The values below are padded with blanks to show which fields are trimmed on accept. Server,
  // port, database, user, URLs and CA files lose the blanks, so " 3307 " becomes "3307". Both
  // passwords and the logo path keep them.
  d.FLogoEdit->setText(" /logos/x.png ");
  d.edtUpdateUrl->setText("  https://u.lab/  ");
  d.edtWebDAVUrl->setText(" https://dav2.lab/ ");
  d.edtWebDAVUser->setText(" ann ");
  d.edtWebDAVPassword->setText(" pw with blanks ");
  d.edtServer->setText(" db2.lab ");
  d.edtPort->setText(" 3307 ");
  d.edtDatabase->setText(" qor2 ");
  d.edtUser->setText(" ann ");
  d.edtPassword->setText(" secret ");
  d.edtRemoteCAFile->setText(" /etc/qor/db2-ca.pem ");
  d.edtWebDAVCAFile->setText(" /etc/qor/dav2-ca.pem ");
  d.accept();
  const TSettingsPaths &r = d.Result();
  EXPECT_EQ(r.StorageRoot, folder("store2") + "/");
  EXPECT_EQ(r.TemplatesDir, "") << "an empty folder stays empty";
  EXPECT_FALSE(r.ShowDashboard);
  EXPECT_FALSE(r.DarkCharts);
  EXPECT_EQ(r.PreviewScope, psSiblingFiles);
  EXPECT_EQ(r.RemotePreviewMode, rpmFullFile);
  EXPECT_EQ(r.SessionTimeout, 480);
  EXPECT_EQ(r.ReportLogoPath, " /logos/x.png ") << "as typed";
  EXPECT_EQ(r.UpdateUrl, "https://u.lab/");
  EXPECT_EQ(r.WebDAVUrl, "https://dav2.lab/");
  EXPECT_EQ(r.WebDAVUser, "ann");
  EXPECT_EQ(r.WebDAVPassword, " pw with blanks ");
  EXPECT_EQ(r.Connection.Server, "db2.lab");
  EXPECT_EQ(r.Connection.Port, "3307");
  EXPECT_EQ(r.Connection.Database, "qor2");
  EXPECT_EQ(r.Connection.User, "ann");
  EXPECT_EQ(r.Connection.Password, " secret ");
  EXPECT_EQ(r.Connection.CAFile, "/etc/qor/db2-ca.pem");
  EXPECT_EQ(r.WebDAVCAFile, "/etc/qor/dav2-ca.pem");
  // Here the URL, user, password and CA file of WebDAV all differ from the input. Comparing the
  // input with itself must report no change.
  EXPECT_TRUE(WebDAVSettingsChanged(in, r));
  EXPECT_FALSE(WebDAVSettingsChanged(in, in));
  prompter.VerifyDone();
}

// A certificate, or a server without TLS, accepted for one database server
// says nothing about another.
TEST_F(SettingsDialogTest, AnAcceptedCertificateIsForgottenWithItsServer) {
  const TSettingsPaths in = remote();
  struct Case {
    const char *server, *port;
    QString accepted, noTls;
  } cases[] = {{" DB.lab ", "3310", "AB:CD:EF", "db.lab:3310"}, {"db.lab", "3311", "", ""}, {"db2.lab", "3310", "", ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.server) + ":" + c.port);
    TdlgSettings d(in, prompter);
    d.edtServer->setText(c.server);
    d.edtPort->setText(c.port);
    d.accept();
    EXPECT_EQ(d.Result().Connection.ServerCertSHA256, c.accepted);
    EXPECT_EQ(d.Result().Connection.AcceptedNoTls, c.noTls);
  }
  // A WebDAV CA file alone is a change of the WebDAV settings.
  TSettingsPaths other = in;
  // Every other field stays equal, so only the CA file can trigger the change.
  other.WebDAVCAFile.clear();
  EXPECT_TRUE(WebDAVSettingsChanged(in, other));
}

// A WebDAV address without TLS, newly typed, is taken only after the
// question; one stored before is not asked about again for other edits.
TEST_F(SettingsDialogTest, AStoreWithoutTlsIsTakenOnlyAfterTheQuestion) {
  struct Case {
    const char *name, *url;
    IPrompter::Button answer;  // NoButton: no question
  } cases[] = {
      {"declined", "http://dav.lab/qor/", IPrompter::No},
      {"on this computer too", "http://127.0.0.1/qor/", IPrompter::No},
      {"accepted", "http://dav.lab/qor/", IPrompter::Yes},
      {"with TLS", "https://dav3.lab/qor/", IPrompter::NoButton},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TdlgSettings d(remote(), prompter);
    d.edtWebDAVUrl->setText(c.url);
    if (c.answer != IPrompter::NoButton) prompter.ExpectAsk("Use this address without encryption?", c.answer);
    d.accept();
    // Only a No keeps the dialog open. A Yes, or an https address with no question, accepts it.
    EXPECT_EQ(d.result() == QDialog::Accepted, c.answer != IPrompter::No);
    // After a No, the dialog switches to the page named tsConnection, where the WebDAV address is
    // edited.
    if (c.answer == IPrompter::No) EXPECT_EQ(d.pcSettings->currentWidget()->objectName(), "tsConnection");
    prompter.VerifyDone();
  }
  // An http address already in the record is not new, so editing an unrelated field accepts
  // without asking. The prompter holds no scripted question, and VerifyDone confirms that none was
  // consumed.
  TSettingsPaths stored = remote();
  stored.WebDAVUrl = "http://dav.lab/qor/";
  TdlgSettings d(stored, prompter);
  d.chkDarkCharts->setChecked(false);
  d.accept();  // no question
  EXPECT_EQ(d.result(), QDialog::Accepted);
  prompter.VerifyDone();
}

TEST_F(SettingsDialogTest, LocalModeHidesTheConnectionAndKeepsItsFields) {
  TSettingsPaths in = remote();
  in.DBMode = ctLocal;
  TdlgSettings d(in, prompter);
  // In local mode no tab carries the Connection title.
  for (int i = 0; i < d.pcSettings->count(); ++i) EXPECT_NE(d.pcSettings->tabText(i), "Connection");
  // Tab 1 holds the behaviour settings. Controls tied to remote use are hidden there, while the
  // chart option stays visible.
  QWidget *behavior = d.pcSettings->widget(1);
  EXPECT_FALSE(d.seSessionTimeout->isVisibleTo(behavior));
  EXPECT_FALSE(d.cbRemotePreview->isVisibleTo(behavior));
  EXPECT_TRUE(d.chkDarkCharts->isVisibleTo(behavior));
  // A remote record for contrast: the timeout shows on tab 1, and tab 2 is the Connection tab.
  TdlgSettings r(remote(), prompter);
  EXPECT_TRUE(r.seSessionTimeout->isVisibleTo(r.pcSettings->widget(1)));
  EXPECT_EQ(r.pcSettings->tabText(2), "Connection");
  // Edits to fields on the hidden tab, the WebDAV password among them, are dropped. The result
  // equals the input unchanged.
  d.edtServer->setText("changed");
  d.edtWebDAVPassword->setText("changed");
  d.accept();
  expectSame(d.Result(), in);
}

TEST_F(SettingsDialogTest, FolderChecksStopOrCreate) {
  const QString missing = QString::fromStdString(dir.file("new/plugins").string());
  {
    TdlgSettings d(remote(), prompter);
    // Blanks alone count as an empty storage root. The error is shown and the dialog stays open.
    d.edtStorageRoot->setText("   ");
    prompter.ExpectError("Storage Root path cannot be empty.");
    d.accept();
    EXPECT_NE(d.result(), QDialog::Accepted);
  }
  {
    TdlgSettings d(remote(), prompter);
    // The missing path is two levels deep, under a folder "new" that does not exist either.
    d.edtPluginsDir->setText(missing);
    // Answering No leaves the dialog open and creates nothing on disk. The same dialog is then
    // accepted again, and the Yes answer creates both levels.
    prompter.ExpectAsk("Plugins Dir directory does not exist. Create it?", IPrompter::No);
    d.accept();
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_FALSE(QDir(missing).exists());
    prompter.ExpectAsk("Plugins Dir directory does not exist. Create it?", IPrompter::Yes);
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(QDir(missing).exists());
    // The path as typed, with no slash, is recorded with a trailing slash.
    EXPECT_EQ(d.Result().PluginsDir, missing + "/");
  }
  {
    // A file where the folder should be cannot become a folder.
    const QString blocked = qortest::writeFile(dir, "blocker", "x") + "/sub";
    TdlgSettings d(remote(), prompter);
    d.edtTemplatesDir->setText(blocked);
    prompter.ExpectAsk("Templates Dir directory does not exist.", IPrompter::Yes);
    prompter.ExpectError("Failed to create directory for Templates Dir.");
    d.accept();
    EXPECT_NE(d.result(), QDialog::Accepted);
  }
  prompter.VerifyDone();
}

TEST_F(SettingsDialogTest, ReloadFromFileFillsOnlyTheConnectionAndCancelKeepsTheRecord) {
  TNCWParams file;
  file.Connection = {"managed.lab", "", "mdb", "mia", "mia-pw", "", ""};
  file.StorageRoot = "/their/root/";
  file.WebDAVUrl = "https://mdav.lab/";
  file.WebDAVUser = "miadav";
  file.WebDAVPassword = "miadav-pw";
  const QString cfg = QString::fromStdString(dir.file("m.qorconfig").string());
  TManagedConfig::SaveToFile(file, cfg, "file password");

  TSettingsPaths in = remote();
  const TSettingsPaths original = in;
  TdlgSettings d(in, prompter);
  QString typed;
  // Both hooks are replaced so no real file chooser or password box opens. The lambda captures
  // "typed" by reference, so each ReloadFromFile call sees the value set just before it.
  d.ChooseConfigFile = [&] { return cfg; };
  d.AskPassword = [&](QString &p) {
    p = typed;
    return true;
  };
  typed = "";
  prompter.ExpectWarn("Password cannot be empty.");
  d.ReloadFromFile();
  typed = "wrong";
  prompter.ExpectError("Decryption failed. Wrong password or corrupt file.");
  d.ReloadFromFile();
  EXPECT_EQ(d.edtServer->text(), "db.lab") << "a failed reload changes nothing";
  typed = "file password";
  d.ReloadFromFile();
  prompter.VerifyDone();
  EXPECT_EQ(d.edtServer->text(), "managed.lab");
  EXPECT_EQ(d.edtPort->text(), "3306");
  EXPECT_EQ(d.edtDatabase->text(), "mdb");
  EXPECT_EQ(d.edtUser->text(), "mia");
  EXPECT_EQ(d.edtPassword->text(), "mia-pw");
  EXPECT_EQ(d.edtWebDAVUrl->text(), "https://mdav.lab/");
  EXPECT_EQ(d.edtWebDAVUser->text(), "miadav");
  EXPECT_EQ(d.edtWebDAVPassword->text(), "miadav-pw");
  EXPECT_EQ(d.edtStorageRoot->text(), original.StorageRoot) << "the file's storage root is not used";
  // Cancel leaves the record passed in equal to the copy taken before the dialog opened, even
  // after the reload filled the fields.
  d.reject();
  expectSame(in, original);
}

}  // namespace
