// The connection check against the MariaDB and WebDAV test services, and
// against a server that is not there: the right row fails, and "Retry"
// passes once the server answers. Diagnostics never show a password.
#include <gtest/gtest.h>

#include <QPushButton>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QtTestHelpers.h"
#include "TestServices.h"
#include "admin/dlg_ConnectionCheck.h"
#include "admin/unit_CheckReport.h"

namespace {

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

QString statuses(const TCheckRows &rows) {
  QStringList l;
  for (const TCheckRow &r : rows) l << r.Check + "=" + r.Status;
  return l.join(", ");
}

class ConnectionCheckOnServices : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = qortest::mariaDb();
    auto dav = qortest::webDav();
    if (!db || !dav) {
      if (qortest::runningInCi()) FAIL() << "test services not started";
      GTEST_SKIP() << "MariaDB and WebDAV test services not started";
    }
    in.Connection.Server = QString::fromStdString(db->host);
    in.Connection.Port = QString::number(db->port);
    in.Connection.Database = "mysql";
    in.Connection.User = QString::fromStdString(db->user);
    in.Connection.Password = QString::fromStdString(db->password);
    in.Connection.CAFile = QString::fromStdString(db->caFile);
    if (in.Connection.CAFile.isEmpty()) in.Connection.AcceptedNoTls = ServerAddressOf(in.Connection);
    in.WebDAVUrl = QString::fromStdString(dav->url);
    in.WebDAVUser = QString::fromStdString(dav->user);
    in.WebDAVPassword = QString::fromStdString(dav->password);
  }
  TConnectionCheckInput in;
};

TEST_F(ConnectionCheckOnServices, AllPassWithoutShowingAWindow) {
  bool all = false;
  const TCheckRows rows = RunConnectionChecks(in, all);
  EXPECT_TRUE(all) << statuses(rows).toStdString();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].Details, QString("Connected to %1:%2/mysql").arg(in.Connection.Server, in.Connection.Port));
  EXPECT_EQ(rows[3].Details, "Server reachable (HTTP 200)");
  bool shown = true;
  EXPECT_EQ(TdlgConnectionCheck::RunConnectionCheck([this] { return in; }, nullptr, &shown), TdlgConnectionCheck::mrOK);
  EXPECT_FALSE(shown);
}

TEST_F(ConnectionCheckOnServices, EachBrokenPartFailsItsOwnRow) {
  const QString port = QString::number(closedPort());
  struct Case {
    std::function<void(TConnectionCheckInput &)> breakIt;
    int row;
    QString details;  // contained
  } cases[] = {
      {[&](TConnectionCheckInput &i) { i.Connection.Port = port; }, 1, ""},
      {[](TConnectionCheckInput &i) { i.Connection.Password = "wrong"; }, 1, "denied"},
      {[](TConnectionCheckInput &i) { i.WebDAVPassword = "wrong"; }, 3,
       "Authentication failed (HTTP 401) — check WebDAV credentials"},
      {[&](TConnectionCheckInput &i) { i.WebDAVUrl = "http://127.0.0.1:" + port + "/"; }, 3, ""},
  };
  for (const Case &c : cases) {
    TConnectionCheckInput broken = in;
    c.breakIt(broken);
    bool all = true;
    const TCheckRows rows = RunConnectionChecks(broken, all);
    EXPECT_FALSE(all);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[size_t(i)].Status, i == c.row ? "Error" : "OK") << statuses(rows).toStdString();
    EXPECT_TRUE(rows[size_t(c.row)].Details.contains(c.details)) << rows[size_t(c.row)].Details.toStdString();
    EXPECT_FALSE(rows[size_t(c.row)].Details.contains("wrong")) << "no password in a row";
  }
}

TEST_F(ConnectionCheckOnServices, RetryClosesOnceTheServerAnswers) {
  TConnectionCheckInput current = in;
  current.Connection.Port = QString::number(closedPort());
  TdlgConnectionCheck d([&] { return current; });
  d.RunChecks();
  EXPECT_FALSE(d.AllPassed());
  EXPECT_EQ(d.Rows()[1].Status, "Error");
  d.Retry();  // still down: stays open with fresh rows
  EXPECT_EQ(d.result(), 0);
  EXPECT_EQ(d.Rows()[1].Status, "Error");
  EXPECT_TRUE(d.ReportText().startsWith("QOR3 Connection Check Report\nGenerated: "));
  current = in;  // the server is there now
  d.Retry();
  EXPECT_EQ(d.result(), TdlgConnectionCheck::mrOK);
}

TEST(ConnectionCheckButtons, ExitAndReconfigureCloseWithTheirCodes) {
  TConnectionCheckInput none;  // no URL: two WebDAV error rows without network
  none.Connection.Server = "127.0.0.1";
  none.Connection.Port = QString::number(closedPort());
  TdlgConnectionCheck d([&] { return none; });
  d.RunChecks();
  ASSERT_EQ(d.Rows().size(), 4u);
  EXPECT_EQ(d.Rows()[2].Details, "WebDAV URL is not configured");
  EXPECT_EQ(d.Rows()[3].Details, "Skipped — URL not configured");
  d.btnExit->click();
  EXPECT_EQ(d.result(), TdlgConnectionCheck::mrExit);
  d.btnReconfigure->click();
  EXPECT_EQ(d.result(), TdlgConnectionCheck::mrReconfigure);
}

TEST(DiagnosticsRows, RemoteRowsNameTheHostNeverTheCredentials) {
  qortest::TempDir dir;
  TDiagnosticsInput in;
  in.Mode = ctRemote;
  in.StorageRoot = QString::fromStdString(dir.path().string());
  in.Remote.Connection = {"db.lab", "", "qor", "bob", "db-secret", "", ""};
  in.Remote.WebDAVUrl = "http://dav-user:dav-secret@127.0.0.1:" + QString::number(closedPort()) + "/qor/";
  in.Remote.WebDAVPassword = "dav-secret";
  in.HasModel = true;
  in.FileTypeExtensions = {".tif", ".xyz"};
  in.Plugins = {{"Image viewer", ".png;.tiff"}};
  in.LoadFailures = {{"/p/libBroken.so", "undefined symbol: foo"}};
  const TCheckRows rows = RunDiagnostics(in);
  const QString report = CheckReportText("QOR3 System Diagnostics Report", rows, QDateTime(), true);
  EXPECT_FALSE(report.contains("secret")) << report.toStdString();
  EXPECT_FALSE(report.contains("dav-user"));
  EXPECT_TRUE(report.contains("db.lab:3306/qor"));
  EXPECT_TRUE(report.contains("Load failure")) << report.toStdString();
  EXPECT_TRUE(report.contains("libBroken.so: undefined symbol: foo"));
  // ".tif" is covered by ".tiff" (a plain substring test), ".xyz" is not.
  EXPECT_TRUE(report.contains("No plugin for: .xyz [Warning]")) << report.toStdString();
  EXPECT_TRUE(report.contains("\n\n[Storage]\n"));
  EXPECT_TRUE(report.contains("Write test passed [OK]"));
}

TEST(DiagnosticsRows, LocalModeSkipsTheRemoteGroup) {
  qortest::TempDir dir;
  TDiagnosticsInput in;
  in.StorageRoot = QString::fromStdString(dir.path().string());
  int remote = 0;
  for (const TCheckRow &r : RunDiagnostics(in)) {
    if (r.Category != "Remote") continue;
    ++remote;
    EXPECT_EQ(r.Details, "Not in remote mode — skipping remote checks");
  }
  EXPECT_EQ(remote, 1);
}

}  // namespace
