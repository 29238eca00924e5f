/*
 * Keeps the reference list of file types, keyed by extension. DataSet reopens the data set from a
 * fresh query on every call, and AddFileType stamps and saves a new type. Lookups by extension
 * scan the list in key order. CanDelete counts the files and the action type links that use a
 * type.
 */
#include "models/unit_FileTypeModel.h"

#include "models/unit_RefDataSupport.h"

using namespace qor::orm;

TFileTypeModel::TFileTypeModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TFileType>()) {}

TEntityDataSet &TFileTypeModel::DataSet() {
  OpenDataSet();
  return *FDataSet;
}

void TFileTypeModel::OpenDataSet() { FDataSet->Open(refdata::AsEntities(FManager.Query<TFileType>().List())); }

std::shared_ptr<TFileType> TFileTypeModel::AddFileType(const QString &Ext, const QString &Description) {
  auto t = std::make_shared<TFileType>();
  t->Ext = Ext;
  t->Description = Description;
  refdata::StampNew(*t);
  FManager.Save(t);
  return t;
}

std::shared_ptr<TFileType> TFileTypeModel::GetFileType(qint32 ID) { return FManager.Find<TFileType>(ID); }

std::shared_ptr<TFileType> TFileTypeModel::GetFileTypeByExt(const QString &Ext) {
  // Loads every file type and returns the first match in key order, so when two types share an
  // extension (ignoring case) the lower key wins.
  return refdata::FirstWhere(GetFileTypes(), [&](const TFileType &t) { return refdata::SameText(t.Ext, Ext); });
}

std::vector<std::shared_ptr<TFileType>> TFileTypeModel::GetFileTypes() {
  return FManager.Query<TFileType>().OrderBy(Dic.Id()).List();
}

QString TFileTypeModel::CanDelete(qint32 ID) {
  TFileDictionary files;
  TFileTypeLinkDictionary links;
  const qint64 fileCount = FManager.Query<TFile>().Where(Eq(files.Typeid().Id(), ID)).Count();
  const qint64 linkCount = FManager.Query<TFileTypeLink>().Where(Eq(links.FileType_().Id(), ID)).Count();
  if (fileCount == 0 && linkCount == 0) return {};
  return QStringLiteral("Cannot delete: used by %1 file(s) and %2 action type link(s).").arg(fileCount).arg(linkCount);
}
