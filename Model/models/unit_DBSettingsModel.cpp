/*
 * Reads and writes the settings rows, found by key. SetValue updates an existing row or saves a
 * new one, and flushes either way.
 */
#include "models/unit_DBSettingsModel.h"

QString TDBSettingsModel::GetValue(const QString &AKey, const QString &ADefault) {
  auto row = FManager.Find<TDBSetting>(AKey);
  return row ? row->SettingValue : ADefault;
}

void TDBSettingsModel::SetValue(const QString &AKey, const QString &AValue) {
  if (auto row = FManager.Find<TDBSetting>(AKey)) {
    row->SettingValue = AValue;
  } else {
    row = std::make_shared<TDBSetting>();
    row->SettingKey = AKey;
    row->SettingValue = AValue;
    // Only a new row needs Save; an existing one is tracked and written by the flush.
    FManager.Save(row);
  }
  FManager.Flush();
}
