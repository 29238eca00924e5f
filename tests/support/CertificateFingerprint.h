#pragma once
// A certificate's SHA-256 fingerprint as the openssl command line tells it
// ("AB:CD:..."), to compare the program's own reading with; empty when the
// command or the file is missing.
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <string>

namespace qortest {

inline QString CertificateSha256(const QString &PemFile) {
  const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
  if (openssl.isEmpty() || !QFileInfo(PemFile).isFile()) return {};
  QProcess p;
  p.start(openssl, {"x509", "-in", PemFile, "-noout", "-fingerprint", "-sha256"});
  if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
  const QString out = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
  const qsizetype eq = out.indexOf(QLatin1Char('='));
  return eq < 0 ? QString() : out.mid(eq + 1).toUpper();
}

// The certificate the MariaDB test service shows: tools/services/mariadb-start
// keeps it beside its CA.
inline QString MariaDbServerCertificate(const std::string &CAFile) {
  if (CAFile.empty()) return {};
  return QFileInfo(QString::fromStdString(CAFile)).absolutePath() + QStringLiteral("/server.pem");
}

}  // namespace qortest
