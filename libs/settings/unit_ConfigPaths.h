#pragma once
#include <QString>

// Where this user's settings and secrets live:
// $XDG_CONFIG_HOME/Brask QOR3 (default ~/.config/Brask QOR3).
QString UserConfigFolder();
QString UserSettingsPath();   // .../Settings.ini
QString ProtectionKeyPath();  // .../Protection.key, the key of protected values

// Where data and attachments go when nothing else is chosen: the user's
// documents folder + "/QOR3/" (with the trailing "/" that callers append to).
QString DefaultStorageRoot();

// Creates the folder (and parents) when missing; the last level gets mode 0700.
// Throws ESettings when it cannot.
void EnsurePrivateFolder(const QString &Folder);

// The settings folder and Settings.ini hold the credentials of the shared
// servers and which server to trust: made the user's alone (0700, 0600)
// when another user could read or change them.
void TightenSettingsFolder();
