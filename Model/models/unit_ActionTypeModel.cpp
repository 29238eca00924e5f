/*
 * Serves action types through the object manager: it creates and looks them up, opens a data set
 * over all of them, keeps the links between action types and file types, and tells whether a type
 * may be deleted. Type creation saves without flushing, while each link change saves or removes
 * and then flushes at once.
 */
#include "models/unit_ActionTypeModel.h"

#include "models/unit_RefDataSupport.h"

using namespace qor::orm;

TActionTypeModel::TActionTypeModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TActionType>()) {}

// Calls OpenDataSet each time, handing the data set a fresh list of all action types before
// returning it.
TEntityDataSet &TActionTypeModel::DataSet() {
  OpenDataSet();
  return *FDataSet;
}

void TActionTypeModel::OpenDataSet() { FDataSet->Open(refdata::AsEntities(FManager.Query<TActionType>().List())); }

// Builds a new action type, stamps it as new reference data and saves it; unlike the link methods
// it does not flush.
std::shared_ptr<TActionType> TActionTypeModel::AddType(const QString &Name, TActionKind Kind, TItemType AItemType,
                                                       const std::shared_ptr<TEquipmentType> &Equip) {
  auto t = std::make_shared<TActionType>();
  t->Title = Name;
  t->Kind = Kind;
  t->ItemType = AItemType;
  t->EquipmentType = Equip;
  refdata::StampNew(*t);
  FManager.Save(t);
  return t;
}

std::shared_ptr<TActionType> TActionTypeModel::GetType(qint32 ID) { return FManager.Find<TActionType>(ID); }

// Loads every action type and picks the first whose title matches by refdata::SameText; the match
// runs in memory, not in the query.
std::shared_ptr<TActionType> TActionTypeModel::GetTypeByTitle(const QString &Title) {
  return refdata::FirstWhere(FManager.Query<TActionType>().List(),
                             [&](const TActionType &t) { return refdata::SameText(t.Title, Title); });
}

std::vector<std::shared_ptr<TActionType>> TActionTypeModel::GetTypes() { return FManager.Query<TActionType>().List(); }

std::vector<std::shared_ptr<TActionType>> TActionTypeModel::GetTypesByItemType(TItemType AItemType) {
  return FManager.Query<TActionType>().Where(Eq(Dic.ItemType(), AItemType)).List();
}

// Nothing checks for an existing pair, so calling this twice stores two links.
void TActionTypeModel::AddFileTypeLink(const std::shared_ptr<TActionType> &AActionType,
                                       const std::shared_ptr<TFileType> &AFileType) {
  auto link = std::make_shared<TFileTypeLink>();
  link->ActionType = AActionType;
  link->FileType = AFileType;
  link->CreatedDate = TDateTime::Now();
  FManager.Save(link);
  FManager.Flush();
}

void TActionTypeModel::RemoveFileTypeLink(const std::shared_ptr<TActionType> &AActionType,
                                          const std::shared_ptr<TFileType> &AFileType) {
  // A null action type or file type does nothing, not even a flush.
  if (!AActionType || !AFileType) return;
  // Removes every link with this pair of ids, so duplicate links go together.
  for (auto &link : FManager.Query<TFileTypeLink>()
                        .Where(Eq(LinkDic.ActionType().Id(), AActionType->Id) && Eq(LinkDic.FileType_().Id(), AFileType->Id))
                        .List())
    FManager.Remove(link);
  FManager.Flush();
}

std::vector<std::shared_ptr<TFileTypeLink>> TActionTypeModel::GetFileTypeLinks(qint32 ActionTypeID) {
  return FManager.Query<TFileTypeLink>().Where(Eq(LinkDic.ActionType().Id(), ActionTypeID)).OrderBy(LinkDic.Id()).List();
}

std::vector<std::shared_ptr<TFileType>> TActionTypeModel::GetFileTypes(qint32 ActionTypeID) {
  std::vector<std::shared_ptr<TFileType>> out;
  for (const auto &link : GetFileTypeLinks(ActionTypeID))
    if (auto ft = link->FileType.Get()) out.push_back(ft);
  return out;
}

QString TActionTypeModel::CanDelete(qint32 ID) {
  TItemDictionary items;
  const qint64 itemCount = FManager.Query<TItem>().Where(Eq(items.ActionType().Id(), ID)).Count();
  const qint64 linkCount = FManager.Query<TFileTypeLink>().Where(Eq(LinkDic.ActionType().Id(), ID)).Count();
  // An empty string means the type may be deleted; otherwise, e.g. with 3 items and 0 links, the
  // text reads "used by 3 item(s) and 0 file type link(s)."
  if (itemCount == 0 && linkCount == 0) return {};
  return QStringLiteral("Cannot delete: used by %1 item(s) and %2 file type link(s).").arg(itemCount).arg(linkCount);
}
