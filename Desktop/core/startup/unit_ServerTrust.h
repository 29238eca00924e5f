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
  NoTls,     // the server offers no TLS and the user accepted that (now or before) for this server and port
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

// The question for a server that offers no TLS, with what that risks.
QString NoTlsQuestion(const TConnectionSettings &Settings);

// For a server nothing is trusted for yet: reads its certificate and asks
// the user whether to trust it, or, when it offers no TLS, whether to go on
// without (not asked again for a server and port accepted so before; asked
// about its certificate when it offers TLS now). Reading failures (no
// server there) are raised.
TTrustAnswer AskServerTrust(const TConnectionSettings &Settings, IPrompter &Prompter,
                            const TCertificateReader &Read = ReadServerCertificate);

// The refusal when the user did not accept the certificate (Sha256), or the
// server without TLS (Sha256 empty).
QString DeclinedTrustText(const TConnectionSettings &Settings, const QString &Sha256);

// Keeps what the user decided in Settings' trust fields: the certificate
// accepted (Fingerprint), or the server accepted without TLS (Fingerprint
// empty); each replaces the other.
void KeepTrust(TConnectionSettings &Settings, const QString &Fingerprint);
// Shown with a connection to a server that offers no TLS.
QString UnencryptedSessionText();

// A WebDAV address without TLS ("http://"), whatever its host: Basic
// authentication then sends the store's user name and password with every
// request, readable by anyone who can see the traffic (on a loopback
// address, anyone with the right to watch this machine's traffic).
bool IsPlainWebDAVUrl(const QString &Url);
// What travels in clear with such an address, for the warning and the question.
QString PlainWebDAVText(const QString &Url, bool DatabasePasswordToo);
// Asked before such an address is taken; true when Url has TLS (or is
// empty) or the user answered Yes.
bool ConfirmPlainWebDAV(IPrompter &Prompter, const QString &Url, const QString &WebDAVPassword,
                        const QString &DatabasePassword);
