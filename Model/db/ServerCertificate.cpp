/*
 * Reads a database server's TLS certificate without logging in, and converts fingerprints between
 * stored and shown forms. ReadServerCertificate connects over TCP, reads the server's first
 * packet, and stops if TLS is not offered. Otherwise it sends a TLS request carrying no user or
 * password, completes a handshake that does not reject any certificate, and returns the
 * certificate's SHA-256 and SHA-1 digests, plus any CA refusal when a CA file is given. The
 * SIGPIPE guard, socket, context and TLS session are scoped objects, so they are released in
 * reverse order on every throw.
 */
#include "ServerCertificate.h"

#include <QFile>
#include <QStringList>

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "Connection.h"

namespace qor::db {
namespace {

// OpenSSL writes to the socket with write(): a server that hangs up in the
// middle of the handshake would raise SIGPIPE and end the program (the
// database library ignores it only once it is loaded, after this probe).
// Held back on this thread while the probe runs, and dropped.
class TSigPipeHeld {
 public:
  // Records whether SIGPIPE was already pending before blocking it, so the destructor only
  // consumes one raised during the probe.
  TSigPipeHeld() {
    sigemptyset(&FPipe);
    sigaddset(&FPipe, SIGPIPE);
    sigset_t pending;
    FWasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &FPipe, &FOld);
  }
  ~TSigPipeHeld() {
    sigset_t pending;
    // A SIGPIPE that arrived while blocked is taken with a zero wait before the old mask returns;
    // otherwise unblocking would deliver it and end the program.
    if (!FWasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{0, 0};
      sigtimedwait(&FPipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }
  TSigPipeHeld(const TSigPipeHeld &) = delete;
  TSigPipeHeld &operator=(const TSigPipeHeld &) = delete;

 private:
  sigset_t FPipe{}, FOld{};
  bool FWasPending = false;
};

// Capability bits of the client/server protocol.
constexpr quint32 kLongPassword = 0x1, kProtocol41 = 0x200, kSsl = 0x800, kSecureConnection = 0x8000,
                  kPluginAuth = 0x80000;
constexpr unsigned char kUtf8mb4GeneralCi = 45;

[[noreturn]] void fail(const QString &what) { throw EDatabaseError(what); }

class Socket {
 public:
  Socket(const QString &host, unsigned port, int timeoutSeconds) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (rc != 0) fail(QStringLiteral("Unknown database server host '%1' (%2)").arg(host, QString::fromUtf8(gai_strerror(rc))));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    timeval tv{};
    // A timeout of 0 or below falls back to 15 seconds, so the probe never waits without bound.
    tv.tv_sec = timeoutSeconds > 0 ? timeoutSeconds : 15;
    int error = 0;
    // Tries each resolved address in turn until one connects; error keeps the last errno for the
    // message when none does.
    for (addrinfo *a = found; a && FFd < 0; a = a->ai_next) {
      const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) {
        error = errno;
        continue;
      }
      // Both time-outs bound connect, reads and writes alike.
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
        FFd = fd;
      } else {
        error = errno;
        ::close(fd);
      }
    }
    if (FFd < 0) fail(QStringLiteral("Can't connect to server on '%1' (%2)").arg(host, QString::fromLocal8Bit(std::strerror(error))));
  }
  ~Socket() {
    if (FFd >= 0) ::close(FFd);
  }
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;
  int fd() const { return FFd; }

  // recv may return fewer bytes than asked, hence the loop; 0 (peer closed), an error and a socket
  // timeout all end in the same exception.
  void readExactly(unsigned char *buffer, size_t size) {
    while (size > 0) {
      const ssize_t n = ::recv(FFd, buffer, size, 0);
      if (n <= 0) fail(QStringLiteral("Lost connection to the database server while reading its greeting"));
      buffer += n;
      size -= size_t(n);
    }
  }
  void writeAll(const QByteArray &bytes) {
    const char *p = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
      // MSG_NOSIGNAL keeps this plain write from raising SIGPIPE, on top of the blocked signal.
      const ssize_t n = ::send(FFd, p, left, MSG_NOSIGNAL);
      if (n <= 0) fail(QStringLiteral("Lost connection to the database server while asking for TLS"));
      p += n;
      left -= size_t(n);
    }
  }

 private:
  int FFd = -1;
};

