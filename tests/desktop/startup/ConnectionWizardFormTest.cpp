// The connection wizard form driven through its controls (by objectName) on
// the offscreen platform: one road per mode, and the entry points' results.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <stdexcept>

#include "QtTestHelpers.h"
#include "ScriptedPrompter.h"
#include "db/ServerCertificate.h"
#include "TempDir.h"
#include "settings/unit_ConfigPaths.h"
#include "unit_ConnectionWizard.h"
#include "settings/unit_ManagedConfig.h"
#include "unit_QORStaticTip.h"

namespace {

// Looks the control up among all descendants of the parent by objectName. A missing control throws
// with its name, so a renamed widget fails the test with a readable message instead of a null
// dereference.
template <class T>
T *child(QWidget *parent, const char *name) {
  auto *w = parent->findChild<T *>(name);
  if (!w) throw std::runtime_error(std::string("no control named ") + name);
  return w;
}

QWidget *page(QWidget *wizard, const char *name) { return child<QWidget>(wizard, name); }
void click(QWidget *wizard, const char *button) { child<QPushButton>(wizard, button)->click(); }
// Reads the summary text from the memo on the summary page; the later checks match exact padded
// lines from it.
QString summary(QWidget *wizard) { return child<QPlainTextEdit>(page(wizard, "pageSummary"), "memoSummary")->toPlainText(); }

// Acts on the modal wizard once exec() has shown it (never blocks the test).
void whenModal(std::function<void(QWidget *)> act, int tries = 200) {
  // Polls every 10 ms, up to 200 times, for the active modal widget. It must be armed before the
  // blocking exec() call. When it gives up, it records a failure and closes every window so exec()
  // returns instead of hanging the run.
  QTimer::singleShot(10, [act, tries] {
    QWidget *w = QApplication::activeModalWidget();
    if (w && w->isVisible()) {
      act(w);
    } else if (tries > 0) {
      whenModal(act, tries - 1);
    } else {
      ADD_FAILURE() << "the wizard never showed";
      QApplication::closeAllWindows();
    }
  });
}

// Each test gets its own prompter. TearDown fails the test if a scripted warning or question was
// never consumed.
class ConnectionWizardForm : public ::testing::Test {
 protected:
  void TearDown() override { prompter.VerifyDone(); }
  TScriptedPrompter prompter;
  std::vector<TConnectionSettings> tested;
  // Stands in for the connection test by recording each settings record it is handed. No server is
  // contacted, and the form reports success for it.
  TNCWRemoteDBLogic::TConnectionTest recordingTest = [this](const TConnectionSettings &s) { tested.push_back(s); };
};

}  // namespace

TEST_F(ConnectionWizardForm, LocalRoad) {
  qortest::TempDir dir;
  const QString existing = qortest::writeFile(dir, "lab.sqlite", "SQLite format 3");
  const QString fresh = QString::fromStdString(dir.file("new.sqlite").string());

  TConnectionWizard w(TNCWParams(), prompter);
  w.show();
  // The em dash is written as a UTF-8 escape and converted with fromUtf8, so the comparison does
  // not depend on the source file's encoding.
  EXPECT_EQ(w.windowTitle(), QString::fromUtf8("QOR \u2014 Database Connection"));
  EXPECT_TRUE(child<QRadioButton>(&w, "rbLocal")->isChecked());
  EXPECT_TRUE(page(&w, "pageDBType")->isVisible());
  EXPECT_FALSE(child<QPushButton>(&w, "btnBackward")->isEnabled());
  EXPECT_EQ(child<QPushButton>(&w, "btnCancel")->text(), "Cancel");

  click(&w, "btnForward");
  QWidget *local = page(&w, "pageLocalDB");
  ASSERT_TRUE(local->isVisible());
  auto *chkDemo = child<QCheckBox>(local, "chkDemoData");
  child<QLineEdit>(local, "edDBFilePath")->setText(existing);
  // The box reacts to the path text alone. An existing file hides it, and switching to a path that
  // does not exist shows it again.
  EXPECT_TRUE(chkDemo->isHidden()) << "no demo data for an existing database";
  child<QLineEdit>(local, "edDBFilePath")->setText(fresh);
  EXPECT_FALSE(chkDemo->isHidden());
  chkDemo->setChecked(true);
  // Surrounding blanks are dropped and a trailing slash is added: the summary and StorageRoot both
  // show "/data/qor/".
  child<QLineEdit>(local, "edStoragePath")->setText("  /data/qor  ");

  click(&w, "btnForward");
  ASSERT_TRUE(page(&w, "pageSummary")->isVisible());
  EXPECT_TRUE(summary(&w).contains("Storage folder: /data/qor/\nDemo data:      Yes")) << summary(&w).toStdString();
  EXPECT_FALSE(child<QPushButton>(&w, "btnForward")->isEnabled());
  // On the summary page there is no next step. The Cancel button is relabelled Finish, and
  // clicking it accepts the dialog.
  EXPECT_EQ(child<QPushButton>(&w, "btnCancel")->text(), "Finish");

  click(&w, "btnCancel");
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_FALSE(w.isVisible());
  // Params() is read after the dialog has closed, so it holds what Finish stored.
  EXPECT_EQ(w.Params().DBMode, ctLocal);
  EXPECT_EQ(w.Params().DBFileName, fresh);
  EXPECT_EQ(w.Params().StorageRoot, "/data/qor/");
  EXPECT_TRUE(w.Params().PopulateDemo);
}

