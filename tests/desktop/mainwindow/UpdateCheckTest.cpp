// The update check against a small feed server on 127.0.0.1: versions,
// private hosts, the feed's answers, and the once-a-day, snooze and skip
// rules; also the check at start-up.
#include <gtest/gtest.h>

#include <QTest>

#include <deque>

#include "ControllerFixture.h"
#include "FaultServer.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "db/SqliteConnection.h"
#include "settings/unit_Settings.h"
#include "mainwindow/unit_UpdateCheck.h"
#include "mainwindow/unit_UpdateChecker.h"

using namespace desktoptest;

namespace {

TEST(UpdateVersions, CompareVersionsPartByPart) {
  struct Row {
    const char *a, *b;
    int expected;
  } rows[] = {
      {"3.0.0.9", "3.0.1", -1}, {"3.0", "3.0.0.0", 0},   {"3.1", "3.1.0", 0}, {"3.10", "3.9", 1},
      {"3.9", "3.10", -1},      {"3.0.1", "3.0.0.9", 1}, {"x.2", "0.2", 0},   {"", "0", 0},
      {"", "0.0.1", -1},        {"3.1.beta", "3.1", 0},  {"4", "3.99.99", 1}, {"3.1.0.12", "3.1.0.12", 0},
  };
  // Streaming both inputs into the expectation makes a failing row name itself.
  for (const Row &r : rows) EXPECT_EQ(CompareVersions(r.a, r.b), r.expected) << r.a << " vs " << r.b;
}

TEST(UpdateVersions, OnlyAddressLiteralsOfPrivateNetworksArePrivateHosts) {
  struct Row {
    const char *url;
    bool priv;
  } rows[] = {
      {"http://127.0.0.1/feed.json", true},
      {"https://[::1]:8443/feed", true},
      {"https://10.1.2.3/feed", true},
      {"HTTPS://10.0.0.1/feed", true},
      {"https://user:pw@10.0.0.1/feed", true},
      {"https://172.16.0.1/", true},
      {"https://172.31.255.255/", true},
      {"https://172.32.0.5/", false},
      {"https://172.15.0.1/", false},
      {"https://192.168.1.10/", true},
      {"https://192.169.1.10/", false},
      {"https://8.8.8.8/", false},
      {"https://127.0.0.2/", false},
      // Names never count, whatever they look like.
      {"https://localhost/feed", false},
      {"https://10.example.org/feed", false},
      {"https://10.0.0.1.example.org/feed", false},
      {"https://192.168.1.1.nip.io/feed", false},
      // Forms some parsers read as other addresses.
      {"https://010.0.0.1/", false},
      {"https://0x0a.0.0.1/", false},
      {"https://167772161/", false},
      {"https://10.0.0.256/", false},
      {"not a url", false},
      {"", false},
  };
  // Each failure message carries the URL of its row.
  for (const Row &r : rows) EXPECT_EQ(IsPrivateUpdateHost(r.url), r.priv) << r.url;
}

// Only http and https with a host pass. Surrounding spaces are tolerated. File URLs, bare paths,
// drive paths, javascript, ftp and a hostless https are refused.
TEST(UpdateVersions, OnlyWebAddressesAreDownloadAddresses) {
  struct Row {
    const char *url;
    bool web;
  } rows[] = {
      {"https://dl.example.org/Orvelta-3.2.zip", true},
      {"http://10.0.0.1/setup", true},
      {" https://dl.example.org/x ", true},
      {"file:///usr/bin/xterm", false},
      {"/usr/bin/xterm", false},
      {"C:/Windows/system32/calc.exe", false},
      {"javascript:alert(1)", false},
      {"ftp://dl.example.org/x", false},
      {"https:///no-host", false},
      {"", false},
  };
  for (const Row &r : rows) EXPECT_EQ(IsWebDownloadUrl(r.url), r.web) << r.url;
}

// A feed server whose answers the test queues; an empty queue answers 404.
class Feed {
 public:
  // Each request takes the front queued answer under the lock and sends it after the lock is
  // released. An empty queue gives a 404 with an empty body. Every request uses up one answer, so
  // tests queue one per request they expect.
  Feed()
      : FServer([this](const HttpRequest &, FaultServer::Reply &reply) {
          std::pair<int, std::string> a{404, ""};
          {
            std::lock_guard<std::mutex> lock(FMutex);
            if (!FAnswers.empty()) {
              a = FAnswers.front();
              FAnswers.pop_front();
            }
          }
          // Every reply is labelled JSON whatever its status, so a failing check cannot rest on
          // the content type.
          reply.send(a.first, a.second, "Content-Type: application/json\r\n");
        }) {}
  // Answers are served in the order they are queued.
  void answer(int status, const std::string &body) {
    std::lock_guard<std::mutex> lock(FMutex);
    FAnswers.emplace_back(status, body);
  }
  // v and url are pasted into the JSON unescaped, so they must not hold quotes or backslashes. The
  // release notes are always "Faster.".
  void version(const std::string &v, const std::string &url = "https://dl.example.org/setup.zip") {
    answer(200, R"({"version":")" + v + R"(","downloadUrl":")" + url + R"(","releaseNotes":"Faster."})");
  }
  QString url() const { return QString::fromStdString(FServer.url()) + "feed.json"; }
  // This counts every request the server received, including those answered with the empty-queue
  // 404.
  size_t requests() const { return FServer.requests().size(); }

