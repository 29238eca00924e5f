/*
 * Implements the driver interface over the MariaDB client library. MariaDbStatement prepares one
 * server-side statement, keeps bound Values until execute, builds bind arrays from them, buffers
 * the whole result on the client and converts each column to the requested ValueType.
 * MariaDbConnection makes a session through openTls, which checks a CA file, compares a pinned
 * certificate fingerprint, or takes TLS where offered; install then puts the session in place and
 * bumps the generation. Every call that talks to the session takes use(), a recursive timed lock,
 * and FInTransaction is checked against the server's status after each statement.
 */
#include "MariaDbConnection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <cstring>
#include "unit_DataLog.h"

#include "ServerCertificate.h"

#include <QRegularExpression>

namespace qor::db {
namespace {

// A statement's failure. Inside TLS a dropped connection shows first as a
// TLS error; it is told in the words that mark a lost connection, so the
// reconnect that rests on them still happens.
EDatabaseError driverError(unsigned code, const char *text, const QString &sql) {
  QString message = QString::fromUtf8(text);
  if (code == CR_SSL_CONNECTION_ERROR) message = QStringLiteral("Lost connection to server during query (%1)").arg(message);
  // The client error code goes along with the text, so callers can test code(), for example
  // through isConflict, as well as the words.
  return EDatabaseError(message, int(code), sql);
}

// The message and code come from the statement handle, not the connection; [[noreturn]] lets
// callers use it inside an if with nothing after it.
[[noreturn]] void failStmt(MYSQL_STMT *st, const QString &sql) {
  throw driverError(mysql_stmt_errno(st), mysql_stmt_error(st), sql);
}

MYSQL_TIME toMysqlTime(TDateTime v) {
  MYSQL_TIME t;
  // Zeroing first leaves neg and every field not set below at 0.
  std::memset(&t, 0, sizeof t);
  const QDate d = v.Date();
  const qint64 ms = v.TimeOfDayMs();
  t.year = unsigned(d.year());
  t.month = unsigned(d.month());
  t.day = unsigned(d.day());
  // The time of day is split from milliseconds: 45296789 ms gives 12 h, 34 min, 56 s and
  // second_part 789000 microseconds.
  t.hour = unsigned(ms / 3600000);
  t.minute = unsigned(ms / 60000 % 60);
  t.second = unsigned(ms / 1000 % 60);
  t.second_part = (unsigned long)(ms % 1000) * 1000;
  t.time_type = MYSQL_TIMESTAMP_DATETIME;
  return t;
}

TDateTime fromMysqlTime(const MYSQL_TIME &t) {
  // A TIME value has no date; it becomes a TDateTime of that many milliseconds, so 01:02:03.5
  // gives ((1*60+2)*60+3)*1000+500 = 3723500.
  if (t.time_type == MYSQL_TIMESTAMP_TIME)
    return TDateTime(((qint64(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + qint64(t.second_part / 1000));
  // A zero date reads as a default TDateTime instead of going through FromParts.
  if (t.year == 0 && t.month == 0 && t.day == 0) return TDateTime();
  return TDateTime::FromParts(int(t.year), int(t.month), int(t.day), int(t.hour), int(t.minute), int(t.second),
                              int(t.second_part / 1000));
}

// Values up to this size in all go without asking the server for its limit.
constexpr qint64 kPacketCheckAbove = 1024 * 1024;

// One server-side prepared statement bound to its connection; bind only stores the value, while
// execute, next and the destructor take the connection's use() lock before touching the server.
class MariaDbStatement final : public Statement {
 public:
  MariaDbStatement(MariaDbConnection &conn, MYSQL *db, const QString &sql) : FConn(conn), FSql(sql) {
    // Runs under the use() lock that prepare holds while constructing.
    FStmt = mysql_stmt_init(db);
    if (!FStmt) throw driverError(mysql_errno(db), mysql_error(db), sql);
    const QByteArray u = sql.toUtf8();
    if (mysql_stmt_prepare(FStmt, u.constData(), u.size())) {
      // The error is built before mysql_stmt_close frees the handle, and the handle is closed here
      // because no destructor runs when a constructor throws.
      EDatabaseError e = driverError(mysql_stmt_errno(FStmt), mysql_stmt_error(FStmt), sql);
      mysql_stmt_close(FStmt);
      throw e;
    }
    const unsigned long n = mysql_stmt_param_count(FStmt);
    // FParams start as monostate, so a placeholder that is never bound is sent as NULL.
    FParams.resize(n);
    FParamBinds.resize(n);
    for (auto &b : FParamBinds) {
      std::memset(&b, 0, sizeof b);
      b.buffer_type = MYSQL_TYPE_NULL;
    }
  }
  ~MariaDbStatement() override {
    // Closing sends a message over the session, so it waits its turn like any other call; FConn
    // must still exist when a statement is destroyed.
    const auto use = FConn.use();
    mysql_stmt_free_result(FStmt);
    mysql_stmt_close(FStmt);
  }

  void bind(int index, const Value &v) override {
    // Accepted range is 1 to the statement's placeholder count; a bad index fails here, not at
    // execute.
    if (index < 1 || size_t(index) > FParams.size())
      throw EDatabaseError(QStringLiteral("Parameter %1 out of range").arg(index), 0, FSql);
    FParams[index - 1] = v;
  }

  void execute() override {
    const auto use = FConn.use();
    // Drops rows left from the previous run before the statement runs again.
    mysql_stmt_free_result(FStmt);
    FRowBinds.clear();
    FCols.clear();
    FHasResult = false;
    // Storage the bind array points at lives until the next execute.
    FTexts.assign(FParams.size(), QByteArray());
    FInts.assign(FParams.size(), 0);
    FReals.assign(FParams.size(), 0);
    FTimes.assign(FParams.size(), MYSQL_TIME{});
    FLengths.assign(FParams.size(), 0);
    // Each bind points into the storage vectors filled just above, and they are not resized again
    // before the server reads them.
    for (size_t i = 0; i < FParams.size(); ++i) {
      MYSQL_BIND &b = FParamBinds[i];
      std::memset(&b, 0, sizeof b);
      const Value &v = FParams[i];
      if (std::holds_alternative<std::monostate>(v)) {
        b.buffer_type = MYSQL_TYPE_NULL;
      } else if (auto p = std::get_if<qint64>(&v)) {
        FInts[i] = *p;
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &FInts[i];
      } else if (auto p = std::get_if<double>(&v)) {
        FReals[i] = *p;
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &FReals[i];
      } else if (auto p = std::get_if<QString>(&v)) {
        // Text goes as UTF-8 bytes, and length points at the byte count, so no terminator is
        // needed.
        FTexts[i] = p->toUtf8();
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = FTexts[i].data();
        FLengths[i] = (unsigned long)FTexts[i].size();
        b.buffer_length = FLengths[i];
        b.length = &FLengths[i];
      } else if (auto p = std::get_if<QByteArray>(&v)) {
        // Bytes share FTexts with text; only the buffer type differs.
        FTexts[i] = *p;
        b.buffer_type = MYSQL_TYPE_BLOB;
        b.buffer = FTexts[i].data();
        FLengths[i] = (unsigned long)FTexts[i].size();
        b.buffer_length = FLengths[i];
        b.length = &FLengths[i];
      } else if (auto p = std::get_if<TDateTime>(&v)) {
        FTimes[i] = toMysqlTime(*p);
        b.buffer_type = MYSQL_TYPE_DATETIME;
        b.buffer = &FTimes[i];
      }
    }
    // Runs before anything is bound or sent, so an oversized request fails while the session stays
    // usable.
    checkPacketSize();
    // A statement without placeholders binds nothing.
    if (!FParamBinds.empty() && mysql_stmt_bind_param(FStmt, FParamBinds.data())) failStmt(FStmt, FSql);
    if (mysql_stmt_execute(FStmt)) failStmt(FStmt, FSql);
    // A statement that succeeded can still raise a conflict here when the server has dropped the
    // open transaction.
    FConn.stillInTransaction(FSql);
    // Read at once, before the result is stored.
    FAffected = qint64(mysql_stmt_affected_rows(FStmt));
    FLastId = qint64(mysql_stmt_insert_id(FStmt));

    MYSQL_RES *meta = mysql_stmt_result_metadata(FStmt);
    // No metadata means the statement returns no rows; FHasResult then stays false and next()
    // reads nothing.
    if (!meta) return;
    my_bool update = 1;
    // Makes store_result fill each field's max_length, which sizes the text buffers below; the
    // whole result is then held on the client, so fetching reads no more from the network.
    mysql_stmt_attr_set(FStmt, STMT_ATTR_UPDATE_MAX_LENGTH, &update);
    if (mysql_stmt_store_result(FStmt)) {
      // The metadata is freed before throwing, since nothing else would free it.
      mysql_free_result(meta);
      failStmt(FStmt, FSql);
    }
    const unsigned n = mysql_num_fields(meta);
    MYSQL_FIELD *fields = mysql_fetch_fields(meta);
    FCols.resize(n);
    FRowBinds.resize(n);
    for (unsigned i = 0; i < n; ++i) {
      Col &c = FCols[i];
      MYSQL_BIND &b = FRowBinds[i];
      std::memset(&b, 0, sizeof b);
      b.is_null = &c.isNull;
      b.length = &c.length;
      switch (fields[i].type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR:
          // Every integer width lands in one 64-bit buffer, with is_unsigned copied from the
          // column's UNSIGNED flag.
          c.kind = Col::Int;
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          b.buffer = &c.i;
          b.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) ? 1 : 0;
          break;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
          c.kind = Col::Real;
          b.buffer_type = MYSQL_TYPE_DOUBLE;
          b.buffer = &c.d;
          break;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_TIME:
          // Dates, times and timestamps all fill one MYSQL_TIME; fromMysqlTime tells a bare TIME
          // apart by its time_type.
          c.kind = Col::Time;
          b.buffer_type = MYSQL_TYPE_DATETIME;
          b.buffer = &c.t;
          break;
        default:
          // Exact decimals (SUM, AVG) come as digits in the binary character
          // set: they are numbers written out, not bytes.
          c.kind = fields[i].charsetnr == 63 && fields[i].type != MYSQL_TYPE_NEWDECIMAL && fields[i].type != MYSQL_TYPE_DECIMAL
                       ? Col::Bytes
                       : Col::Text;
          // One byte more than max_length keeps the buffer non-empty when every value in the
          // column is empty or NULL and max_length is 0.
          c.buf.resize(qsizetype(fields[i].max_length) + 1);
          b.buffer_type = MYSQL_TYPE_BLOB;
          b.buffer = c.buf.data();
          b.buffer_length = (unsigned long)c.buf.size();
          break;
      }
    }
    // The metadata was needed only for the field types and sizes.
    mysql_free_result(meta);
    if (mysql_stmt_bind_result(FStmt, FRowBinds.data())) failStmt(FStmt, FSql);
    FHasResult = true;
  }

  bool next() override {
    // Also false after an execute that threw, since execute clears FHasResult before doing
    // anything else.
    if (!FHasResult) return false;
    const auto use = FConn.use();
    // Copies the next stored row into the FCols buffers the row binds point at.
    const int rc = mysql_stmt_fetch(FStmt);
    if (rc == MYSQL_NO_DATA) return false;
    if (rc == 1) failStmt(FStmt, FSql);
    // MYSQL_DATA_TRUNCATED cannot happen: buffers are sized by max_length.
    return true;
  }

  int columnCount() const override { return int(FCols.size()); }
  // The column must be below columnCount().
  bool isNull(int c) const override { return FCols[size_t(c)].isNull; }

  Value value(int ci, ValueType type) const override {
    const Col &c = FCols[size_t(ci)];
    if (c.isNull) return {};
    // The value is first read in the form the server sent, then converted below to the requested
    // type.
    Value raw;
    switch (c.kind) {
      case Col::Int:
        raw = qint64(c.i);
        break;
      case Col::Real:
        raw = c.d;
        break;
      case Col::Time:
        raw = fromMysqlTime(c.t);
        break;
      case Col::Text:
        raw = QString::fromUtf8(c.buf.constData(), qsizetype(c.length));
        break;
      case Col::Bytes:
        raw = QByteArray(c.buf.constData(), qsizetype(c.length));
        break;
    }
    switch (type) {
      case ValueType::Integer:
        // A conversion applies only when the stored form differs: text "42" asked as Integer gives
        // 42, and a real 2.9 gives 2.
        return std::holds_alternative<qint64>(raw) ? raw : Value(toInt(raw));
      case ValueType::Real:
        return std::holds_alternative<double>(raw) ? raw : Value(toReal(raw));
      case ValueType::Text:
        return std::holds_alternative<QString>(raw) ? raw : Value(toText(raw));
      case ValueType::Blob:
        // Text asked as Blob becomes its UTF-8 bytes; a number or date is returned in its own
        // form.
        if (auto p = std::get_if<QString>(&raw)) return p->toUtf8();
        return raw;
      case ValueType::DateTime:
        if (std::holds_alternative<TDateTime>(raw)) return raw;
        if (auto p = std::get_if<QString>(&raw)) {
          // Text that fromText cannot read gives a default TDateTime, not NULL.
          if (auto dt = datetime::fromText(*p)) return *dt;
          return TDateTime();
        }
        // An integer or real is read as a number of the date-time kind through fromNumber.
        return datetime::fromNumber(toReal(raw));
    }
    // Reached only for a ValueType value outside the enum.
    return raw;
  }

  qint64 rowsAffected() const override { return FAffected; }
  qint64 lastInsertId() const override { return FLastId; }

 private:
  // One result column's fetch target; the row binds point at i, d, t, buf, length and isNull, so
  // FCols is resized only in execute, before the binds are made.
  struct Col {
    enum Kind { Int, Real, Time, Text, Bytes } kind = Text;
    long long i = 0;
    double d = 0;
    MYSQL_TIME t{};
    QByteArray buf;
    unsigned long length = 0;
    my_bool isNull = 0;
  };

  // A request larger than the server takes makes it drop the connection:
  // refused here, with the sizes, before anything is sent.
  void checkPacketSize() {
    qint64 payload = 0;
    // Adds 16 bytes per value as a margin. Integers, reals, dates and NULLs have a length of 0 and
    // so count 16 each; three 100 KB texts come to 3*(102400+16) = 307248 in all.
    for (unsigned long length : FLengths) payload += qint64(length) + 16;
    // Requests under the threshold never ask the server for its limit.
    if (payload <= kPacketCheckAbove) return;
    const qint64 limit = FConn.maxPacketSize();
    // A limit of 0 (not read) lets the request go. Otherwise the SQL text and 1024 bytes more are
    // counted too, so 2 MiB of values pass a limit of 16 MiB, while 20 MiB are refused.
    if (limit <= 0 || payload + FSql.size() + 1024 <= limit) return;
    throw EDatabaseError(QStringLiteral("The values to send (%1 bytes) are more than the database server accepts in one "
                                        "request (max_allowed_packet = %2 bytes); nothing was sent")
                             .arg(payload)
                             .arg(limit),
                         0, FSql);
  }

  // The owning connection; its use() lock guards every call into the session.
  MariaDbConnection &FConn;
  MYSQL_STMT *FStmt = nullptr;
  QString FSql;
  std::vector<Value> FParams;
  std::vector<MYSQL_BIND> FParamBinds, FRowBinds;
  // Per-parameter storage that the parameter binds point into, rebuilt by each execute.
  std::vector<QByteArray> FTexts;
  std::vector<long long> FInts;
  std::vector<double> FReals;
  std::vector<MYSQL_TIME> FTimes;
  std::vector<unsigned long> FLengths;
  std::vector<Col> FCols;
  bool FHasResult = false;
  qint64 FAffected = 0, FLastId = 0;
};

}  // namespace

// Opens at once; a failed first open throws out of the constructor.
MariaDbConnection::MariaDbConnection(MariaDbParams params) : FParams(std::move(params)) { open(); }

MariaDbConnection::~MariaDbConnection() { close(); }

// params() drops the interactive timeout, so a worker uses the read and write timeouts.
Connection::Opener MariaDbConnection::workerOpener(int stallTimeoutSeconds) const {
  // A worker waits the full stall timeout, whatever the window's connection waits.
  MariaDbParams p = params();
  // stallTimeoutSeconds 30 sets both to 30, and -1 keeps those of the stored params.
  if (stallTimeoutSeconds >= 0) p.readTimeoutSeconds = p.writeTimeoutSeconds = stallTimeoutSeconds;
  // The lambda holds its own copy of the params, never this connection, so it can run on any
  // thread at any time.
  return [p]() -> std::unique_ptr<Connection> { return std::make_unique<MariaDbConnection>(p); };
}

namespace {

// Methods in which the server never learns the password (challenge and
// response, Kerberos). Connector/C tests names by substring; none of the
// methods that send the password is a part of these names.
const char *const kPasswordKeepingAuth = "mysql_native_password,client_ed25519,auth_gssapi_client";

}  // namespace

void MariaDbConnection::open() {
  // FOpening keeps an open and setTrust from running at the same time; it does not keep other
  // threads from using the connection.
  const std::lock_guard opening(FOpening);
  {
    const auto u = use();
    // The old session is closed under use(), so no statement is in flight on it.
    close();
    // Once connected, a connection being made again is lost until it is back.
    FLost = FGeneration > 0;
  }
  {
    // The refusal told is this attempt's: an outage after it is not one.
    const std::lock_guard swap(FSessionSwap);
    // Cleared before trying, so lastRefusal reports only this attempt's refusal.
    FRefusal.reset();
  }
  try {
    // openTls runs without the use() lock, so another thread asking meanwhile finds the connection
    // closed and, from the second open on, lost.
    install(openTls());
  } catch (const EUntrustedServer &e) {
    const std::lock_guard swap(FSessionSwap);
    // Only a refusal of trust is kept for lastRefusal; other errors leave it empty.
    FRefusal = std::make_shared<EUntrustedServer>(e);
    throw;
  }
}

void MariaDbConnection::setTrust(const QString &caFile, const QString &certificateSha256, bool plainAccepted) {
  // The new trust takes effect at the next open().
  const std::lock_guard opening(FOpening);
  FParams.caFile = caFile;
  FParams.certificateSha256 = certificateSha256;
  FParams.plainAccepted = plainAccepted;
}

std::shared_ptr<const EUntrustedServer> MariaDbConnection::lastRefusal() const {
  // Hands out a shared pointer to the refusal, taken under the lock, which the caller can keep
  // after the next open resets it.
  const std::lock_guard swap(FSessionSwap);
  return FRefusal;
}

// Swaps in a new session under both locks, so neither a statement nor cancel() sees it half set.
void MariaDbConnection::install(MYSQL *session) {
  const auto held = use();
  const std::lock_guard swap(FSessionSwap);
  FRefusal.reset();
  FMysql = session;
  FOpen = session != nullptr;
  FLost = false;
  FInTransaction = false;
  // Clearing the cached LIKE operator makes it be worked out again for the new session's server.
  FLikeOperator.clear();
  // The new generation voids statements prepared on the previous session.
  ++FGeneration;
}

bool MariaDbConnection::isOpen() const { return FOpen.load(); }

bool MariaDbConnection::inTransaction() const { return FInTransaction.load(); }

MariaDbParams MariaDbConnection::params() const {
  MariaDbParams p = FParams;
  // Zeroed so that a connection opened from these params uses the read and write timeouts.
  p.interactiveTimeoutSeconds = 0;
  return p;
}

void MariaDbConnection::boundWaitsOf(std::thread::id Thread, std::chrono::milliseconds Bound) {
  FBoundThread = Thread;
  FBoundMs = Bound.count();
}

std::unique_lock<std::recursive_timed_mutex> MariaDbConnection::use() const {
  const qint64 bound = FBoundMs.load();
  // Threads other than the bound one, and every thread while no bound is set, wait without limit.
  // The lock is recursive, so nested calls from the thread that holds it go straight through.
  if (bound <= 0 || std::this_thread::get_id() != FBoundThread.load()) return std::unique_lock(FUse);
  std::unique_lock lock(FUse, std::defer_lock);
  // With a bound of 2000 ms, the bound thread waits up to 2 s for another thread's call to finish.
  if (lock.try_lock_for(std::chrono::milliseconds(bound))) return lock;
  // Another thread waits on a server that does not answer: the window does
  // not wait with it. What it waits on is broken off; it lets go at once.
  qCWarning(lcData, "The database connection was held on the server for over %lld ms by another thread; broken off",
            static_cast<long long>(bound));
  // cancel() takes only FSessionSwap, so it can reach the session while the other thread still
  // holds FUse; the const_cast is needed because use() is const.
  const_cast<MariaDbConnection *>(this)->cancel();
  // After the cancel, the thread waits for the lock without limit.
  lock.lock();
  return lock;
}

quint64 MariaDbConnection::generation() const { return FGeneration.load(); }

void MariaDbConnection::ping() {
  const auto held = use();
  // Does nothing while no session is open.
  if (FMysql) execDirect(QStringLiteral("SELECT 1"));
}

void MariaDbConnection::probe() {
  const auto held = use();
  // Unlike ping, a missing session is an error, worded as lost after a reconnect.
  if (!FMysql) notOpen(QStringLiteral("SELECT 1"));
  // Reads a table rather than only evaluating an expression.
  execDirect(QStringLiteral("SELECT 1 FROM information_schema.SCHEMATA LIMIT 1"));
}

void MariaDbConnection::cancel() {
  const std::lock_guard swap(FSessionSwap);
  if (FMysql) mariadb_cancel(FMysql);
}

MYSQL *MariaDbConnection::openTls() {
  // A named CA file takes precedence over a pinned fingerprint and over plain acceptance.
  if (!FParams.caFile.isEmpty()) return openVerified();
  const QString server = QStringLiteral("%1:%2").arg(FParams.host).arg(FParams.port);
  if (const QString accepted = NormalizedSha256(FParams.certificateSha256); !accepted.isEmpty()) {
    // The certificate is read over a separate connection before the driver connects, so nothing
    // reaches an untrusted server.
    const ServerCertificate shown = ReadServerCertificate(FParams.host, FParams.port, FParams.connectTimeoutSeconds);
    const QString howToAccept = QStringLiteral(
        "If the change was made on purpose, ask whoever runs the server for its certificate's fingerprint, then open "
        "the connection wizard (\"Reconfigure Connection...\", or \"Reconfigure...\" in the connection check) and "
        "press \"Test Connection\": it shows what the server offers now and asks whether to accept it.");
    if (!shown.tlsOffered)
      throw EUntrustedServer(
          EUntrustedServer::TlsWithdrawn, {},
          QStringLiteral("The database server %1 no longer offers an encrypted connection, though its certificate "
                         "(SHA-256 %2) was accepted before. Someone may be intercepting the connection, so nothing "
                         "was sent to it. %3")
              .arg(server, FingerprintText(accepted), howToAccept));
    if (shown.sha256 != accepted)
      throw EUntrustedServer(
          EUntrustedServer::CertificateChanged, shown.sha256,
          QStringLiteral("The database server %1 shows a certificate other than the one accepted for it before "
                         "(SHA-256 %2 now, %3 accepted). Someone may be intercepting the connection, so nothing was "
                         "sent to it. %4")
              .arg(server, FingerprintText(shown.sha256), FingerprintText(accepted), howToAccept));
    // The driver holds this connection to the very certificate just compared.
    return connect(Tls::Pinned, shown.sha1);
  }
  // With neither a CA file nor a pinned fingerprint, only an explicit acceptance lets a connection
  // go ahead.
  if (!FParams.plainAccepted)
    throw EUntrustedServer(
        EUntrustedServer::NotVerified, {},
        QStringLiteral("The database server %1 has not proved who it is, so nothing was sent to it: no CA file (setting "
                       "\"RemoteCAFile\"), no accepted certificate (setting \"RemoteCertSHA256\") and no acceptance of "
                       "a server without encryption (setting \"RemoteAcceptedNoTLS\") is stored for it. The desktop "
                       "program asks whether to trust the server when it connects to it (it shows the server's "
                       "certificate, or says that it offers no encryption); or name the CA that signed the server's "
                       "certificate in \"RemoteCAFile\".")
            .arg(server));
  try {
    // TLS is taken where the server offers it, and only authentication methods that keep the
    // password from the server are allowed.
    return connect(Tls::Offered);
  } catch (const EDatabaseError &e) {
    // Any other error passes through unchanged; this one gets words that name the settings to
    // change.
    if (e.code() != CR_PLUGIN_NOT_ALLOWED) throw;
    throw EDatabaseError(
        QStringLiteral("The database server %1 asks for an authentication method that sends the password, and it "
                       "has not proved who it is: the password was not sent. Accept the server's certificate in "
                       "Orvelta3 (setting \"RemoteCertSHA256\") or name the CA that signed it (setting "
                       "\"RemoteCAFile\"), or give the account a method such as mysql_native_password.")
            .arg(server),
        CR_PLUGIN_NOT_ALLOWED);
  }
}

MYSQL *MariaDbConnection::openVerified() {
  const QString server = QStringLiteral("%1:%2").arg(FParams.host).arg(FParams.port);
  // The driver would only say that the certificate could not be verified.
  const QFileInfo ca(FParams.caFile);
  // The file is checked first, because the driver would only report a failed verification.
  if (!ca.exists())
    throw EDatabaseError(QStringLiteral("The CA file %1 named for the database server %2 (setting \"RemoteCAFile\") does "
                                        "not exist: nothing was sent to the server.")
                             .arg(FParams.caFile, server));
  if (!ca.isFile() || !QFile(FParams.caFile).open(QIODevice::ReadOnly))
    throw EDatabaseError(QStringLiteral("The CA file %1 named for the database server %2 (setting \"RemoteCAFile\") cannot "
                                        "be read: nothing was sent to the server.")
                             .arg(FParams.caFile, server));
  QElapsedTimer took;
  took.start();
  try {
    return connect(Tls::Verified);
  } catch (const EDatabaseError &e) {
    // Only connection failures are looked into further; authentication and other errors pass
    // through as they are.
    if (e.code() != CR_SSL_CONNECTION_ERROR && e.code() != CR_SERVER_LOST && e.code() != CR_CONNECTION_ERROR) throw;
    // A server that did not answer in time would keep a look waiting as long.
    if (took.elapsed() >= qint64(FParams.connectTimeoutSeconds) * 1000 - 500) throw;
    // Why, in words that name the CA file: a look at what the server shows.
    ServerCertificate shown;
    try {
      shown = ReadServerCertificate(FParams.host, FParams.port, FParams.connectTimeoutSeconds, FParams.caFile);
    } catch (const EDatabaseError &) {
      qCDebug(lcData, "The database server %s could not be looked at after a failed TLS connect", qPrintable(server));
      // The original connect error is thrown, not the failure to look.
      throw e;
    }
    const QString howToAccept = QStringLiteral(
        "If the server's certificate was changed on purpose, ask whoever runs the server for the CA that signed the "
        "new one and name it in the connection settings (\"Settings...\", tab \"Connection\", \"CA file\").");
    if (!shown.tlsOffered)
      throw EUntrustedServer(EUntrustedServer::TlsWithdrawn, {},
                             QStringLiteral("The database server %1 offers no encrypted connection, though the CA file %2 "
                                            "is named for it. Someone may be intercepting the connection, so nothing was "
                                            "sent to it. %3")
                                 .arg(server, FParams.caFile, howToAccept));
    if (!shown.caRefusal.isEmpty())
      throw EUntrustedServer(EUntrustedServer::CertificateRefused, shown.sha256,
                             QStringLiteral("The database server %1 shows a certificate that the CA file %2 does not vouch "
                                            "for (%3; SHA-256 %4). Someone may be intercepting the connection, so nothing "
                                            "was sent to it. %5")
                                 .arg(server, FParams.caFile, shown.caRefusal, FingerprintText(shown.sha256), howToAccept));
    // The server offers TLS and the CA accepts its certificate, so the original error stands.
    throw;
  }
}

MYSQL *MariaDbConnection::connect(Tls tls, const QString &fingerprint) {
  // Made apart from the connection's lock: the other thread may go on (and
  // finds the connection lost) while the server is slow to answer.
  MYSQL *m = mysql_init(nullptr);
  if (!m) throw EDatabaseError(QStringLiteral("Out of memory creating the MySQL connection"));
  unsigned proto = MYSQL_PROTOCOL_TCP;
  unsigned timeout = unsigned(FParams.connectTimeoutSeconds);
  const int interactive = FParams.interactiveTimeoutSeconds;
  // An interactive timeout above 0 replaces both: 8 gives read and write timeouts of 8 s, while 0
  // uses the read and write settings.
  unsigned readTimeout = unsigned(interactive > 0 ? interactive : FParams.readTimeoutSeconds),
           writeTimeout = unsigned(interactive > 0 ? interactive : FParams.writeTimeoutSeconds);
  mysql_options(m, MYSQL_OPT_PROTOCOL, &proto);
  mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // Without these a server that stops answering holds the caller for ever.
  if (readTimeout > 0) mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
  if (writeTimeout > 0) mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
  // Makes the session exchange text as UTF-8, which is how parameters are encoded and result text
  // is decoded.
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const QByteArray caFile = QFile::encodeName(FParams.caFile), pin = fingerprint.toLatin1();
  // With this library "enforce" asks for TLS when the server offers it;
  // only a certificate check or a pinned fingerprint makes TLS a must.
  my_bool on = 1, verify = tls == Tls::Verified;
  mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &on);
  mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
  switch (tls) {
    case Tls::Verified:
      mysql_optionsv(m, MYSQL_OPT_SSL_CA, caFile.constData());
      break;
    case Tls::Pinned:
      // The fingerprint is passed to the driver as Latin-1 text.
      mysql_optionsv(m, MARIADB_OPT_TLS_PEER_FP, pin.constData());
      break;
    case Tls::Offered:
      mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH, kPasswordKeepingAuth);
      break;
  }
  const QByteArray host = FParams.host.toUtf8(), user = FParams.user.toUtf8(), pw = FParams.password.toUtf8(),
                   db = FParams.database.toUtf8();
  // An empty database name connects without a default schema; CLIENT_FOUND_ROWS makes rowsAffected
  // count matched rows.
  if (!mysql_real_connect(m, host.constData(), user.constData(), pw.constData(), db.isEmpty() ? nullptr : db.constData(),
                          FParams.port, nullptr, CLIENT_FOUND_ROWS)) {
    const int code = int(mysql_errno(m));
    // The library's own text names the method wrongly after a switch request.
    const QString message = code == CR_PLUGIN_NOT_ALLOWED
                                ? QStringLiteral("The database server asks for an authentication method that sends the password")
                                : QString::fromUtf8(mysql_error(m));
    // The handle is closed before throwing, since it was never installed.
    mysql_close(m);
    throw EDatabaseError(message, code);
  }
  if (interactive > 0) {
    // A row another session holds locked is a conflict (1205) before the
    // window gives up on the server as one that stopped answering.
    const QByteArray sql = "SET SESSION innodb_lock_wait_timeout = " + QByteArray::number(std::max(1, interactive - 2));
    if (mysql_real_query(m, sql.constData(), int(sql.size()))) {
      EDatabaseError e = driverError(mysql_errno(m), mysql_error(m), QString::fromLatin1(sql));
      mysql_close(m);
      throw e;
    }
  }
  return m;
}

void MariaDbConnection::close() {
  // Takes both locks like install, so a statement or cancel() never sees a session already closed;
  // FLost is left as it is.
  const auto held = use();
  const std::lock_guard swap(FSessionSwap);
  if (FMysql) mysql_close(FMysql);
  FMysql = nullptr;
  FOpen = false;
  FInTransaction = false;
}

void MariaDbConnection::notOpen(const QString &sql) const {
  // Worded so that the reconnect offer recognises it (a lost connection).
  if (FLost) throw EDatabaseError(QStringLiteral("Lost connection to the database server; it could not be reached again"), 0, sql);
  throw EDatabaseError(QStringLiteral("The MySQL connection is not open"), 0, sql);
}

void MariaDbConnection::stillInTransaction(const QString &sql) {
  // Returns early when no transaction is tracked, no session is open, or the server still reports
  // one open.
  if (!FInTransaction || !FMysql || (FMysql->server_status & SERVER_STATUS_IN_TRANS)) return;
  // Statements that end a transaction by their nature (DDL) are not this.
  static const QRegularExpression rows(QStringLiteral("^\\s*(SELECT|INSERT|UPDATE|DELETE|REPLACE|WITH)\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
  // "  update t set ..." matches and raises the error; "ALTER TABLE ..." does not and only leaves
  // the flag set.
  if (!rows.match(sql).hasMatch()) return;
  FInTransaction = false;
  // Code 1213 makes isConflict true, so callers treat it as another writer winning.
  throw EDatabaseError(QStringLiteral("The server ended the transaction for another writer's change; nothing of it was stored"),
                       1213, sql);
}

// Runs text without preparing; any result set is stored and freed, because the session takes no
// next query until it is read.
void MariaDbConnection::execDirect(const QString &sql) {
  const auto held = use();
  if (!FMysql) notOpen(sql);
  const QByteArray u = sql.toUtf8();
  if (mysql_real_query(FMysql, u.constData(), u.size()))
    throw driverError(mysql_errno(FMysql), mysql_error(FMysql), sql);
  if (MYSQL_RES *r = mysql_store_result(FMysql)) mysql_free_result(r);
}

std::unique_ptr<Statement> MariaDbConnection::prepare(const QString &sql) {
  const auto held = use();
  if (!FMysql) notOpen(sql);
  // The statement keeps a reference to this connection and borrows the session handle.
  return std::make_unique<MariaDbStatement>(*this, FMysql, sql);
}

qint64 MariaDbConnection::maxPacketSize() {
  const auto held = use();
  // Cached per generation; a value of 0 is not cached, so a failed read is tried again on the next
  // call.
  if (FMaxPacketGeneration == FGeneration && FMaxPacket > 0) return FMaxPacket;
  FMaxPacket = 0;
  if (!FMysql) return 0;
  // Reached from checkPacketSize inside execute, which already holds the recursive use() lock.
  const QByteArray sql = "SELECT @@max_allowed_packet";
  if (mysql_real_query(FMysql, sql.constData(), sql.size()) == 0)
    if (MYSQL_RES *r = mysql_store_result(FMysql)) {
      // The server sends the value as text, for example "16777216", which is parsed to bytes.
      if (MYSQL_ROW row = mysql_fetch_row(r); row && row[0]) FMaxPacket = QByteArray(row[0]).toLongLong();
      mysql_free_result(r);
    }
  FMaxPacketGeneration = FGeneration;
  return FMaxPacket;
}

QString MariaDbConnection::likeOperator() {
  const auto held = use();
  // Cached until install clears it for a new session.
  if (!FLikeOperator.isEmpty()) return FLikeOperator;
  // Case folded by the Unicode collation algorithm with accents significant;
  // older servers lack it and get the best they have (unicode_ci ignores
  // accents). information_schema does not list every applicable name, so
  // each is tried.
  static const char *const preferred[] = {"utf8mb4_uca1400_as_ci", "utf8mb4_0900_as_ci", "utf8mb4_unicode_520_ci",
                                          "utf8mb4_unicode_ci"};
  // The fallback when every preferred collation is refused.
  QString collation = QStringLiteral("utf8mb4_general_ci");
  for (const char *name : preferred) {
    try {
      // Each name is tried by running a query; the first one the server takes wins, and one it
      // lacks throws and moves on to the next.
      auto st = prepare(QStringLiteral("SELECT _utf8mb4'a' COLLATE %1").arg(QLatin1String(name)));
      st->execute();
      // The rows are read to the end so the session is free for the next statement.
      while (st->next()) {
      }
      collation = QLatin1String(name);
      break;
    } catch (const EDatabaseError &e) {
      qCDebug(lcData, "Collation %s not offered by the server: %s", name, e.what());
    }
  }
  // The escape character is one nobody types, so that a backslash is an
  // ordinary character as in SQLite (ESCAPE '' does not turn escaping off).
  FLikeOperator = QStringLiteral("LIKE ? COLLATE %1 ESCAPE '%2'").arg(collation, QString(likeEscape));
  return FLikeOperator;
}

QString MariaDbConnection::quote(const QString &identifier) const {
  QString s = identifier;
  // An embedded backtick is doubled, so a`b becomes `a``b`.
  s.replace(QLatin1Char('`'), QStringLiteral("``"));
  return QLatin1Char('`') + s + QLatin1Char('`');
}

void MariaDbConnection::begin() {
  const auto held = use();
  execDirect(QStringLiteral("START TRANSACTION"));
  // Set only after START TRANSACTION succeeds.
  FInTransaction = true;
}

void MariaDbConnection::commit() {
  const auto held = use();
  try {
    execDirect(QStringLiteral("COMMIT"));
  } catch (...) {
    // A COMMIT that failed ended nothing for sure: the transaction is rolled
    // back here (a conflict or a lost connection has done so already).
    FInTransaction = false;
    // The session may already be gone after a lost connection; then no ROLLBACK is sent.
    if (FMysql) {
      const QByteArray sql = "ROLLBACK";
      if (mysql_real_query(FMysql, sql.constData(), sql.size()))
        qCDebug(lcData, "Rolling back after a failed commit: %s", mysql_error(FMysql));
    }
    // The commit's own error is thrown again, not the rollback's.
    throw;
  }
  FInTransaction = false;
}

void MariaDbConnection::rollback() {
  const auto held = use();
  // Nothing is sent when no transaction is tracked, so the Transaction destructor after a failed
  // commit does nothing.
  if (!FInTransaction) return;
  // Cleared before ROLLBACK, so a rollback that fails still leaves no transaction marked open.
  FInTransaction = false;
  execDirect(QStringLiteral("ROLLBACK"));
}

}  // namespace qor::db
