/*
 * Declares the equipment type model, which serves the type list as a data set, adds and finds
 * types, and says whether a type may be deleted.
 */
#pragma once
// Equipment types.
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TEquipmentTypeModel : public TQORModel {
 public:
  explicit TEquipmentTypeModel(TObjectManager &Manager);
  TEntityDataSet &DataSet() override;
  void OpenDataSet() override;

  std::shared_ptr<TEquipmentType> AddType(const QString &EType, const QString &Description);
  std::shared_ptr<TEquipmentType> GetType(qint32 ID);
  QString CanDelete(qint32 ID);

 private:
  TEquipmentTypeDictionary Dic;
};