 private:
  std::mutex FMutex;
  std::deque<std::pair<int, std::string>> FAnswers;
  // Declared last, the server is built after the mutex and queue its handler uses and destroyed
  // before them.
  FaultServer FServer;
};

TEST(UpdateChecker, ReadsTheFeedAndComparesWithTheRunningVersion) {
  Feed feed;
  TUpdateInfo info;
  feed.version("3.2.0");
  ASSERT_TRUE(TUpdateChecker(feed.url()).Check("3.1.0.9", info));
  EXPECT_EQ(info.Version, "3.2.0");
  EXPECT_EQ(info.DownloadUrl, "https://dl.example.org/setup.zip");
  EXPECT_EQ(info.ReleaseNotes, "Faster.");
  EXPECT_TRUE(info.IsNewer);
  // Each Check uses up one queued answer, so the feed is refilled before each call.
  feed.version("3.2.0");
  ASSERT_TRUE(TUpdateChecker(feed.url()).Check("3.2.0.0", info));
  EXPECT_FALSE(info.IsNewer);
  // Missing members read as empty.
  feed.answer(200, R"({"version":"4"})");
  ASSERT_TRUE(TUpdateChecker(feed.url()).Check("3", info));
  EXPECT_TRUE(info.DownloadUrl.isEmpty());
  EXPECT_TRUE(info.IsNewer);
  EXPECT_EQ(feed.requests(), 3u);
}

// Each row must fail and leave info cleared. The preset "stale" version proves Check resets info
// rather than leaving it untouched. The large row is a well-formed object over 1.1 million bytes
// long.
TEST(UpdateChecker, AnythingButAJsonObjectWithStatus200Fails) {
  Feed feed;
  const std::pair<int, std::string> answers[] = {
      {404, R"({"version":"9"})"},
      {500, ""},
      {200, "not json"},
      {200, "[1, 2]"},
      {200, ""},
      {200, R"({"version":"9",)"},
      {200, "{\"version\":\"9\",\"releaseNotes\":\"" + std::string(1100000, 'x') + "\"}"},
      {301, ""},
  };
  for (const auto &[status, body] : answers) {
    feed.answer(status, body);
    TUpdateInfo info;
    info.Version = "stale";
    // substr keeps the huge body out of the failure message.
    EXPECT_FALSE(TUpdateChecker(feed.url()).Check("3.0", info)) << status << " " << body.substr(0, 40);
    EXPECT_TRUE(info.Version.isEmpty());
  }
  // Nobody listening.
  QString gone;
  {
    // Once this Feed is destroyed, its URL has no server behind it.
    Feed closed;
    gone = closed.url();
  }
  TUpdateInfo info;
  EXPECT_FALSE(TUpdateChecker(gone).Check("3.0", info));
  EXPECT_FALSE(TUpdateChecker("").Check("3.0", info));
  // An empty URL and a file URL both fail.
  EXPECT_FALSE(TUpdateChecker("file:///etc/hostname").Check("3.0", info));
}

// Records each offered version and answers with the queued action and day count; days is the
// out-parameter the snooze rule reads. A call with nothing queued fails the test and closes.
class ScriptedUpdateDialog : public IUpdateDialog {
 public:
  TUpdateAction ShowUpdate(const QString &, const TUpdateInfo &info, int &days) override {
    Offered << info.Version;
    if (Answers.empty()) {
      ADD_FAILURE() << "unexpected update dialog for " << info.Version.toStdString();
      return uaClose;
    }
    auto [a, d] = Answers.front();
    Answers.pop_front();
    days = d;
    return a;
  }
  std::deque<std::pair<TUpdateAction, int>> Answers;
  QStringList Offered;
};

// SetUp points the settings at the feed. TearDown requires every scripted prompt and dialog answer
// to have been used.
class UpdateRules : public ::testing::Test {
 protected:
  void SetUp() override { S.SetUpdateUrl(F.url()); }
  void TearDown() override {
    P.VerifyDone();
    EXPECT_TRUE(D.Answers.empty());
  }
  // The ports fix the day so day rules can be tested and record opened URLs instead of launching
  // them. The running version is 3.1.0.0.
  void check(bool manual) {
    TUpdateCheckPorts ports;
    ports.Prompter = &P;
    ports.Dialog = &D;
    ports.Today = [this] { return Today; };
    ports.OpenUrl = [this](const QString &u) {
      Opened << u;
      return true;
    };
    CheckForUpdates(S, "3.1.0.0", manual, ports);
  }

