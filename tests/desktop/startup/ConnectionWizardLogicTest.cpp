// The connection wizard's pages without widgets: where each mode leads, the
// local and remote pages' rules and defaults, the connection test's texts and
// how it decides to trust the database server.
#include <QDir>
#include <QFile>

#include "TempDir.h"
#include "WizardTestSupport.h"
#include "db/ServerCertificate.h"
#include "settings/unit_ConfigPaths.h"

using W = TConnectionWizardLogic;

// Each test starts from a fresh fixture. It provides start, choose and fillRemote, the scripted
// prompter, and the counters for connection tests and certificate reads.
class ConnectionWizardLogicTest : public WizardLogicFixture {};

TEST_F(ConnectionWizardLogicTest, NewConfigurationStartsLocal) {
  TNCWParams leftover;
  // A remote mode with no storage root is not treated as a configuration: the wizard starts at the
  // type page with local chosen and drops the file name.
  leftover.DBMode = ctRemote;  // without a storage root this is no configuration
  leftover.DBFileName = "/old/file.sqlite";
  auto &w = start(leftover);
  EXPECT_EQ(w.CurrentPage(), W::pgDBType);
  EXPECT_EQ(w.DBTypePage().Choice(), ctLocal);
  EXPECT_EQ(w.DBTypePage().HintText(), TNCWDBTypeLogic::Hint(ctLocal));
  EXPECT_TRUE(w.Params().DBFileName.isEmpty());
}

// With a storage root present, the stored mode is preselected. Going forward shows the remote page
// filled from the record.
TEST_F(ConnectionWizardLogicTest, ReconfigurationShowsTheStoredMode) {
  TNCWParams stored;
  stored.DBMode = ctRemote;
  stored.StorageRoot = "/data/qor/";
  stored.Connection.Server = "db1";
  auto &w = start(stored);
  EXPECT_EQ(w.DBTypePage().Choice(), ctRemote);
  ASSERT_TRUE(w.GoForward());
  EXPECT_EQ(w.CurrentPage(), W::pgRemoteDB);
  EXPECT_EQ(w.RemoteDBPage().Server, "db1");
}

TEST_F(ConnectionWizardLogicTest, EachModeShowsItsOwnPageBetweenTypeAndSummary) {
  struct Case {
    TNCWDBMode mode;
    int page;
  } cases[] = {{ctLocal, W::pgLocalDB}, {ctRemote, W::pgRemoteDB}, {ctManaged, W::pgManagedDB}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.mode));
    auto &w = start();
    // choose leaves the wizard on the mode's own page, which is the only one of the three mode
    // pages visible. One step back returns to the type page.
    choose(c.mode);
    EXPECT_EQ(w.CurrentPage(), c.page);
    for (int other : {W::pgLocalDB, W::pgRemoteDB, W::pgManagedDB}) EXPECT_EQ(w.IsPageVisible(other), other == c.page);
    ASSERT_TRUE(w.GoBackward());
    EXPECT_EQ(w.CurrentPage(), W::pgDBType);
  }
}

// After choosing local, one step forward reaches the summary with the close button as Finish. Two
// steps back reach the type page, where choosing remote puts the remote page in between.
TEST_F(ConnectionWizardLogicTest, LocalAndRemoteRoadsEndOnTheSummary) {
  auto &w = start();
  choose(ctLocal);
  ASSERT_TRUE(w.GoForward());
  EXPECT_EQ(w.CurrentPage(), W::pgSummary);
  EXPECT_TRUE(w.Buttons().CloseIsFinish);

  // Back to the type page, switch to remote: the remote page now lies between.
  ASSERT_TRUE(w.GoBackward());
  ASSERT_TRUE(w.GoBackward());
  choose(ctRemote);
  // fillRemote with its defaults fills server, database and user, so the forward step passes
  // validation.
  fillRemote();
  ASSERT_TRUE(w.GoForward());
  EXPECT_EQ(w.CurrentPage(), W::pgSummary);
  ASSERT_TRUE(w.GoBackward());
  EXPECT_EQ(w.CurrentPage(), W::pgRemoteDB);
}

