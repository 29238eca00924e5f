#pragma once
// The item tree of one project folder: listing, creating items, attaching
// notes, protocols, files and values, editing and removing them, moving
// files and whole procedures, soft-deleting subtrees, recent procedures.
//
// A signed item is frozen: every operation that would change its content,
// entries, files or values is refused (nil / False, nothing written, no
// audit row, and a caller's pending edit of the refused record dropped).
// Only the review status of its protocols may still change (UpdateEntry).
//
// The creating and moving operations word their own audit rows; a caller
// that words them otherwise passes an Audit builder (unit_AuditText).
#include <functional>
#include <set>

#include "entities/Entities.h"
#include "models/unit_FolderValues.h"
#include "models/unit_ItemRows.h"
#include "unit_AuditText.h"
#include "unit_FileRelocation.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class IFileStore;
class TNewFileBytes;
enum class TStoreLayout;

class TItemModel : public TQORModel {
 public:
  explicit TItemModel(TObjectManager &Manager);

  void AssignProject(qint32 ProjectId, qint32 FolderID);
  qint32 ProjectId() const { return FProjectId; }
  qint32 FolderId() const { return FFolderId; }

  // All items, unfiltered.
  void OpenDataSet() override;
  // Items of the current project and folder, not deleted, by SortOrder then
  // key, all levels. The caller owns the list, not the items.
  std::vector<std::shared_ptr<TItem>> List();
  // The same items as rows, with their files and protocols, in three
  // statements chosen by the folder (no list of keys goes to the server);
  // the manager's entities are neither made nor read, so pending changes are
  // not seen. FromId: only the items of that key and above.
  TItemRows ListRows(qint32 FromId = 0);
  // Only these items of the folder (a few: the keys go into the statement).
  TItemRows ListRows(const std::vector<qint32> &ItemIds);
  // The same items in the same order with only what places them in a tree
  // (key, level, parent, sort order, version), as Keys, in one statement: a
  // view reads the rest of the rows it shows with ListRows.
  TItemRows ListKeys();
  // Loads the files (with their types), entries and (with Values) values of
  // many items in a fixed number of statements.
  void LoadContents(const std::vector<std::shared_ptr<TItem>> &Items, bool Values = true);
  // The items of a project folder as List() gives them (the model's own
  // project and folder stay), with their values (no description), in three
  // statements.
  TFolderValues FolderValues(qint32 ProjectId, qint32 FolderId);
  // The stamp FolderValues would give now, in one statement that reads no row
  // out: compared with a read's stamp, whether anything it read has changed.
  TFolderStamp FolderStamp(qint32 ProjectId, qint32 FolderId);
  // The values of these items as rows (no value entity is made), in two
  // statements for up to BatchKeys items; one when every value type they
  // name is among Known (a view that holds them from an earlier read).
  TItemValues ItemValues(const std::vector<qint32> &ItemIds, const TValueTypes &Known = {});
  std::shared_ptr<TItem> GetItem(qint32 ID);
  std::shared_ptr<TItem> GetItemForEntry(qint32 EntryId);

