/*
 * Reads the desktop's settings file through a read-only INI worker on its Settings section, and
 * names the schema log file.
 */
#include "unit_SettingsSource.h"

#include <QDir>

#include "settings/unit_ConfigPaths.h"
#include "settings/unit_IniWorker.h"
#include "settings/unit_ProtectedValue.h"
#include "settings/unit_SettingsWorker.h"
#include "log/unit_LogFile.h"

namespace qormcp {

// Uses the user's settings path from the config paths.
TIniSettingsSource::TIniSettingsSource() : TIniSettingsSource(UserSettingsPath().toStdString()) {}

TIniSettingsSource::TIniSettingsSource(const std::string &fileName)
    : FWorker(std::make_unique<TIniWorker>(QString::fromStdString(fileName), QStringLiteral("Settings"), TIniWorker::ReadOnly)) {}

TIniSettingsSource::~TIniSettingsSource() = default;

bool TIniSettingsSource::StoreExists() { return FWorker->FileExists(); }

std::optional<std::string> TIniSettingsSource::Read(const std::string &name) {
  const QString key = QString::fromStdString(name);
  // Existence is checked first, so a value stored empty reads as "" rather than nullopt.
  if (!FWorker->ValueExists(key)) return std::nullopt;
  return FWorker->ReadValue(key, QString()).toStdString();
}

std::string TIniSettingsSource::DecryptPassword(const std::string &stored) {
  return DecryptDPAPIValue(QString::fromStdString(stored)).toStdString();
}

// The log file is mcp_db.log in the log file's state folder.
std::string SchemaLogPath() { return (TLogFile::StateFolder() + QStringLiteral("/mcp_db.log")).toStdString(); }

}  // namespace qormcp
