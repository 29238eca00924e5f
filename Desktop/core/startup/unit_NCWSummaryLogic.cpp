#include "startup/unit_NCWSummaryLogic.h"

#include <QStringList>
#include <QUrl>

namespace {

bool isLoopbackHost(const QString &Host) {
  const QString h = Host.toLower();
  if (h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost"))) return true;
  if (h == QLatin1String("::1") || h == QLatin1String("0:0:0:0:0:0:0:1")) return true;
  // 127.0.0.0/8, also written as an IPv4-mapped IPv6 address.
  QString v4 = h;
  if (v4.startsWith(QLatin1String("::ffff:"))) v4 = v4.mid(7);
  const QStringList parts = v4.split('.');
  if (parts.size() != 4) return false;
  for (const QString &p : parts) {
    bool ok = false;
    const int n = p.toInt(&ok);
    if (!ok || n < 0 || n > 255) return false;
  }
  return parts[0].toInt() == 127;
}

}  // namespace

bool TNCWSummaryLogic::SendsPasswordInClear(const QString &WebDAVUrl) {
  const QUrl url(WebDAVUrl.trimmed());
  return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && !isLoopbackHost(url.host());
}

bool TNCWSummaryLogic::Activate(bool) {
  Text = SummaryText(*FPParams);
  return true;
}

QString TNCWSummaryLogic::SummaryText(const TNCWParams &P) {
  QStringList l;
  l << "=== Connection Settings ==="
    << "";
  if (P.DBMode == ctLocal) {
    l << "Mode:           Local (SQLite)"
      << "";
    l << "Database file:  " + (P.DBFileName.isEmpty() ? QStringLiteral("(default)") : P.DBFileName);
    l << "Storage folder: " + P.StorageRoot;
    l << "Demo data:      " + QString(P.PopulateDemo ? "Yes" : "No");
  } else {
    l << (P.DBMode == ctManaged ? "Mode:           Managed (Remote)" : "Mode:           Remote (MySQL)") << "";
    const TConnectionSettings &c = P.Connection;
    l << "Server:         " + c.Server + ":" + c.Port;
    l << "Database:       " + c.Database;
    l << "User:           " + c.User;
    l << "Password:       " + QString(c.Password.toUcs4().size(), '*');
    l << "Storage folder: " + P.StorageRoot;
    l << ""
      << "--- WebDAV File Storage ---";
    l << "URL:            " + P.WebDAVUrl;
    l << "User:           " + P.WebDAVUser;
    if (SendsPasswordInClear(P.WebDAVUrl))
      l << ""
        << "Warning:        This URL uses plain http:// to another computer, so the WebDAV user name "
           "and password travel unencrypted over the network. Use an https:// URL.";
  }
  l << ""
    << "Click \"Finish\" to save these settings.";
  return l.join('\n');
}
