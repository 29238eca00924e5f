// The managed page with real ".qorconfig" files: loading with the right and a
// wrong password, damaged files, and what reaches the wizard's record.
#include <QFile>

#include "TempDir.h"
#include "WizardTestSupport.h"
#include "settings/unit_ConfigPaths.h"
#include "settings/unit_ManagedConfig.h"

using W = TConnectionWizardLogic;

// The constructor writes one config encrypted with "right password" before each test, into the
// fixture's temporary directory.
class ManagedPageTest : public WizardLogicFixture {
 protected:
  ManagedPageTest() {
    TNCWParams p;
    // ClientLib is set to "x.so" so the load test can show it does not reach the wizard's record.
    p.Connection = {"db.lab", "3310", "qor", "bob", "bob-pw", "x.so", "/x/"};
    p.StorageRoot = "/srv/their-root/";
    p.WebDAVUrl = "https://dav.lab/qor/";
    p.WebDAVUser = "bobdav";
    p.WebDAVPassword = "dav-pw";
    config = path("lab.qorconfig");
    TManagedConfig::SaveToFile(p, config, "right password");
  }
  // Gives the full path of a file name inside the temporary directory.
  QString path(const char *name) const { return QString::fromStdString(dir.file(name).string()); }
  // Runs start() and the managed choice before returning the page. Each loop iteration below calls
  // this again.
  TNCWManagedDBLogic &managedPage() {
    start();
    choose(ctManaged);
    return wizard->ManagedDBPage();
  }

  qortest::TempDir dir;
  QString config;
};

// Every refusal sets a Failure status and leaves the page unloaded. Forward is then refused with a
// warning, and nothing is copied into the wizard's params.
TEST_F(ManagedPageTest, LoadRefusalsShowTheReasonInRed) {
  // Flipping the byte that chains into the padding byte of the last block
  // makes the padding invalid for certain.
  QByteArray damaged;
  {
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    damaged = f.readAll();
  }
  damaged[damaged.size() - 17] = char(damaged[damaged.size() - 17] ^ 0xFF);
  qortest::writeFile(dir, "damaged.qorconfig", damaged);
  // A four-byte file and a plain text file exercise the too-small and not-a-config checks
  // separately from decryption.
  const QString shortFile = qortest::writeFile(dir, "short.qorconfig", "QOR3");
  const QString notConfig = qortest::writeFile(dir, "notes.txt", "just some text");
  struct Case {
    QString file, password, status;
  } cases[] = {
      {"  ", "right password", "Please select a configuration file first."},
      {config, "  ", "Please enter the password."},
      {config, "wrong password", "Decryption failed. Wrong password or corrupt file."},
      {path("damaged.qorconfig"), "right password", "Decryption failed. Wrong password or corrupt file."},
      {shortFile, "right password", "Configuration file is too small or corrupt."},
      {notConfig, "right password", "Not a valid QOR configuration file."},
      {path("missing.qorconfig"), "right password", "Configuration file not found."},
  };
  // The table covers a blank path, a blank password, the wrong password, a damaged file, a short
  // file, a non-config file and a missing file.
  for (const Case &c : cases) {
    auto &page = managedPage();
    page.ChooseFile(c.file);
    page.Password = c.password;
    EXPECT_FALSE(page.Load());
    EXPECT_EQ(page.Status, c.status);
    EXPECT_EQ(page.StatusTone, TStatusTone::Failure);
    EXPECT_FALSE(page.Loaded());
    // The warning is expected before GoForward because the wizard shows it while refusing to leave
    // the page.
    prompter.ExpectWarn("Please load a configuration file before continuing.");
    EXPECT_FALSE(wizard->GoForward());
    EXPECT_EQ(wizard->CurrentPage(), W::pgManagedDB);
    EXPECT_EQ(wizard->Params().Connection.Server, "") << "nothing is copied";
    prompter.VerifyDone();
  }
}