// One packet's payload (greetings are small; anything larger is not a greeting).
QByteArray readPacket(Socket &s) {
  unsigned char header[4];
  s.readExactly(header, 4);
  // Three-byte little-endian length, e.g. 4A 00 00 gives 74; header[3] is the sequence number and
  // is not checked.
  const size_t length = size_t(header[0]) | size_t(header[1]) << 8 | size_t(header[2]) << 16;
  if (length == 0 || length > 65536) fail(QStringLiteral("The database server sent no valid greeting"));
  QByteArray payload(qsizetype(length), Qt::Uninitialized);
  s.readExactly(reinterpret_cast<unsigned char *>(payload.data()), length);
  return payload;
}

// The lower capability bits of a version 10 greeting; an error packet raises
// the server's own message (a blocked host, too many connections).
quint32 greetingCapabilities(const QByteArray &p) {
  const auto byte = [&p](qsizetype i) { return quint32(static_cast<unsigned char>(p.at(i))); };
  if (byte(0) == 0xFF) {
    // Error packet: the code is bytes 1–2, little-endian; a '#' marker is followed by a
    // five-character state, so six bytes are skipped to reach the text.
    const int code = p.size() >= 3 ? int(byte(1) | byte(2) << 8) : 0;
    QByteArray text = p.mid(3);
    if (text.startsWith('#')) text = text.mid(6);
    throw EDatabaseError(QString::fromUtf8(text), code);
  }
  if (byte(0) != 10) fail(QStringLiteral("The database server speaks an unknown protocol version"));
  const qsizetype versionEnd = p.indexOf('\0', 1);
  // Version, connection id, the first part of the scramble and a filler.
  const qsizetype caps = versionEnd + 1 + 4 + 8 + 1;
  if (versionEnd < 0 || caps + 2 > p.size()) fail(QStringLiteral("The database server sent no valid greeting"));
  return byte(caps) | byte(caps + 1) << 8;
}

QByteArray tlsRequest() {
  // Layout: header (length 32, sequence 1), capabilities and max packet size as little-endian
  // 32-bit values, the charset byte, then 23 zero filler bytes.
  QByteArray packet(4 + 32, '\0');
  packet[0] = 32;  // payload length, then sequence number 1
  packet[3] = 1;
  const quint32 caps = kLongPassword | kProtocol41 | kSsl | kSecureConnection | kPluginAuth;
  for (int i = 0; i < 4; ++i) packet[4 + i] = char((caps >> (8 * i)) & 0xFF);
  const quint32 maxPacket = 16 * 1024 * 1024;
  for (int i = 0; i < 4; ++i) packet[8 + i] = char((maxPacket >> (8 * i)) & 0xFF);
  packet[12] = char(kUtf8mb4GeneralCi);
  return packet;
}

QString opensslError() {
  // Only the earliest queued error is reported; the queue is cleared before TLS work so it holds
  // this probe's errors.
  const unsigned long e = ERR_get_error();
  if (!e) return QStringLiteral("no detail");
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  return QString::fromLatin1(text);
}

}  // namespace

