/*
 * Keeps the reference list of equipment types. DataSet reopens the shared data set from a fresh
 * query of every type on each call. AddType stamps and saves a new type. CanDelete counts the
 * equipment and the action types that point at a type.
 */
#include "models/unit_EquipmentTypeModel.h"

#include "models/unit_RefDataSupport.h"

using namespace qor::orm;

TEquipmentTypeModel::TEquipmentTypeModel(TObjectManager &Manager)
    : TQORModel(Manager, Manager.Schema().of<TEquipmentType>()) {}

TEntityDataSet &TEquipmentTypeModel::DataSet() {
  OpenDataSet();
  return *FDataSet;
}

void TEquipmentTypeModel::OpenDataSet() { FDataSet->Open(refdata::AsEntities(FManager.Query<TEquipmentType>().List())); }

std::shared_ptr<TEquipmentType> TEquipmentTypeModel::AddType(const QString &EType, const QString &Description) {
  auto t = std::make_shared<TEquipmentType>();
  t->Type_ = EType;
  t->Description = Description;
  refdata::StampNew(*t);
  FManager.Save(t);
  return t;
}

std::shared_ptr<TEquipmentType> TEquipmentTypeModel::GetType(qint32 ID) { return FManager.Find<TEquipmentType>(ID); }

QString TEquipmentTypeModel::CanDelete(qint32 ID) {
  TEquipmentDictionary eq;
  TActionTypeDictionary at;
  const qint64 equipment = FManager.Query<TEquipment>().Where(Eq(eq.Equipmenttypeid().Id(), ID)).Count();
  const qint64 actionTypes = FManager.Query<TActionType>().Where(Eq(at.Equipmenttypeid().Id(), ID)).Count();
  // An empty string means the type may be deleted; for example, 2 equipment and 0 action types
  // gives "Cannot delete: used by 2 equipment(s) and 0 action type(s)."
  if (equipment == 0 && actionTypes == 0) return {};
  return QStringLiteral("Cannot delete: used by %1 equipment(s) and %2 action type(s).").arg(equipment).arg(actionTypes);
}
