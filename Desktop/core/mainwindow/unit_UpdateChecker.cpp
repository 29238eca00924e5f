/*
 * Fetches and parses the JSON update feed with libcurl, and provides the helpers around it: a
 * numeric version comparison, a test for private or loopback update hosts, and a test that a
 * download URL is an http or https address. Check makes one GET without redirects, limited in time
 * and, through collect, in size. It turns certificate checks off only when IsPrivateUpdateHost
 * accepts the URL. curl's global setup runs once, through globalInit, before any handle is made.
 */
#include "mainwindow/unit_UpdateChecker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include "shared/unit_DesktopLog.h"

namespace {

// curl_global_init has to run before other curl calls; call_once keeps concurrent first callers
// from running it twice.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A missing or non-numeric part reads as 0, so "1.2" equals "1.2.0" and "1.x" equals "1.0".
int part(const QStringList &parts, int i) {
  if (i >= parts.size()) return 0;
  bool ok = false;
  const int v = parts[i].trimmed().toInt(&ok);
  return ok ? v : 0;
}

// A decimal number 0-255 as an address part: digits only, no leading zero
// (which some parsers read as octal).
int octet(const QString &s) {
  // Examples: "08" and "256" give -1; "0" and "255" pass.
  if (s.isEmpty() || s.size() > 3) return -1;
  for (QChar c : s)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
  if (s.size() > 1 && s[0] == QLatin1Char('0')) return -1;
  const int v = s.toInt();
  return v <= 255 ? v : -1;
}

// The host as written in the URL: after "scheme://" and any "user@", up to
// the path; without the brackets of an IPv6 address and without the port.
QString writtenHost(const QString &Url) {
  const qsizetype scheme = Url.indexOf(QLatin1String("://"));
  if (scheme < 0) return {};
  QString rest = Url.mid(scheme + 3);
  const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
  if (end >= 0) rest.truncate(end);
  const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
  if (at >= 0) rest = rest.mid(at + 1);
  if (rest.startsWith(QLatin1Char('['))) {
    const qsizetype close = rest.indexOf(QLatin1Char(']'));
    return close < 0 ? QString() : rest.mid(1, close - 1);
  }
  const qsizetype colon = rest.indexOf(QLatin1Char(':'));
  return colon >= 0 ? rest.left(colon) : rest;
}

// The host as the HTTP library will connect to it; empty when the URL does not parse.
QString hostOf(const QString &Url) {
  globalInit();
  std::unique_ptr<CURLU, void (*)(CURLU *)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, Url.toUtf8().constData(), 0) != CURLUE_OK) return {};
  char *host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return {};
  QString h = QString::fromUtf8(host);
  // The host string is allocated by curl, so it is freed with curl_free.
  curl_free(host);
  // curl may return an IPv6 host inside brackets; they are removed so it compares with
  // writtenHost's form.
  if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']'))) h = h.mid(1, h.size() - 2);
  return h;
}

// The write callback. Returning less than it received makes curl end the transfer with an error,
// so a feed larger than MaxFeedBytes fails instead of growing the buffer.
size_t collect(char *data, size_t size, size_t count, void *target) {
  auto *body = static_cast<QByteArray *>(target);
  const size_t n = size * count;
  if (body->size() + qsizetype(n) > TUpdateChecker::MaxFeedBytes) return 0;  // aborts the transfer
  body->append(data, qsizetype(n));
  return n;
}

}  // namespace

