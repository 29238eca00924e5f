#pragma once
#include <QString>

// The parameters of a remote database connection, all text. Password is clear
// text here; the settings store keeps it protected.
struct TConnectionSettings {
  QString Server;
  QString Port;
  QString Database;
  QString User;
  QString Password;
  QString ClientLib;
  QString DriverFolder;  // empty or ends with a path separator
};