  qortest::TempDir Dir;
  // Members are built in declaration order, so Dir exists before the settings file path is taken
  // from it.
  TSettings S{QString::fromStdString(Dir.file("s.ini").string())};
  Feed F;
  TScriptedPrompter P;
  ScriptedUpdateDialog D;
  QDate Today{2025, 3, 10};
  QStringList Opened;
};

// With no URL, the automatic check stays silent and the manual one informs. Neither reaches the
// feed.
TEST_F(UpdateRules, WithoutAnUpdateServerOnlyAManualCheckSaysSo) {
  S.SetUpdateUrl("");
  check(false);
  P.ExpectInform("No update server is configured. The update URL can be set in Settings.");
  check(true);
  EXPECT_EQ(F.requests(), 0u);
}

TEST_F(UpdateRules, AtMostOneSuccessfulAutomaticCheckADay) {
  S.SetLastUpdateCheck(Today);
  check(false);
  EXPECT_EQ(F.requests(), 0u);
  S.SetLastUpdateCheck(Today.addDays(-1));
  F.version("3.1");
  check(false);
  EXPECT_EQ(F.requests(), 1u);
  EXPECT_EQ(S.LastUpdateCheck(), Today);
  check(false);
  EXPECT_EQ(F.requests(), 1u);
  // A manual check always runs and always answers.
  F.version("3.1");
  P.ExpectInform("You are running the latest version.");
  check(true);
  EXPECT_EQ(F.requests(), 2u);
}

// A failure leaves LastUpdateCheck unset, so the next automatic check tries again. A manual
// failure warns with fixed words and puts the cause in the details.
TEST_F(UpdateRules, AFailedCheckIsSilentAutomaticallyAndRepeatedLater) {
  F.answer(503, "");
  check(false);
  EXPECT_FALSE(S.LastUpdateCheck().isValid());
  F.answer(200, "garbage");
  P.ExpectWarn("Could not connect to the update server. Please try again later.");
  check(true);
  EXPECT_FALSE(S.LastUpdateCheck().isValid());
  EXPECT_EQ(F.requests(), 2u);
  // The message keeps its words; its details say what went wrong.
  EXPECT_TRUE(P.Seen().last().contains(": the answer is no JSON")) << P.Seen().last().toStdString();
  F.answer(503, "");
  P.ExpectWarn("Could not connect to the update server. Please try again later.");
  check(true);
  EXPECT_TRUE(P.Seen().last().endsWith(": HTTP 503")) << P.Seen().last().toStdString();
}

// Snoozing 7 days stores today plus 7. Automatic checks on days 1 and 6 make no request, and on
// day 7 the check runs and offers again.
TEST_F(UpdateRules, SnoozeSuppressesAutomaticChecksUntilItsDay) {
  F.version("3.2");
  D.Answers.push_back({uaSnooze, 7});
  check(false);
  EXPECT_EQ(S.UpdateSnoozeUntil(), Today.addDays(7));
  for (int day : {1, 6}) {
    Today = QDate(2025, 3, 10).addDays(day);
    check(false);
  }
  EXPECT_EQ(F.requests(), 1u);
  Today = QDate(2025, 3, 17);
  F.version("3.2");
  D.Answers.push_back({uaClose, 0});
  check(false);
  EXPECT_EQ(F.requests(), 2u);
  EXPECT_EQ(D.Offered, QStringList({"3.2", "3.2"}));
}

// The automatic check the next day reads the skipped 3.2.0 and still records the day while showing
// nothing. A manual check offers it anyway, and the newer 3.3.0 is offered automatically.
TEST_F(UpdateRules, ASkippedVersionIsOfferedOnlyByAManualCheckButALaterOneIsOffered) {
  F.version("3.2.0");
  D.Answers.push_back({uaSkip, 0});
  check(false);
  EXPECT_EQ(S.UpdateSkipVersion(), "3.2.0");
  Today = Today.addDays(1);
  F.answer(200, R"({"version":"3.2.0"})");
  check(false);  // skipped: nothing shown
  EXPECT_EQ(S.LastUpdateCheck(), Today);
  F.version("3.2.0");
  D.Answers.push_back({uaClose, 0});
  check(true);
  Today = Today.addDays(1);
  F.version("3.3.0");
  D.Answers.push_back({uaClose, 0});
  check(false);
  EXPECT_EQ(D.Offered, QStringList({"3.2.0", "3.2.0", "3.3.0"}));
  EXPECT_TRUE(Opened.isEmpty());
}

// Only the web address is opened. Each non-web address warns instead, and an empty one neither
// warns nor opens. Choosing download sets neither skip nor snooze.
TEST_F(UpdateRules, DownloadOpensOnlyAWebAddress) {
  F.version("3.2", "https://dl.example.org/Orvelta-3.2.zip");
  D.Answers.push_back({uaDownload, 0});
  check(true);
  EXPECT_EQ(Opened, QStringList{"https://dl.example.org/Orvelta-3.2.zip"});
  for (const char *bad : {"file:///usr/bin/xterm", "/usr/bin/xterm", "smb://share/setup.exe"}) {
    F.version("3.2", bad);
    D.Answers.push_back({uaDownload, 0});
    P.ExpectWarn("no web address");
    check(true);
  }
  F.version("3.2", "");
  D.Answers.push_back({uaDownload, 0});
  check(true);
  EXPECT_EQ(Opened.size(), 1);
  EXPECT_TRUE(S.UpdateSkipVersion().isEmpty());
  EXPECT_FALSE(S.UpdateSnoozeUntil().isValid());
}

// The check at start-up.
class StartupUpdate : public ControllerFixture {};

// With no update URL, a start makes no request and records no check.
TEST_F(StartupUpdate, WithoutAnUpdateUrlTheStartAsksNoServer) {
  StoreLocalSettings(path("n.db"));
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({}));
  EXPECT_FALSE(J.has("update offered"));
  EXPECT_FALSE(TSettings().LastUpdateCheck().isValid());
}

