/*
 * Implements a WebDAV client over one reused libcurl easy handle. Each operation fills a TRequest
 * and hands it to Perform, which resets the handle, applies TLS, authentication, timeouts and
 * callbacks, and returns a TWebDAVResponse. Failures go through Fail, which records FLastFailure
 * and logs it. Bodies reach a caller's TSink through onBody, and only for the statuses the request
 * lists; PUT bodies come from onSend, which hashes them as they go. Because the handle and
 * FLastFailure are members, calls on one client must not overlap; Sibling makes an independent
 * client with the same settings.
 */
#include "unit_WebDAVClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "util/unit_Md5.h"
#include "util/unit_TempFolder.h"
#include "unit_WebDAVLog.h"

namespace {

// Both curl's receive buffer and its upload buffer are set to this size of 256 KiB.
constexpr qint64 kBlockSize = 256 * 1024;

// curl_global_init must run once before any handle is made; call_once keeps that true when clients
// are created on several threads.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Covers only the unreserved URL characters: letters, digits and - . _ ~. Every other byte, '/'
// included, is percent-encoded by encodeSegment.
bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

// Works on the UTF-8 bytes of one segment; for example 'a b.txt' becomes 'a%20b.txt', and 'ä'
// (bytes C3 A4) becomes '%C3%A4'.
QByteArray encodeSegment(const QString &segment) {
  static const char hex[] = "0123456789ABCDEF";
  QByteArray out;
  for (const char ch : segment.toUtf8()) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// "." and ".." would climb out of the intended folder once the URL is normalised.
bool isDotSegment(const QString &s) { return s == "." || s == ".."; }

bool statusIn(long status, std::initializer_list<long> accepted) {
  for (long a : accepted)
    if (status == a) return true;
  return false;
}

// Adds the extra trusted certificates to the store the connection verifies with.
CURLcode addTrustedCertificates(CURL *, void *sslCtx, void *caFile) {
  // Loads the PEM file into the connection's own store, so its authorities are trusted alongside
  // the ones already loaded; a file that cannot be loaded fails the handshake with
  // CURLE_SSL_CACERT_BADFILE.
  X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(sslCtx));
  return X509_STORE_load_file(store, static_cast<const char *>(caFile)) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// Returns a null array when the line is not the named header. The name is compared after
// lower-casing, so callers must pass it in lower case.
QByteArray headerValue(const char *line, size_t size, const char *name) {
  const QByteArray l = QByteArray(line, static_cast<qsizetype>(size)).trimmed();
  const qsizetype colon = l.indexOf(':');
  if (colon <= 0 || l.left(colon).trimmed().toLower() != name) return QByteArray();
  return l.mid(colon + 1).trimmed();
}

}  // namespace

namespace webdav_detail {

// Carries one request's settings into Perform and the curl callbacks, and collects what the
// callbacks see of the answer. The callbacks reach it through their user pointer, so it must
// outlive the perform call.
struct TRequest {
  const char *Method = "GET";
  QByteArray Url;
  std::vector<QByteArray> Headers;
  // PUT: the file sent, its size, and the MD5 of what was actually sent.
  QFile *Source = nullptr;
  qint64 SourceSize = 0;
  TMd5 *SentMd5 = nullptr;
  // Body receiver for the statuses listed; other bodies are not read.
  const TWebDAVClient::TSink *Sink = nullptr;
  // The default covers full and partial GET answers; callers narrow it, for example to 207 for
  // PROPFIND or to 200 alone for whole downloads.
  std::vector<long> BodyStatuses{200, 206};
  // Filled from the answer.
  bool BodyChecked = false;
  // BodyChecked and BodyWanted are set by onBody at the first body chunk; they stay false when no
  // body arrived.
  bool BodyWanted = false;
  QByteArray AcceptRanges;
  QByteArray ContentRange;
  QByteArray Reason;
  CURL *Curl = nullptr;
};

}  // namespace webdav_detail

using webdav_detail::TRequest;

namespace {

size_t onBody(char *data, size_t size, size_t count, void *user) {
  auto *r = static_cast<TRequest *>(user);
  const size_t n = size * count;
  // The status is read once, at the first body chunk, when curl has already parsed the status
  // line; that one decision applies to the whole body.
  if (!r->BodyChecked) {
    long status = 0;
    curl_easy_getinfo(r->Curl, CURLINFO_RESPONSE_CODE, &status);
    r->BodyChecked = true;
    r->BodyWanted = r->Sink && std::find(r->BodyStatuses.begin(), r->BodyStatuses.end(), status) != r->BodyStatuses.end();
  }
  // Returning fewer bytes than were given makes curl stop with CURLE_WRITE_ERROR, and Perform
  // recognises this case through BodyChecked and BodyWanted and does not report it. Without a
  // sink, the bytes are accepted and dropped.
  if (!r->BodyWanted) return r->Sink ? 0 : n;  // an error page: stop reading it
  // A sink that returns false also stops the transfer, and Perform then reports it as aborted.
  return (*r->Sink)(data, n) ? n : 0;
}

// Points at the client's abort and progress callbacks; either may be empty, and onProgress tests
// each std::function before calling it.
struct TTransferHooks {
  const std::function<bool()> *Abort = nullptr;
  const std::function<void(qint64, qint64)> *Sent = nullptr;
};

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t sendTotal, curl_off_t sent) {
  const auto *hooks = static_cast<const TTransferHooks *>(user);
  // Progress is reported only while curl knows an upload total. A nonzero return makes curl stop
  // with CURLE_ABORTED_BY_CALLBACK.
  if (*hooks->Sent && sendTotal > 0) (*hooks->Sent)(qint64(sent), qint64(sendTotal));
  return *hooks->Abort && (*hooks->Abort)() ? 1 : 0;
}

// Called once per header line, status lines included; each line still carries its line ending,
// which headerValue trims off.
size_t onHeader(char *line, size_t size, size_t count, void *user) {
  auto *r = static_cast<TRequest *>(user);
  const size_t n = size * count;
  // A new status line (after "100 Continue") starts a new set of headers.
  if (n >= 5 && std::memcmp(line, "HTTP/", 5) == 0) {
    r->AcceptRanges.clear();
    r->ContentRange.clear();
    // "HTTP/1.1 507 Insufficient Storage": the words after the status code.
    const QList<QByteArray> parts = QByteArray(line, static_cast<qsizetype>(n)).trimmed().split(' ');
    // A status line such as 'HTTP/2 200' has only two parts, so Reason is left empty.
    r->Reason = parts.size() > 2 ? parts.mid(2).join(' ') : QByteArray();
  }
  // A present but empty Accept-Ranges is kept as a single space, so that it is not taken as
  // absent.
  if (QByteArray v = headerValue(line, n, "accept-ranges"); !v.isNull()) r->AcceptRanges = v.isEmpty() ? " " : v;
  if (QByteArray v = headerValue(line, n, "content-range"); !v.isNull()) r->ContentRange = v;
  return n;
}

// Sends at most SourceSize bytes, counted from the file's current position, so bytes appended
// after the size was taken are never sent; returning 0 tells curl the body is complete.
size_t onSend(char *buffer, size_t size, size_t count, void *user) {
  auto *r = static_cast<TRequest *>(user);
  const qint64 left = r->SourceSize - r->Source->pos();
  const qint64 want = std::min<qint64>(left, static_cast<qint64>(size * count));
  if (want <= 0) return 0;
  const qint64 got = r->Source->read(buffer, want);
  if (got <= 0) return CURL_READFUNC_ABORT;  // the file shrank or cannot be read
  // The hash covers exactly the bytes handed to curl, and UploadAttempt compares it with the MD5
  // taken before sending.
  r->SentMd5->Update(buffer, static_cast<size_t>(got));
  return static_cast<size_t>(got);
}

}  // namespace

