#pragma once
// The certificate a MariaDB/MySQL server shows when a client asks it for
// TLS, read without logging in: the server's greeting, the client's request
// for TLS, the handshake, and nothing more.
#include <QString>

namespace qor::db {

struct ServerCertificate {
  bool tlsOffered = false;  // false: the greeting had no TLS flag, the rest is empty
  QString sha256;           // fingerprint of the certificate (DER), lower-case hexadecimal
  QString sha1;             // the same certificate's fingerprint in the form the driver pins
  // With a CA file given: why that CA does not vouch for the certificate for
  // this host (empty: it does).
  QString caRefusal;
};

// Throws EDatabaseError when the server cannot be reached, refuses the
// client or the handshake fails. With caFile, the certificate is also checked
// against that CA and the host name (the answer in caRefusal).
ServerCertificate ReadServerCertificate(const QString &host, unsigned port, int timeoutSeconds, const QString &caFile = {});

// A fingerprint as people compare it: upper-case byte pairs joined by ':'.
QString FingerprintText(const QString &hex);
// A fingerprint as stored or typed (any case, with or without ':' or blanks)
// as lower-case hexadecimal; empty unless it is 32 bytes.
QString NormalizedSha256(const QString &text);

}  // namespace qor::db