// Blank input falls back to the default root. Otherwise the text is trimmed and a slash is added
// only when missing, so "  /data/qor/  " becomes "/data/qor/", not "/data/qor//".
TEST_F(ConnectionWizardLogicTest, LocalPageStoresTheStorageRootWithATrailingSlash) {
  struct Case {
    QString typed, stored;
  } cases[] = {
      {"", DefaultStorageRoot()},
      {"   ", DefaultStorageRoot()},
      {"/data/qor", "/data/qor/"},
      {"  /data/qor/  ", "/data/qor/"},
  };
  // The default root must end in a slash like the typed cases, or the first two expectations would
  // compare unlike forms.
  ASSERT_TRUE(DefaultStorageRoot().endsWith("/QOR3/"));
  for (const Case &c : cases) {
    auto &w = start();
    choose(ctLocal);
    w.LocalDBPage().StoragePath = c.typed;
    ASSERT_TRUE(w.GoForward());
    EXPECT_EQ(w.Params().StorageRoot, c.stored) << "typed \"" << c.typed.toStdString() << "\"";
  }
}

// An empty path means the default notebook in the storage folder, which
// may exist: the box follows the file the path resolves to.
TEST_F(ConnectionWizardLogicTest, DemoDataOnlyForADatabaseFileThatDoesNotExist) {
  qortest::TempDir dir, withNotebook, empty;
  const QString existing = qortest::writeFile(dir, "lab.sqlite", "SQLite format 3");
  const QString fresh = QString::fromStdString(dir.file("new.sqlite").string());
  qortest::writeFile(withNotebook, "QOR3.db", "SQLite format 3");
  const QString storageWithNotebook = QString::fromStdString(withNotebook.path().string());
  // One folder is given with a trailing slash and the other without, so the default notebook is
  // found under both spellings.
  const QString emptyStorage = QString::fromStdString(empty.path().string()) + "/";
  struct Case {
    QString file, storage;
    bool visible, populate;
  } cases[] = {{fresh, emptyStorage, true, true},
               {"", emptyStorage, true, true},
               {existing, emptyStorage, false, false},
               {"", storageWithNotebook, false, false},
               {fresh, storageWithNotebook, true, true}};
  // DemoChecked is set in every case, yet PopulateDemo equals visibility: a hidden box counts as
  // unchecked. The last case names a fresh file inside a folder that has a notebook, and the named
  // file decides.
  for (const Case &c : cases) {
    auto &w = start();
    choose(ctLocal);
    auto &page = w.LocalDBPage();
    page.DBFilePath = c.file;
    page.StoragePath = c.storage;
    page.DemoChecked = true;
    EXPECT_EQ(page.DemoVisible(), c.visible) << c.file.toStdString() << " in " << c.storage.toStdString();
    ASSERT_TRUE(w.GoForward());
    EXPECT_EQ(w.Params().PopulateDemo, c.populate) << c.file.toStdString();
    EXPECT_EQ(w.Params().DBFileName, c.file);
  }
}

// The record is loaded into the page only when the page is entered from the type page. Coming back
// from the summary keeps the edits in the fields.
TEST_F(ConnectionWizardLogicTest, LocalPageReloadsOnlyWhenEnteredForward) {
  TNCWParams stored;
  stored.StorageRoot = "/data/qor/";
  stored.DBFileName = "/data/lab.sqlite";
  stored.PopulateDemo = true;
  auto &w = start(stored);
  choose(ctLocal);
  auto &page = w.LocalDBPage();
  EXPECT_EQ(page.DBFilePath, "/data/lab.sqlite");
  EXPECT_EQ(page.StoragePath, "/data/qor/");
  EXPECT_TRUE(page.DemoChecked);

  page.StoragePath = "/elsewhere";
  page.DemoChecked = false;
  ASSERT_TRUE(w.GoForward());
  ASSERT_TRUE(w.GoBackward());
  EXPECT_EQ(page.StoragePath, "/elsewhere");
  EXPECT_FALSE(page.DemoChecked);

  // Entered forward again: the record (which now holds the typed values).
  ASSERT_TRUE(w.GoBackward());
  ASSERT_TRUE(w.GoForward());
  // The forward step stored "/elsewhere" with a trailing slash, and the reload shows that stored
  // form.
  EXPECT_EQ(page.StoragePath, "/elsewhere/");
}