// The running version passed to the dialog is 3.0.0.0. The journal order shows the offer comes
// after the window is bound and laid out.
TEST_F(StartupUpdate, TheStartOffersANewerVersionOnceADay) {
  Feed feed;
  StoreLocalSettings(path("n.db"));
  TSettings().SetUpdateUrl(feed.url());
  feed.version("3.5.0");
  Updates.Answers.push_back({uaSnooze, 1});
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({}));
  // The feed is read on a worker: the window is there before its answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return J.has("update offered 3.5.0"); }, 10000));
  EXPECT_LT(J.find("bind admin"), J.find("restore layout"));
  EXPECT_LT(J.find("restore layout"), J.find("update offered 3.5.0"));
  EXPECT_EQ(Updates.Current, "3.0.0.0");
  EXPECT_EQ(TSettings().LastUpdateCheck(), Wall.date());
  EXPECT_EQ(TSettings().UpdateSnoozeUntil(), Wall.date().addDays(1));
  // The same day again: no request.
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({}));
  // The short wait gives a worker started by the second start time to reach the feed before the
  // count.
  QTest::qWait(50);
  EXPECT_EQ(feed.requests(), 1u);
  // The manual command answers even then, once the feed has.
  feed.version("3.0.0.0");
  Prompter.ExpectInform("You are running the latest version.");
  Controller().CheckForUpdates(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Prompter.Seen().contains("You are running the latest version."); }, 10000));
  EXPECT_EQ(feed.requests(), 2u);
}

// The database claims schema version 2, which this start refuses. The dialog gets the feed's
// download URL only if it is a web address, and choosing Download opens it.
TEST_F(StartupUpdate, ANewerSchemaOffersTheFeedsWebAddressOnly) {
  Feed feed;
  StoreLocalSettings(path("new.db"));
  TSettings().SetUpdateUrl(feed.url());
  {
    // The connection lives in its own block, so it is closed before Start opens the file.
    qor::db::SqliteConnection c(path("new.db"));
    c.exec("CREATE TABLE DBSettings (Id INTEGER PRIMARY KEY, SettingKey TEXT, SettingValue TEXT)");
    c.exec("INSERT INTO DBSettings (SettingKey, SettingValue) VALUES ('SCHEMA_VERSION', '2')");
  }
  feed.version("4.0", "https://dl.example.org/Orvelta-4.zip");
  SchemaTooNew.Download = true;
  EXPECT_FALSE(Start({}));
  EXPECT_EQ(SchemaTooNew.DownloadUrl, "https://dl.example.org/Orvelta-4.zip");
  EXPECT_EQ(Opened, QStringList{"https://dl.example.org/Orvelta-4.zip"});

  feed.version("4.0", "file:///usr/bin/xterm");
  EXPECT_FALSE(Start({}));
  EXPECT_TRUE(SchemaTooNew.DownloadUrl.isEmpty()) << "no Download button for an address that is not a web address";
  EXPECT_EQ(Opened.size(), 1);
}

}  // namespace
