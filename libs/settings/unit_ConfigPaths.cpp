/*
 * Builds this user's configuration paths under XDG_CONFIG_HOME or ~/.config, creates folders with
 * a private last level, and restricts the settings folder and file.
 */
#include "unit_ConfigPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "unit_SettingsWorker.h"

QString UserConfigFolder() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // The XDG rules ignore a relative value.
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + "/.config";
  return base + "/Brask QOR3";
}

QString UserSettingsPath() { return UserConfigFolder() + "/Settings.ini"; }

QString ProtectionKeyPath() { return UserConfigFolder() + "/Protection.key"; }

QString DefaultStorageRoot() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/QOR3/"; }

// An existing folder returns early and keeps its mode; parents get default permissions, and only
// the last level is made with mode 0700. EEXIST is accepted for a folder created in between.
void EnsurePrivateFolder(const QString &Folder) {
  if (QFileInfo(Folder).isDir()) return;
  const QString parent = QFileInfo(Folder).absolutePath();
  if (!QDir().mkpath(parent)) throw ESettings("Could not create the folder " + parent.toStdString());
  const QByteArray native = QFile::encodeName(Folder);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
    throw ESettings("Could not create the folder " + Folder.toStdString() + ": " + std::strerror(errno));
}

void TightenSettingsFolder() {
  // lstat keeps links from being followed; only items the effective user owns that grant any group
  // or other access are changed.
  const auto tighten = [](const QString &Path, mode_t Mode) {
    const QByteArray native = QFile::encodeName(Path);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && !S_ISLNK(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
      ::chmod(native.constData(), Mode);
  };
  tighten(UserConfigFolder(), 0700);
  tighten(UserSettingsPath(), 0600);
}
