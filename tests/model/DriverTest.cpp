// The drivers under the mapping: bound values round-trip on both backends,
// LIKE ignores case for any script, and a notebook file keeps what this
// program writes visible to other programs whatever else reads the file.
#include <QFile>
#include <QFileInfo>

#include <thread>

#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "OtherSeat.h"
#include "TempDir.h"
#include "db/CountingConnection.h"
#include "db/MariaDbConnection.h"
#include "db/SqliteConnection.h"

using namespace qor::db;
using qortest::BothBackends;

namespace {

TEST(UnicodeLike, MatchesCaseInsensitivelyByCharacter) {
  struct Case {
    const char *pattern, *text;
    bool match;
  } cases[] = {
      {"abc", "ABC", true}, {"%ß%", "STRASSE", false}, {"äb%", "ÄBC", true},     {"Ω_", "ωX", true},
      {"a_c", "a😀c", true}, {"a%", "b", false},        {"%", "", true},          {"_", "", false},
      {"a\\%", "a%", true}, {"a\\%", "ab", false},     {"ÉCOLE", "école", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(unicodeLike(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text), QLatin1Char('\\')), c.match)
        << c.pattern << " / " << c.text;
}

// A file browser in the program reads the notebook (its icon, its type) and
// closes it; another program then opens the notebook, reads and closes it.
// What this program writes afterwards still reaches the file the other
// program reads, and the other program may write once this one is done.
TEST(SqliteDriver, WritesStaySharedAfterTheFileIsReadElsewhereInTheProgram) {
  qortest::TempDir dir;
  const QString path = QString::fromStdString(dir.file("notebook.db").string());
  SqliteConnection c(path);
  c.exec(QStringLiteral("CREATE TABLE t (x INTEGER)"));
  c.exec(QStringLiteral("INSERT INTO t VALUES (1)"));
  for (const QString &name : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    f.read(64);
  }
  const auto seen = [&] { return qortest::OtherSeat(path, {QStringLiteral("SELECT COUNT(*) FROM t")}); };
  ASSERT_EQ(seen().Rows, "1") << seen().Error.toStdString();
  c.exec(QStringLiteral("INSERT INTO t VALUES (2)"));
  EXPECT_EQ(seen().Rows, "2");
  EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));
  c.begin();
  c.exec(QStringLiteral("INSERT INTO t VALUES (3)"));
  EXPECT_FALSE(qortest::OtherSeatCanWrite(path)) << "another writer while this one writes";
  c.commit();
  EXPECT_TRUE(qortest::OtherSeatCanWrite(path));
  EXPECT_EQ(seen().Rows, "3");
}

class Driver : public BothBackends {};

TEST_P(Driver, BoundValuesRoundTrip) {
  auto c = db->raw();
  const bool sqlite = c->dialect() == Dialect::SQLite;
  c->exec(sqlite ? "CREATE TABLE t (i INTEGER, r DOUBLE, s VARCHAR(100), b BLOB, d DATETIME)"
                 : "CREATE TABLE t (i INT, r DOUBLE, s VARCHAR(100), b LONGBLOB, d DATETIME(3))");
  const TDateTime when = TDateTime::FromParts(2024, 3, 5, 14, 7, 9, 123);
  const QByteArray bytes("\x00\x01\xff", 3);
  const QString text = QString::fromUtf8("Ünïcødé 😀 '; DROP TABLE t; --");
  c->exec("INSERT INTO t VALUES (?, ?, ?, ?, ?)", {qint64(-7), 2.5, text, bytes, when});
  c->exec("INSERT INTO t VALUES (?, ?, ?, ?, ?)", {Value(), Value(), QString(""), Value(), TDateTime::FromParts(2024, 3, 5)});
  auto st = c->prepare("SELECT i, r, s, b, d FROM t ORDER BY i DESC");
  st->execute();
  ASSERT_TRUE(st->next());
  EXPECT_EQ(toInt(st->value(0, ValueType::Integer)), -7);
  EXPECT_EQ(toReal(st->value(1, ValueType::Real)), 2.5);
  EXPECT_EQ(toText(st->value(2, ValueType::Text)), text);
  EXPECT_EQ(std::get<QByteArray>(st->value(3, ValueType::Blob)), bytes);
  EXPECT_EQ(std::get<TDateTime>(st->value(4, ValueType::DateTime)), when);
  ASSERT_TRUE(st->next());
  EXPECT_TRUE(isNull(st->value(0, ValueType::Integer)));
  EXPECT_EQ(toText(st->value(2, ValueType::Text)), QString(""));
  EXPECT_FALSE(isNull(st->value(2, ValueType::Text)));
  EXPECT_EQ(std::get<TDateTime>(st->value(4, ValueType::DateTime)), TDateTime::FromParts(2024, 3, 5));
  EXPECT_FALSE(st->next());
  // The stored form: SQLite text, the date alone at midnight.
  if (sqlite) EXPECT_EQ(toText(c->scalar("SELECT d FROM t WHERE i IS NULL")), QString("2024-03-05"));
  EXPECT_EQ(toInt(c->scalar("SELECT COUNT(*) FROM t WHERE s LIKE ?", {QString::fromUtf8("üNÏ%")}, ValueType::Integer)), 1);
}

