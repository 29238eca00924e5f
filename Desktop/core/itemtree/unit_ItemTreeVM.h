#pragma once
// The item tree's view model: the location shown with the acting user's
// access, the markers the tree paints (signed, comments, tags, links) read in
// a fixed number of statements per load, the text filter, the two
// permission questions, and the item model's write operations done as the
// logged-in user. It builds no nodes (TItemTreeModel does).
#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "entities/Entities.h"
#include "models/unit_FolderValues.h"
#include "models/unit_ItemMarkers.h"
#include "models/unit_ItemRows.h"
#include "models/unit_SignatureModel.h"
#include "projecttree/unit_Location.h"

class TItemModel;
class TUserModel;
class TUserHistoryModel;
class TCommentModel;
class TTagModel;
class TItemLinkModel;
class IFileStore;
class TNewFileBytes;
struct TAccessUser;
enum class TStoreLayout;

// What the item and action dialogs edit of an item.
struct TItemEdits {
  TItemLevel Level{};
  TItemType Type{};
  QString Title, Description, Properties;
  std::optional<qint32> ActionType, Equipment;
  static TItemEdits Of(const TItem &Item);
  // Field by field: Typed where it differs from Opened (what the user
  // changed), else Stored (what another user may have stored meanwhile).
  static TItemEdits Merge(const TItemEdits &Opened, const TItemEdits &Typed, const TItemEdits &Stored);
};

class TItemTreeVM {
 public:
  TItemTreeVM(TItemModel &AItemModel, TUserModel &AUserModel, TUserHistoryModel &AHistoryModel, TSignatureModel &ASignatureModel,
              TCommentModel &ACommentModel, TTagModel &ATagModel, TItemLinkModel &AItemLinkModel);

  bool IsReadOnly() const;
  bool CanEdit() const;
  qint32 UserId() const;
  void SetLocation(qint32 AProjectId, qint32 AFolderId, TProjectAccess AAccess);

  qint32 ProjectId() const { return FProjectId; }
  qint32 FolderId() const { return FFolderId; }
  TProjectAccess ProjectAccess() const { return FProjectAccess; }
  const QString &FilterText() const { return FFilterText; }
  void SetFilterText(const QString &Text) { FFilterText = Text; }
  void SetOnChanged(std::function<void()> Handler) { FOnChanged = std::move(Handler); }

  using TItemRow = TItemRows::TItemRow;
  using TItemKey = TItemRows::TItemKey;

