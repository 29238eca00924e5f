/*
 * Decides whether a database server may be talked to before anything is sent. AskServerTrust skips
 * servers already pinned by a CA file or a stored fingerprint. For any other server it reads the
 * certificate the server shows and asks the user through IPrompter, and KeepTrust writes the
 * answer back into the connection settings. The remaining functions build the question and refusal
 * texts, which name the server as host:port, and run the separate check for WebDAV addresses
 * without TLS.
 */
#include "startup/unit_ServerTrust.h"

#include <QUrl>

#include "ConnectionModule.h"

namespace {

QString portText(const TConnectionSettings &Settings) {
  // An empty or blank port means the MySQL default: Server " db1 " with Port " " shows as
  // "db1:3306".
  return Settings.Port.trimmed().isEmpty() ? QStringLiteral("3306") : Settings.Port.trimmed();
}

QString serverText(const TConnectionSettings &Settings) { return Settings.Server.trimmed() + QLatin1Char(':') + portText(Settings); }

}  // namespace

bool SameServer(const TConnectionSettings &A, const TConnectionSettings &B) {
  // Hosts are trimmed and compared ignoring case, and ports by their effective text: Server "DB1"
  // with Port "" equals Server "db1 " with Port "3306". Ports compare as text, so "03306" and
  // "3306" differ.
  return A.Server.trimmed().compare(B.Server.trimmed(), Qt::CaseInsensitive) == 0 && portText(A) == portText(B);
}

qor::db::ServerCertificate ReadServerCertificate(const TConnectionSettings &Settings) {
  // Host, port and connect timeout come from TConnectionModule::MySQLParams, and the host is
  // trimmed again before the read.
  const qor::db::MariaDbParams p = TConnectionModule::MySQLParams(Settings);
  return qor::db::ReadServerCertificate(p.host.trimmed(), p.port, p.connectTimeoutSeconds);
}

QString TrustQuestion(const TConnectionSettings &Settings, const QString &Sha256) {
  return QStringLiteral(
             "The database server %1 has not been verified yet. It shows a certificate with this SHA-256 "
             "fingerprint:\n\n%2\n\nCompare it with the fingerprint whoever runs the server gives you. Trust this "
             "certificate only when they match: from now on the program connects to this server only while it shows "
             "this very certificate, and sends nothing to it when you answer No.\n\nTrust this certificate?")
      .arg(serverText(Settings), qor::db::FingerprintText(Sha256));
}

QString ChangedTrustQuestion(const TConnectionSettings &Settings, const QString &Sha256) {
  // An empty fingerprint stands for a server that stopped offering TLS, which gets its own wording
  // instead of a fingerprint line.
  if (Sha256.isEmpty())
    return QStringLiteral(
               "The database server %1 no longer offers an encrypted connection, though its certificate was accepted "
               "before. Someone may be intercepting the connection.\n\nGo on without encryption only when whoever runs "
               "the server confirms that TLS was turned off on purpose: the session, the notebook's data with it, is "
               "then readable on the network.\n\nGo on without encryption?")
        .arg(serverText(Settings));
  return QStringLiteral(
             "The database server %1 shows a certificate other than the one accepted for it before. Someone may be "
             "intercepting the connection.\n\nIts SHA-256 fingerprint now:\n\n%2\n\nAccept it only when whoever runs the "
             "server confirms the change and gives you this fingerprint.\n\nAccept the new certificate?")
      .arg(serverText(Settings), qor::db::FingerprintText(Sha256));
}

QString NoTlsQuestion(const TConnectionSettings &Settings) {
  return QStringLiteral(
             "The database server %1 offers no encrypted connection (TLS), so it cannot prove who it is.\n\nWithout "
             "encryption anyone who can watch the network between this computer and the server reads everything the "
             "notebook sends and receives, and someone who puts a relay in between can pose as the server and read or "
             "change what is stored. The password itself is not sent, but what proves it is, and from that it can be "
             "guessed.\n\nGo on only when whoever runs the server confirms that it has no TLS (and ask them to turn it "
             "on). The answer is kept for this server and port; answer No and nothing is sent to it.\n\nConnect "
             "without encryption?")
      .arg(serverText(Settings));
}

