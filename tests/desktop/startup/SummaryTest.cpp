// The summary page's text for each mode, the password mask, and the warning
// for a store reached over plain http.
#include <gtest/gtest.h>

#include "QtTestHelpers.h"
#include "startup/unit_NCWSummaryLogic.h"

namespace {

// Both passwords are "12345678", so the http cases add the database-password sentence unless a
// case overrides the WebDAV password.
TNCWParams remote(TNCWDBMode mode, const QString &url) {
  TNCWParams p;
  p.DBMode = mode;
  p.Connection = {"db1", "3306", "qor", "alice", "12345678", "libmysql.dll", ""};
  p.StorageRoot = "/home/alice/Documents/QOR3/";
  p.WebDAVUrl = url;
  p.WebDAVUser = "alice";
  p.WebDAVPassword = "12345678";
  return p;
}

}  // namespace

// An empty database file name reads "(default)", and a false PopulateDemo reads "No".
TEST(SummaryTest, Local) {
  TNCWParams p;
  p.DBFileName = "/data/lab.sqlite";
  p.StorageRoot = "/data/qor/";
  p.PopulateDemo = true;
  EXPECT_EQ(TNCWSummaryLogic::SummaryText(p),
            "=== Connection Settings ===\n"
            "\n"
            "Mode:           Local (SQLite)\n"
            "\n"
            "Database file:  /data/lab.sqlite\n"
            "Storage folder: /data/qor/\n"
            "Demo data:      Yes\n"
            "\n"
            "Click \"Finish\" to save these settings.");
  p.DBFileName.clear();
  p.PopulateDemo = false;
  const QString text = TNCWSummaryLogic::SummaryText(p);
  EXPECT_TRUE(text.contains("\nDatabase file:  (default)\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("\nDemo data:      No\n")) << text.toStdString();
}

// No line shows either password in clear: the database password is masked, and the WebDAV password
// and client library do not appear.
TEST(SummaryTest, RemoteMasksThePassword) {
  EXPECT_EQ(TNCWSummaryLogic::SummaryText(remote(ctRemote, "https://db1/webdav/qor/")),
            "=== Connection Settings ===\n"
            "\n"
            "Mode:           Remote (MySQL)\n"
            "\n"
            "Server:         db1:3306\n"
            "Database:       qor\n"
            "User:           alice\n"
            "Password:       ********\n"
            "Storage folder: /home/alice/Documents/QOR3/\n"
            "\n"
            "--- WebDAV File Storage ---\n"
            "URL:            https://db1/webdav/qor/\n"
            "User:           alice\n"
            "\n"
            "Click \"Finish\" to save these settings.");
}

// Managed mode uses the remote layout; only the mode line differs.
TEST(SummaryTest, ManagedReadsAsRemoteWithItsOwnModeLine) {
  const QString text = TNCWSummaryLogic::SummaryText(remote(ctManaged, "https://db1/webdav/qor/"));
  EXPECT_TRUE(text.startsWith("=== Connection Settings ===\n\nMode:           Managed (Remote)\n\nServer:         db1:3306\n"))
      << text.toStdString();
  EXPECT_FALSE(text.contains("Remote (MySQL)"));
}

// Any http scheme adds the warning, matched regardless of case and including loopback hosts. The
// database-password sentence appears only when the WebDAV password equals "12345678". https never
// warns, and the closing line stays last.
TEST(SummaryTest, PlainHttpIsWarnedAboutAndSaysWhichPasswordTravels) {
  struct Case {
    const char *url;
    const char *davPassword;
    bool warned, databasePassword;
  } cases[] = {
      {"http://db1/webdav/qor/", "davpw", true, false},
      {"HTTP://Dav.Lab:8080/qor/", "davpw", true, false},
      {"http://10.1.2.3/qor/", "12345678", true, true},
      // On this computer too: the password still travels unencrypted.
      {"http://localhost/qor/", "davpw", true, false},
      {"http://127.0.0.1:8080/qor/", "12345678", true, true},
      {"http://[::1]/qor/", "davpw", true, false},
      {"https://db1/webdav/qor/", "12345678", false, false},
  };
  for (const Case &c : cases) {
    // Remote and managed modes must warn alike.
    for (TNCWDBMode mode : {ctRemote, ctManaged}) {
      TNCWParams p = remote(mode, c.url);
      p.WebDAVPassword = c.davPassword;
      const QString text = TNCWSummaryLogic::SummaryText(p);
      EXPECT_EQ(text.contains("\nWarning:        The WebDAV address"), c.warned) << c.url << "\n" << text.toStdString();
      EXPECT_EQ(text.contains("the database password travels readable too"), c.databasePassword) << c.url;
      EXPECT_TRUE(text.endsWith("\n\nClick \"Finish\" to save these settings.")) << c.url;
    }
  }
}