  // Reads what places the location's items in the tree (keys, parents,
  // sort order: rows not Full) and which are signed, in two statements
  // whatever the location holds; the rest of a row (titles, files,
  // protocols, markers) is read when it is asked for (ItemRow), with the
  // rows beside it. No entity is made.
  void LoadItemData();
  // Reads the rows of a new item of the location and the new items under it
  // (three statements and one per marker, whatever the location holds) and
  // lists them beside those already listed: a command that only added items
  // need not load the location again. The new rows in list order; none when
  // the item is not found or is listed already.
  std::vector<const TItemRow *> AddItemRows(qint32 RootId);
  // The location's items (not deleted, by SortOrder then key) as listed by
  // the last LoadItemData and the AddItemRows since; a row not Full carries
  // only its keys, level, parent, sort order and version (ItemRow reads it).
  const std::vector<const TItemKey *> &ItemOrder() const { return FOrder; }
  // The same rows read in full with their markers (the rows not read yet in
  // a few statements for all): ItemOrder then holds only rows read in full.
  // Their values are read when shown (ValueText).
  std::vector<const TItemRow *> ItemRows();
  // What the rows live in, for who shows them while a later load replaces them.
  const std::vector<std::shared_ptr<const TItemRows>> &RowSets() const { return FRowSets; }
  // Reads the row of a listed item again with its files and entries (three
  // statements) and lists it in place of the one held; its values are read
  // again when next shown. The new row; nullptr (nothing changed) when the
  // item is no longer in the location or its place in the list changed.
  const TItemRow *RereadItem(qint32 ItemId);
  // An item of the location read in full with its markers; nullptr for one
  // not listed. A row not read yet is read with those of its block of
  // siblings (the ValueBlock the view shows beside it) in one read of a few
  // statements; a database error then leaves the row as listed (logged):
  // its keys, the rest empty, not Full.
  const TItemRow *ItemRow(qint32 ItemId);
  // The key of the item the notebook files the file under; 0 for none.
  qint32 ItemOfFile(qint32 FileId) const;
  // An item of the location as listed, not read further (its keys, level,
  // parent, sort order and version); nullptr for one not listed.
  const TItemKey *ListedItem(qint32 ItemId) const;
  // The item's values as the tree shows them ("W = 1.5 kW;  I = 2 A"); empty
  // for none. The first call for an item of the location reads the values of
  // it and of the siblings in its block of ValueBlock (the rows shown beside
  // it) in one statement; a database error then leaves them empty (logged).
  static constexpr size_t ValueBlock = 64;
  QString ValueText(qint32 ItemId);
  // The item's values are read again when next asked for (values stored by other roads).
  void ForgetValues(qint32 ItemId) {
    FValuesRead.erase(ItemId);
    FValues.ByItem.erase(ItemId);
  }
  // The location's items as entities with their files, entries and values
  // loaded (a few statements for all of them), for the commands that write
  // them out: report, package.
  std::vector<std::shared_ptr<TItem>> ItemsWithValues();
  bool ItemMatchesFilter(const TItemRow &Item) const;
  // An action type by key (the item details name it); nullptr for none.
  std::shared_ptr<TActionType> ActionType(std::optional<qint32> Id) const;

  // Marker lookups; before the first load, and for items not loaded: false,
  // 0, empty, 0. The comments, tags and links of an item whose row is not
  // read yet are read with it (ItemRow).
  bool IsItemSigned(qint32 ItemId) const;
  qint32 GetCommentCount(qint32 ItemId);
  const std::vector<std::shared_ptr<TTag>> &GetTagsForItem(qint32 ItemId);
  qint32 GetLinkCount(qint32 ItemId);
  bool Loaded() const { return FLoaded; }
  // Whether the rows held are those of the location set now.
  bool HoldsLocation() const { return FLoaded && FLoadedProjectId == FProjectId && FLoadedFolderId == FFolderId; }
  // Asked each time, not cached.
  std::shared_ptr<TComment> GetLatestComment(qint32 ItemId);
  QString GetLinkSummary(qint32 ItemId);

