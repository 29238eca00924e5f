/*
 * Keeps the mode choice apart from the record: Activate copies DBMode in when loading, Deactivate
 * writes it back in either direction, and Hint gives each mode's text.
 */
#include "startup/unit_NCWDBTypeLogic.h"

QString TNCWDBTypeLogic::Hint(TNCWDBMode Mode) {
  switch (Mode) {
    case ctLocal:
      return QStringLiteral("QOR stores all data in a single SQLite file on this PC. No server needed - ideal for personal use.");
    case ctRemote:
      return QStringLiteral("QOR connects to a MySQL server on your network. All users share the same database in real time.");
    case ctManaged:
      return QStringLiteral(
          "Your admin has provided an encrypted .qorconfig file with preconfigured server settings. "
          "Just load and go.");
  }
  // A value outside the three modes gets an empty hint.
  return QString();
}

bool TNCWDBTypeLogic::Activate(bool LoadData) {
  if (LoadData) FChoice = FPParams->DBMode;
  return true;
}

bool TNCWDBTypeLogic::Deactivate(bool) {
  FPParams->DBMode = FChoice;
  return true;
}
