/*
 * Builds the normalized "host:port" key and compares it with the accepted no-TLS entry, ignoring
 * case and surrounding spaces.
 */
#include "unit_ConnectionSettings.h"

QString ServerAddressOf(const TConnectionSettings &Settings) {
  // Example: Server " Host ", Port "" gives "host:3306".
  const QString port = Settings.Port.trimmed().isEmpty() ? QStringLiteral("3306") : Settings.Port.trimmed();
  return Settings.Server.trimmed().toLower() + QLatin1Char(':') + port;
}

bool NoTlsAccepted(const TConnectionSettings &Settings) {
  return !Settings.Server.trimmed().isEmpty() &&
         Settings.AcceptedNoTls.trimmed().compare(ServerAddressOf(Settings), Qt::CaseInsensitive) == 0;
}
