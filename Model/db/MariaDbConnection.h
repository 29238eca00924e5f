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
  // How the server proves itself, first that holds:
  // - caFile, PEM file of the CA that signed the server's certificate: TLS
  //   is required and the certificate (and the host name in it) verified;
  // - certificateSha256, the fingerprint of the certificate the user
  //   accepted: TLS is required with exactly that certificate;
  // - neither: TLS whenever the server offers it, the certificate unchecked,
  //   and only methods that keep the password to the client.
  QString caFile;
  QString certificateSha256;
};

// The server did not show what was trusted for it (another certificate, or
// no TLS at all): nothing was sent to it. The message says why and how to
// accept a change that was made on purpose.
class EUntrustedServer : public EDatabaseError {
 public:
  enum Reason { CertificateChanged, TlsWithdrawn };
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
// allowed. An account that needs one that sends it (clear text, PAM dialog,
// SHA-256 with a key fetched from the server) is served only by a server
// verified by its CA or by the certificate the user accepted.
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