  // The new item, detached from the manager; flush errors are raised.
  std::shared_ptr<TItem> AddItem(TItemType IType, const QString &Title, TItemLevel Level, qint32 Parent,
                                 const QString &Description, const std::shared_ptr<TActionType> &AType,
                                 const std::shared_ptr<TEquipment> &AEquipment, qint32 UserId, const QString &Properties,
                                 const TAuditText &Audit = {});
  // The new record; nullptr when the item is signed (a conflict raises).
  std::shared_ptr<TProtocol> AddNote(const QString &Title, const QString &Content, qint32 UserId,
                                     const std::shared_ptr<TItem> &Item);
  std::shared_ptr<TProtocol> AddProtocol(const QString &Title, TProtocolType ProtocolType, qint32 TemplateId, qint32 UserId,
                                         const std::shared_ptr<TItem> &Item, const QString &FormData);
  // A row without stored bytes (they are added later, or a package names
  // them by Hash only).
  std::shared_ptr<TFile> AddFile(const std::shared_ptr<TFileType> &FType, const QString &Title, qint32 UserId,
                                 const std::shared_ptr<TItem> &Item, const TAuditText &Audit = {},
                                 const QString &Hash = QString());
  // A row for bytes stored already under a name of their own: the row, their
  // hash, their move to the row's name and the audit entry make one short
  // unit of work. Whatever ends it early (a refusal too) leaves neither row
  // nor bytes; a failure is raised.
  std::shared_ptr<TFile> AddFile(const std::shared_ptr<TFileType> &FType, const QString &Title, qint32 UserId,
                                 const std::shared_ptr<TItem> &Item, TNewFileBytes &Bytes, const TAuditText &Audit = {});
  std::shared_ptr<TValue> AddValue(const std::shared_ptr<TValueType> &ValueType, TRecType RecType, double AValue, qint32 UserId,
                                   const std::shared_ptr<TItem> &Item, double Tol, const QString &Description,
                                   const TAuditText &Audit = {});
  // False when refused (a conflict raises); only True lets a caller touch stored bytes.
  bool RemoveValue(const std::shared_ptr<TValue> &Val, const std::shared_ptr<TItem> &Item, qint32 UserId);
  bool RemoveFile(const std::shared_ptr<TFile> &AFile, const std::shared_ptr<TItem> &Item, qint32 UserId);
  bool RemoveEntry(const std::shared_ptr<TLabEntry> &Entry, const std::shared_ptr<TItem> &Item, qint32 UserId);
  // The caller changed the managed item first. Refused for a signed item and
  // for a ParentID that would make the item its own ancestor.
  // With Store, a new title moves the item's stored files to the folder named
  // by it first; when a move fails, what was moved goes back and
  // EFileMoveFailed is raised with nothing written.
  bool UpdateItem(const std::shared_ptr<TItem> &Item, qint32 UserId, IFileStore *Store = nullptr);
  // The moves of stored files (from, to) a new title of the managed item
  // asks for: each file from the folder of the stored title to the folder of
  // the new one. None while the title is the stored one.
  std::vector<std::pair<QString, QString>> RenameMoves(const TItem &Item, TStoreLayout Layout);
  // Refused for an entry of a signed item unless only its review status changed.
  bool UpdateEntry(const std::shared_ptr<TLabEntry> &Entry, qint32 UserId);
  bool UpdateFile(const std::shared_ptr<TFile> &AFile, qint32 UserId);
  // A new title and/or type (nullptr: kept) of the file, with its audit row.
  // Its stored bytes take the new name in the item's folder of Store first
  // (EFileMoveFailed when they cannot, with nothing written), and go back
  // unless the row and its audit row are stored. False when refused.
  bool RenameFile(const std::shared_ptr<TFile> &AFile, const QString &Title, const std::shared_ptr<TFileType> &Type,
                  qint32 UserId, const TAuditText &Audit, IFileStore *Store);
  // Refused when the file's item or the new item is signed; False when
  // NewParentId names no item. The caller moves the stored bytes.
  bool MoveFile(const std::shared_ptr<TFile> &AFile, qint32 NewParentId, qint32 UserId);
  // MoveProc, SoftDeleteItemTree and ReorderItems also take items this
  // manager does not hold (what AddItem returns, a copy read elsewhere): they
  // work on the manager's own object of that key, and a detached copy is
  // given the values written.
  //
  // SortOrder 0, 10, 20, ... in list order; items whose row is gone are skipped.
  void ReorderItems(const std::vector<std::shared_ptr<TItem>> &Items);
  // The procedure, then depth first its descendants (not deleted) filed in
  // its project and folder: what MoveProc moves.
  std::vector<std::shared_ptr<TItem>> ProcTree(const std::shared_ptr<TItem> &Proc);
  // The procedure and its descendants (not deleted) of its folder move to
  // NewProjectID / NewFolderID; refused when any of them is signed or the
  // procedure is not at the top level (it has a parent). With a
  // Store, into another project their stored files move first; when a file
  // cannot move (EFileMoveFailed), or the rows cannot be written, the files
  // go back.
  bool MoveProc(const std::shared_ptr<TItem> &Proc, qint32 NewProjectID, qint32 NewFolderID, qint32 UserID,
                const TAuditText &Audit = {}, IFileStore *Store = nullptr);
  // The stored files MoveProc with a Store would move into NewProjectID, for
  // a caller that moves them itself before it calls MoveProc without a Store.
  std::vector<TFileMove> ProcMoveFiles(const std::shared_ptr<TItem> &Proc, qint32 NewProjectID, TStoreLayout Layout);
  // The item and every descendant not yet deleted go to the recycle bin.
  bool SoftDeleteItemTree(const std::shared_ptr<TItem> &Item, qint32 UserId);
  // Procedures, not deleted, latest modified first (never modified last).
  std::vector<std::shared_ptr<TItem>> GetRecentItems(qint32 UserId, int Count);
  std::vector<std::shared_ptr<TItem>> GetRecentItems(qint32 UserId, TDateTime DateFrom, int Count);
  // Items changed at or after From: modified then, or, never modified, created then.
  static qor::orm::TCondition ChangedSince(TDateTime From);
  void EvictCache();

  // Inside a unit of work, after the items' places were written: the files
  // of the items as committed are those whose bytes a move carried (the
  // files of their held lists), else EOptimisticLock. Nothing to compare
  // when an item or its list is not held (nothing was carried).
  void StillTheFiles(const std::vector<qint64> &Items);

  // True when Ancestor is ItemID itself or one of its parents.
  bool IsSelfOrAncestor(qint32 Ancestor, qint32 ItemID);