TEST_F(ConnectionWizardLogicTest, RemotePageRequiresServerDatabaseAndUserGoingForward) {
  struct Case {
    QString server, database, user;
    const char *warning;  // nullptr: goes on
    const char *focus;
  } cases[] = {
      {"", "qor", "alice", "Server address is required.", "edServer"},
      {"   ", "", "", "Server address is required.", "edServer"},
      {"db1", " ", "alice", "Database name is required.", "edDatabase"},
      {"db1", "qor", "  ", "User name is required.", "edUser"},
      {"db1", "qor", "alice", nullptr, ""},
  };
  // Checks run in the order server, database, user, each after trimming. The first blank one warns
  // and takes focus, so the all-blank case reports only the server. A valid page sets no focus
  // control.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.warning ? c.warning : "valid");
    auto &w = start();
    choose(ctRemote);
    fillRemote(c.server, c.database, c.user);
    // A warning is scripted only for failing cases. VerifyDone then proves exactly that warning,
    // or none, was shown.
    if (c.warning) prompter.ExpectWarn(c.warning);
    EXPECT_EQ(w.GoForward(), c.warning == nullptr);
    EXPECT_EQ(w.CurrentPage(), c.warning ? W::pgRemoteDB : W::pgSummary);
    EXPECT_EQ(w.RemoteDBPage().FocusControl(), c.focus);
    prompter.VerifyDone();
  }
}

// Going back skips validation but still stores the trimmed fields, so an empty server is kept and
// " qor " becomes "qor".
TEST_F(ConnectionWizardLogicTest, BackwardFromRemotePageStoresWithoutWarning) {
  auto &w = start();
  choose(ctRemote);
  fillRemote("", " qor ", "");
  ASSERT_TRUE(w.GoBackward());  // no prompt expected
  EXPECT_EQ(w.CurrentPage(), W::pgDBType);
  EXPECT_EQ(w.Params().Connection.Server, "");
  EXPECT_EQ(w.Params().Connection.Database, "qor");
}

TEST_F(ConnectionWizardLogicTest, RemotePageTrimsAndFillsTheStoreFromTheServer) {
  auto &w = start();
  choose(ctRemote);
  EXPECT_EQ(w.RemoteDBPage().Port, "3306");
  fillRemote("  db1  ", " qor ", " alice ");
  w.RemoteDBPage().Port = " 3307 ";
  w.RemoteDBPage().Password = " pw with blanks ";
  ASSERT_TRUE(w.GoForward());
  const TNCWParams &p = w.Params();
  EXPECT_EQ(p.Connection.Server, "db1");
  EXPECT_EQ(p.Connection.Port, "3307");
  EXPECT_EQ(p.Connection.Database, "qor");
  EXPECT_EQ(p.Connection.User, "alice");
  EXPECT_EQ(p.Connection.Password, " pw with blanks ");
  EXPECT_EQ(p.Connection.ClientLib, "") << "the linked client library is used; no library is named";
  EXPECT_EQ(p.Connection.DriverFolder, "");
  EXPECT_EQ(p.StorageRoot, DefaultStorageRoot());
  // A store of the wizard's own choosing is reached with TLS, and the
  // database password is not lent to it.
  EXPECT_EQ(p.WebDAVUrl, "https://db1/webdav/qor/");
  EXPECT_EQ(p.WebDAVUser, "alice");
  EXPECT_EQ(p.WebDAVPassword, "");
}

