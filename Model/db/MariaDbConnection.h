#pragma once
#include "Connection.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

typedef struct st_mysql MYSQL;

namespace qor::db {

struct MariaDbParams {
  QString host;
  unsigned port = 3306;
  QString user;
  QString password;
  QString database;
  int connectTimeoutSeconds = 15;
  // A server that stops answering (socket open, nothing comes back) ends the
  // statement waiting on it after this long, as a lost connection; 0 waits
  // for ever. Longer than the server's own lock wait (50 s by default), so
  // that a blocked row is a conflict, not a lost connection.
  int readTimeoutSeconds = 120;
  int writeTimeoutSeconds = 120;
  // The window's connection gives up sooner: above 0, a statement on a
  // server that stopped answering fails after this many seconds instead,
  // and a row another session holds locked is a conflict before then. A
  // connection opened for a worker from params() waits the full time.
  int interactiveTimeoutSeconds = 0;
  // How the server proves itself, first that holds:
  // - caFile, PEM file of the CA that signed the server's certificate: TLS
  //   is required and the certificate (and the host name in it) verified;
  // - certificateSha256, the fingerprint of the certificate the user
  //   accepted: TLS is required with exactly that certificate;
  // - plainAccepted, the user accepted that this server offers no TLS: TLS
  //   whenever it offers it all the same, the certificate unchecked, and only
  //   methods that keep the password to the client;
  // - none: the server is not trusted, and nothing (no answer derived from
  //   the password either) goes to it.
  QString caFile;
  QString certificateSha256;
  bool plainAccepted = false;
};

// The server did not show what was trusted for it (another certificate, a
// certificate the CA does not vouch for, no TLS at all), or nothing is
// trusted for it yet: nothing was sent to it. The message says why and how
// to accept a change that was made on purpose.
class EUntrustedServer : public EDatabaseError {
 public:
  enum Reason { CertificateChanged, TlsWithdrawn, CertificateRefused, NotVerified };
  EUntrustedServer(Reason reason, QString shownSha256, const QString &message)
      : EDatabaseError(message), FReason(reason), FShown(std::move(shownSha256)) {}
  Reason reason() const { return FReason; }
  // The fingerprint the server showed now; empty when it offered no TLS.
  const QString &shownSha256() const { return FShown; }

 private:
  Reason FReason;
  QString FShown;
};

// A MariaDB/MySQL database through Connector/C prepared statements. The
// session uses utf8mb4 and CLIENT_FOUND_ROWS, so an UPDATE that writes the
// values already stored still counts the rows it matched.
//
// The password never leaves in clear text: without a verified server, only
// authentication methods that prove the password without sending it are
// allowed.
//
// One thread at a time talks to the server: the GUI thread's statements and a
// worker's keep-alive ping or reconnect take turns (every call that reaches
// the server holds the connection's lock). A reconnect makes its new session
// without the lock, so the other thread is never held for the connect. An account that needs one that sends it (clear text, PAM dialog,
// SHA-256 with a key fetched from the server) is served only by a server
// verified by its CA or by the certificate the user accepted.
class MariaDbConnection final : public Connection {
 public:
  explicit MariaDbConnection(MariaDbParams params);  // connects; throws EDatabaseError
  ~MariaDbConnection() override;

  Dialect dialect() const override { return Dialect::MariaDB; }
  // Read without waiting for the connection's turn.
  bool isOpen() const override;
  void close() override;
  void open();  // (re)opens with the same parameters
  // How the server is to prove itself from the next open on (the user
  // accepted a changed certificate, or named another CA file).
  void setTrust(const QString &caFile, const QString &certificateSha256, bool plainAccepted);
  // Why the last open failed when the server was not trusted (a keep-alive's
  // reconnect included); null once an open succeeded or failed otherwise.
  std::shared_ptr<const EUntrustedServer> lastRefusal() const;
  quint64 generation() const override;
  // "SELECT 1" when open; the server's failure is raised.
  void ping();
  // Whether the server takes work: a statement that reads a table, which a
  // cluster's node that is not ready refuses (it answers "SELECT 1"); the
  // server's failure is raised.
  void probe();
  // From another thread, without waiting for its turn: breaks off what the
  // connection waits on (a ping a stalled server holds), and every call after
  // it fails at once as a lost connection until it is opened again.
  void cancel();
  std::unique_ptr<Statement> prepare(const QString &sql) override;
  QString quote(const QString &identifier) const override;
  // With the best case-insensitive, accent-sensitive Unicode collation the
  // server has (looked up once per connection).
  QString likeOperator() override;
  void begin() override;
  void commit() override;
  void rollback() override;
  // Read without waiting for the connection's turn.
  bool inTransaction() const override;
  // The parameters to open another connection like this one for a worker:
  // the full stall timeouts, whatever this one waits.
  MariaDbParams params() const;

  // The waits of Thread (the window's) for the connection while another
  // thread talks to the server through it (the keep-alive ping) are bounded:
  // after Bound what the other thread waits on is broken off (cancel) and
  // Thread goes on, finding the connection lost. Other threads wait their turn.
  void boundWaitsOf(std::thread::id Thread, std::chrono::milliseconds Bound);
  // Opens with params(): a worker waits the full stall timeout (or the one given).
  Opener workerOpener(int stallTimeoutSeconds = -1) const override;

  // Runs a statement without data (DDL, session settings) as plain text.
  void execDirect(const QString &sql);
  // The most bytes the server takes in one request (read once per connection); 0 when unknown.
  qint64 maxPacketSize();

  // After a statement that read or wrote rows: inside a transaction the
  // server has not ended meanwhile. A cluster node rolls a transaction back
  // when a write of another node needs its rows; a later statement would
  // then be stored on its own, apart from what came before. Raised as a
  // conflict (1213), the transaction ended.
  void stillInTransaction(const QString &sql);

  // Held while a statement of this connection talks to the server.
  [[nodiscard]] std::unique_lock<std::recursive_timed_mutex> use() const;

 private:
  [[noreturn]] void notOpen(const QString &sql) const;
  enum class Tls { Offered, Verified, Pinned };
  MYSQL *connect(Tls tls, const QString &fingerprint = {});
  void install(MYSQL *session);
  MYSQL *openTls();
  MYSQL *openVerified();

  MariaDbParams FParams;
  mutable std::recursive_timed_mutex FUse;
  std::atomic<std::thread::id> FBoundThread{};
  std::atomic<qint64> FBoundMs{0};
  std::mutex FOpening;  // one (re)open at a time
  MYSQL *FMysql = nullptr;
  std::atomic<bool> FOpen{false};  // FMysql set: read without waiting for the turn
  mutable std::mutex FSessionSwap;  // FMysql set or closed, against cancel()
  bool FLost = false;  // an open after the first failed, or one under way
  std::shared_ptr<const EUntrustedServer> FRefusal;  // under FSessionSwap
  qint64 FMaxPacket = 0;
  quint64 FMaxPacketGeneration = 0;
  std::atomic<bool> FInTransaction{false};
  QString FLikeOperator;
};

}  // namespace qor::db