TWebDAVClient::TWebDAVClient(const QString &BaseUrl, const QString &UserName, const QString &Password, const QString &CAFile)
    : FBaseUrl(BaseUrl), FUser(UserName.toUtf8()), FPassword(Password.toUtf8()), FCAFile(QFile::encodeName(CAFile)) {
  if (!FBaseUrl.isEmpty() && !FBaseUrl.endsWith('/')) FBaseUrl += '/';
  globalInit();
  // curl_easy_init may return null; every Perform then fails with 'HTTP client could not be
  // created'.
  FCurl = curl_easy_init();
}

TWebDAVClient::~TWebDAVClient() {
  if (FCurl) curl_easy_cleanup(static_cast<CURL *>(FCurl));
}

// Creates an independent client with its own handle and the same server, credentials, CA file and
// timeouts. The abort and progress callbacks are not carried over.
std::unique_ptr<TWebDAVClient> TWebDAVClient::Sibling() const {
  auto c = std::make_unique<TWebDAVClient>(FBaseUrl, QString::fromUtf8(FUser), QString::fromUtf8(FPassword), QFile::decodeName(FCAFile));
  c->SetTimeouts(FConnectMs, FStallSeconds);
  return c;
}

void TWebDAVClient::ClearCachedCredentials(const QString &) {}

