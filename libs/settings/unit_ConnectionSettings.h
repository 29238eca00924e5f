#pragma once
// The connection record: the settings store fills it, the data layer's
// connection module opens a server with it. One definition, so a program
// that links both never sees two.
#include <QString>

// Parameters of a remote database connection, all text. Password is clear
// text here; the settings store keeps it protected.
struct TConnectionSettings {
  QString Server;
  QString Port;
  QString Database;
  QString User;
  QString Password;
  QString ClientLib;  // kept for the settings; Connector/C is linked in
  QString DriverFolder;
  // The CA that signed the server's certificate (PEM file): set, the server
  // must talk TLS and prove itself with it.
  QString CAFile;
  // Without a CA: the SHA-256 fingerprint of the server's certificate that
  // the user accepted; the server must talk TLS with that certificate.
  QString ServerCertSHA256;
  // Neither: the server and port ("host:port") the user accepted as offering
  // no TLS; it holds for that server and port only. Then TLS when offered,
  // and no method that reveals the password. None of the three: the server
  // is not trusted and nothing goes to it.
  QString AcceptedNoTls;
};

// "host:port" as the trust settings keep it: the host trimmed and in lower
// case, an empty port 3306.
QString ServerAddressOf(const TConnectionSettings &Settings);
// The user accepted that this very server and port offers no TLS.
bool NoTlsAccepted(const TConnectionSettings &Settings);
