#pragma once
// The recycle bin: lists soft-deleted items, restores them and removes them
// for good, writing an audit entry for each change.
//
// Rules that keep records safe:
// - a user sees, restores and purges only items of projects the access rule
//   lets them write (paOwner, paReadWrite; the overloads with a user id);
// - a signed item is never purged, and neither are the deleted ancestors of
//   an item that stays, so a kept item never loses its place in the tree;
// - a purge removes the item's notes, protocols, values and other rows that
//   name it, and, after the database change succeeded, its stored files and
//   preview pictures from the file store (when one is set).
#include <unordered_map>
#include <functional>

#include "entities/Entities.h"
#include "unit_FileStore.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TRecycleBinModel : public TManagerModel {
 public:
  explicit TRecycleBinModel(TObjectManager &Manager) : TManagerModel(Manager) {}

  // The store purged files are removed from; none (nullptr) leaves them.
  void SetFileStore(IFileStore *Store) { FStore = Store; }
  // How purged files are removed instead of one after another through the
  // store (a caller that keeps its thread free of the store's server): it
  // gets the paths and gives back those still there. Unset: through the store.
  void SetRemoval(std::function<QStringList(const QStringList &Paths)> Remove) { FRemove = std::move(Remove); }
  // Store paths that could not be removed by the last purge.
  const QStringList &StoreFailures() const { return FStoreFailures; }

  // Every deleted item, oldest deletion first.
  std::vector<std::shared_ptr<TItem>> GetDeletedItems();
  qint64 GetDeletedCount();
  // The deleted items the user may restore or purge.
  std::vector<std::shared_ptr<TItem>> GetDeletedItems(qint32 UserId);
  qint64 GetDeletedCount(qint32 UserId);

  // Restores the item and its deleted descendants (an audit entry each,
  // descendants first), in one unit of work; an item whose folder was deleted
  // meanwhile comes back at its project's top level. False when refused or
  // not flushed.
  bool RestoreItem(const std::shared_ptr<TItem> &Item, qint32 UserId);
  // Removes the item and its deleted descendants. True when the item itself
  // is gone; False when it was refused, kept (signed, or a kept descendant)
  // or the change did not complete (then nothing is removed).
  bool PermanentlyDelete(const std::shared_ptr<TItem> &Item, qint32 UserId);
  // Removes every deleted item the user may purge, in one change, with one
  // audit entry "Emptied recycle bin".
  void EmptyBin(qint32 UserId);

 private:
  struct Access;
  Access accessOf(qint32 UserId);
  bool isSigned(qint32 ItemId);
  std::vector<std::shared_ptr<TItem>> deletedChildren(qint32 ItemId);
  // places: folder id -> where a restored item of it goes (the folder, or -1,
  // the project's top level, where the folder is gone), asked once per restore.
  bool restoreTree(const std::shared_ptr<TItem> &Item, qint32 UserId, const Access &access,
                   std::unordered_map<qint32, qint32> &places);
  qint32 placeOf(qint32 FolderId, qint32 ProjectId, std::unordered_map<qint32, qint32> &places);
  // What a purge did: items removed, live children lifted to the top level
  // (each a change of its own), stored paths to remove once committed.
  struct Purged {
    std::vector<std::pair<qint32, QString>> Removed, Lifted;
    QStringList Paths;
  };
  // Removes the subtree's purgeable items (children first); True when Item went.
  bool purgeTree(const std::shared_ptr<TItem> &Item, const Access &access, Purged &purged);
  void removeItem(const std::shared_ptr<TItem> &Item, Purged &purged);
  void auditLifted(const Purged &purged, qint32 UserId);
  // Runs the removals, the flush and the audit entries as one unit of work.
  template <class F, class A>
  void asOneChange(F &&removals, A &&audit);
  void removeStored(const QStringList &paths);

  TItemDictionary Dic;
  IFileStore *FStore = nullptr;
  std::function<QStringList(const QStringList &)> FRemove;
  QStringList FStoreFailures;
};