void TWebDAVClient::SetTimeouts(int ConnectMs, int StallSeconds) {
  FConnectMs = ConnectMs;
  FStallSeconds = StallSeconds;
}

// Encodes each segment separately and rejoins them with '/', so slashes stay separators while
// every other reserved byte is escaped; empty segments stay empty, so 'a//b' keeps its double
// slash.
QString TWebDAVClient::EncodePath(const QString &RemotePath) {
  QByteArray out;
  const QStringList parts = RemotePath.split('/');
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += encodeSegment(parts[i]);
  }
  return QString::fromLatin1(out);
}

// A '.' or '..' segment, or an empty base URL, yields an empty URL, which Perform turns into
// 'Invalid remote path'.
QString TWebDAVClient::RequestUrl(const QString &RemotePath) const {
  if (FBaseUrl.isEmpty()) return QString();
  for (const QString &s : RemotePath.split('/'))
    if (isDotSegment(s)) return QString();
  return FBaseUrl + EncodePath(RemotePath);
}

TWebDAVResponse TWebDAVClient::Perform(TRequest &r) {
  TWebDAVResponse result;
  CURL *c = static_cast<CURL *>(FCurl);
  if (!c || r.Url.isEmpty()) {
    result.Error = c ? "Invalid remote path" : "HTTP client could not be created";
    return result;
  }
  r.Curl = c;
  // The reset clears every option set by the previous request, such as a custom method, upload
  // mode or headers, so none of them leaks into this one. Connections held by the handle are kept
  // for reuse.
  curl_easy_reset(c);
  // On failure, curl writes a detailed message here, which is preferred below over the generic
  // curl_easy_strerror text.
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_URL, r.Url.constData());
  // Limits the handle to http and https, whatever scheme the base URL names.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for its timeouts, which matters when handles run on threads
  // other than the main one.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FConnectMs));
  // A stall limit, not a limit on the whole transfer: big files take as long as they take.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // With a limit of 1 byte per second and FStallSeconds of, say, 30, the transfer fails only after
  // 30 seconds in a row below one byte per second.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(FStallSeconds));
  // Peer and host verification are always on; a CA file only adds trust and never disables the
  // checks.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!FCAFile.isEmpty()) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, addTrustedCertificates);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, FCAFile.data());
  }
  // Basic authentication is sent only when a user name is set.
  if (!FUser.isEmpty()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(c, CURLOPT_USERNAME, FUser.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, FPassword.constData());
  }
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kBlockSize));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);

  // hooks lives on this stack frame, which outlasts curl_easy_perform, so the pointer handed to
  // curl stays valid for the whole transfer.
  TTransferHooks hooks{&FAbort, &FSent};
  // Progress callbacks are switched on only when there is something to call.
  if (FAbort || FSent) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &hooks);
  }

  const QByteArray method(r.Method);
  // HEAD uses NOBODY, PUT uses upload mode fed by onSend, and GET uses curl's default. Any other
  // verb, such as MKCOL, PROPFIND, MOVE or DELETE, goes out as a custom request using GET's
  // handling.
  if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (method == "PUT") {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kBlockSize));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, onSend);
    curl_easy_setopt(c, CURLOPT_READDATA, &r);
    // Giving the size lets curl send a Content-Length header instead of using chunked encoding.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(r.SourceSize));
  } else if (method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.Method);
  }
  // curl keeps only a pointer to this list, so it is freed after the perform, not before.
  curl_slist *headers = nullptr;
  for (const QByteArray &h : r.Headers) headers = curl_slist_append(headers, h.constData());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  result.Status = static_cast<int>(status);
  result.Reason = QString::fromUtf8(r.Reason);
  // A body we chose not to read is no failure of the request.
  const bool skippedErrorBody = code == CURLE_WRITE_ERROR && r.BodyChecked && !r.BodyWanted;
  // A write error caused by a sink returning false and a stop from the abort callback both count
  // as aborted.
  result.Aborted = (code == CURLE_WRITE_ERROR && !skippedErrorBody) || code == CURLE_ABORTED_BY_CALLBACK;
  if (code != CURLE_OK && !skippedErrorBody) {
    result.Error = QString::fromUtf8(*errorText ? errorText : curl_easy_strerror(code));
    // A transfer cut short has no valid outcome, whatever the status line said.
    if (code != CURLE_HTTP_RETURNED_ERROR) result.Status = status ? -static_cast<int>(status) : 0;
  }
  return result;
}

