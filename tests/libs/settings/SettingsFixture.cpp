/*
 * Gives each settings test its own temporary folder, points the XDG configuration and runtime
 * folders and HOME into it, and clears the TSettings config-file override both before and after
 * each test.
 */
#include "SettingsFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "settings/unit_Settings.h"

void SettingsFixture::SetUp() {
  FDir = std::make_unique<qortest::TempDir>();
  // Only the runtime folder is made here; the config and home folders stay absent until the code
  // under test makes them.
  QDir().mkpath(path("run"));
  qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
  qputenv("XDG_RUNTIME_DIR", path("run").toUtf8());
  qputenv("HOME", path("home").toUtf8());
  TSettings::SetConfigFile(QString());
}

void SettingsFixture::TearDown() {
  TSettings::SetConfigFile(QString());
  FDir.reset();
}

QString SettingsFixture::path(const char *name) const { return QString::fromStdString(FDir->file(name).string()); }

QString SettingsFixture::slurp(const QString &file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void SettingsFixture::spit(const QString &file, const QString &text) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text.toUtf8());
}
