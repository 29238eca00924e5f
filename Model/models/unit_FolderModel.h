#pragma once
// Single folders: expanded state, edits, emptiness, deletion and sibling order.
// Creating and moving folders belong to the projects model.
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TFolderModel : public TQORModel {
 public:
  explicit TFolderModel(TObjectManager &Manager);
  // Leaves the data set closed; nothing reads it.
  void OpenDataSet() override;

  // A conflict is swallowed (the flag stays unstored).
  void SetExpanded(qint32 FolderID, bool State);
  // Stamps, flushes and audits as one unit of work (a conflict raises EOptimisticLock). False also when
  // the new ParentFolderID is the folder itself, lies below it, is missing or
  // belongs to another project (the edit is dropped then).
  bool Update(const std::shared_ptr<TFolder> &Folder, qint32 UserId);
  // No sub-folder and no item (not in the recycle bin) with this FolderID.
  bool IsFolderEmpty(qint32 FolderID);
  bool DeleteFolder(qint32 FolderID, qint32 ProjectID, qint32 UserId);
  void ReorderFolders(const std::vector<qint32> &OrderedIds);

 private:
  bool isBelow(qint32 FolderID, qint32 Ancestor);
  bool parentAllowed(const TFolder &Folder);
  TFolderDictionary Dic;
};