TTrustAnswer AskServerTrust(const TConnectionSettings &Settings, IPrompter &Prompter, const TCertificateReader &Read) {
  // A CA file or a stored fingerprint lets the driver check the server itself: nothing is read or
  // asked, and the default answer, Verified, comes back. A stored fingerprint counts only when it
  // normalizes to something non-empty.
  if (!Settings.CAFile.isEmpty() || !qor::db::NormalizedSha256(Settings.ServerCertSHA256).isEmpty()) return {};
  // Exceptions from the reader are not caught here and reach the caller.
  const qor::db::ServerCertificate shown = Read(Settings);
  if (!shown.tlsOffered) {
    // A no-TLS acceptance kept for this server skips the question. A server that offers TLS again
    // falls through to the certificate question instead.
    if (NoTlsAccepted(Settings)) return {TTrustDecision::NoTls, {}};
    // No is preselected, and any answer other than Yes declines.
    if (Prompter.Ask(NoTlsQuestion(Settings), IPrompter::Yes | IPrompter::No, IPrompter::No,
                     QStringLiteral("Database server without encryption")) != IPrompter::Yes)
      return {TTrustDecision::Declined, {}};
    return {TTrustDecision::NoTls, {}};
  }
  // Declined still carries the fingerprint shown, so DeclinedTrustText gets a non-empty Sha256 and
  // words the refusal about the certificate rather than about missing TLS.
  if (Prompter.Ask(TrustQuestion(Settings, shown.sha256), IPrompter::Yes | IPrompter::No, IPrompter::No,
                   QStringLiteral("Database server certificate")) != IPrompter::Yes)
    return {TTrustDecision::Declined, shown.sha256};
  return {TTrustDecision::Accepted, shown.sha256};
}

QString DeclinedTrustText(const TConnectionSettings &Settings, const QString &Sha256) {
  if (Sha256.isEmpty())
    return QStringLiteral("The database server %1 offers no encrypted connection, and that was not accepted: nothing was "
                          "sent to it.")
        .arg(serverText(Settings));
  return QStringLiteral("The certificate of the database server %1 was not accepted: nothing was sent to it.")
      .arg(serverText(Settings));
}

void KeepTrust(TConnectionSettings &Settings, const QString &Fingerprint) {
  // The two trust fields exclude each other. A fingerprint is stored in its FingerprintText form
  // and clears the no-TLS address; an empty fingerprint stores the server's address and clears the
  // stored fingerprint.
  Settings.ServerCertSHA256 = Fingerprint.isEmpty() ? QString() : qor::db::FingerprintText(Fingerprint);
  Settings.AcceptedNoTls = Fingerprint.isEmpty() ? ServerAddressOf(Settings) : QString();
}

QString UnencryptedSessionText() {
  return QStringLiteral(
      "The server offers no encrypted connection: the password is not sent, but the session, the notebook's data with "
      "it, is readable on the network. Ask whoever runs the server to turn on TLS.");
}

bool IsPlainWebDAVUrl(const QString &Url) {
  return QUrl(Url.trimmed()).scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
}

QString PlainWebDAVText(const QString &Url, bool DatabasePasswordToo) {
  QString t = QStringLiteral(
                  "The WebDAV address %1 has no encryption (http://): the WebDAV user name and password go with every "
                  "file request, and every file of the notebook travels, readable by anyone who can watch the network "
                  "on the way (for an address on this computer, anyone allowed to watch its traffic).")
                  .arg(Url.trimmed());
  // The extra sentence appears only when the caller found the two passwords equal and non-empty.
  if (DatabasePasswordToo)
    t += QStringLiteral(" The WebDAV password is the database password, so the database password travels readable too.");
  return t + QStringLiteral(" Use an https:// address where the server offers one.");
}

bool ConfirmPlainWebDAV(IPrompter &Prompter, const QString &Url, const QString &WebDAVPassword,
                        const QString &DatabasePassword) {
  if (!IsPlainWebDAVUrl(Url)) return true;
  // An empty WebDAV password never counts as shared, even when the database password is empty too.
  const bool same = !WebDAVPassword.isEmpty() && WebDAVPassword == DatabasePassword;
  // No is preselected; any answer but Yes refuses the address.
  return Prompter.Ask(PlainWebDAVText(Url, same) + QStringLiteral("\n\nUse this address without encryption?"),
                      IPrompter::Yes | IPrompter::No, IPrompter::No, QStringLiteral("Unencrypted file store")) ==
         IPrompter::Yes;
}