// An empty database path means the notebook in the storage folder: typing
// a folder that already holds one hides the demo box, so demo data and a
// demo administrator never go into a notebook in use.
TEST_F(ConnectionWizardForm, DemoBoxFollowsTheDefaultNotebookOfTheStorageFolder) {
  qortest::TempDir used, unused;
  // Only the first folder holds the default notebook file; the second stays empty.
  qortest::writeFile(used, "QOR3.db", "SQLite format 3");
  TConnectionWizard w(TNCWParams(), prompter);
  w.show();
  click(&w, "btnForward");
  QWidget *local = page(&w, "pageLocalDB");
  auto *chkDemo = child<QCheckBox>(local, "chkDemoData");
  auto *storage = child<QLineEdit>(local, "edStoragePath");
  ASSERT_TRUE(child<QLineEdit>(local, "edDBFilePath")->text().isEmpty());
  // keyClicks types character by character, so the box is re-evaluated on every edit the way a
  // user's typing would trigger it.
  QTest::keyClicks(storage, QString::fromStdString(unused.path().string()));
  EXPECT_FALSE(chkDemo->isHidden());
  chkDemo->setChecked(true);
  // Ctrl+A selects the whole field so the next keyClicks replaces the first folder instead of
  // appending to it.
  QTest::keyClick(storage, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(storage, QString::fromStdString(used.path().string()));
  EXPECT_TRUE(chkDemo->isHidden()) << "the default notebook there exists";
  click(&w, "btnForward");
  // The box was checked before it hid. The summary says No, so a hidden box counts as unchecked.
  EXPECT_TRUE(summary(&w).contains("Demo data:      No")) << summary(&w).toStdString();
  click(&w, "btnCancel");
  EXPECT_FALSE(w.Params().PopulateDemo);
  // The empty database path is kept as typed; the resolved notebook path is not written into the
  // record.
  EXPECT_TRUE(w.Params().DBFileName.isEmpty());
}

TEST_F(ConnectionWizardForm, RemoteRoadValidatesTestsAndAsksAboutPlainHttp) {
  // The CA file named on the page: the server is not looked at first.
  TConnectionWizard w(TNCWParams(), prompter, nullptr, recordingTest, [](const TConnectionSettings &) {
    ADD_FAILURE() << "the certificate was read though a CA file is named";
    return qor::db::ServerCertificate{};
  });
  w.show();
  child<QRadioButton>(&w, "rbRemote")->click();
  EXPECT_TRUE(child<TQORStaticTip>(page(&w, "pageDBType"), "pageHint")->text().contains("MySQL server"));
  click(&w, "btnForward");
  QWidget *remote = page(&w, "pageRemoteDB");
  ASSERT_TRUE(remote->isVisible());
  // A fresh remote page proposes the usual MySQL port.
  EXPECT_EQ(child<QLineEdit>(remote, "edPort")->text(), "3306");

  // The warning is scripted before the click. An empty server keeps the page and puts focus on
  // edServer, and VerifyDone confirms the warning was shown before going on.
  prompter.ExpectWarn("Server address is required.");
  click(&w, "btnForward");
  EXPECT_TRUE(remote->isVisible());
  EXPECT_EQ(w.focusWidget(), child<QLineEdit>(remote, "edServer"));
  prompter.VerifyDone();

  // The blanks around the server are trimmed in what is tested and stored, but the edit keeps
  // them, as the check after going back shows.
  child<QLineEdit>(remote, "edServer")->setText(" db1 ");
  child<QLineEdit>(remote, "edDatabase")->setText("qor");
  child<QLineEdit>(remote, "edUser")->setText("alice");
  child<QLineEdit>(remote, "edPassword")->setText("12345678");
  child<QLineEdit>(remote, "edRemoteCAFile")->setText("/etc/qor/db-ca.pem");
  child<QLineEdit>(remote, "edWebDAVCAFile")->setText("/etc/qor/dav-ca.pem");
  // The button is looked up inside the remote page; the result label shows the outcome of the
  // recording test.
  click(remote, "btnTestConnection");
  EXPECT_EQ(child<QLabel>(remote, "lblTestResult")->text(), "Connection successful.");
  ASSERT_EQ(tested.size(), 1u);
  EXPECT_EQ(tested[0].Server, "db1");
  EXPECT_EQ(tested[0].CAFile, "/etc/qor/db-ca.pem");

  // Only the database fields filled: the store is looked for with TLS on
  // the same server, and the database password is not lent to it.
  click(&w, "btnForward");
  ASSERT_TRUE(page(&w, "pageSummary")->isVisible());
  QString text = summary(&w);
  EXPECT_TRUE(text.contains("Password:       ********\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("URL:            https://db1/webdav/qor/\n")) << text.toStdString();
  EXPECT_FALSE(text.contains("Warning:")) << text.toStdString();
  // The WebDAV password stays empty because only the database password was typed.
  EXPECT_EQ(w.Params().WebDAVPassword, "");

  // A plain http store typed by the user, with the database password: asked
  // about, with what travels; No stays on the page.
  click(&w, "btnBackward");
  auto *url = child<QLineEdit>(remote, "edWebDAVUrl");
  url->setText("http://localhost/webdav/qor/");
  child<QLineEdit>(remote, "edWebDAVPassword")->setText("12345678");
  // The WebDAV password equals the database password, so the question says that one travels
  // readable too. Answering No keeps the remote page and moves focus to the URL.
  prompter.ExpectAsk("the database password travels readable too", IPrompter::No);
  click(&w, "btnForward");
  EXPECT_TRUE(remote->isVisible());
  EXPECT_EQ(w.focusWidget(), url);
  // A No is not remembered: the next press asks again, and Yes moves on to the summary with a
  // warning line.
  prompter.ExpectAsk("Use this address without encryption?", IPrompter::Yes);
  click(&w, "btnForward");
  ASSERT_TRUE(page(&w, "pageSummary")->isVisible());
  prompter.VerifyDone();
  text = summary(&w);
  EXPECT_TRUE(text.contains("Warning:        The WebDAV address http://localhost/webdav/qor/ has no encryption"))
      << text.toStdString();

  // Going back keeps what was typed.
  click(&w, "btnBackward");
  EXPECT_EQ(child<QLineEdit>(remote, "edServer")->text(), " db1 ");
  // An https address is set before finishing, so no question is scripted for the last forward
  // step. The WebDAV user falls back to the database user, alice.
  url->setText("https://dav.lab/qor/");
  click(&w, "btnForward");
  click(&w, "btnCancel");
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(w.Params().DBMode, ctRemote);
  EXPECT_EQ(w.Params().Connection.Server, "db1");
  EXPECT_EQ(w.Params().WebDAVUser, "alice");
  EXPECT_EQ(w.Params().Connection.CAFile, "/etc/qor/db-ca.pem");
  EXPECT_EQ(w.Params().WebDAVCAFile, "/etc/qor/dav-ca.pem");
}

TEST_F(ConnectionWizardForm, ManagedRoadLoadsTheFile) {
  qortest::TempDir dir;
  const QString config = QString::fromStdString(dir.file("lab.qorconfig").string());
  TNCWParams admin;
  admin.Connection = {"db.lab", "3306", "qor", "bob", "bob-pw", "", ""};
  admin.StorageRoot = "/srv/their-root/";
  admin.WebDAVUrl = "https://dav.lab/qor/";
  // The record is written to the file encrypted under "right password"; loading it with any other
  // text fails.
  TManagedConfig::SaveToFile(admin, config, "right password");

  TConnectionWizard w(TNCWParams(), prompter);
  w.show();
  child<QRadioButton>(&w, "rbManaged")->click();
  click(&w, "btnForward");
  QWidget *managed = page(&w, "pageManagedDB");
  ASSERT_TRUE(managed->isVisible());

  // Going forward before anything is loaded warns and keeps the managed page.
  prompter.ExpectWarn("Please load a configuration file before continuing.");
  click(&w, "btnForward");
  EXPECT_TRUE(managed->isVisible());
  prompter.VerifyDone();

  child<QLineEdit>(managed, "edFilePath")->setText(config);
  child<QLineEdit>(managed, "edPassword")->setText("wrong password");
  click(managed, "btnLoad");
  EXPECT_EQ(child<QLabel>(managed, "lblStatus")->text(), "Decryption failed. Wrong password or corrupt file.");
  child<QLineEdit>(managed, "edPassword")->setText("right password");
  click(managed, "btnLoad");
  EXPECT_EQ(child<QLabel>(managed, "lblStatus")->text(), "Loaded successfully. Server: db.lab, Database: qor");

  click(&w, "btnForward");
  ASSERT_TRUE(page(&w, "pageSummary")->isVisible());
  EXPECT_TRUE(summary(&w).contains("Mode:           Managed (Remote)"));
  click(&w, "btnCancel");
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(w.Params().Connection.Server, "db.lab");
  // The file's storage root "/srv/their-root/" is not taken; the local default storage root is
  // stored instead.
  EXPECT_EQ(w.Params().StorageRoot, DefaultStorageRoot());
}

TEST(ConnectionWizardEntry, CancelLeavesTheRecordEmpty) {
  TNCWParams p;
  p.DBMode = ctRemote;
  p.StorageRoot = "/old/";
  p.Connection.Server = "old";
  // whenModal is armed before the call, because RunConnectionWizard blocks in the modal loop until
  // the timer clicks Cancel.
  whenModal([](QWidget *w) { click(w, "btnCancel"); });
  EXPECT_FALSE(RunConnectionWizard(p));
  // Cancel does not leave the old values in place: the record comes back with local mode, an empty
  // storage root and an empty server.
  EXPECT_EQ(p.DBMode, ctLocal);
  EXPECT_EQ(p.StorageRoot, "");
  EXPECT_EQ(p.Connection.Server, "");
}

TEST(ConnectionWizardEntry, PrefilledGivesTheEditedRecordOnlyOnFinish) {
  TNCWParams in;
  in.DBMode = ctRemote;
  in.StorageRoot = "/data/qor/";
  in.Connection = {"db1", "3306", "qor", "alice", "pw", "libmysql.dll", ""};
  in.WebDAVUrl = "https://dav.lab/qor/";

  TNCWParams out;
  out.Connection.Server = "untouched";
  // On Cancel the result is false and out keeps its own values; nothing from in is copied into it.
  whenModal([](QWidget *w) { click(w, "btnCancel"); });
  EXPECT_FALSE(RunConnectionWizardPrefilled(in, out));
  EXPECT_EQ(out.Connection.Server, "untouched");

  // A fresh timer is armed for the second run, since the first single-shot has already fired.
  whenModal([](QWidget *w) {
    click(w, "btnForward");  // the remote page, filled from the record
    child<QLineEdit>(page(w, "pageRemoteDB"), "edServer")->setText("db2");
    click(w, "btnForward");
    click(w, "btnCancel");  // Finish
  });
  ASSERT_TRUE(RunConnectionWizardPrefilled(in, out));
  EXPECT_EQ(out.DBMode, ctRemote);
  EXPECT_EQ(out.Connection.Server, "db2");
  EXPECT_EQ(out.Connection.User, "alice");
  // Fields not edited on the page, such as the storage root and WebDAV address, come through from
  // in unchanged.
  EXPECT_EQ(out.StorageRoot, "/data/qor/");
  EXPECT_EQ(out.WebDAVUrl, "https://dav.lab/qor/");
}
