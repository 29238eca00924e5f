/*
 * Runs a loopback HTTP/1.1 server on its own thread that accepts one connection at a time, reads
 * one request from it, records it under the mutex and hands it to the test's handler through a
 * Reply bound to that socket. The constructor binds port 0 and reads back the port chosen; the
 * destructor sets stopping_ and joins, and every blocking wait polls in 50 ms steps so it notices
 * the stop.
 */
#include "FaultServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Statuses the tests use get their usual phrase; any other status falls back to "Status" so the
// line stays well formed.
const char *reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 404:
      return "Not Found";
    case 412:
      return "Precondition Failed";
    case 507:
      return "Insufficient Storage";
    default:
      return "Status";
  }
}

// Waits for readable data; false on time-out or stop.
bool waitReadable(int fd, const std::atomic<bool> &stopping) {
  // A poll time-out only repeats the 50 ms wait, so the loop ends on readable data, a poll error,
  // or stopping_ being set.
  while (!stopping) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 50);
    if (r > 0) return true;
    if (r < 0) return false;
  }
  return false;
}

}  // namespace

void FaultServer::Reply::raw(const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE, and any error simply stops sending.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void FaultServer::Reply::send(int status, const std::string &body, const std::string &extraHeaders) {
  raw("HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body);
}

void FaultServer::Reply::stall(int status, size_t contentLength, const std::string &prefix) {
  raw("HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\nContent-Length: " + std::to_string(contentLength) +
      "\r\nConnection: close\r\n\r\n" + prefix);
  // Hold the connection until the client hangs up (read gives 0) or the server stops.
  char c;
  // Incoming bytes are read and dropped until recv gives 0 or an error, or waitReadable reports
  // the stop.
  while (waitReadable(fd_, stopping_) && ::recv(fd_, &c, 1, 0) > 0) {
  }
}

FaultServer::FaultServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    throw std::runtime_error("test HTTP server could not listen");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { run(); });
}

FaultServer::~FaultServer() {
  // stopping_ is set before join, and every wait polls in 50 ms steps, so run() and any stall end
  // soon after.
  stopping_ = true;
  thread_.join();
  ::close(listenFd_);
}

std::string FaultServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::vector<HttpRequest> FaultServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool FaultServer::readRequest(int fd, HttpRequest &request) {
  std::string data;
  size_t headerEnd;
  char buf[65536];
  while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (!waitReadable(fd, stopping_)) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  const std::string head = data.substr(0, headerEnd);
  std::string rest = data.substr(headerEnd + 4);
  size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  // The method runs to the first space and the target lies between it and the last space: "PUT
  // /a%20b HTTP/1.1" gives PUT and "/a%20b".
  const size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
  request.method = requestLine.substr(0, sp1);
  request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  // Lines without a colon are skipped, names are lowered, leading spaces of values are removed,
  // and a repeated header keeps its last value.
  while (lineEnd != std::string::npos) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers[lower(line.substr(0, colon))] = value;
  }
  const size_t length = request.has("content-length") ? std::stoull(request.header("content-length")) : 0;
  // A client sending Expect: 100-continue may hold back the body until told to go on, so the
  // interim answer is sent only while no body byte has arrived.
  if (length && lower(request.header("expect")) == "100-continue" && rest.empty()) {
    const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
    ::send(fd, cont.data(), cont.size(), MSG_NOSIGNAL);
  }
  while (rest.size() < length) {
    if (!waitReadable(fd, stopping_)) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    rest.append(buf, static_cast<size_t>(n));
  }
  request.body = rest.substr(0, length);
  return true;
}

void FaultServer::run() {
  while (!stopping_) {
    if (!waitReadable(listenFd_, stopping_)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    HttpRequest request;
    if (readRequest(fd, request)) {
      {
        // The request is recorded before the handler runs, so requests() sees it even while a
        // stall holds the connection.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      Reply reply(fd, stopping_);
      // The handler runs on the server thread and connections are served one at a time, so a stall
      // delays any later connection until its client hangs up or the server stops.
      handler_(request, reply);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}
