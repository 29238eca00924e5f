#pragma once
// Key and value rows of the database itself (table DBSettings).
#include "entities/Entities.h"
#include "unit_TQORModel.h"

class TDBSettingsModel : public TManagerModel {
 public:
  explicit TDBSettingsModel(TObjectManager &Manager) : TManagerModel(Manager) {}
  QString GetValue(const QString &AKey, const QString &ADefault);
  void SetValue(const QString &AKey, const QString &AValue);
};
