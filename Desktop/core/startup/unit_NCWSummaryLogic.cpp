/*
 * Builds the read-only summary on the connection wizard's last page from the wizard's shared
 * record. Local mode lists the database file, storage folder and demo choice. The remote modes
 * list the server, the credentials and the WebDAV store, and add a warning when the WebDAV address
 * has no TLS.
 */
#include "startup/unit_NCWSummaryLogic.h"

#include <QStringList>

#include "startup/unit_ServerTrust.h"

bool TNCWSummaryLogic::Activate(bool) {
  // LoadData is ignored: the text is rebuilt on every entry, so it reflects the record as the
  // earlier pages left it.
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
    // One asterisk per Unicode code point, so a character outside the basic plane counts once, not
    // twice as QString::size would count it.
    l << "Password:       " + QString(c.Password.toUcs4().size(), '*');
    l << "Storage folder: " + P.StorageRoot;
    l << ""
      << "--- WebDAV File Storage ---";
    l << "URL:            " + P.WebDAVUrl;
    l << "User:           " + P.WebDAVUser;
    if (IsPlainWebDAVUrl(P.WebDAVUrl))
      l << ""
        << "Warning:        " +
               PlainWebDAVText(P.WebDAVUrl, !P.WebDAVPassword.isEmpty() && P.WebDAVPassword == c.Password);
  }
  l << ""
    << "Click \"Finish\" to save these settings.";
  return l.join('\n');
}
