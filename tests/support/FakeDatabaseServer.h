#pragma once
// A stand-in for a database server at the configured address, and throwaway
// certificates for it: what a client sends to a server it should not trust
// is kept for the test to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "TempDir.h"

namespace qortest {

// Throwaway certificates: a CA, a server certificate it signed for
// 127.0.0.1, one it signed for another host, and a self-signed one.
class Certificates {
 public:
  static const Certificates *get() {
    static std::unique_ptr<Certificates> made = make();
    return made.get();
  }
  QString ca, good, goodKey, otherHost, otherHostKey, selfSigned, selfSignedKey;

 private:
  static std::unique_ptr<Certificates> make() {
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty()) return nullptr;
    static qortest::TempDir dir;
    auto c = std::make_unique<Certificates>();
    const auto path = [](const char *name) { return QString::fromStdString(dir.file(name).string()); };
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto run = [&](const QStringList &args) { return QProcess::execute(openssl, args) == 0; };
    c->ca = path("ca.pem");
    bool ok = run(QStringList{"req", "-x509"} + ec + QStringList{"-days", "2", "-subj", "/CN=Test CA", "-keyout", path("ca-key.pem"),
                                                                "-out", c->ca});
    auto signedFor = [&](const char *name, const QString &san, QString &cert, QString &key) {
      cert = path((std::string(name) + ".pem").c_str());
      key = path((std::string(name) + "-key.pem").c_str());
      const QString csr = path((std::string(name) + ".csr").c_str()), ext = path((std::string(name) + ".ext").c_str());
      QFile f(ext);
      ok = ok && f.open(QIODevice::WriteOnly) && f.write(("subjectAltName=" + san + "\n").toUtf8()) > 0;
      f.close();
      ok = ok && run(QStringList{"req", "-new"} + ec + QStringList{"-subj", "/CN=server", "-keyout", key, "-out", csr});
      ok = ok && run({"x509", "-req", "-in", csr, "-CA", c->ca, "-CAkey", path("ca-key.pem"), "-CAcreateserial", "-days", "2",
                      "-extfile", ext, "-out", cert});
    };
    signedFor("good", "IP:127.0.0.1", c->good, c->goodKey);
    signedFor("otherhost", "DNS:db.elsewhere.example", c->otherHost, c->otherHostKey);
    c->selfSigned = path("self.pem");
    c->selfSignedKey = path("self-key.pem");
    ok = ok && run(QStringList{"req", "-x509"} + ec +
                   QStringList{"-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                               c->selfSignedKey, "-out", c->selfSigned});
    return ok ? std::move(c) : nullptr;
  }
};

// A stand-in for a database server at the configured address: it greets,
// talks TLS when it offers it and is asked, asks for the authentication
// methods of its script, and keeps every byte it receives, those in clear
// apart from those inside TLS.
class FakeServer {
 public:
  struct Script {
    bool offerTls = false;
    QString cert, key;  // the certificate it shows
    std::string firstMethod = "mysql_native_password";
    std::string switchTo;  // a method it asks for after the first answer; empty: none
    bool accept = false;   // OK after authentication; else "Access denied"
  };

