#pragma once
// A TCP relay in front of a server, on a thread of its own, that can stop
// answering (a stalled server: connections stay open, nothing comes back;
// once it relays again, the requests still waited for reach the server, the
// ones given up do not) or answer every request with "503 Service
// Unavailable" (a refusing one), or only every DELETE so (a store that
// cannot remove for now). Its sockets are not handed to programs
// started meanwhile: a server restarted in an outage would hold a closed
// connection open, and its client would wait on it for good.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QUrl>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

class TStallingProxy {
 public:
  // GoneAfterMoveOnto relays until bytes were moved onto a name ending in
  // MovedOnto (the new bytes of a replacement take the stored ones' place),
  // then refuses as Refuse does; GoneAfterPutOnto the same once the answer
  // to a PUT whose request line holds PutOnto came back (the bytes landed).
  enum TMode { Relay, Stall, Refuse, RefuseDeletes, GoneAfterMoveOnto, GoneAfterPutOnto };

  TStallingProxy(const std::string &Host, int Port) : FHost(Host), FPort(Port) {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListen, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(FListen, 64);
    socklen_t n = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &n);
    FOwnPort = ntohs(a.sin_port);
    FThread = std::thread([this] { run(); });
  }
  // In front of the server of an http URL.
  explicit TStallingProxy(const QUrl &Served) : TStallingProxy(Served.host().toStdString(), Served.port()) {}
  ~TStallingProxy() {
    FStop = true;
    FThread.join();
    for (const TPair &p : FPairs) {
      ::close(p.Client);
      if (p.Server >= 0) ::close(p.Server);
    }
    ::close(FListen);
  }
  TStallingProxy(const TStallingProxy &) = delete;
  TStallingProxy &operator=(const TStallingProxy &) = delete;

  int Port() const { return FOwnPort; }
  std::atomic<TMode> Mode{Relay};
  std::string MovedOnto;  // set before the mode
  std::string PutOnto;    // set before the mode

 private:
  struct TPair {
    int Client = -1, Server = -1;
  };

  int connectServer() const {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(FPort));
    ::inet_pton(AF_INET, FHost.c_str(), &a.sin_addr);
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      ::close(s);
      return -1;
    }
    return s;
  }

  static bool relay(int From, int To) {
    char buffer[65536];
    const ssize_t n = ::read(From, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t at = 0; at < n;) {
      const ssize_t w = ::write(To, buffer + at, size_t(n - at));
      if (w <= 0) return false;
      at += w;
    }
    return true;
  }

  // The request waiting on Client is a DELETE (looked at, not read).
  static bool deleting(int Client) {
    char start[7];
    return ::recv(Client, start, sizeof start, MSG_PEEK) == ssize_t(sizeof start) &&
           std::memcmp(start, "DELETE ", sizeof start) == 0;
  }

  // The request waiting on Client moves bytes onto a name ending in MovedOnto.
  bool movingOnto(int Client) const {
    char start[4096];
    const ssize_t n = ::recv(Client, start, sizeof start, MSG_PEEK);
    if (n < 5 || std::memcmp(start, "MOVE ", 5) != 0 || MovedOnto.empty()) return false;
    const std::string head(start, size_t(n));
    const size_t at = head.find("\r\nDestination: ");
    if (at == std::string::npos) return false;
    const std::string destination = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
    return destination.size() >= MovedOnto.size() &&
           destination.compare(destination.size() - MovedOnto.size(), MovedOnto.size(), MovedOnto) == 0;
  }

  // The request waiting on Client puts bytes at a name holding PutOnto.
  bool puttingOnto(int Client) const {
    char start[4096];
    const ssize_t n = ::recv(Client, start, sizeof start, MSG_PEEK);
    if (n < 4 || std::memcmp(start, "PUT ", 4) != 0 || PutOnto.empty()) return false;
    const std::string head(start, size_t(n));
    return head.substr(0, head.find("\r\n")).find(PutOnto) != std::string::npos;
  }

  void run() {
    while (!FStop) {
      std::vector<pollfd> fds{{FListen, POLLIN, 0}};
      const TMode mode = Mode;
      const bool goneAfter = mode == GoneAfterMoveOnto || mode == GoneAfterPutOnto;
      if (!goneAfter) {
        FMovedIn = false;
        FPutting = -1;
      }
      // A server that answers again takes the requests that waited meanwhile;
      // one its client gave up never reaches it.
      if (mode == Relay || mode == RefuseDeletes || goneAfter)
        for (size_t k = 0; k < FPairs.size();) {
          TPair &p = FPairs[k];
          if (p.Server < 0) {
            pollfd gone{p.Client, POLLRDHUP, 0};
            if (::poll(&gone, 1, 0) > 0 && (gone.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
              ::close(p.Client);
              FPairs.erase(FPairs.begin() + std::ptrdiff_t(k));
              continue;
            }
            p.Server = connectServer();
          }
          ++k;
        }
      // A stalled server reads nothing and says nothing.
      if (mode != Stall)
        for (const TPair &p : FPairs) {
          fds.push_back({p.Client, POLLIN, 0});
          if (p.Server >= 0) fds.push_back({p.Server, POLLIN, 0});
        }
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int c = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        const TMode now = Mode;
        if (c >= 0)
          FPairs.push_back(
              {c, now == Relay || now == RefuseDeletes || now == GoneAfterMoveOnto || now == GoneAfterPutOnto ? connectServer() : -1});
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        for (size_t k = 0; k < FPairs.size(); ++k) {
          TPair &p = FPairs[k];
          bool open = true;
          if (fds[i].fd == p.Client) {
            bool gone = mode == Refuse;
            // The next request after the move in finds the server gone.
            if (goneAfter && FMovedIn) {
              gone = true;
              Mode = Refuse;
            } else if (mode == GoneAfterMoveOnto && movingOnto(p.Client)) {
              FMovedIn = true;
            } else if (mode == GoneAfterPutOnto && FPutting < 0 && puttingOnto(p.Client)) {
              FPutting = p.Client;
            }
            if (gone || p.Server < 0 || (mode == RefuseDeletes && deleting(p.Client))) {
              char drop[65536];
              open = ::read(p.Client, drop, sizeof drop) > 0;
              static const char kAnswer[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
              if (open) (void)::write(p.Client, kAnswer, sizeof kAnswer - 1);
              open = false;
            } else {
              open = relay(p.Client, p.Server);
            }
          } else if (fds[i].fd == p.Server) {
            // The PUT's answer went back (not a "100 Continue" before its body): its bytes are stored.
            char status[12];
            const bool final = ::recv(p.Server, status, sizeof status, MSG_PEEK) == ssize_t(sizeof status) &&
                               std::memcmp(status + 8, " 100", 4) != 0;
            open = relay(p.Server, p.Client);
            if (mode == GoneAfterPutOnto && p.Client == FPutting && final) FMovedIn = true;
          } else {
            continue;
          }
          if (!open) {
            ::close(p.Client);
            if (p.Server >= 0) ::close(p.Server);
            FPairs.erase(FPairs.begin() + std::ptrdiff_t(k));
          }
          break;
        }
      }
    }
  }

  std::string FHost;
  int FPort;
  int FListen = -1;
  int FOwnPort = 0;
  std::atomic<bool> FStop{false};
  bool FMovedIn = false;
  int FPutting = -1;  // the client whose PUT is waited for
  std::vector<TPair> FPairs;
  std::thread FThread;
};
