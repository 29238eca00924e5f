// The connection module's own operations: lost-connection test, ping,
// reconnect, failures raised to the caller.
#include <gtest/gtest.h>

#include <QFile>

#include "entities/Entities.h"

#include "ModelTestSupport.h"
#include "db/MariaDbConnection.h"
#include "orm/ObjectManager.h"

using namespace qor;

namespace {

TEST(ConnectionModule, LostConnectionIsToldByTheMessage) {
  struct Case {
    const char *message;
    bool lost;
  } cases[] = {
      {"MySQL server has gone away", true},
      {"LOST CONNECTION to server during query", true},
      {"Lost connection to MySQL server at 'reading initial communication packet'", true},
      {"The server has closed the connection.", true},
      {"[driver] Connection unexpectedly lost", true},
      {"GONE AWAY", true},
      {"Access denied for user 'x'@'localhost' (using password: YES)", false},
      {"Table 'x.Items' doesn't exist", false},
      {"", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(TConnectionModule::IsConnectionLostError(QString::fromLatin1(c.message)), c.lost) << c.message;
    EXPECT_EQ(TConnectionModule::IsConnectionLostError(std::runtime_error(c.message)), c.lost) << c.message;
  }
}

TEST(ConnectionModule, LocalModeHasNoPingOrReconnect) {
  qortest::FreshDatabase db(qortest::Backend::SQLite);
  auto m = db.connect();
  EXPECT_FALSE(m->IsMySQL());
  EXPECT_FALSE(m->Reconnect());
  EXPECT_NO_THROW(m->Ping());
  EXPECT_TRUE(m->GetManager());
  m->Disconnect();
  EXPECT_TRUE(m->GetManager());  // an SQLite connection stays open
}

TEST(ConnectionModule, SQLiteFailuresAreRaised) {
  qortest::TempDir dir;
  TConnectionModule m;
  EXPECT_THROW(m.ConnectSQLite(QString::fromStdString(dir.file("missing/dir/x.db").string())), db::EDatabaseError);
  QFile junk(QString::fromStdString(dir.file("junk.db").string()));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write(QByteArray(4096, 'x'));
  junk.close();
  EXPECT_THROW(m.ConnectSQLite(junk.fileName()), db::EDatabaseError);
}

TEST(ConnectionModule, MariaDBLostConnectionIsRecognisedAndReconnected) {
  QOR_REQUIRE_MARIADB(maria);
  qortest::FreshDatabase db(qortest::Backend::MariaDB, &maria);
  auto m = db.connect();
  EXPECT_TRUE(m->IsMySQL());
  EXPECT_NO_THROW(m->Ping());
  auto manager = m->GetManager();
  const qint64 id = db::toInt(m->DBConnection()->scalar("SELECT CONNECTION_ID()", {}, db::ValueType::Integer));
  db.raw()->exec("KILL CONNECTION " + QString::number(id));
  try {
    m->Ping();
    FAIL() << "ping on a killed connection succeeded";
  } catch (const std::exception &e) {
    EXPECT_TRUE(TConnectionModule::IsConnectionLostError(e)) << e.what();
  }
  EXPECT_TRUE(m->Reconnect());
  EXPECT_NO_THROW(m->Ping());
  // Managers handed out before keep working on the reopened connection.
  EXPECT_EQ(manager->Query<TUser>().Count(), 0);
  m->Disconnect();
  EXPECT_FALSE(m->IsMySQL());
  EXPECT_NO_THROW(m->Ping());
}

TEST(ConnectionModule, MariaDBWrongCredentialsAreRaised) {
  QOR_REQUIRE_MARIADB(maria);
  qortest::FreshDatabase db(qortest::Backend::MariaDB, &maria);
  TConnectionSettings s = db.settings();
  s.Password += "-wrong";
  TConnectionModule m;
  try {
    m.ConnectMySQL(s);
    FAIL() << "connected with a wrong password";
  } catch (const db::EDatabaseError &e) {
    EXPECT_TRUE(QString(e.what()).contains("Access denied")) << e.what();
  }
  EXPECT_FALSE(m.IsMySQL());
  s = db.settings();
  s.Port = "not-a-port";
  EXPECT_THROW(m.ConnectMySQL(s), db::EDatabaseError);
}

}  // namespace