  explicit FakeServer(Script s) : FScript(std::move(s)) {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(FListen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(FListen, 8) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      throw std::runtime_error("fake server cannot listen");
    FPort = ntohs(a.sin_port);
    if (FScript.offerTls) {
      FTls = SSL_CTX_new(TLS_server_method());
      if (SSL_CTX_use_certificate_chain_file(FTls, QFile::encodeName(FScript.cert).constData()) != 1 ||
          SSL_CTX_use_PrivateKey_file(FTls, QFile::encodeName(FScript.key).constData(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("fake server cannot load its certificate");
    }
    FThread = std::thread([this] { serve(); });
  }
  ~FakeServer() {
    FStop = true;
    FThread.join();
    ::close(FListen);
    if (FTls) SSL_CTX_free(FTls);
  }
  unsigned port() const { return FPort; }
  std::string clearBytes() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FClear;
  }
  std::string tlsBytes() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FInTls;
  }
  int connections() const { return FConnections; }

 private:
  struct Session {
    int fd;
    SSL *tls = nullptr;
    unsigned char seq = 0;
  };

  void serve() {
    // A client that hangs up (the certificate probe does, right after its
    // handshake) must not end the test binary when OpenSSL writes to it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!FStop) {
      pollfd p{FListen, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++FConnections;
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      Session s{fd};
      converse(s);
      if (s.tls) SSL_free(s.tls);
      ::close(fd);
    }
  }

  bool readExactly(Session &s, char *buffer, size_t size) {
    while (size > 0) {
      const int n = s.tls ? SSL_read(s.tls, buffer, int(size)) : int(::recv(s.fd, buffer, size, 0));
      if (n <= 0) return false;
      {
        std::lock_guard<std::mutex> lock(FMutex);
        (s.tls ? FInTls : FClear).append(buffer, size_t(n));
      }
      buffer += n;
      size -= size_t(n);
    }
    return true;
  }
  std::optional<std::string> readPacket(Session &s) {
    char header[4];
    if (!readExactly(s, header, 4)) return std::nullopt;
    const size_t length = size_t(static_cast<unsigned char>(header[0])) | size_t(static_cast<unsigned char>(header[1])) << 8 |
                          size_t(static_cast<unsigned char>(header[2])) << 16;
    s.seq = static_cast<unsigned char>(header[3] + 1);
    std::string payload(length, '\0');
    if (!readExactly(s, payload.data(), length)) return std::nullopt;
    return payload;
  }
  void writePacket(Session &s, const std::string &payload) {
    std::string packet{char(payload.size() & 0xFF), char((payload.size() >> 8) & 0xFF), char((payload.size() >> 16) & 0xFF),
                       char(s.seq++)};
    packet += payload;
    if (s.tls)
      SSL_write(s.tls, packet.data(), int(packet.size()));
    else
      ::send(s.fd, packet.data(), packet.size(), MSG_NOSIGNAL);
  }

  static std::string le(unsigned value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
    return out;
  }

  void converse(Session &s) {
    const std::string scramble = "abcdefghijklmnopqrst";
    // Protocol 4.1, secure connection, plug-in authentication, connect with db, long client data.
    unsigned caps = 0x1 | 0x8 | 0x200 | 0x8000 | 0x80000 | 0x200000;
    if (FScript.offerTls) caps |= 0x800;
    std::string greeting = "\x0a" + std::string("10.11.0-fake") + '\0' + le(7, 4) + scramble.substr(0, 8) + '\0' +
                           le(caps & 0xFFFF, 2) + char(45) + le(2, 2) + le(caps >> 16, 2) + char(21) + std::string(10, '\0') +
                           scramble.substr(8) + '\0' + FScript.firstMethod + '\0';
    writePacket(s, greeting);
    auto answer = readPacket(s);
    if (!answer) return;
    const unsigned clientCaps = answer->size() >= 4 ? unsigned(static_cast<unsigned char>((*answer)[0])) |
                                                          unsigned(static_cast<unsigned char>((*answer)[1])) << 8
                                                    : 0;
    if (answer->size() == 32 && (clientCaps & 0x800) && FTls) {
      s.tls = SSL_new(FTls);
      SSL_set_fd(s.tls, s.fd);
      if (SSL_accept(s.tls) != 1) return;
      if (!(answer = readPacket(s))) return;
    }
    if (!FScript.switchTo.empty()) {
      writePacket(s, "\xfe" + FScript.switchTo + '\0' + scramble + '\0');
      if (!readPacket(s)) return;
    }
    if (FScript.accept)
      writePacket(s, std::string("\x00\x00\x00", 3) + le(2, 2) + le(0, 2));
    else
      writePacket(s, "\xff" + le(1045, 2) + "#28000Access denied");
    // Whatever else comes (a quit) is kept too.
    while (readPacket(s)) {
    }
  }

  Script FScript;
  int FListen = -1;
  unsigned FPort = 0;
  SSL_CTX *FTls = nullptr;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnections{0};
  std::mutex FMutex;
  std::string FClear, FInTls;
};

}  // namespace qortest