  // Write commands as the logged-in user; each tells OnChanged afterwards
  // (DeleteItem and MoveItem only when they succeed).
  std::shared_ptr<TItem> AddItem(TItemType IType, const QString &Title, TItemLevel Level, qint32 ParentId,
                                 const QString &Description, const std::shared_ptr<TActionType> &AType,
                                 const std::shared_ptr<TEquipment> &AEquipment, const QString &Properties);
  std::shared_ptr<TValue> AddValue(const std::shared_ptr<TValueType> &ValueType, TRecType RecType, double AValue,
                                   const std::shared_ptr<TItem> &ParentItem, double Tol, const QString &Description);
  // A row for bytes stored already under a name of their own (Bytes): they
  // take the row's name in the row's unit of work; when that fails, row and
  // bytes go again and the exception goes on. nullptr when refused.
  std::shared_ptr<TFile> AddFile(const std::shared_ptr<TFileType> &FileType, const QString &Title,
                                 const std::shared_ptr<TItem> &ParentItem, TNewFileBytes &Bytes);
  // The entry as given (title, type, template, form data) attached to the
  // item; nullptr when the item is signed (a conflict raises).
  std::shared_ptr<TProtocol> AddNote(const TProtocol &Note, const std::shared_ptr<TItem> &ParentItem);
  std::shared_ptr<TProtocol> AddProtocol(const TProtocol &Protocol, const std::shared_ptr<TItem> &ParentItem);
  bool DeleteItem(const std::shared_ptr<TItem> &Item);
  bool DeleteFile(const std::shared_ptr<TFile> &AFile, const std::shared_ptr<TItem> &ParentItem);
  bool DeleteEntry(const std::shared_ptr<TLabEntry> &Entry, const std::shared_ptr<TItem> &ParentItem);
  bool UpdateItem(const std::shared_ptr<TItem> &Item, IFileStore *Store = nullptr);
  // Puts the item back as last read or written (no statement): what a save
  // that failed left in it does not go out with a later one.
  void ForgetUnsavedEdit(const TEntityPtr &Record);
  bool UpdateEntry(const std::shared_ptr<TLabEntry> &Entry);
  bool UpdateFile(const std::shared_ptr<TFile> &AFile);
  // A copy of the item's own fields (no values, files, entries, tags or
  // comments) under DstParentId; with LinkToOriginal one link "taken from"
  // from the source to the copy. The view model's location stays.
  std::shared_ptr<TItem> DuplicateItem(const std::shared_ptr<TItem> &Source, qint32 DstProjectId, qint32 DstFolderId,
                                       qint32 DstParentId, const QString &NewTitle, bool LinkToOriginal);
  bool MoveItem(const std::shared_ptr<TItem> &Item, qint32 NewProjectId, qint32 NewFolderId, IFileStore *Store = nullptr);
  // The file row under another item; the caller moves the stored bytes.
  bool MoveFile(const std::shared_ptr<TFile> &AFile, qint32 NewParentId);
  // Signs as the logged-in user; False for a wrong password or an item signed already.
  // Digests: what is stored for each of the item's files (ReadFileDigests).
  bool SignItem(const std::shared_ptr<TItem> &Item, const QString &Password, const QString &Meaning, const QString &Comment,
                const TFileDigests &Digests);
  // True when the item is signed and its stored content still has the signed hash.
  bool VerifyIntegrity(qint32 ItemId);
  TSignatureCheck CheckSignature(qint32 ItemId);
  // Where each file of the item and its picture are stored, in that layout.
  std::vector<TStoredFilePlace> StoredFileRefsOf(const TItem &Item, TStoreLayout Layout);
  // The audit row of a verification the user asked for.
  void RecordVerification(qint32 ItemId, const QString &Description);
  std::shared_ptr<TUser> CurrentUser() const;
  // SortOrder 0, 10, 20, ... in list order.
  void ReorderItems(const std::vector<std::shared_ptr<TItem>> &Items);

  // The last selection in the user's history row (saved by the main window).
  void SelectItem(qint32 ItemId, qint32 ChildId);
  qint32 LastItemId() const;
  qint32 LastChildId() const;
  void EvictCache();

  // The entity of an item of the location, for a command: the manager's own
  // (read now when it holds none, and read again when another session has
  // changed the row since the manager read it); nullptr when the last load
  // did not list the item.
  std::shared_ptr<TItem> FindItem(qint32 ItemId) const;
  // The item model's own object of the item, read when not held; nullptr when gone.
  std::shared_ptr<TItem> ModelItem(qint32 ItemId) const;
  // The same, read again as stored now (a held copy is let go first).
  std::shared_ptr<TItem> ReadItemAgain(qint32 ItemId) const;
  // The lab entry read again as stored now (a held copy is let go first); nullptr when gone.
  std::shared_ptr<TLabEntry> ReadEntryAgain(qint32 EntryId) const;
  // Writes Edits into Item (its action type and equipment as this model holds them).
  void ApplyEdits(TItem &Item, const TItemEdits &Edits) const;
  // FindItem for many, in the order given, read in one statement (per
  // BatchKeys items); items the last load did not list are left out.
  std::vector<std::shared_ptr<TItem>> FindItems(const std::vector<qint32> &ItemIds) const;
  // The store-relative path of a file name in the item's folder; empty when
  // the item's project is gone.
  QString StoredFilePathOf(const TItem &Item, const QString &FileName, TStoreLayout Layout);
  // The moves of the item's stored files (from, to) a new title asks for.
  std::vector<std::pair<QString, QString>> RenameMoves(const TItem &Item, TStoreLayout Layout);
  // The logged-in user's access to a project, by the one access rule.
  TProjectAccess AccessTo(qint32 ProjectId);
  // Why the logged-in user may not change what the item holds, empty when
  // they may (ItemChangeRefusal, read from the database).
  QString ChangeRefusal(qint32 ItemId);

