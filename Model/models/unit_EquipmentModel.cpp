/*
 * Serves equipment reference data through the object manager. DataSet reopens its data set from a
 * fresh query on every call. AddEquipment saves without flushing. CanDelete refuses while any
 * action type refers to the equipment.
 */
#include "models/unit_EquipmentModel.h"

#include "models/unit_RefDataSupport.h"

using namespace qor::orm;

TEquipmentModel::TEquipmentModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TEquipment>()) {}

TEntityDataSet &TEquipmentModel::DataSet() {
  OpenDataSet();
  return *FDataSet;
}

void TEquipmentModel::OpenDataSet() { FDataSet->Open(refdata::AsEntities(FManager.Query<TEquipment>().List())); }

std::shared_ptr<TEquipment> TEquipmentModel::AddEquipment(const std::shared_ptr<TEquipmentType> &EType, const QString &Model,
                                                          const QString &Manufacturer, const QString &Location) {
  auto e = std::make_shared<TEquipment>();
  e->EquipmentType = EType;
  e->Model = Model;
  e->Manufacturer = Manufacturer;
  e->Location = Location;
  refdata::StampNew(*e);
  FManager.Save(e);
  // There is no Flush here; the row is written at the caller's next flush.
  return e;
}

std::shared_ptr<TEquipment> TEquipmentModel::GetEquipment(qint32 ID) { return FManager.Find<TEquipment>(ID); }

std::vector<std::shared_ptr<TEquipment>> TEquipmentModel::GetEquipments() { return FManager.Query<TEquipment>().List(); }

std::vector<std::shared_ptr<TEquipment>> TEquipmentModel::GetEquipmentsByType(qint32 EqTypeId) {
  // Ordered by Id, so the list order is stable.
  return FManager.Query<TEquipment>().Where(Eq(Dic.Equipmenttypeid().Id(), EqTypeId)).OrderBy(Dic.Id()).List();
}

QString TEquipmentModel::CanDelete(qint32 ID) {
  TActionTypeDictionary at;
  const qint64 actionTypes = FManager.Query<TActionType>().Where(Eq(at.Equipment().Id(), ID)).Count();
  // An empty string means the equipment may be deleted. Three referring action types give "Cannot
  // delete: used by 3 action type(s)."
  if (actionTypes == 0) return {};
  return QStringLiteral("Cannot delete: used by %1 action type(s).").arg(actionTypes);
}