// Creates each parent folder of RemotePath with MKCOL, one level at a time from the base URL: for
// 'a/b/c.txt' it sends MKCOL to base plus 'a/', then to base plus 'a/b/'. The last part is the
// file and is skipped. Answers are not checked, so folders that already exist do not stop the
// walk. A path without '/' or with a dot segment sends nothing.
void TWebDAVClient::EnsureCollections(const QString &RemotePath) {
  const QStringList parts = RemotePath.split('/');
  if (parts.size() < 2 || RequestUrl(RemotePath).isEmpty()) return;
  QString url = FBaseUrl;
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    // Empty parts, which come from a leading or doubled slash, add no level.
    if (parts[i].isEmpty()) continue;
    url += QString::fromLatin1(encodeSegment(parts[i])) + '/';
    TRequest r;
    r.Method = "MKCOL";
    r.Url = url.toUtf8();
    Perform(r);
  }
}

// A positive Status is an HTTP answer, a negative one is the status of a transfer that broke off,
// and zero is a failure with no answer. For example, PUT, 'a.txt', 507 and 'Insufficient Storage'
// give 'PUT a.txt: HTTP 507 Insufficient Storage'.
QString TWebDAVFailure::Text() const {
  QString why;
  if (Status > 0)
    why = QStringLiteral("HTTP %1").arg(Status) + (Message.isEmpty() ? QString() : QLatin1Char(' ') + Message);
  else if (Status < 0)
    why = QStringLiteral("HTTP %1, then the transfer broke off: %2").arg(-Status).arg(Message);
  else
    why = Message;
  return QStringLiteral("%1 %2: %3").arg(Method, Path, why);
}

bool TWebDAVClient::Fail(const char *Method, const QString &RemotePath, const TWebDAVResponse &Response) {
  // With an HTTP status, the reason phrase leads and a differing curl error is added in
  // parentheses. Without a status, the curl error alone is the message; with an empty reason and
  // the error 'Timeout', the message is just 'Timeout'.
  QString message = Response.Status > 0 ? Response.Reason : Response.Error;
  if (Response.Status > 0 && !Response.Error.isEmpty() && Response.Error != Response.Reason)
    message += (message.isEmpty() ? QString() : QStringLiteral(" (")) + Response.Error + (message.isEmpty() ? QString() : QStringLiteral(")"));
  FLastFailure = {QString::fromLatin1(Method), RemotePath, Response.Status, message};
  // A missing resource is often what the caller asks about, and a transfer
  // the caller stopped is its own choice; everything else is a failure.
  if (Response.Status == 404 || Response.Aborted)
    qCInfo(lcWebDAV).noquote() << FLastFailure.Text();
  else
    qCWarning(lcWebDAV).noquote() << FLastFailure.Text();
  // Always returns false, so callers can write 'return Fail(...)' or 'ok || Fail(...)'.
  return false;
}

// Covers failures found outside an HTTP answer, so the status is zero and the failure is always
// logged as a warning.
bool TWebDAVClient::Fail(const char *Method, const QString &RemotePath, const QString &Message) {
  FLastFailure = {QString::fromLatin1(Method), RemotePath, 0, Message};
  qCWarning(lcWebDAV).noquote() << FLastFailure.Text();
  return false;
}

// A negative First asks for the whole resource, and a First with a negative Last asks for
// everything from First on; First 100 with Last 199 sends 'Range: bytes=100-199'. The answer is
// returned whatever its status, and anything other than 200 or 206 is also recorded in
// FLastFailure.
TWebDAVResponse TWebDAVClient::Get(const QString &RemotePath, const TSink &Sink, qint64 First, qint64 Last) {
  TRequest r;
  r.Url = RequestUrl(RemotePath).toUtf8();
  r.Sink = &Sink;
  if (First >= 0)
    r.Headers.push_back("Range: bytes=" + QByteArray::number(First) + '-' +
                        (Last >= 0 ? QByteArray::number(Last) : QByteArray()));
  const TWebDAVResponse answer = Perform(r);
  if (answer.Status != 200 && answer.Status != 206) Fail("GET", RemotePath, answer);
  return answer;
}