// A WebDAV address without TLS is taken only after the question that says
// what travels in clear; a loopback address is no exception.
TEST_F(ConnectionWizardLogicTest, RemotePageAsksBeforeItTakesAStoreWithoutTls) {
  struct Case {
    const char *url;
    const char *davPassword;
    IPrompter::Button answer;  // NoButton: no question
    const char *says;          // part of the question
  } cases[] = {
      {"https://dav.lab/qor/", "davpw", IPrompter::NoButton, ""},
      {"http://dav.lab/qor/", "davpw", IPrompter::No, "the WebDAV user name and password go with every file request"},
      {"http://127.0.0.1:8080/qor/", "davpw", IPrompter::No, "has no encryption"},
      {"HTTP://dav.lab/qor/", "secret12", IPrompter::No, "the database password travels readable too"},
      {"http://dav.lab/qor/", "davpw", IPrompter::Yes, "Use this address without encryption?"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    auto &w = start();
    choose(ctRemote);
    fillRemote();
    auto &page = w.RemoteDBPage();
    page.WebDAVUrl = c.url;
    page.WebDAVPassword = c.davPassword;
    if (c.answer != IPrompter::NoButton) prompter.ExpectAsk(c.says, c.answer);
    // A case without a question passes as well; only a No keeps the page.
    const bool passed = c.answer != IPrompter::No;
    EXPECT_EQ(w.GoForward(), passed);
    EXPECT_EQ(w.CurrentPage(), passed ? W::pgSummary : W::pgRemoteDB);
    // After a No, focus goes to the URL field so the address can be corrected.
    if (!passed) EXPECT_EQ(page.FocusControl(), "edWebDAVUrl");
    prompter.VerifyDone();
  }
}

TEST_F(ConnectionWizardLogicTest, RemotePageKeepsAGivenStoreAndStorageRoot) {
  TNCWParams stored;
  stored.DBMode = ctRemote;
  stored.StorageRoot = "/data/qor/";
  stored.Connection.Port = " ";
  auto &w = start(stored);
  ASSERT_TRUE(w.GoForward());
  auto &page = w.RemoteDBPage();
  // A blank stored port is shown as 3306 rather than as the blank.
  EXPECT_EQ(page.Port, "3306");
  fillRemote();
  page.WebDAVUrl = " https://dav.lab/qor/ ";
  page.WebDAVUser = " davuser ";
  page.WebDAVPassword = " davpw ";
  ASSERT_TRUE(w.GoForward());
  EXPECT_EQ(w.Params().StorageRoot, "/data/qor/");
  EXPECT_EQ(w.Params().WebDAVUrl, "https://dav.lab/qor/");
  EXPECT_EQ(w.Params().WebDAVUser, "davuser");
  // The given URL and user are trimmed, the WebDAV password keeps its blanks, and the stored root
  // is kept instead of the default.
  EXPECT_EQ(w.Params().WebDAVPassword, " davpw ");
}

TEST_F(ConnectionWizardLogicTest, ConnectionTestTexts) {
  auto &w = start();
  choose(ctRemote);
  auto &page = w.RemoteDBPage();

  page.Server = "  ";
  // A blank server stops the test in BeginTest with a failure text, and the connection test is
  // never called.
  EXPECT_FALSE(page.BeginTest());
  EXPECT_EQ(page.TestResult, "Please enter a server address first.");
  EXPECT_EQ(page.TestTone, TStatusTone::Failure);
  EXPECT_TRUE(tested.empty());

  fillRemote(" db1 ", " qor ", " alice ");
  page.Port = " 3307 ";
  page.CAFile = " /etc/qor/db-ca.pem ";
  // BeginTest only sets the pending "Testing..." text. The connection itself is tried in RunTest,
  // with trimmed fields and the password from fillRemote.
  ASSERT_TRUE(page.BeginTest());
  EXPECT_EQ(page.TestResult, "Testing...");
  EXPECT_EQ(page.TestTone, TStatusTone::Normal);
  page.RunTest();
  EXPECT_EQ(page.TestResult, "Connection successful.");
  EXPECT_EQ(page.TestTone, TStatusTone::Success);
  ASSERT_EQ(tested.size(), 1u);
  EXPECT_EQ(tested[0].Server, "db1");
  EXPECT_EQ(tested[0].Port, "3307");
  EXPECT_EQ(tested[0].Database, "qor");
  EXPECT_EQ(tested[0].User, "alice");
  EXPECT_EQ(tested[0].Password, "secret12");
  // The test checks the server by the CA the page names.
  EXPECT_EQ(tested[0].CAFile, "/etc/qor/db-ca.pem");
  // No certificate is read from the server because a CA file is named.
  EXPECT_EQ(certificateReads, 0);

  // Setting a failure message makes the recorded test fail. The result shows that message verbatim
  // with the failure tone.
  testFailure = "Access denied for user 'alice'";
  ASSERT_TRUE(page.BeginTest());
  page.RunTest();
  EXPECT_EQ(page.TestResult, testFailure);
  EXPECT_EQ(page.TestTone, TStatusTone::Failure);
  // A failed test does not hold the user back.
  EXPECT_TRUE(w.GoForward());
}

// Nothing goes to a server before it is trusted: by the CA file, by the
// certificate accepted before, by the user's answer to its fingerprint, or,
// for a server without TLS, by the user's acceptance of that for this server
// and port; a changed certificate or lost TLS is accepted only here, on purpose.
TEST_F(ConnectionWizardLogicTest, ConnectionTestTrustsTheServerFirst) {
  // Two different 64-character digests. The record stores them in the FingerprintText form, which
  // is what acceptedAfter is compared against.
  const QString a = QString(64, 'a'), b = QString(64, 'b');
  const QString aText = qor::db::FingerprintText(a), bText = qor::db::FingerprintText(b);
  enum Ask { None, Yes, No };
  struct Case {
    const char *name;
    QString caFile, accepted;  // typed; accepted before (in the record)
    QString serverShows;       // empty: no TLS
    Ask asked;
    const char *question;      // part of the question asked
    int tests;                 // connection tests run
    TStatusTone tone;
    const char *result;        // part of the result
    QString acceptedAfter;     // stored on leaving the page
    QString noTlsBefore = {}, noTlsAfter = {};  // the server accepted without TLS, before and after
  };
  // Worked case "certificate changed, accepted on purpose": the record holds aText and the server
  // shows b. The first test runs, meets b and asks; Yes runs a second test (2 in all) and stores
  // bText. On No only that first test counts, and aText stays.
  const Case cases[] = {
      {"CA file named", " /etc/qor/ca.pem ", {}, a, None, "", 1, TStatusTone::Success, "Connection successful.", {}},
      {"first contact, trusted", {}, {}, a, Yes, "Trust this certificate?", 1, TStatusTone::Success,
       "Connection successful.", aText},
      {"first contact, not trusted", {}, {}, a, No, "Trust this certificate?", 0, TStatusTone::Failure,
       "was not accepted: nothing was sent", {}},
      {"no TLS offered, accepted", {}, {}, {}, Yes, "Connect without encryption?", 1, TStatusTone::Warning,
       "readable on the network", {}, {}, "db1:3306"},
      {"no TLS offered, not accepted", {}, {}, {}, No, "Connect without encryption?", 0, TStatusTone::Failure,
       "offers no encrypted connection, and that was not accepted: nothing was sent", {}},
      {"no TLS, accepted before", {}, {}, {}, None, "", 1, TStatusTone::Warning, "readable on the network", {},
       "db1:3306", "db1:3306"},
      {"no TLS accepted before, TLS offered now", {}, {}, a, Yes, "Trust this certificate?", 1, TStatusTone::Success,
       "Connection successful.", aText, "db1:3306", {}},
      {"the accepted certificate", {}, aText, a, None, "", 1, TStatusTone::Success, "Connection successful.", aText},
      {"certificate changed, accepted on purpose", {}, aText, b, Yes, "Accept the new certificate?", 2,
       TStatusTone::Success, "Connection successful.", bText},
      {"certificate changed, refused", {}, aText, b, No, "Accept the new certificate?", 1, TStatusTone::Failure,
       "other than the one accepted", aText},
      {"TLS withdrawn, accepted on purpose", {}, aText, {}, Yes, "Go on without encryption?", 2, TStatusTone::Warning,
       "readable on the network", {}, {}, "db1:3306"},
      {"TLS withdrawn, refused", {}, aText, {}, No, "Go on without encryption?", 1, TStatusTone::Failure,
       "no longer offers TLS", aText},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNCWParams stored;
    stored.DBMode = ctRemote;
    stored.StorageRoot = "/data/qor/";
    stored.Connection.Server = "db1";
    stored.Connection.Database = "qor";
    stored.Connection.User = "alice";
    stored.Connection.ServerCertSHA256 = c.accepted;
    stored.Connection.AcceptedNoTls = c.noTlsBefore;
    auto &w = start(stored);
    ASSERT_TRUE(w.GoForward());
    auto &page = w.RemoteDBPage();
    page.CAFile = c.caFile;
    tested.clear();
    // Counters are reset per case. serverSha256 sets what the server presents, empty meaning it
    // offers no TLS.
    certificateReads = 0;
    serverSha256 = c.serverShows;
    if (c.asked != None) prompter.ExpectAsk(c.question, c.asked == Yes ? IPrompter::Yes : IPrompter::No);
    const qsizetype seen = prompter.Seen().size();
    ASSERT_TRUE(page.BeginTest());
    page.RunTest();
    // A question shows the certificate the server shows now.
    if (c.asked != None && !c.serverShows.isEmpty()) {
      ASSERT_EQ(prompter.Seen().size(), seen + 1);
      EXPECT_TRUE(prompter.Seen().back().contains(qor::db::FingerprintText(c.serverShows)));
    }
    EXPECT_EQ(int(tested.size()), c.tests);
    EXPECT_EQ(page.TestTone, c.tone) << page.TestResult.toStdString();
    EXPECT_TRUE(page.TestResult.contains(QString::fromLatin1(c.result))) << page.TestResult.toStdString();
    // A CA file or an accepted certificate needs no look at the server first.
    EXPECT_EQ(certificateReads, c.caFile.isEmpty() && c.accepted.isEmpty() ? 1 : 0);
    ASSERT_TRUE(w.GoForward());
    EXPECT_EQ(w.Params().Connection.ServerCertSHA256, c.acceptedAfter);
    EXPECT_EQ(w.Params().Connection.AcceptedNoTls, c.noTlsAfter);
    // The CA file is stored trimmed, and an empty one stays empty.
    EXPECT_EQ(w.Params().Connection.CAFile, c.caFile.trimmed());
  }
}

// The accepted certificate and the no-TLS acceptance are kept only while the server matches
// without regard to blanks or case and the port matches, with an empty port counting as 3306.
// Another server or port clears both. Both CA files are carried through.
TEST_F(ConnectionWizardLogicTest, AnAcceptedCertificateStaysWithItsServerAndTheCAFilesAreKept) {
  TNCWParams stored;
  stored.DBMode = ctRemote;
  stored.StorageRoot = "/data/qor/";
  stored.Connection.Server = "db1";
  stored.Connection.Database = "qor";
  stored.Connection.User = "alice";
  stored.Connection.ServerCertSHA256 = "AB:CD";
  stored.Connection.AcceptedNoTls = "db1:3306";
  stored.WebDAVCAFile = "/etc/qor/dav-ca.pem";
  struct Case {
    const char *server, *port;
    QString acceptedAfter, noTlsAfter;
  } cases[] = {{" DB1 ", "3306", "AB:CD", "db1:3306"},
               {"db1", "", "AB:CD", "db1:3306"},
               {"db2", "3306", "", ""},
               {"db1", "3307", "", ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.server) + ":" + c.port);
    auto &w = start(stored);
    ASSERT_TRUE(w.GoForward());
    auto &page = w.RemoteDBPage();
    EXPECT_EQ(page.WebDAVCAFile, "/etc/qor/dav-ca.pem");
    page.Server = c.server;
    page.Port = c.port;
    page.CAFile = " /etc/qor/db-ca.pem ";
    ASSERT_TRUE(w.GoForward());
    EXPECT_EQ(w.Params().Connection.ServerCertSHA256, c.acceptedAfter);
    EXPECT_EQ(w.Params().Connection.AcceptedNoTls, c.noTlsAfter);
    EXPECT_EQ(w.Params().Connection.CAFile, "/etc/qor/db-ca.pem");
    EXPECT_EQ(w.Params().WebDAVCAFile, "/etc/qor/dav-ca.pem");
  }
}
