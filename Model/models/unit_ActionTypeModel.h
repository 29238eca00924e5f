#pragma once
// Action types and the file types linked to them.
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TActionTypeModel : public TQORModel {
 public:
  explicit TActionTypeModel(TObjectManager &Manager);

  // Re-queries on every read, so bound grids see the current rows.
  TEntityDataSet &DataSet() override;
  void OpenDataSet() override;

  // Inserted at once with CreatedBy 1; the caller flushes later edits.
  std::shared_ptr<TActionType> AddType(const QString &Name, TActionKind Kind, TItemType AItemType,
                                       const std::shared_ptr<TEquipmentType> &Equip);
  std::shared_ptr<TActionType> GetType(qint32 ID);
  // First match by title, ignoring case; nullptr when none.
  std::shared_ptr<TActionType> GetTypeByTitle(const QString &Title);
  std::vector<std::shared_ptr<TActionType>> GetTypes();
  std::vector<std::shared_ptr<TActionType>> GetTypesByItemType(TItemType AItemType);

  void AddFileTypeLink(const std::shared_ptr<TActionType> &AActionType, const std::shared_ptr<TFileType> &AFileType);
  void RemoveFileTypeLink(const std::shared_ptr<TActionType> &AActionType, const std::shared_ptr<TFileType> &AFileType);
  // One file type per link row of the action type.
  std::vector<std::shared_ptr<TFileType>> GetFileTypes(qint32 ActionTypeID);
  std::vector<std::shared_ptr<TFileTypeLink>> GetFileTypeLinks(qint32 ActionTypeID);

  // Empty when unused; otherwise the refusal with the counts.
  QString CanDelete(qint32 ID);

 private:
  TActionTypeDictionary Dic;
  TFileTypeLinkDictionary LinkDic;
};
