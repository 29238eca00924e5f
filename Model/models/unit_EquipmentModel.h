#pragma once
// Equipment (instruments and machines).
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TEquipmentModel : public TQORModel {
 public:
  explicit TEquipmentModel(TObjectManager &Manager);
  TEntityDataSet &DataSet() override;
  void OpenDataSet() override;

  std::shared_ptr<TEquipment> AddEquipment(const std::shared_ptr<TEquipmentType> &EType, const QString &Model,
                                           const QString &Manufacturer, const QString &Location);
  std::shared_ptr<TEquipment> GetEquipment(qint32 ID);
  std::vector<std::shared_ptr<TEquipment>> GetEquipments();
  std::vector<std::shared_ptr<TEquipment>> GetEquipmentsByType(qint32 EqTypeId);
  // Counts action types that name it as default equipment (items are not counted).
  QString CanDelete(qint32 ID);

 private:
  TEquipmentDictionary Dic;
};
