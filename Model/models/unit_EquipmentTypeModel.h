#pragma once
// Equipment types.
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "models/unit_RefDataSupport.h"

class TEquipmentTypeModel : public TCatalogueModel<TEquipmentType> {
 public:
  explicit TEquipmentTypeModel(TObjectManager &Manager) : TCatalogueModel(Manager) {}

  std::shared_ptr<TEquipmentType> AddType(const QString &EType, const QString &Description);
  std::shared_ptr<TEquipmentType> GetType(qint32 ID);
  QString CanDelete(qint32 ID);

 private:
  TEquipmentTypeDictionary Dic;
};
