#pragma once
// The update check: an HTTP GET of the update feed, a JSON object
// {"version", "downloadUrl", "releaseNotes"}, compared with the running
// version.
#include <QString>

struct TUpdateInfo {
  QString Version;
  QString DownloadUrl;
  QString ReleaseNotes;
  bool IsNewer = false;
};

enum TUpdateAction { uaDownload, uaSnooze, uaSkip, uaClose };

// Dotted numbers compared part by part (missing or non-numeric parts are 0):
// -1 when A is older, 1 when newer, 0 when equal ("3.1" equals "3.1.0").
int CompareVersions(const QString &A, const QString &B);

// True when the update URL's host is a loopback or private-network address
// written as an address: 127.0.0.1, ::1, 10.x.x.x, 172.16-31.x.x or
// 192.168.x.x. Host names never count, whatever they look like.
bool IsPrivateUpdateHost(const QString &Url);

// True for an absolute http or https address with a host: the only download
// addresses the program opens.
bool IsWebDownloadUrl(const QString &Url);

class TUpdateChecker {
 public:
  static constexpr long ConnectTimeoutMs = 5000;
  static constexpr long ResponseTimeoutMs = 5000;
  static constexpr long MaxFeedBytes = 1024 * 1024;

  explicit TUpdateChecker(QString UpdateUrl) : FUpdateUrl(std::move(UpdateUrl)) {}

  // True when the feed answered 200 with a JSON object; Info then holds its
  // members and whether its version is newer than CurrentVersion. Any other
  // outcome is False with Info cleared. Never raises. Thread-safe.
  // Why (when given): the transfer's error, the status, or what is wrong with the answer.
  bool Check(const QString &CurrentVersion, TUpdateInfo &Info, QString *Why = nullptr) const;

 private:
  QString FUpdateUrl;
};
