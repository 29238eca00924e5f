#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace webdav_detail {
struct TRequest;
}

// Outcome of one request. Status 0: no HTTP answer; negative: the answer began
// with that status but the transfer broke off (Error tells why in both cases).
struct TWebDAVResponse {
  int Status = 0;
  QString Error;
  QString Reason;  // the status line's reason phrase ("Insufficient Storage")
  bool Aborted = false;  // the caller's sink or abort check stopped the transfer
};

// Why the last operation of a client failed: the request, the server's status
// and its reason, or the transfer's own error; for the log and the details of
// the user's message.
struct TWebDAVFailure {
  QString Method;  // "PUT", "GET", ...; empty: nothing failed
  QString Path;    // the remote path
  int Status = 0;  // as in TWebDAVResponse
  QString Message;
  bool IsEmpty() const { return Method.isEmpty(); }
  // "PUT files/a.csv: HTTP 507 Insufficient Storage".
  QString Text() const;
};

struct THeadInfo {
  int Status = 0;
  qint64 ContentLength = -1;  // -1: not given
  bool AcceptRanges = false;  // "Accept-Ranges" present and not "none"
};

// Client of the remote file store: one base URL, Basic authentication,
// WebDAV verbs. It never throws; every operation reports success through its
// result. One thread at a time per instance.
//
// Remote paths are relative to the base URL with "/" between segments; every
// segment is percent-encoded on the way out. Paths with "." or ".." segments
// are refused. Files move between disk and network in blocks: nothing holds a
// whole file in memory except DownloadToStream.
class TWebDAVClient {
 public:
  // Called with each received block; return false to abort the transfer.
  using TSink = std::function<bool(const char *Data, size_t Size)>;

  // CAFile: PEM certificates trusted besides the system's (self-signed server).
  TWebDAVClient(const QString &BaseUrl, const QString &UserName, const QString &Password, const QString &CAFile = QString());
  ~TWebDAVClient();
  TWebDAVClient(const TWebDAVClient &) = delete;
  TWebDAVClient &operator=(const TWebDAVClient &) = delete;

  // A client of its own for the same server, as this one reaches it (address,
  // credentials, trust, time-outs), for work on another thread.
  std::unique_ptr<TWebDAVClient> Sibling() const;

  // Nothing on this platform keeps server credentials beyond a client's life;
  // kept so that callers can say what they mean after a settings change.
  static void ClearCachedCredentials(const QString &Url);

  // Connection time-out, and how long a transfer may make no progress at all
  // before it is given up (defaults 10000 ms and 120 s).
  void SetTimeouts(int ConnectMs, int StallSeconds);
  // Asked about once a second (and at every block) while a request runs, also
  // while the server sends nothing; true ends the request as failed. Lets a
  // caller that no longer wants an answer stop waiting for a stalled server.
  void SetAbortCheck(std::function<bool()> Check) { FAbort = std::move(Check); }
  // Told now and then how many bytes of an upload have been sent.
  void SetSendProgress(std::function<void(qint64 Sent, qint64 Total)> Progress) { FSent = std::move(Progress); }
  const std::function<void(qint64 Sent, qint64 Total)> &SendProgress() const { return FSent; }

  // MKCOL for every folder of RemotePath (not for its last segment), outermost
  // first; answers are not inspected (an existing folder is fine).
  void EnsureCollections(const QString &RemotePath);
  // PUT, then read back and compare MD5; up to three attempts, 1 s and 2 s
  // apart (the abort check ends the waiting too).
  // With Created: only where nothing is stored yet ("If-None-Match: *", an
  // existing resource is refused at once); *Created tells whether a PUT of
  // this call was taken, so that a failure removes only what it wrote.
  bool UploadFile(const QString &LocalPath, const QString &RemotePath, bool *Created = nullptr);
  // The same from a file already open for reading (read from its start at
  // every attempt, never opened again by name).
  bool UploadFile(QFile &Source, const QString &RemotePath, bool *Created = nullptr);
  // GET into LocalPath (folders created); an existing file is replaced only on success.
  bool DownloadFile(const QString &RemotePath, const QString &LocalPath);
  // GET into memory (preview pictures); nullopt on failure.
  std::optional<QByteArray> DownloadToStream(const QString &RemotePath);
  // GET into the private temporary folder, in a sub-folder per file (FileId
  // when given, else one derived from the remote path), under the last segment
  // of the remote path. The path, or empty text on failure.
  QString DownloadToTemp(const QString &RemotePath, qint64 FileId = 0);
  // The first MaxBytes bytes (whole file when the server ignores ranges).
  // Truncated: fewer bytes than the whole file were saved.
  QString DownloadPartialToTemp(const QString &RemotePath, qint64 MaxBytes, bool &Truncated, qint64 FileId = 0);
  // The same into LocalPath (folders created); an existing file is replaced only on success.
  bool DownloadPartialTo(const QString &RemotePath, qint64 MaxBytes, const QString &LocalPath, bool &Truncated);
  // MOVE with "Overwrite: F": an existing target is never replaced.
  bool MoveResource(const QString &OldPath, const QString &NewPath);
  // COPY with "Overwrite: F": an existing target is never replaced.
  bool CopyResource(const QString &FromPath, const QString &ToPath);
  // PROPFIND of depth 1: the names in a collection, sub-collections ending in
  // "/"; empty for an absent collection, nullopt when it cannot be read.
  std::optional<QStringList> ListCollection(const QString &RemotePath);
  // DELETE; a resource already gone (404) counts as deleted.
  bool DeleteResource(const QString &RemotePath);

  THeadInfo Head(const QString &RemotePath);
  bool Exists(const QString &RemotePath);
  // OPTIONS on the base URL (the connection check).
  TWebDAVResponse Options();
  // GET of the whole resource (First < 0) or of bytes First..Last into Sink.
  // Sink only sees bodies of status 200 or 206.
  TWebDAVResponse Get(const QString &RemotePath, const TSink &Sink, qint64 First = -1, qint64 Last = -1);

  // The failure of the last operation that failed since the last ClearFailure
  // (every failure is also logged).
  const TWebDAVFailure &LastFailure() const { return FLastFailure; }
  void ClearFailure() { FLastFailure = {}; }

  const QString &BaseUrl() const { return FBaseUrl; }
  // Base URL + encoded path; empty for a refused path.
  QString RequestUrl(const QString &RemotePath) const;
  // Each segment percent-encoded (RFC 3986 unreserved characters stay).
  static QString EncodePath(const QString &RemotePath);

 private:
  TWebDAVResponse Perform(webdav_detail::TRequest &Request);
  bool UploadAttempt(QFile &Source, const QString &RemotePath, const QByteArray &Url, const QString &LocalMd5, bool *Created);
  // Records (and logs) why an operation failed; returns false.
  bool Fail(const char *Method, const QString &RemotePath, const TWebDAVResponse &Response);
  bool Fail(const char *Method, const QString &RemotePath, const QString &Message);
  QString TempTarget(const QString &RemotePath, qint64 FileId) const;
  bool Transfer(const char *Method, const QString &FromPath, const QString &ToPath);

  QString FBaseUrl;
  QByteArray FUser;
  QByteArray FPassword;
  QByteArray FCAFile;
  int FConnectMs = 10000;
  int FStallSeconds = 120;
  std::function<bool()> FAbort;
  std::function<void(qint64, qint64)> FSent;
  void *FCurl = nullptr;  // CURL easy handle, reused so connections are kept
  TWebDAVFailure FLastFailure;
};