 private:
  // Saves a row just added to one of Item's lists, flushes, runs Written and
  // audits its creation; a conflict raises, with nothing stored. False
  // (nothing stored) when the item was signed before its place was held.
  // With StorePath, Item's title names the folder its bytes go to: a rename meanwhile conflicts too.
  bool commitNewChild(const std::shared_ptr<TItem> &Item, const TEntity &Row, TAuditEntityType Type, qint32 UserId,
                      const QString &Description, const TAuditText &Audit = {}, const std::function<void()> &Written = {},
                      bool StorePath = false);
  // Inside a unit of work: the change hangs from the live item as read
  // (project, folder and, with StorePath, the title its stored files are
  // named by): another writer's move, rename or delete of it at the same
  // moment conflicts, an edit of its own fields does not. False, with
  // nothing written, when the item is signed now.
  bool hangFrom(const std::shared_ptr<TItem> &Item, bool StorePath);
  // The same for the item of that key (a row's item column); True for none.
  bool hangFrom(const qor::db::Value &ItemId, bool StorePath);
  // Inside a unit of work, first: the tree under Root (Root included, then
  // the descendants linked by parent that meet Scope, a condition on the
  // child's columns with its Params) changes place. Writes the place stamps
  // of each level before it reads the next as committed now, so no child
  // can join unseen; returns the keys depth first (Root first).
  std::vector<qint64> moveTree(qint64 Root, const QString &Scope, const qor::db::Params &Params);
  std::vector<qint64> moveTreeNow(qint64 Root, const QString &Scope, const qor::db::Params &Params);
  // The files of these items as committed now (key, version), ascending:
  // what their stored names are made of.
  std::vector<std::pair<qint64, qint64>> filesOf(const std::vector<qint64> &Items);
  // The same of the item's held list, as read.
  std::vector<std::pair<qint64, qint64>> heldFiles(const TItem &Item);
  // Whether every file now is one of those known, as it was (both sorted).
  static bool stillNamed(const std::vector<std::pair<qint64, qint64>> &Now, const std::vector<std::pair<qint64, qint64>> &Known);
  // A new file row in Item's list, not yet saved.
  std::shared_ptr<TFile> newFile(const std::shared_ptr<TFileType> &FType, const QString &Title, qint32 UserId,
                                 const std::shared_ptr<TItem> &Item, const QString &Hash);
  // The manager's own object of the caller's item; nullptr when never saved or gone.
  std::shared_ptr<TItem> managed(const std::shared_ptr<TItem> &Item);
  // After a successful write: the members written, copied to a caller's
  // detached copy (one held by another manager is left alone).
  void mirror(const std::shared_ptr<TItem> &Own, const std::shared_ptr<TItem> &Copy, std::initializer_list<const char *> Members);
  bool isSigned(qint32 ItemId);
  // How listRows reads the items' files and protocols: by the keys of the
  // items it read, keeping only the rows of the folder assigned (checked
  // here, not by the statement: see ListRows of keys); or chosen by the
  // folder assigned itself, from the item of key FromId on.
  enum class TRowsBy { Keys, Location };
  TItemRows listRows(const qor::orm::TCondition &Where, TRowsBy By, qint32 FromId = 0);
  // For each part, Members (paths of Cls's own members, as named in
  // conditions) of the rows of Cls whose Owner column names an item of the
  // folder assigned (key FromId and above), in one statement: the parts in
  // their order, each ordered by owner then key. Row gets each row and the
  // column its members start at.
  struct TLocationPart {
    const qor::orm::ClassDef *Cls;
    QStringList Members;
    QString Owner;
    std::function<bool(const qor::db::Statement &, int First)> Row;
  };
  void readLocationRows(const std::vector<TLocationPart> &Parts, qint32 FromId);
  bool isSigned(const qor::db::Value &ItemId);
  // The values of the not deleted items of a project folder as rows.
  TItemValues readValues(qint32 ProjectId, qint32 FolderId, TFolderStamp &Stamp);
  // Each item's rows in key order, and the value types they name.
  void completeValues(TItemValues &Values, const std::set<qint32> &Types, const TValueTypes &Known = {});
  template <class Tag>
  bool isSigned(const qor::orm::TTrackedValue<qint32, Tag> &ItemId) {
    return isSigned(qint32(ItemId));
  }
  // Whether the entry's changes are only its review status (allowed on a signed item).
  bool workflowOnly(const std::shared_ptr<TLabEntry> &Entry);
  // Drops the caller's pending edit of a refused record; returns False.
  bool refuse(const TEntityPtr &Entity);
  // Raises the conflict when Item is in the recycle bin; False otherwise.
  bool deletedElsewhere(const std::shared_ptr<TItem> &Item);
  // The newest procedures meeting Where (nothing or a creator), changed since From when given.
  std::vector<std::shared_ptr<TItem>> recent(const qor::orm::TCondition &Where, TDateTime From, int Count);
  // Inside a unit of work, first: ProcTree's keys, in its order, as
  // committed now, their places written (moveTree).
  std::vector<qint64> moveProcTree(const TItem &Proc);
  // Whether any of the items is signed, in one query.
  bool anySignedAmong(const std::vector<qint64> &Keys);

  qint32 FProjectId = 0;
  qint32 FFolderId = 0;
  TItemDictionary Dic;
};