// Forward reaches the summary and copies the mode, connection and WebDAV fields. ClientLib arrives
// empty, and the storage root is the local default, not the file's "/srv/their-root/".
TEST_F(ManagedPageTest, LoadedFileFillsTheRecordButNotItsStorageRoot) {
  auto &page = managedPage();
  page.ChooseFile(config);
  page.Password = "right password";
  ASSERT_TRUE(page.Load()) << page.Status.toStdString();
  EXPECT_EQ(page.Status, "Loaded successfully. Server: db.lab, Database: qor");
  EXPECT_EQ(page.StatusTone, TStatusTone::Success);

  ASSERT_TRUE(wizard->GoForward());
  EXPECT_EQ(wizard->CurrentPage(), W::pgSummary);
  const TNCWParams &p = wizard->Params();
  EXPECT_EQ(p.DBMode, ctManaged);
  EXPECT_EQ(p.Connection.Server, "db.lab");
  EXPECT_EQ(p.Connection.Port, "3310");
  EXPECT_EQ(p.Connection.Database, "qor");
  EXPECT_EQ(p.Connection.User, "bob");
  EXPECT_EQ(p.Connection.Password, "bob-pw");
  EXPECT_EQ(p.Connection.ClientLib, "");
  EXPECT_EQ(p.WebDAVUrl, "https://dav.lab/qor/");
  EXPECT_EQ(p.WebDAVUser, "bobdav");
  EXPECT_EQ(p.WebDAVPassword, "dav-pw");
  EXPECT_EQ(p.StorageRoot, DefaultStorageRoot());
}

// A plain-http store loads, but Forward asks first. No keeps the page and copies no WebDAV URL;
// Yes moves on with it. The question names the database password because both passwords are
// "bob-pw" here.
TEST_F(ManagedPageTest, AFileNamingAStoreWithoutTlsIsTakenOnlyAfterTheQuestion) {
  TNCWParams plain;
  plain.Connection = {"db.lab", "3310", "qor", "bob", "bob-pw", {}, {}};
  plain.WebDAVUrl = "http://dav.lab/qor/";
  plain.WebDAVUser = "bob";
  plain.WebDAVPassword = "bob-pw";
  TManagedConfig::SaveToFile(plain, path("plain.qorconfig"), "right password");
  for (const IPrompter::Button answer : {IPrompter::No, IPrompter::Yes}) {
    auto &page = managedPage();
    page.ChooseFile(path("plain.qorconfig"));
    page.Password = "right password";
    ASSERT_TRUE(page.Load()) << page.Status.toStdString();
    prompter.ExpectAsk("the database password travels readable too", answer);
    EXPECT_EQ(wizard->GoForward(), answer == IPrompter::Yes);
    EXPECT_EQ(wizard->Params().WebDAVUrl, answer == IPrompter::Yes ? "http://dav.lab/qor/" : "");
    prompter.VerifyDone();
  }
}

// Leaving the page or choosing another file drops the loaded state and clears the status but keeps
// the path and password. Forward warns until Load runs again.
TEST_F(ManagedPageTest, FileMustBeLoadedAgainAfterLeavingOrChoosingAnother) {
  auto &page = managedPage();
  page.ChooseFile(config);
  page.Password = "right password";
  ASSERT_TRUE(page.Load());

  // Back to the type page and in again: the typed fields stay, the load does not.
  ASSERT_TRUE(wizard->GoBackward());
  ASSERT_TRUE(wizard->GoForward());
  EXPECT_FALSE(page.Loaded());
  EXPECT_EQ(page.Status, "");
  EXPECT_EQ(page.FilePath, config);
  EXPECT_EQ(page.Password, "right password");
  prompter.ExpectWarn("Please load a configuration file before continuing.");
  EXPECT_FALSE(wizard->GoForward());
  prompter.VerifyDone();

  ASSERT_TRUE(page.Load());
  // other.qorconfig is never written; choosing it alone unloads, with no load attempted.
  page.ChooseFile(path("other.qorconfig"));
  EXPECT_FALSE(page.Loaded());
  EXPECT_EQ(page.Status, "");
  prompter.ExpectWarn("Please load a configuration file before continuing.");
  EXPECT_FALSE(wizard->GoForward());
}
