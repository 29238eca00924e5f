#pragma once
// Saved viewer states, one row per (user, file, viewer).
#include <QStringList>

#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TViewerStateModel : public TManagerModel {
 public:
  explicit TViewerStateModel(TObjectManager &Manager) : TManagerModel(Manager) {}
  // The first row of that user and file, whatever its viewer; nullptr when none.
  std::shared_ptr<TViewerState> GetState(qint32 UserId, qint32 FileId);
  void SaveOrUpdate(qint32 UserId, qint32 FileId, const QString &PluginName, const QString &StateData);
  void DeleteForFile(qint32 FileId);

  // A file whose key values are still to be read for the user who added it:
  // a row of its own, kept across logouts and quits until they were read.
  static QString PendingValuesName();
  void MarkValuesPending(qint32 UserId, const std::vector<qint32> &FileIds);
  std::vector<qint32> PendingValues(qint32 UserId);
  void ClearValuesPending(qint32 UserId, qint32 FileId);

  // Rows of the name earlier versions kept the store's debts under (anyone
  // with the database account can write them, so none is obeyed): the
  // user's are removed; their texts, for the log.
  static QString SetAsideName();
  QStringList DropSetAsideEntries(qint32 UserId);

 private:
  // The user's rows under the two reserved names, by key.
  std::vector<std::shared_ptr<TViewerState>> reservedRows(qint32 UserId);
  TViewerStateDictionary Dic;
};
