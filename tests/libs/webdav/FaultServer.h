#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 (ephemeral port, own thread) whose
// answers a test scripts, to make a WebDAV server misbehave on purpose.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct HttpRequest {
  std::string method;
  std::string target;                          // as sent, still percent-encoded
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool has(const std::string &name) const { return headers.count(name) != 0; }
  std::string header(const std::string &name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class FaultServer {
 public:
  // Writes the answer to one request; every answer closes the connection.
  class Reply {
   public:
    // A full answer with Content-Length.
    void send(int status, const std::string &body = {}, const std::string &extraHeaders = {});
    // Status line and headers announcing ContentLength bytes, then only Prefix,
    // then nothing until the client gives up.
    void stall(int status, size_t contentLength, const std::string &prefix);

   private:
    friend class FaultServer;
    Reply(int fd, const std::atomic<bool> &stopping) : fd_(fd), stopping_(stopping) {}
    void raw(const std::string &bytes);
    int fd_;
    const std::atomic<bool> &stopping_;
  };
  using Handler = std::function<void(const HttpRequest &, Reply &)>;

  explicit FaultServer(Handler handler);
  ~FaultServer();
  FaultServer(const FaultServer &) = delete;
  FaultServer &operator=(const FaultServer &) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>/"
  std::vector<HttpRequest> requests() const;

 private:
  void run();
  bool readRequest(int fd, HttpRequest &request);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::thread thread_;
};