ServerCertificate ReadServerCertificate(const QString &host, unsigned port, int timeoutSeconds, const QString &caFile) {
  const TSigPipeHeld held;
  Socket socket(host, port, timeoutSeconds);
  // With no TLS offered, a default ServerCertificate is returned and nothing more is sent.
  if (!(greetingCapabilities(readPacket(socket)) & kSsl)) return {};
  socket.writeAll(tlsRequest());

  ERR_clear_error();
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  if (!context) fail(QStringLiteral("TLS is not available: %1").arg(opensslError()));
  // Only read here: the caller compares it with what it trusts, and the
  // connection that follows is held to this very certificate.
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(context.get()), &SSL_free);
  if (!tls || SSL_set_fd(tls.get(), socket.fd()) != 1) fail(QStringLiteral("TLS is not available: %1").arg(opensslError()));
  // Names go in the handshake (SNI); addresses do not.
  const QByteArray name = host.toUtf8();
  // Sized for an IPv6 address, which also holds an IPv4 one; only the parse result matters.
  unsigned char address[sizeof(in6_addr)];
  const bool isAddress =
      ::inet_pton(AF_INET, name.constData(), address) == 1 || ::inet_pton(AF_INET6, name.constData(), address) == 1;
  if (!isAddress) SSL_set_tlsext_host_name(tls.get(), name.constData());
  // The CA's verdict is read after the handshake, which goes on whatever it is.
  const bool checkCA = !caFile.isEmpty();
  // The CA and host or address checks are loaded, but VERIFY_NONE lets the handshake finish. The
  // verdict is read afterwards into caRefusal, so a refused certificate still yields its
  // fingerprints.
  if (checkCA) {
    if (SSL_CTX_load_verify_locations(context.get(), QFile::encodeName(caFile).constData(), nullptr) != 1)
      fail(QStringLiteral("The CA file %1 holds no certificate that can be read: %2").arg(caFile, opensslError()));
    X509_VERIFY_PARAM *param = SSL_get0_param(tls.get());
    if (isAddress)
      X509_VERIFY_PARAM_set1_ip_asc(param, name.constData());
    else
      X509_VERIFY_PARAM_set1_host(param, name.constData(), 0);
  }
  if (SSL_connect(tls.get()) != 1)
    fail(QStringLiteral("TLS handshake with the database server failed: %1").arg(opensslError()));
  std::unique_ptr<X509, decltype(&X509_free)> certificate(SSL_get1_peer_certificate(tls.get()), &X509_free);
  if (!certificate) fail(QStringLiteral("The database server showed no certificate"));
  // Returns lowercase hex from QByteArray::toHex; SHA-256 gives 32 bytes, or 64 hex characters,
  // matching NormalizedSha256.
  const auto digest = [&certificate](const EVP_MD *md) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate.get(), md, bytes, &length) != 1)
      fail(QStringLiteral("The database server's certificate cannot be read: %1").arg(opensslError()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), int(length)).toHex());
  };
  ServerCertificate c;
  c.tlsOffered = true;
  c.sha256 = digest(EVP_sha256());
  c.sha1 = digest(EVP_sha1());
  if (checkCA)
    if (const long verdict = SSL_get_verify_result(tls.get()); verdict != X509_V_OK)
      c.caRefusal = QString::fromUtf8(X509_verify_cert_error_string(verdict));
  return c;
}

// Pairs hex digits into uppercase colon-separated form, e.g. "ab12cd" becomes "AB:12:CD"; an odd
// trailing digit is dropped.
QString FingerprintText(const QString &hex) {
  QStringList pairs;
  for (qsizetype i = 0; i + 1 < hex.size(); i += 2) pairs << hex.mid(i, 2).toUpper();
  return pairs.join(QLatin1Char(':'));
}

// Drops colons and whitespace, accepts only ASCII hex digits and lowercases them. Any other
// character, or a length other than 64, gives an empty string, so "AB:12:…" with 32 pairs
// round-trips from FingerprintText.
QString NormalizedSha256(const QString &text) {
  QString hex;
  for (const QChar c : text) {
    if (c == QLatin1Char(':') || c.isSpace()) continue;
    if (!isxdigit(c.toLatin1()) || c.unicode() > 0x7f) return {};
    hex += c.toLower();
  }
  return hex.size() == 64 ? hex : QString();
}

}  // namespace qor::db
