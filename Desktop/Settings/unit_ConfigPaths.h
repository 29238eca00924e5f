#pragma once
#include <QString>

// Where this user's settings and secrets live:
// $XDG_CONFIG_HOME/Brask QOR3 (default ~/.config/Brask QOR3).
QString UserConfigFolder();
QString UserSettingsPath();    // .../Settings.ini
QString ProtectionKeyPath();   // .../Protection.key, the key of protected values

// Creates the folder (and parents) when missing; the last level gets mode 0700.
// Throws ESettings when it cannot.
void EnsurePrivateFolder(const QString &Folder);
