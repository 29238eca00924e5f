// The connection module's own operations: lost-connection test, ping,
// reconnect, failures raised to the caller.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <future>

#include "entities/Entities.h"

#include "ModelTestSupport.h"
#include "db/MariaDbConnection.h"
#include "orm/ObjectManager.h"
#include "../journeys/files/StallingProxy.h"

using namespace qor;

namespace {

// Connects M to Db through Proxy; the driver M then holds.
std::shared_ptr<db::MariaDbConnection> connectThrough(TConnectionModule &M, const qortest::FreshDatabase &Db,
                                                      const TStallingProxy &Proxy) {
  TConnectionSettings s = Db.settings();
  s.Port = QString::number(Proxy.Port());
  M.ConnectMySQL(s);
  return M.RemoteDriver();
}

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
      // A cluster's node not ready (leaving or rejoining) or going down refuses work.
      {"WSREP has not yet prepared node for application use", true},
      {"Server shutdown in progress", true},
      {"Connection was killed", true},
      {"Access denied for user 'x'@'localhost' (using password: YES)", false},
      {"Table 'x.Items' doesn't exist", false},
      {"", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(TConnectionModule::IsConnectionLostError(QString::fromLatin1(c.message)), c.lost) << c.message;
    EXPECT_EQ(TConnectionModule::IsConnectionLostError(std::runtime_error(c.message)), c.lost) << c.message;
  }
  // The server's code tells it too, whatever the words (1047: not ready; 1053: shutting down).
  for (const int code : {1047, 1053, 1927, 2006, 2013})
    EXPECT_TRUE(TConnectionModule::IsConnectionLostError(db::EDatabaseError(QStringLiteral("Unknown command"), code))) << code;
  EXPECT_FALSE(TConnectionModule::IsConnectionLostError(db::EDatabaseError(QStringLiteral("Unknown command"), 1146)));
}

// Behind a balancer a node that stops refuses the first connection; the
// nodes still up answer a moment later: a reconnect whose first try fails
// tries once more after about a second.
TEST(ConnectionModule, MariaDBAReconnectTriesOnceMoreAfterAMoment) {
  QOR_REQUIRE_MARIADB(maria);
  qortest::FreshDatabase db(qortest::Backend::MariaDB, &maria);
  TStallingProxy proxy(db.settings().Server.toStdString(), db.settings().Port.toInt());
  TConnectionModule m;
  auto driver = connectThrough(m, db, proxy);
  ASSERT_TRUE(driver);
  proxy.Mode = TStallingProxy::Refuse;
  auto reconnect = std::async(std::launch::async, [&] { return TConnectionModule::Reconnect(*driver); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  proxy.Mode = TStallingProxy::Relay;
  ASSERT_EQ(reconnect.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(reconnect.get()) << "the reconnect gave up after its first try";
  EXPECT_NO_THROW(m.Ping());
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

// A server that stops answering (the socket stays open): a ping ends within
// the stall timeout as a lost connection, never holding its thread for ever;
// a reconnect on a worker leaves the other thread free meanwhile (it finds
// the connection lost at once); once the server answers, the reconnect works.
TEST(ConnectionModule, MariaDBStalledServerEndsInALostConnectionWithinTheTimeout) {
  QOR_REQUIRE_MARIADB(maria);
  qortest::FreshDatabase db(qortest::Backend::MariaDB, &maria);
  TStallingProxy proxy(db.settings().Server.toStdString(), db.settings().Port.toInt());
  const int saved = TConnectionModule::StallTimeoutSeconds;
  TConnectionModule::StallTimeoutSeconds = 2;
  struct Restore {
    int v;
    ~Restore() { TConnectionModule::StallTimeoutSeconds = v; }
  } restore{saved};
  TConnectionModule m;
  auto driver = connectThrough(m, db, proxy);
  ASSERT_TRUE(driver);
  // Whatever is left waiting, the relay lets it go before the test ends.
  struct Release {
    TStallingProxy &p;
    ~Release() { p.Mode = TStallingProxy::Relay; }
  } release{proxy};

  proxy.Mode = TStallingProxy::Stall;
  QElapsedTimer took;
  took.start();
  auto ping = std::async(std::launch::async, [&] {
    try {
      TConnectionModule::Ping(*driver);
      return std::string("answered");
    } catch (const std::exception &e) {
      return std::string(e.what());
    }
  });
  ASSERT_EQ(ping.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the ping still waits on the stalled server";
  const std::string pinged = ping.get();
  EXPECT_TRUE(TConnectionModule::IsConnectionLostError(QString::fromStdString(pinged))) << pinged;
  EXPECT_GE(took.elapsed(), 1500);

  // The reconnect waits on the stalled server on a worker; this thread is not held.
  auto reconnect = std::async(std::launch::async, [&] { return TConnectionModule::Reconnect(*driver); });
  QElapsedTimer meanwhile;
  meanwhile.start();
  while (reconnect.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && meanwhile.elapsed() < 1000) {
    try {
      m.DBConnection()->scalar(QStringLiteral("SELECT 1"));
      ADD_FAILURE() << "a statement was answered by the stalled server";
      break;
    } catch (const std::exception &e) {
      EXPECT_TRUE(TConnectionModule::IsConnectionLostError(e)) << e.what();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LT(meanwhile.elapsed(), 1500) << "a statement waited for the reconnect";
  ASSERT_EQ(reconnect.wait_for(std::chrono::seconds(40)), std::future_status::ready) << "the reconnect waits for ever";
  EXPECT_FALSE(reconnect.get());

  proxy.Mode = TStallingProxy::Relay;
  EXPECT_TRUE(m.Reconnect());
  EXPECT_NO_THROW(m.Ping());
  EXPECT_EQ(db::toInt(m.DBConnection()->scalar(QStringLiteral("SELECT 41 + 1"), {}, db::ValueType::Integer)), 42);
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