// Performs one PUT followed by a GET of the stored copy. Both the bytes sent and the bytes read
// back must match LocalMd5, the hash taken before the first attempt, for the attempt to succeed.
bool TWebDAVClient::UploadAttempt(QFile &Source, const QString &RemotePath, const QByteArray &Url, const QString &LocalMd5,
                                  bool *Created) {
  const QString name = Source.fileName();
  // Each attempt starts again from the beginning of the file, because an earlier attempt left the
  // position wherever it stopped.
  if (!Source.seek(0)) return Fail("PUT", RemotePath, QStringLiteral("Cannot read %1: %2").arg(name, Source.errorString()));
  TMd5 sent;
  TRequest put;
  put.Method = "PUT";
  put.Url = Url;
  put.Source = &Source;
  put.SourceSize = Source.size();
  put.SentMd5 = &sent;
  // Once a PUT of this call was taken, the resource is its own to send again.
  if (Created && !*Created) put.Headers.push_back("If-None-Match: *");
  const TWebDAVResponse answer = Perform(put);
  if (!statusIn(answer.Status, {200, 201, 204})) return Fail("PUT", RemotePath, answer);
  if (Created) *Created = true;
  // The file changed while it was being sent: what arrived is not what was hashed.
  if (sent.HexDigest().compare(LocalMd5, Qt::CaseInsensitive) != 0)
    return Fail("PUT", RemotePath, QStringLiteral("%1 changed while it was sent").arg(name));

  TMd5 back;
  // The read-back is hashed as it arrives; none of it is kept in memory.
  const TSink hash = [&back](const char *data, size_t size) {
    back.Update(data, size);
    return true;
  };
  TRequest get;
  get.Url = Url;
  get.Sink = &hash;
  // Only a full 200 answer is hashed; a partial or error body never reaches the hash.
  get.BodyStatuses = {200};
  const TWebDAVResponse readBack = Perform(get);
  if (readBack.Status != 200) return Fail("GET", RemotePath, readBack);
  if (back.HexDigest().compare(LocalMd5, Qt::CaseInsensitive) != 0)
    return Fail("GET", RemotePath,
                QStringLiteral("the stored copy differs from the file sent (MD5 %1, sent %2)").arg(back.HexDigest(), LocalMd5));
  return true;
}

bool TWebDAVClient::UploadFile(const QString &LocalPath, const QString &RemotePath, bool *Created) {
  if (Created) *Created = false;
  // A folder or a missing path fails here with a clear message instead of an open error.
  if (!QFileInfo(LocalPath).isFile()) return Fail("PUT", RemotePath, QStringLiteral("%1 is not a file").arg(LocalPath));
  QFile source(LocalPath);
  if (!source.open(QIODevice::ReadOnly))
    return Fail("PUT", RemotePath, QStringLiteral("Cannot read %1: %2").arg(LocalPath, source.errorString()));
  return UploadFile(source, RemotePath, Created);
}

