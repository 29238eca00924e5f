#pragma once
// The recycle-bin dialog's logic over the model's access-checked
// operations: the rows the acting user may restore or purge, and those
// operations (a purge also removes the stored files and previews).
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TRecycleBinModel;
class IFileStore;
class IProgress;

struct TRecycleRow {
  qint32 ItemId = 0;
  QString Title;
  QString Level;     // "Procedure", "Item", "Action", "Folder"
  QString Deleted;   // "yyyy-mm-dd hh:nn", empty when unset
  QString Location;  // "P:%d / F:%d"
};

struct TRecycleOutcome {
  bool Done = false;          // the model made the change
  QStringList StoreFailures;  // stored files a purge could not remove
};

class TRecycleBinLogic {
 public:
  // Stores: a store of the moment for a worker; a purge removes the stored
  // files there while Progress waits. Without them the model removes them in place.
  TRecycleBinLogic(TRecycleBinModel &Model, qint32 UserId, std::function<std::unique_ptr<IFileStore>()> Stores = {},
                   IProgress *Progress = nullptr)
      : FModel(Model), FUserId(UserId), FStores(std::move(Stores)), FProgress(Progress) {}

  std::vector<TRecycleRow> Rows();
  TRecycleOutcome Restore(qint32 ItemId);
  TRecycleOutcome Purge(qint32 ItemId);
  TRecycleOutcome EmptyBin();
  // Something was restored or deleted.
  bool Changed() const { return FChanged; }

  static QString PurgeQuestion() { return QStringLiteral("Permanently delete this item? This cannot be undone."); }
  static QString EmptyQuestion() {
    return QStringLiteral("Permanently delete ALL items in the recycle bin? This cannot be undone.");
  }
  // The warning after a purge that left stored files behind; empty when none.
  static QString StoreFailureText(const QStringList &Paths);

 private:
  TRecycleOutcome finish(bool Done, bool Purged);
  QString locationOf(qint32 ProjectId, qint32 FolderId);
  TRecycleOutcome purge(const std::function<bool()> &Step);

  TRecycleBinModel &FModel;
  qint32 FUserId;
  std::function<std::unique_ptr<IFileStore>()> FStores;
  IProgress *FProgress;
  bool FChanged = false;
};
