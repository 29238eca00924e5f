#pragma once
// Whether a database server is trusted before the password or the session
// goes to it. Without a CA file, the user decides once, by the fingerprint of
// the certificate the server shows, and the answer is kept in the settings.
#include <QString>
#include <functional>

#include "db/ServerCertificate.h"
#include "shared/unit_Prompter.h"
#include "settings/unit_ConnectionSettings.h"

// Reads the certificate a server shows (an injected reader in tests).
using TCertificateReader = std::function<qor::db::ServerCertificate(const TConnectionSettings &)>;
qor::db::ServerCertificate ReadServerCertificate(const TConnectionSettings &Settings);

enum class TTrustDecision {
  Verified,  // a CA file or an accepted fingerprint is set: the driver checks the server
  Accepted,  // the user accepted the certificate just shown: Fingerprint holds it
  Declined,  // the user did not: nothing may be sent
  NoTls,     // the server offers no TLS: only methods that keep the password, and the session is readable
};

struct TTrustAnswer {
  TTrustDecision Decision = TTrustDecision::Verified;
  QString Fingerprint;  // SHA-256, lower-case hexadecimal (Accepted)
};

// The same server and port (an empty port is 3306): what was accepted for
// one server holds for it only.
bool SameServer(const TConnectionSettings &A, const TConnectionSettings &B);

// The question that shows a server's certificate for the user to trust.
QString TrustQuestion(const TConnectionSettings &Settings, const QString &Sha256);
// The same for a server whose certificate changed, or that stopped offering
// TLS (Sha256 empty), since one was accepted.
QString ChangedTrustQuestion(const TConnectionSettings &Settings, const QString &Sha256);

// For a server nothing is trusted for yet: reads its certificate and, when
// it offers TLS, asks the user. Reading failures (no server there) are raised.
TTrustAnswer AskServerTrust(const TConnectionSettings &Settings, IPrompter &Prompter,
                            const TCertificateReader &Read = ReadServerCertificate);

// The refusal when the user did not accept the certificate.
QString DeclinedTrustText(const TConnectionSettings &Settings);
// Shown with a connection to a server that offers no TLS.
QString UnencryptedSessionText();