 private:
  void changed();
  void refused();
  // The manager's item as the row shows it: read again when another session
  // changed it since (unless this session has pending changes of it).
  std::shared_ptr<TItem> current(std::shared_ptr<TItem> Item, const TItemKey &Row) const;
  std::shared_ptr<TProtocol> addEntry(const TProtocol &Entry, const std::shared_ptr<TItem> &ParentItem);

  TItemModel &FItemModel;
  TUserModel &FUserModel;
  TUserHistoryModel &FHistoryModel;
  TSignatureModel &FSignatureModel;
  TCommentModel &FCommentModel;
  TTagModel &FTagModel;
  TItemLinkModel &FItemLinkModel;
  qint32 FProjectId = 0;
  qint32 FFolderId = -1;
  TProjectAccess FProjectAccess = paReadOnly;
  QString FFilterText;
  bool FLoaded = false;
  qint32 FLoadedProjectId = 0, FLoadedFolderId = -1;
  std::vector<std::shared_ptr<const TItemRows>> FRowSets;  // the load's, then each AddItemRows's
  std::vector<const TItemKey *> FOrder;                    // every listed row, in list order
  QHash<qint32, const TItemKey *> FRowOf;
  using TMarkers = TItemMarkers;
  TMarkers readMarkers(const std::vector<qint32> &ItemIds) const;
  // Of these items of the location, read by the location (for many items).
  TMarkers locationMarkers(const std::vector<qint32> &ItemIds) const;
  // The logged-in user as the access rule sees them, for what the tree shows.
  TAccessUser viewer() const;
  // Lists rows read (in list order among themselves) with their markers.
  void listRows(std::vector<const TItemKey *> Rows, TMarkers Markers);
  // Reads the listed rows of these keys in full (only those not Full) with
  // their markers and lists them in place of the rows of keys.
  void readFull(const std::vector<qint32> &ItemIds);
  // Puts a row read in full in the place of the listed one of its key.
  void replaceRow(const TItemKey *Row);
  std::set<qint32> FSignedItems;
  std::map<qint32, qint32> FCommentedItems;
  std::map<qint32, std::vector<std::shared_ptr<TTag>>> FTagsCache;
  std::map<qint32, qint64> FLinkCountCache;
  // The keys of the item's block of ValueBlock siblings (itself alone when not listed).
  std::vector<qint32> blockOf(qint32 ItemId) const;
  // The block whose values are read with the item's: with a filter, of the
  // matches shown beside a matching item.
  std::vector<qint32> valueBlockOf(qint32 ItemId) const;
  // The items matching the filter, as the tree shows them (held until the
  // filter or the rows change).
  const std::vector<qint32> &matchesShown() const;
  mutable struct {
    QString Filter;
    bool Built = false;
    std::vector<qint32> Ids;
  } FMatches;
  void readValuesBeside(qint32 ItemId);
  // Rows whose read failed: not asked again before the next load.
  std::unordered_set<qint32> FReadFailed;
  TItemValues FValues;
  std::unordered_set<qint32> FValuesRead;
  // Item keys by parent key, in list order: a parent's found in the list
  // when first asked for (a view asks for a few).
  mutable std::unordered_map<qint32, std::vector<qint32>> FChildren;
  const std::vector<qint32> &childrenOf(qint32 ParentId) const;
  std::function<void()> FOnChanged;
};
