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
  // Neither: TLS when offered, and no method that reveals the password.
  QString ServerCertSHA256;
};