// MariaDB answers SUM and AVG over whole numbers as exact decimals: read
// as any type, they give their number, not 0.
TEST_P(Driver, SumsAndDecimalsReadAsTheirNumber) {
  auto c = db->raw();
  c->exec("CREATE TABLE n (v INT)");
  c->exec("INSERT INTO n VALUES (40), (2), (-7)");
  EXPECT_EQ(toInt(c->scalar("SELECT SUM(v) FROM n", {}, ValueType::Integer)), 35);
  EXPECT_EQ(toReal(c->scalar("SELECT SUM(v) FROM n", {}, ValueType::Real)), 35.0);
  EXPECT_EQ(toText(c->scalar("SELECT SUM(v) FROM n", {}, ValueType::Text)), QString("35"));
  EXPECT_EQ(toReal(c->scalar("SELECT AVG(v) FROM n WHERE v > 0", {}, ValueType::Real)), 21.0);
  EXPECT_EQ(toInt(c->scalar("SELECT COALESCE(SUM(v), 0) FROM n WHERE v > 100", {}, ValueType::Integer)), 0);
  EXPECT_EQ(toReal(c->scalar("SELECT CAST(-12.75 AS DECIMAL(8,2))", {}, ValueType::Real)), -12.75);
}

TEST_P(Driver, UpdateCountsMatchedRowsEvenWhenNothingChanges) {
  auto c = db->raw();
  c->exec("CREATE TABLE k (id INT, v VARCHAR(10))");
  c->exec("INSERT INTO k VALUES (1, 'x')");
  EXPECT_EQ(c->exec("UPDATE k SET v = ? WHERE id = 1", {QString("x")}), 1);
  EXPECT_EQ(c->exec("UPDATE k SET v = ? WHERE id = 2", {QString("x")}), 0);
}

TEST_P(Driver, ErrorsCarryTheDriverMessageAndRollbackUndoes) {
  auto c = db->raw();
  EXPECT_THROW(c->exec("SELECT * FROM no_such_table"), EDatabaseError);
  c->exec("CREATE TABLE r (id INT)");
  c->begin();
  c->exec("INSERT INTO r VALUES (1)");
  c->rollback();
  EXPECT_EQ(toInt(c->scalar("SELECT COUNT(*) FROM r", {}, ValueType::Integer)), 0);
}

// A worker's connection is opened by the connection itself, through every
// wrapper: it reaches the same database, and its statements are its own.
TEST_P(Driver, WorkerConnectionReachesTheSameDatabaseThroughWrappers) {
  auto raw = db->raw();
  raw->exec("CREATE TABLE w (id INT)");
  auto counting = std::make_shared<qor::db::CountingConnection>(raw);
  const auto wrapped = std::make_shared<qor::db::CountingConnection>(counting);
  const Connection::Opener open = wrapped->workerOpener(7);
  ASSERT_TRUE(open);
  counting->reset();
  std::unique_ptr<Connection> worker;
  std::thread([&] {
    worker = open();
    worker->exec("INSERT INTO w VALUES (5)");
  }).join();
  EXPECT_EQ(worker->dialect(), raw->dialect());
  EXPECT_EQ(counting->executed(), 0u);
  EXPECT_EQ(toInt(raw->scalar("SELECT SUM(id) FROM w", {}, ValueType::Integer)), 5);
  if (auto *m = dynamic_cast<qor::db::MariaDbConnection *>(worker.get())) {
    EXPECT_EQ(m->params().readTimeoutSeconds, 7);
    EXPECT_EQ(m->params().writeTimeoutSeconds, 7);
  }
  EXPECT_EQ(toInt(wrapped->openWorker()->scalar("SELECT COUNT(*) FROM w", {}, ValueType::Integer)), 1);
}

TEST(SqliteDriver, AnInMemoryDatabaseHasNoWorkerConnection) {
  qor::db::SqliteConnection memory(":memory:");
  EXPECT_FALSE(memory.workerOpener());
  EXPECT_THROW(memory.openWorker(), EDatabaseError);
}

QOR_BOTH_BACKENDS(Driver);

}  // namespace
