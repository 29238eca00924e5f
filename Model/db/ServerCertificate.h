#pragma once
// The certificate a MariaDB/MySQL server shows when a client asks it for
// TLS, read without logging in: the server's greeting, the client's request
// for TLS, the handshake, and nothing more.
#include <QString>

namespace qor::db {

// The SHA-1 fingerprint of the server's certificate as hexadecimal text;
// empty when the server does not offer TLS. Throws EDatabaseError when the
// server cannot be reached, refuses the client or the handshake fails.
QString ServerCertificateFingerprint(const QString &host, unsigned port, int timeoutSeconds);

}  // namespace qor::db