// Returns -1, 0 or 1 by comparing dot-separated numeric parts from the left. Example: "1.10"
// against "1.9" compares 10 with 9 and gives 1.
int CompareVersions(const QString &A, const QString &B) {
  const QStringList a = A.split(QLatin1Char('.')), b = B.split(QLatin1Char('.'));
  const int n = int(qMax(a.size(), b.size()));
  for (int i = 0; i < n; ++i) {
    const int x = part(a, i), y = part(b, i);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool IsPrivateUpdateHost(const QString &Url) {
  // The address must be written as the library reads it: "0x0a.0.0.1" or
  // "167772161" name 10.0.0.1 only to some parsers.
  const QString host = hostOf(Url);
  // Both spellings must agree, so a host that only curl's parsing reads as a private address is
  // refused.
  if (host.isEmpty() || host.compare(writtenHost(Url.trimmed()), Qt::CaseInsensitive) != 0) return false;
  // "::1" is the only IPv6 host accepted. Names such as "localhost" fail the four-part test below.
  if (host == QLatin1String("::1")) return true;
  const QStringList parts = host.split(QLatin1Char('.'));
  if (parts.size() != 4) return false;
  int v[4];
  for (int i = 0; i < 4; ++i)
    if ((v[i] = octet(parts[i])) < 0) return false;
  if (v[0] == 127 && v[1] == 0 && v[2] == 0 && v[3] == 1) return true;
  return v[0] == 10 || (v[0] == 172 && v[1] >= 16 && v[1] <= 31) || (v[0] == 192 && v[1] == 168);
}

bool IsWebDownloadUrl(const QString &Url) {
  // StrictMode refuses malformed text. Besides that, a file: or mailto: URL, or a URL without a
  // host, fails the checks below.
  const QUrl u(Url.trimmed(), QUrl::StrictMode);
  const QString scheme = u.scheme().toLower();
  return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

// Info is reset first, so every failure leaves it empty.
bool TUpdateChecker::Check(const QString &CurrentVersion, TUpdateInfo &Info, QString *Why) const {
  Info = {};
  // Logs the reason and fills Why when it is given, then returns false for the caller to pass on.
  const auto fail = [&](const QString &Reason) {
    qCWarning(lcDesktop).noquote() << QStringLiteral("Update check at %1 failed: %2").arg(FUpdateUrl.trimmed(), Reason);
    if (Why) *Why = QStringLiteral("GET %1: %2").arg(FUpdateUrl.trimmed(), Reason);
    return false;
  };
  try {
    globalInit();
    std::unique_ptr<CURL, void (*)(CURL *)> c(curl_easy_init(), curl_easy_cleanup);
    if (!c) return fail(QStringLiteral("no HTTP client"));
    if (FUpdateUrl.trimmed().isEmpty()) return false;
    const QByteArray url = FUpdateUrl.trimmed().toUtf8();
    QByteArray body;
    curl_easy_setopt(c.get(), CURLOPT_URL, url.constData());
    // curl will use only these two protocols for this transfer.
    curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its timeouts, which is needed when it runs outside the
    // main thread.
    curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.get(), CURLOPT_HTTPGET, 1L);
    // Redirects are not followed: the certificate rule below is decided for this host only.
    curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
    // The total limit is the connect time plus the time allowed for the response.
    curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, ConnectTimeoutMs + ResponseTimeoutMs);
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &body);
    // Certificate and host-name checks are off only for hosts that IsPrivateUpdateHost accepts;
    // for every other host both are fully on (VERIFYHOST 2).
    const bool relaxed = IsPrivateUpdateHost(FUpdateUrl);
    curl_easy_setopt(c.get(), CURLOPT_SSL_VERIFYPEER, relaxed ? 0L : 1L);
    curl_easy_setopt(c.get(), CURLOPT_SSL_VERIFYHOST, relaxed ? 0L : 2L);
    char errorText[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, errorText);
    // The error buffer holds the more specific text when curl filled it; otherwise the code's
    // generic description is used.
    if (const CURLcode code = curl_easy_perform(c.get()); code != CURLE_OK)
      return fail(QString::fromUtf8(*errorText ? errorText : curl_easy_strerror(code)));
    long status = 0;
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
    // Any status other than 200 fails, redirects included, since they are not followed.
    if (status != 200) return fail(QStringLiteral("HTTP %1").arg(status));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) return fail(QStringLiteral("the answer is no JSON: ") + error.errorString());
    if (!doc.isObject()) return fail(QStringLiteral("the answer is no JSON object"));
    const QJsonObject o = doc.object();
    // A missing field reads as an empty string. An empty version counts as 0, so it is never newer
    // than a current version like "1.0".
    Info.Version = o.value(QStringLiteral("version")).toString();
    Info.DownloadUrl = o.value(QStringLiteral("downloadUrl")).toString();
    Info.ReleaseNotes = o.value(QStringLiteral("releaseNotes")).toString();
    Info.IsNewer = CompareVersions(CurrentVersion, Info.Version) < 0;
    return true;
  } catch (const std::exception &e) {
    Info = {};
    return fail(QString::fromUtf8(e.what()));
  } catch (...) {
    qor::log::Caught(lcDesktop, QStringLiteral("Reading the update feed"));
    Info = {};
    return false;
  }
}
