#pragma once
// File types by extension.
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TFileTypeModel : public TQORModel {
 public:
  explicit TFileTypeModel(TObjectManager &Manager);
  TEntityDataSet &DataSet() override;
  void OpenDataSet() override;

  std::shared_ptr<TFileType> AddFileType(const QString &Ext, const QString &Description);
  std::shared_ptr<TFileType> GetFileType(qint32 ID);
  // First match by extension, ignoring case; nullptr when none.
  std::shared_ptr<TFileType> GetFileTypeByExt(const QString &Ext);
  // Ordered by key.
  std::vector<std::shared_ptr<TFileType>> GetFileTypes();
  QString CanDelete(qint32 ID);

 private:
  TFileTypeDictionary Dic;
};