bool TWebDAVClient::UploadFile(QFile &Source, const QString &RemotePath, bool *Created) {
  if (Created) *Created = false;
  const QByteArray url = RequestUrl(RemotePath).toUtf8();
  if (url.isEmpty()) return Fail("PUT", RemotePath, QStringLiteral("Invalid remote path"));
  // The local MD5 is taken once, up front; DeviceHex reads from the start, and each attempt seeks
  // back again.
  const QString localMd5 = TMd5::DeviceHex(Source);
  if (localMd5.isEmpty()) return Fail("PUT", RemotePath, QStringLiteral("Cannot read %1").arg(Source.fileName()));
  // Makes up to three attempts, waiting 1 s before the second and 2 s before the third (1000 << 0
  // and 1000 << 1 ms).
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (attempt > 1) {
      // Waits in short steps, so a caller that gives up is not held for the pause.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000 << (attempt - 2));
      while (std::chrono::steady_clock::now() < until) {
        // The pause is checked every 20 ms, so an abort ends the wait within about that time.
        if (FAbort && FAbort()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (UploadAttempt(Source, RemotePath, url, localMd5, Created)) return true;
    // A failure that follows the caller's abort is not retried.
    if (FAbort && FAbort()) return false;
    // Something else is stored there: no attempt may replace it.
    if (Created && !*Created && FLastFailure.Status == 412) return false;
  }
  return false;
}

namespace {

// Streams a GET into a file that replaces Target only when the whole answer was good.
struct TFileReceiver {
  // QSaveFile writes to a temporary file and replaces the target only on commit. A receiver
  // destroyed without commit discards what it wrote, so a failed download leaves an existing file
  // untouched.
  QSaveFile out;
  explicit TFileReceiver(const QString &target) : out(target) {}
  bool open() {
    // Missing parent folders are created first; Unbuffered hands each chunk straight to the file.
    return QDir().mkpath(QFileInfo(out.fileName()).absolutePath()) && out.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  TWebDAVClient::TSink sink() {
    return
        [this](const char *data, size_t size) { return out.write(data, static_cast<qint64>(size)) == static_cast<qint64>(size); };
  }
};

}  // namespace

bool TWebDAVClient::DownloadFile(const QString &RemotePath, const QString &LocalPath) {
  if (LocalPath.isEmpty()) return Fail("GET", RemotePath, QStringLiteral("No local file named"));
  TFileReceiver receiver(LocalPath);
  if (!receiver.open())
    return Fail("GET", RemotePath, QStringLiteral("Cannot write %1: %2").arg(LocalPath, receiver.out.errorString()));
  TRequest r;
  r.Url = RequestUrl(RemotePath).toUtf8();
  const TSink sink = receiver.sink();
  r.Sink = &sink;
  // Only a 200 body is written, so an error page never becomes the file.
  r.BodyStatuses = {200};
  const TWebDAVResponse answer = Perform(r);
  if (answer.Status != 200) return Fail("GET", RemotePath, answer);
  if (!receiver.out.commit())
    return Fail("GET", RemotePath, QStringLiteral("Cannot save %1: %2").arg(LocalPath, receiver.out.errorString()));
  return true;
}

// Collects the whole 200 body in memory; any other outcome gives std::nullopt, with the failure
// recorded.
std::optional<QByteArray> TWebDAVClient::DownloadToStream(const QString &RemotePath) {
  QByteArray data;
  const TSink sink = [&data](const char *p, size_t n) {
    data.append(p, static_cast<qsizetype>(n));
    return true;
  };
  TRequest r;
  r.Url = RequestUrl(RemotePath).toUtf8();
  r.Sink = &sink;
  r.BodyStatuses = {200};
  const TWebDAVResponse answer = Perform(r);
  if (answer.Status != 200) {
    Fail("GET", RemotePath, answer);
    return std::nullopt;
  }
  return data;
}

// Places the download in a private sub-folder and keeps the remote file name last. The sub-folder
// is named by FileId when that is positive, otherwise by the first 16 hex digits of the MD5 of
// base URL plus path. For example, FileId 42 and 'docs/a.pdf' give '<private temp>/42/a.pdf'.
QString TWebDAVClient::TempTarget(const QString &RemotePath, qint64 FileId) const {
  const QString name = RemotePath.section('/', -1);
  // A path ending in '/' has no file name and yields empty text.
  if (name.isEmpty() || isDotSegment(name)) return QString();
  QString sub;
  if (FileId > 0) {
    sub = QString::number(FileId);
  } else {
    // Same name in different folders must not meet in one temporary file.
    TMd5 md5;
    const QByteArray key = (FBaseUrl + RemotePath).toUtf8();
    md5.Update(key.constData(), static_cast<size_t>(key.size()));
    sub = "path-" + md5.HexDigest().left(16);
  }
  const QString folder = PrivateTempSubFolder(sub);
  return folder.isEmpty() ? QString() : folder + '/' + name;
}

QString TWebDAVClient::DownloadToTemp(const QString &RemotePath, qint64 FileId) {
  const QString target = TempTarget(RemotePath, FileId);
  if (target.isEmpty()) {
    Fail("GET", RemotePath, QStringLiteral("No private temporary folder for the download"));
    return QString();
  }
  return DownloadFile(RemotePath, target) ? target : QString();
}

// Truncated is reset before anything can fail, so it is false on every failed call.
QString TWebDAVClient::DownloadPartialToTemp(const QString &RemotePath, qint64 MaxBytes, bool &Truncated, qint64 FileId) {
  Truncated = false;
  const QString target = TempTarget(RemotePath, FileId);
  if (target.isEmpty()) {
    Fail("GET", RemotePath, QStringLiteral("No private temporary folder for the download"));
    return QString();
  }
  return DownloadPartialTo(RemotePath, MaxBytes, target, Truncated) ? target : QString();
}

bool TWebDAVClient::DownloadPartialTo(const QString &RemotePath, qint64 MaxBytes, const QString &LocalPath, bool &Truncated) {
  Truncated = false;
  const QString &target = LocalPath;
  // A non-positive MaxBytes is refused, because it would form an invalid range such as
  // 'bytes=0--1'.
  if (target.isEmpty() || MaxBytes <= 0) return Fail("GET", RemotePath, QStringLiteral("No local file or no size named"));
  TFileReceiver receiver(target);
  if (!receiver.open())
    return Fail("GET", RemotePath, QStringLiteral("Cannot write %1: %2").arg(target, receiver.out.errorString()));
  qint64 received = 0;
  const TSink write = receiver.sink();
  // Counts the bytes as they pass to the file, to compare them with the total given in
  // Content-Range.
  const TSink sink = [&](const char *data, size_t size) {
    received += static_cast<qint64>(size);
    return write(data, size);
  };
  TRequest r;
  r.Url = RequestUrl(RemotePath).toUtf8();
  // A MaxBytes of 524288 asks for 'bytes=0-524287'. A server that ignores Range answers 200 with
  // the whole file, which is then kept whole.
  r.Headers.push_back("Range: bytes=0-" + QByteArray::number(MaxBytes - 1));
  r.Sink = &sink;
  const TWebDAVResponse answer = Perform(r);
  const int status = answer.Status;
  if (status != 200 && status != 206) return Fail("GET", RemotePath, answer);
  if (!receiver.out.commit())
    return Fail("GET", RemotePath, QStringLiteral("Cannot save %1: %2").arg(target, receiver.out.errorString()));
  // A 200 answer carried the whole file, so Truncated stays false.
  if (status == 206) {
    // "bytes 0-524287/1048576": a range that happened to cover the whole file is no truncation.
    const QByteArray total = r.ContentRange.mid(r.ContentRange.indexOf('/') + 1);
    bool known = false;
    const qint64 size = total.toLongLong(&known);
    Truncated = !known || received < size;
  }
  return true;
}

// MOVE or COPY of one resource; an existing target is never replaced.
bool TWebDAVClient::Transfer(const char *Method, const QString &FromPath, const QString &ToPath) {
  // Destination must be a full encoded URL. Built by the same RequestUrl, it refuses dot segments
  // as the source does; an invalid source gives an empty Url, which Perform rejects.
  const QString destination = RequestUrl(ToPath);
  TRequest r;
  r.Method = Method;
  r.Url = RequestUrl(FromPath).toUtf8();
  if (destination.isEmpty()) return Fail(Method, FromPath, QStringLiteral("Invalid target path %1").arg(ToPath));
  r.Headers.push_back("Destination: " + destination.toUtf8());
  // Overwrite: F makes the server refuse, rather than replace, when the target already exists.
  r.Headers.push_back("Overwrite: F");
  const TWebDAVResponse answer = Perform(r);
  // On failure, the logged path names both ends, as in 'a.txt to b.txt'.
  return statusIn(answer.Status, {200, 201, 204}) || Fail(Method, FromPath + QStringLiteral(" to ") + ToPath, answer);
}

bool TWebDAVClient::MoveResource(const QString &OldPath, const QString &NewPath) { return Transfer("MOVE", OldPath, NewPath); }

bool TWebDAVClient::CopyResource(const QString &FromPath, const QString &ToPath) { return Transfer("COPY", FromPath, ToPath); }

// Lists the direct children of a folder with a PROPFIND of depth 1, sorted, with folders marked by
// a trailing '/'. A 404 gives an empty list; any other status, or XML that cannot be read, gives
// std::nullopt without recording a failure.
std::optional<QStringList> TWebDAVClient::ListCollection(const QString &RemotePath) {
  QString folder = RemotePath;
  // The trailing slash is added so that the request addresses the collection itself.
  if (!folder.isEmpty() && !folder.endsWith('/')) folder += '/';
  QByteArray body;
  const TSink sink = [&body](const char *data, size_t size) {
    body.append(data, qsizetype(size));
    // Stops the transfer once the body reaches 64 MiB; the request then ends as aborted, and the
    // call returns std::nullopt.
    return body.size() < 64 * 1024 * 1024;
  };
  TRequest r;
  r.Method = "PROPFIND";
  r.Url = RequestUrl(folder).toUtf8();
  r.Headers.push_back("Depth: 1");
  r.Sink = &sink;
  r.BodyStatuses = {207};
  const TWebDAVResponse answer = Perform(r);
  if (answer.Status == 404) return QStringList();
  if (answer.Status != 207) return std::nullopt;
  // The answer names the folder itself too: it is the one whose path is shortest.
  struct TEntry {
    QByteArray Path;
    bool Folder = false;
  };
  std::vector<TEntry> entries;
  QXmlStreamReader xml(body);
  TEntry current;
  while (!xml.atEnd()) {
    xml.readNext();
    // Elements are matched by the DAV: namespace and their local name, so any prefix the server
    // chooses works.
    const bool dav = xml.namespaceUri() == QLatin1String("DAV:");
    if (xml.isStartElement() && dav && xml.name() == QLatin1String("response")) current = {};
    if (xml.isStartElement() && dav && xml.name() == QLatin1String("href"))
      current.Path = QUrl(xml.readElementText().trimmed()).path(QUrl::FullyEncoded).toUtf8();
    if (xml.isStartElement() && dav && xml.name() == QLatin1String("collection")) current.Folder = true;
    if (xml.isEndElement() && dav && xml.name() == QLatin1String("response")) entries.push_back(current);
  }
  if (xml.hasError()) return std::nullopt;
  const QByteArray self = QUrl(QString::fromUtf8(r.Url)).path(QUrl::FullyEncoded).toUtf8();
  QStringList names;
  for (TEntry &e : entries) {
    QByteArray path = e.Path;
    while (path.endsWith('/')) path.chop(1);
    QByteArray own = self;
    while (own.endsWith('/')) own.chop(1);
    // Skips the folder's own entry by comparing paths without trailing slashes, so a request for
    // '/dav/docs/' matches an href of '/dav/docs'.
    if (path == own || path.isEmpty()) continue;
    // The last segment is decoded from percent-encoding, so 'a%20b.txt' is listed as 'a b.txt'.
    const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(path.mid(path.lastIndexOf('/') + 1)));
    if (!name.isEmpty()) names << (e.Folder ? name + '/' : name);
  }
  names.sort();
  return names;
}

bool TWebDAVClient::DeleteResource(const QString &RemotePath) {
  TRequest r;
  r.Method = "DELETE";
  r.Url = RequestUrl(RemotePath).toUtf8();
  const TWebDAVResponse answer = Perform(r);
  // A 404 counts as success, since the resource is gone either way.
  return statusIn(answer.Status, {200, 204, 404}) || Fail("DELETE", RemotePath, answer);
}

// Returns the status, plus length and range support only when an answer arrived; a failed or
// broken transfer leaves those fields at their defaults.
THeadInfo TWebDAVClient::Head(const QString &RemotePath) {
  TRequest r;
  r.Method = "HEAD";
  r.Url = RequestUrl(RemotePath).toUtf8();
  THeadInfo info;
  info.Status = Perform(r).Status;
  if (info.Status <= 0) return info;
  curl_off_t length = -1;
  // The length is read from the same handle after Perform; curl reports -1 when the server sent
  // none.
  if (curl_easy_getinfo(static_cast<CURL *>(FCurl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
    info.ContentLength = length;
  // Ranges count as accepted when the header was present and its value was not 'none'.
  info.AcceptRanges = !r.AcceptRanges.isEmpty() && r.AcceptRanges.trimmed().toLower() != "none";
  return info;
}

// Only 200 counts as existing; a redirect or any error does not.
bool TWebDAVClient::Exists(const QString &RemotePath) { return Head(RemotePath).Status == 200; }

// Sends OPTIONS to the base URL itself and returns the raw response, without recording a failure.
TWebDAVResponse TWebDAVClient::Options() {
  TRequest r;
  r.Method = "OPTIONS";
  r.Url = FBaseUrl.toUtf8();
  return Perform(r);
}
