#pragma once
#include "Connection.h"

typedef struct st_mysql MYSQL;

namespace qor::db {

struct MariaDbParams {
  QString host;
  unsigned port = 3306;
  QString user;
  QString password;
  QString database;
  int connectTimeoutSeconds = 15;
  // PEM file of the CA that signed the server's certificate. Set: TLS is
  // required and the certificate (and the host name in it) verified. Empty:
  // TLS whenever the server offers it, the certificate taken as it comes.
  QString caFile;
};

// A MariaDB/MySQL database through Connector/C prepared statements. The
// session uses utf8mb4 and CLIENT_FOUND_ROWS, so an UPDATE that writes the
// values already stored still counts the rows it matched.
//
// The password never leaves in clear text: without a verified server, only
// authentication methods that prove the password without sending it are
// allowed. An account that needs one that sends it (clear text, PAM dialog,
// SHA-256 with a key fetched from the server) is served only inside TLS:
// over a fresh connection held to the certificate the server shows, and not
// at all when the server offers no TLS.
class MariaDbConnection final : public Connection {
 public:
  explicit MariaDbConnection(MariaDbParams params);  // connects; throws EDatabaseError
  ~MariaDbConnection() override;

  Dialect dialect() const override { return Dialect::MariaDB; }
  bool isOpen() const override { return FMysql != nullptr; }
  void close() override;
  void open();  // (re)opens with the same parameters
  std::unique_ptr<Statement> prepare(const QString &sql) override;
  QString quote(const QString &identifier) const override;
  // With the best case-insensitive, accent-sensitive Unicode collation the
  // server has (looked up once per connection).
  QString likeOperator() override;
  void begin() override;
  void commit() override;
  void rollback() override;
  bool inTransaction() const override { return FInTransaction; }
  const MariaDbParams &params() const { return FParams; }

  // Runs a statement without data (DDL, session settings) as plain text.
  void execDirect(const QString &sql);
  // The most bytes the server takes in one request (read once per connection); 0 when unknown.
  qint64 maxPacketSize();

 private:
  [[noreturn]] void notOpen(const QString &sql) const;
  enum class Tls { Offered, Verified, Pinned };
  void connect(Tls tls, const QString &fingerprint = {});
  void openTls();

  MariaDbParams FParams;
  MYSQL *FMysql = nullptr;
  bool FLost = false;  // an open after the first failed
  qint64 FMaxPacket = 0;
  quint64 FMaxPacketGeneration = 0;
  bool FInTransaction = false;
  QString FLikeOperator;
};

}  // namespace qor::db
