/*
 * Keeps the item tree's rows for one location and forwards the tree's edits to the item, signature
 * and link models. LoadItemData lists only keys; ItemRow and ItemRows read full rows and their
 * markers in blocks of siblings when asked, and AddItemRows and RereadItem splice new rows in.
 * FOrder and FRowOf point into the row sets held in FRowSets, so every set stays alive until the
 * next load. FOrder is kept in TItemRows::Before order. Most edits call refused() when the model
 * declines, which evicts the cache, and changed() to notify the owner.
 */
#include "itemtree/unit_ItemTreeVM.h"

#include <algorithm>

#include "models/unit_CommentModel.h"
#include "models/unit_ItemLinkModel.h"
#include "models/unit_ItemMarkers.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TagModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "models/unit_ValueTypeModel.h"
#include "orm/ObjectManager.h"
#include "unit_AuditText.h"
#include "unit_AuditWriter.h"
#include "unit_FileStore.h"
#include "unit_KeyBatches.h"
#include "unit_QORDB_Dictionary.h"

TItemTreeVM::TItemTreeVM(TItemModel &AItemModel, TUserModel &AUserModel, TUserHistoryModel &AHistoryModel,
                         TSignatureModel &ASignatureModel, TCommentModel &ACommentModel, TTagModel &ATagModel,
                         TItemLinkModel &AItemLinkModel)
    : FItemModel(AItemModel),
      FUserModel(AUserModel),
      FHistoryModel(AHistoryModel),
      FSignatureModel(ASignatureModel),
      FCommentModel(ACommentModel),
      FTagModel(ATagModel),
      FItemLinkModel(AItemLinkModel) {}

// A guest is read-only whatever access the project grants.
bool TItemTreeVM::IsReadOnly() const { return FUserModel.Role() == dbGuest; }

// Needs a non-guest user and a project access that is neither read-only nor none; the access is
// the one SetLocation was given.
bool TItemTreeVM::CanEdit() const { return !IsReadOnly() && FProjectAccess != paReadOnly && FProjectAccess != paNone; }

qint32 TItemTreeVM::UserId() const { return FUserModel.UserID(); }

// Only records the location; nothing is read until LoadItemData.
void TItemTreeVM::SetLocation(qint32 AProjectId, qint32 AFolderId, TProjectAccess AAccess) {
  FProjectId = AProjectId;
  FFolderId = AFolderId;
  FProjectAccess = AAccess;
}

void TItemTreeVM::LoadItemData() {
  // Read in full before anything held is replaced: a failure half-way keeps
  // the items and markers of the last load.
  FItemModel.AssignProject(FProjectId, FFolderId);
  std::set<qint32> signedItems;
  for (qint32 id : FSignatureModel.GetSignedItemIds(FProjectId, FFolderId)) signedItems.insert(id);
  // Only what places the items: a view shows a screenful of a large folder,
  // whose rows, markers and values are read as they are shown.
  auto rows = std::make_shared<const TItemRows>(FItemModel.ListKeys());
  std::vector<const TItemKey *> listed;
  listed.reserve(rows->Keys.size());
  for (const TItemKey &r : rows->Keys) listed.push_back(&r);
  // Older row sets are released here; FOrder and FRowOf are cleared just below, so no pointer into
  // them is used afterwards.
  FRowSets = {std::move(rows)};
  FOrder.clear();
  FRowOf.clear();
  FChildren.clear();
  FSignedItems = std::move(signedItems);
  FCommentedItems.clear();
  FTagsCache.clear();
  FLinkCountCache.clear();
  FValues = {};
  FValuesRead.clear();
  FReadFailed.clear();
  // FOrder has just been cleared, so listRows takes the listed keys as the order as they stand.
  listRows(std::move(listed), {});
  // AddItemRows refuses to work until this flag is set.
  FLoaded = true;
  FLoadedProjectId = FProjectId;
  FLoadedFolderId = FFolderId;
}

std::vector<const TItemTreeVM::TItemRow *> TItemTreeVM::ItemRows() {
  std::vector<qint32> missing;
  for (const TItemKey *r : FOrder)
    if (!r->Full) missing.push_back(r->Id);
  // Unlike ItemRow, a read failure here is not caught and goes to the caller.
  if (!missing.empty()) readFull(missing);
  std::vector<const TItemRow *> rows;
  rows.reserve(FOrder.size());
  for (const TItemKey *r : FOrder) rows.push_back(TItemRows::RowOf(r));
  return rows;
}

const TItemTreeVM::TItemRow *TItemTreeVM::ItemRow(qint32 ItemId) {
  const TItemKey *row = ListedItem(ItemId);
  // Returns without reading when the item is not listed, its row is already full, or reading its
  // block failed in this load.
  if (!row || row->Full || FReadFailed.count(ItemId)) return TItemRows::RowOf(row);
  const std::vector<qint32> block = blockOf(ItemId);
  // Asked while painting: a failure is logged, never thrown into the view,
  // and not asked again before the next load.
  try {
    readFull(block);
  } catch (const std::exception &e) {
    qWarning("Items of the item tree not read: %s", e.what());
    FReadFailed.insert(block.begin(), block.end());
    // Shown as listed (keys only, the rest empty) until the next load.
    TItemRows stubs;
    for (qint32 id : block)
      if (const TItemKey *k = ListedItem(id); k && !k->IsRow) stubs.Items.emplace_back(*k);
    auto held = std::make_shared<const TItemRows>(std::move(stubs));
    for (const TItemRow &r : held->Items) replaceRow(&r);
    FRowSets.push_back(std::move(held));
  }
  // Looked up again because readFull or replaceRow has swapped the listed pointer for the new row.
  return TItemRows::RowOf(ListedItem(ItemId));
}

const TItemTreeVM::TItemKey *TItemTreeVM::ListedItem(qint32 ItemId) const {
  const auto it = FRowOf.constFind(ItemId);
  return it == FRowOf.cend() ? nullptr : it.value();
}

qint32 TItemTreeVM::ItemOfFile(qint32 FileId) const {
  // Gives 0 when the file is not found or has no item.
  const auto file = FItemModel.Manager().Find<TFile>(FileId);
  return file ? file->Item.Id().value_or(0) : 0;
}

// Built lazily per parent in FOrder order; listRows erases a parent's entry when rows are added
// under it, so the list is built again.
const std::vector<qint32> &TItemTreeVM::childrenOf(qint32 ParentId) const {
  const auto found = FChildren.find(ParentId);
  if (found != FChildren.end()) return found->second;
  std::vector<qint32> &ids = FChildren[ParentId];
  for (const TItemKey *r : FOrder)
    if (r->Parent == ParentId) ids.push_back(r->Id);
  return ids;
}

// An item that is not listed, or not found among its parent's children, forms a block of its own.
std::vector<qint32> TItemTreeVM::blockOf(qint32 ItemId) const {
  const TItemKey *listed = ListedItem(ItemId);
  if (!listed) return {ItemId};
  // Its block of siblings, not all of them: a view shows a screenful.
  const std::vector<qint32> &all = childrenOf(listed->Parent);
  const size_t at = size_t(std::find(all.begin(), all.end(), ItemId) - all.begin());
  if (at == all.size()) return {ItemId};
  // For a block size of 50, the sibling at index 119 gives first = 100, so the block is siblings
  // 100 to 149, cut short at the end of the list.
  const size_t first = at / ValueBlock * ValueBlock;
  return {all.begin() + std::ptrdiff_t(first), all.begin() + std::ptrdiff_t(std::min(all.size(), first + ValueBlock))};
}

// Only listed ids whose rows are not yet full are read; duplicate ids collapse in the set.
void TItemTreeVM::readFull(const std::vector<qint32> &ItemIds) {
  std::unordered_set<qint32> wanted;
  for (qint32 id : ItemIds)
    if (const TItemKey *r = ListedItem(id); r && !r->Full) wanted.insert(id);
  if (wanted.empty()) return;
  FItemModel.AssignProject(FProjectId, FFolderId);
  // More than a block: the location's rows at once (so many keys would not
  // go into one statement).
  const bool whole = wanted.size() > ValueBlock;
  TItemRows read = whole ? FItemModel.ListRows() : FItemModel.ListRows(std::vector<qint32>(wanted.begin(), wanted.end()));
  std::unordered_set<qint32> found;
  for (TItemRow &r : read.Items) {
    // Rows that were not asked for, and repeats of an id, are skipped.
    if (!wanted.count(r.Id) || !found.insert(r.Id).second) continue;
    // Stays where the load placed it (the tree's order is that of the load).
    const TItemKey *listed = ListedItem(r.Id);
    // ListedItem is non-null here because wanted holds only listed ids.
    r.Parent = listed->Parent;
    r.SortOrder = listed->SortOrder;
  }
  // Gone since the load: shown as listed, without more (a reload drops it).
  for (qint32 id : wanted)
    if (!found.count(id)) {
      // Copied from the listed key and marked full, so the row is not asked for again.
      TItemRow &r = read.Items.emplace_back(static_cast<const TItemKey &>(*ListedItem(id)));
      r.Full = true;
      found.insert(id);
    }
  auto rows = std::make_shared<const TItemRows>(std::move(read));
  std::vector<const TItemRow *> done;
  std::vector<qint32> doneIds;
  done.reserve(wanted.size());
  doneIds.reserve(wanted.size());
  for (const TItemRow &r : rows->Items)
    if (wanted.erase(r.Id)) {
      done.push_back(&r);
      doneIds.push_back(r.Id);
    }
  // Markers are read before anything is held or replaced, so a throw here leaves the view model as
  // it was.
  TMarkers markers = whole ? locationMarkers(doneIds) : readMarkers(doneIds);
  FRowSets.push_back(std::move(rows));
  for (const TItemRow *r : done) {
    replaceRow(r);
    // A row read after an earlier failure is no longer treated as failed.
    FReadFailed.erase(r->Id);
  }
  // std::map-style merge keeps existing keys, so markers already cached stay and only new items'
  // markers are added.
  FCommentedItems.merge(markers.Commented);
  FTagsCache.merge(markers.Tags);
  FLinkCountCache.merge(markers.Links);
}

void TItemTreeVM::replaceRow(const TItemKey *Row) {
  const TItemKey *old = ListedItem(Row->Id);
  const auto before = [](const TItemKey *a, const TItemKey *b) { return TItemRows::Before(*a, *b); };
  // The binary search finds the old row when it sits at its sorted place; otherwise a linear scan
  // finds it. A row missing from FOrder is only entered in FRowOf.
  auto at = std::lower_bound(FOrder.begin(), FOrder.end(), old, before);
  if (at == FOrder.end() || *at != old) at = std::find(FOrder.begin(), FOrder.end(), old);
  if (at != FOrder.end()) *at = Row;
  FRowOf[Row->Id] = Row;
  FMatches.Built = false;
}

TItemTreeVM::TMarkers TItemTreeVM::readMarkers(const std::vector<qint32> &ids) const {
  // No ids means no query.
  if (ids.empty()) return {};
  TObjectManager &m = FItemModel.Manager();
  return ReadItemMarkers(m, ids, TProjectAccessReader(m).Sight(viewer()));
}

TItemTreeVM::TMarkers TItemTreeVM::locationMarkers(const std::vector<qint32> &ids) const {
  TObjectManager &m = FItemModel.Manager();
  // Reads every marker of the location in one go, then moves out only those of the given ids.
  TMarkers all = ReadLocationMarkers(m, FProjectId, FFolderId, TProjectAccessReader(m).Sight(viewer())), out;
  // Only these: the markers of rows read before stay as read with them.
  for (qint32 id : ids) {
    if (auto n = all.Commented.extract(id)) out.Commented.insert(std::move(n));
    if (auto n = all.Tags.extract(id)) out.Tags.insert(std::move(n));
    if (auto n = all.Links.extract(id)) out.Links.insert(std::move(n));
  }
  return out;
}

void TItemTreeVM::listRows(std::vector<const TItemKey *> Rows, TMarkers Markers) {
  // Any change to the rows invalidates the cached filter matches.
  FMatches.Built = false;
  FRowOf.reserve(FRowOf.size() + qsizetype(Rows.size()));
  for (const TItemKey *r : Rows) {
    FRowOf.emplace(r->Id, r);
    // Found again in the list when next asked for.
    if (!FChildren.empty()) FChildren.erase(r->Parent);
  }
  const auto before = [](const TItemKey *a, const TItemKey *b) { return TItemRows::Before(*a, *b); };
  // Appends the rows and merges them in, so both parts must already be in Before order.
  if (FOrder.empty()) {
    FOrder = std::move(Rows);
  } else {
    const size_t listed = FOrder.size();
    FOrder.insert(FOrder.end(), Rows.begin(), Rows.end());
    std::inplace_merge(FOrder.begin(), FOrder.begin() + std::ptrdiff_t(listed), FOrder.end(), before);
  }
  FCommentedItems.merge(Markers.Commented);
  FTagsCache.merge(Markers.Tags);
  FLinkCountCache.merge(Markers.Links);
}

std::vector<const TItemTreeVM::TItemRow *> TItemTreeVM::AddItemRows(qint32 RootId) {
  // Gives nothing when no load has happened, the root id is not positive, or the root is already
  // listed.
  if (!FLoaded || RootId <= 0 || FRowOf.count(RootId)) return {};
  FItemModel.AssignProject(FProjectId, FFolderId);
  // Items come after the item they are added under: from the new item's key
  // on, its own are those whose parents lead to it.
  auto rows = std::make_shared<const TItemRows>(FItemModel.ListRows(RootId));
  std::unordered_set<qint32> under{RootId};
  std::vector<const TItemRow *> added;
  // Repeats until a pass adds nothing, so a descendant listed before its parent is still found.
  // For example, a grandchild listed first joins on the second pass, and the third pass ends the
  // loop.
  for (bool more = true; more;) {
    more = false;
    for (const TItemRow &r : rows->Items)
      if (!under.count(r.Id) && under.count(r.Parent) && !FRowOf.count(r.Id)) {
        under.insert(r.Id);
        more = true;
      }
  }
  for (const TItemRow &r : rows->Items)
    if (under.count(r.Id) && !FRowOf.count(r.Id)) added.push_back(&r);
  // If the read lacks the root itself, under holds its id but added does not, the sizes differ,
  // and nothing is added.
  if (added.empty() || added.size() != under.size()) return {};
  std::vector<qint32> ids;
  for (const TItemRow *r : added) ids.push_back(r->Id);
  // Markers are read before the set is held, so a throw leaves the listing unchanged.
  TMarkers markers = readMarkers(ids);
  FRowSets.push_back(std::move(rows));
  // New items carry no signature yet: the signed list stays as read.
  listRows({added.begin(), added.end()}, std::move(markers));
  return added;
}

const TItemTreeVM::TItemRow *TItemTreeVM::RereadItem(qint32 ItemId) {
  // Returns nullptr and changes nothing when the item is not listed, the read does not give
  // exactly one row, or the row's parent or sort order changed.
  const TItemKey *old = ListedItem(ItemId);
  if (!old) return nullptr;
  FItemModel.AssignProject(FProjectId, FFolderId);
  auto rows = std::make_shared<const TItemRows>(FItemModel.ListRows(std::vector<qint32>{ItemId}));
  if (rows->Items.size() != 1) return nullptr;
  const TItemRow &row = rows->Items.front();
  if (row.Parent != old->Parent || row.SortOrder != old->SortOrder) return nullptr;
  const auto before = [](const TItemKey *a, const TItemKey *b) { return TItemRows::Before(*a, *b); };
  const auto at = std::lower_bound(FOrder.begin(), FOrder.end(), old, before);
  // Only the binary search is tried here; a row not at its sorted place is refused rather than
  // searched for.
  if (at == FOrder.end() || *at != old) return nullptr;
  // Its markers were not read with the load: read them now.
  if (!old->Full) {
    TMarkers markers = readMarkers({row.Id});
    FCommentedItems.merge(markers.Commented);
    FTagsCache.merge(markers.Tags);
    FLinkCountCache.merge(markers.Links);
  }
  *at = &row;
  FRowOf[ItemId] = &row;
  FMatches.Built = false;
  FRowSets.push_back(std::move(rows));
  // Its values are dropped, so the next ValueText reads them again.
  FValuesRead.erase(ItemId);
  FValues.ByItem.erase(ItemId);
  return &row;
}

bool TItemTreeVM::ItemMatchesFilter(const TItemRow &Item) const {
  // An empty filter matches every row; otherwise any case-insensitive substring of the title, the
  // description, an entry's title or a file's title or description matches.
  if (FFilterText.isEmpty()) return true;
  auto has = [&](const QString &s) { return s.contains(FFilterText, Qt::CaseInsensitive); };
  if (has(Item.Title) || has(Item.Description)) return true;
  for (const auto &e : TItemRows::EntriesOf(Item))
    if (has(e.Title)) return true;
  for (const auto &f : TItemRows::FilesOf(Item))
    if (has(f.Title) || has(f.Description)) return true;
  return false;
}

// Reads every item of the location with its contents at each call; nothing is cached.
std::vector<std::shared_ptr<TItem>> TItemTreeVM::ItemsWithValues() {
  FItemModel.AssignProject(FProjectId, FFolderId);
  auto items = FItemModel.List();
  FItemModel.LoadContents(items);
  return items;
}

std::shared_ptr<TActionType> TItemTreeVM::ActionType(std::optional<qint32> Id) const {
  // An absent id gives nullptr without a lookup.
  return Id ? FItemModel.Manager().Find<TActionType>(*Id) : nullptr;
}

QString TItemTreeVM::ValueText(qint32 ItemId) {
  if (!FValuesRead.count(ItemId)) readValuesBeside(ItemId);
  const auto it = FValues.ByItem.find(ItemId);
  // Gives an empty string when the item has no values.
  return it == FValues.ByItem.end() ? QString() : FormatValueList(it->second, FValues.Types);
}

const std::vector<qint32> &TItemTreeVM::matchesShown() const {
  // Reused while the filter text is unchanged and no row was replaced or added since. For example,
  // matching A (top), B (parent 5) and C (top) give A, C, B.
  if (FMatches.Built && FMatches.Filter == FFilterText) return FMatches.Ids;
  FMatches.Ids.clear();
  // The view's top level first (the location's own items, then matches whose
  // parent is hidden), each part in list order, as the tree places them.
  std::vector<qint32> below;
  for (const TItemKey *k : FOrder)
    if (const TItemRow *r = TItemRows::RowOf(k); r && ItemMatchesFilter(*r)) (k->Parent > 0 ? below : FMatches.Ids).push_back(k->Id);
  FMatches.Ids.insert(FMatches.Ids.end(), below.begin(), below.end());
  FMatches.Filter = FFilterText;
  FMatches.Built = true;
  return FMatches.Ids;
}

std::vector<qint32> TItemTreeVM::valueBlockOf(qint32 ItemId) const {
  const TItemRow *row = TItemRows::RowOf(ListedItem(ItemId));
  // Without a filter, or for an item that does not match, the block is made of siblings.
  if (FFilterText.isEmpty() || !row || !ItemMatchesFilter(*row)) return blockOf(ItemId);
  // Filtered, every match is shown, most at the top level whatever their
  // parents: a block of the matches, not of the siblings (most not shown).
  const std::vector<qint32> &shown = matchesShown();
  const size_t at = size_t(std::find(shown.begin(), shown.end(), ItemId) - shown.begin());
  if (at == shown.size()) return {ItemId};
  const size_t first = at / ValueBlock * ValueBlock;
  return {shown.begin() + std::ptrdiff_t(first), shown.begin() + std::ptrdiff_t(std::min(shown.size(), first + ValueBlock))};
}

void TItemTreeVM::readValuesBeside(qint32 ItemId) {
  std::vector<qint32> ids;
  for (qint32 id : valueBlockOf(ItemId))
    if (id == ItemId || !FValuesRead.count(id)) ids.push_back(id);
  // Marked as read before reading, so a failed block is not retried until a load or RereadItem
  // clears the mark.
  for (qint32 id : ids) FValuesRead.insert(id);
  // Asked while painting: a failure is logged, never thrown into the view.
  try {
    // The value types read for earlier blocks are not read again.
    TItemValues read = FItemModel.ItemValues(ids, FValues.Types);
    // Each returned item's values replace its old ones as a whole.
    for (auto &[id, rows] : read.ByItem) FValues.ByItem[id] = std::move(rows);
    FValues.Types.merge(read.Types);
  } catch (const std::exception &e) {
    qWarning("Values of the item tree not read: %s", e.what());
  }
}

bool TItemTreeVM::IsItemSigned(qint32 ItemId) const { return FSignedItems.count(ItemId) > 0; }

qint32 TItemTreeVM::GetCommentCount(qint32 ItemId) {
  // Reading the row first brings in the markers of the item's block.
  ItemRow(ItemId);
  const auto it = FCommentedItems.find(ItemId);
  return it == FCommentedItems.end() ? 0 : it->second;
}

const std::vector<std::shared_ptr<TTag>> &TItemTreeVM::GetTagsForItem(qint32 ItemId) {
  ItemRow(ItemId);
  // A static empty list lets a reference be returned for items without tags.
  static const std::vector<std::shared_ptr<TTag>> none;
  const auto it = FTagsCache.find(ItemId);
  return it == FTagsCache.end() ? none : it->second;
}

qint32 TItemTreeVM::GetLinkCount(qint32 ItemId) {
  ItemRow(ItemId);
  const auto it = FLinkCountCache.find(ItemId);
  return it == FLinkCountCache.end() ? 0 : qint32(it->second);
}

std::shared_ptr<TComment> TItemTreeVM::GetLatestComment(qint32 ItemId) { return FCommentModel.GetLatestComment(ItemId); }

QString TItemTreeVM::GetLinkSummary(qint32 ItemId) { return FItemLinkModel.GetLinkSummary(ItemId, viewer()); }

TAccessUser TItemTreeVM::viewer() const {
  return TProjectAccessReader(FItemModel.Manager()).User(UserId(), FUserModel.Role());
}

void TItemTreeVM::changed() {
  // Does nothing when no callback is set.
  if (FOnChanged) FOnChanged();
}

void TItemTreeVM::refused() {
  // The refused change may still sit in the held entities (a conflict evicts
  // only the row that conflicted, not the lists holding it): the location is
  // read again, so the tree shows what is stored.
  FItemModel.EvictCache();
}

std::shared_ptr<TItem> TItemTreeVM::AddItem(TItemType IType, const QString &Title, TItemLevel Level, qint32 ParentId,
                                            const QString &Description, const std::shared_ptr<TActionType> &AType,
                                            const std::shared_ptr<TEquipment> &AEquipment, const QString &Properties) {
  // A null result does not call refused; changed runs either way.
  auto item = FItemModel.AddItem(IType, Title, Level, ParentId, Description, AType, AEquipment, UserId(), Properties);
  changed();
  return item;
}

std::shared_ptr<TValue> TItemTreeVM::AddValue(const std::shared_ptr<TValueType> &ValueType, TRecType RecType, double AValue,
                                              const std::shared_ptr<TItem> &ParentItem, double Tol, const QString &Description) {
  auto v = FItemModel.AddValue(ValueType, RecType, AValue, UserId(), ParentItem, Tol, Description);
  // Listeners are notified even when the value was refused.
  if (!v) refused();
  changed();
  return v;
}

std::shared_ptr<TFile> TItemTreeVM::AddFile(const std::shared_ptr<TFileType> &FileType, const QString &Title,
                                            const std::shared_ptr<TItem> &ParentItem, TNewFileBytes &Bytes) {
  std::shared_ptr<TFile> f;
  try {
    f = FItemModel.AddFile(FileType, Title, UserId(), ParentItem, Bytes);
  } catch (...) {
    // Listeners are told before the exception goes on, so they can reload.
    changed();
    throw;
  }
  if (!f) refused();
  changed();
  return f;
}

std::shared_ptr<TProtocol> TItemTreeVM::addEntry(const TProtocol &Entry, const std::shared_ptr<TItem> &ParentItem) {
  std::shared_ptr<TProtocol> p;
  // Notes go through AddNote; other entries default to the ptOther type and template 0 when these
  // are absent.
  if (Entry.ProtocolType == ptNote)
    p = FItemModel.AddNote(Entry.Title, Entry.FormData, UserId(), ParentItem);
  else
    p = FItemModel.AddProtocol(Entry.Title, Entry.ProtocolType.value_or(ptOther), Entry.TemplateId.value_or(0), UserId(),
                               ParentItem, Entry.FormData);
  if (!p) refused();
  changed();
  return p;
}

std::shared_ptr<TProtocol> TItemTreeVM::AddNote(const TProtocol &Note, const std::shared_ptr<TItem> &ParentItem) {
  return addEntry(Note, ParentItem);
}

std::shared_ptr<TProtocol> TItemTreeVM::AddProtocol(const TProtocol &Protocol, const std::shared_ptr<TItem> &ParentItem) {
  return addEntry(Protocol, ParentItem);
}

bool TItemTreeVM::DeleteItem(const std::shared_ptr<TItem> &Item) {
  const bool ok = FItemModel.SoftDeleteItemTree(Item, UserId());
  // Only a successful delete notifies, and only a failed one evicts the cache.
  if (ok)
    changed();
  else
    refused();
  return ok;
}

bool TItemTreeVM::DeleteFile(const std::shared_ptr<TFile> &AFile, const std::shared_ptr<TItem> &ParentItem) {
  const bool ok = FItemModel.RemoveFile(AFile, ParentItem, UserId());
  if (!ok) refused();
  changed();
  return ok;
}

bool TItemTreeVM::DeleteEntry(const std::shared_ptr<TLabEntry> &Entry, const std::shared_ptr<TItem> &ParentItem) {
  const bool ok = FItemModel.RemoveEntry(Entry, ParentItem, UserId());
  if (!ok) refused();
  changed();
  return ok;
}

bool TItemTreeVM::UpdateItem(const std::shared_ptr<TItem> &Item, IFileStore *Store) {
  const bool ok = FItemModel.UpdateItem(Item, UserId(), Store);
  if (!ok) refused();
  changed();
  return ok;
}

void TItemTreeVM::ForgetUnsavedEdit(const TEntityPtr &Record) { FItemModel.Manager().Revert(Record); }

bool TItemTreeVM::UpdateEntry(const std::shared_ptr<TLabEntry> &Entry) {
  const bool ok = FItemModel.UpdateEntry(Entry, UserId());
  if (!ok) refused();
  changed();
  return ok;
}

bool TItemTreeVM::UpdateFile(const std::shared_ptr<TFile> &AFile) {
  // A renamed or replaced file goes on record (the model leaves that to its callers).
  const bool edited = AFile && !FItemModel.Manager().ChangedMembers(AFile).empty();
  TUnitOfWork work(FItemModel.Manager());
  const bool ok = FItemModel.UpdateFile(AFile, UserId());
  if (ok && edited) WriteAuditLog(FItemModel.Manager(), aetFile, AFile->Id, aoUpdate, UserId(), "Updated file " + Quoted(AFile->Title));
  work.Commit();
  if (!ok) refused();
  changed();
  return ok;
}

std::shared_ptr<TItem> TItemTreeVM::DuplicateItem(const std::shared_ptr<TItem> &Source, qint32 DstProjectId, qint32 DstFolderId,
                                                  qint32 DstParentId, const QString &NewTitle, bool LinkToOriginal) {
  std::shared_ptr<TItem> copy;
  // The model is pointed at the destination for the copy and back at the tree's location
  // afterwards, on success and on a throw alike.
  FItemModel.AssignProject(DstProjectId, DstFolderId);
  try {
    copy = FItemModel.AddItem(Source->Type_, NewTitle, Source->Level, DstParentId, Source->Description, Source->ActionType.Get(),
                              Source->Equipment.Get(), UserId(), QString());
  } catch (...) {
    FItemModel.AssignProject(FProjectId, FFolderId);
    throw;
  }
  FItemModel.AssignProject(FProjectId, FFolderId);
  // The original's link marker counts the new link (the tree adds the copy without reading the original's markers again).
  if (LinkToOriginal && copy && FItemLinkModel.AddLink(Source->Id, copy->Id, QStringLiteral("taken from"), QString(), UserId()))
    ++FLinkCountCache[Source->Id];
  changed();
  return copy;
}

bool TItemTreeVM::MoveItem(const std::shared_ptr<TItem> &Item, qint32 NewProjectId, qint32 NewFolderId, IFileStore *Store) {
  // A failed move neither evicts the cache nor notifies.
  const bool ok = FItemModel.MoveProc(Item, NewProjectId, NewFolderId, UserId(), {}, Store);
  if (ok) changed();
  return ok;
}

bool TItemTreeVM::MoveFile(const std::shared_ptr<TFile> &AFile, qint32 NewParentId) {
  const bool ok = FItemModel.MoveFile(AFile, NewParentId, UserId());
  // Notifies whether or not the move succeeded.
  changed();
  return ok;
}

bool TItemTreeVM::SignItem(const std::shared_ptr<TItem> &Item, const QString &Password, const QString &Meaning,
                           const QString &Comment, const TFileDigests &Digests) {
  const auto user = FUserModel.CurrentUser();
  // With no current user it returns false without signing and without notifying.
  if (!user) return false;
  const bool ok = FSignatureModel.SignItem(Item, user, Password, Meaning, Comment, Digests);
  changed();
  return ok;
}

bool TItemTreeVM::VerifyIntegrity(qint32 ItemId) { return FSignatureModel.VerifyIntegrity(ItemId); }

TSignatureCheck TItemTreeVM::CheckSignature(qint32 ItemId) { return FSignatureModel.CheckSignature(ItemId); }

std::vector<TStoredFilePlace> TItemTreeVM::StoredFileRefsOf(const TItem &Item, TStoreLayout Layout) {
  return StoredFileRefs(FItemModel.Manager(), Item, Layout);
}

void TItemTreeVM::RecordVerification(qint32 ItemId, const QString &Description) {
  if (const auto user = FUserModel.CurrentUser()) FSignatureModel.RecordVerification(ItemId, user->Id, Description);
}

std::shared_ptr<TUser> TItemTreeVM::CurrentUser() const { return FUserModel.CurrentUser(); }

void TItemTreeVM::ReorderItems(const std::vector<std::shared_ptr<TItem>> &Items) {
  FItemModel.ReorderItems(Items);
  changed();
}

void TItemTreeVM::SelectItem(qint32 ItemId, qint32 ChildId) {
  // Kept in the history model's current entry and read back by LastItemId and LastChildId.
  FHistoryModel.Current().LastItem = ItemId;
  FHistoryModel.Current().LastChild = ChildId;
}

qint32 TItemTreeVM::LastItemId() const { return FHistoryModel.Current().LastItem; }

qint32 TItemTreeVM::LastChildId() const { return FHistoryModel.Current().LastChild; }

void TItemTreeVM::EvictCache() { FItemModel.EvictCache(); }

std::shared_ptr<TItem> TItemTreeVM::current(std::shared_ptr<TItem> Item, const TItemKey &Row) const {
  // Held from before another session changed it: a command changes what the
  // tree shows.
  TObjectManager &m = FItemModel.Manager();
  // An item with the row's version, or one with unsaved changes, is returned as held. Otherwise it
  // is refreshed, and a failed refresh gives nullptr.
  if (Item && Item->Version != Row.Version && !m.HasChanges(Item) && !m.Refresh(Item)) return nullptr;
  return Item;
}

std::shared_ptr<TItem> TItemTreeVM::ModelItem(qint32 ItemId) const { return FItemModel.GetItem(ItemId); }

std::shared_ptr<TItem> TItemTreeVM::ReadItemAgain(qint32 ItemId) const {
  TObjectManager &m = FItemModel.Manager();
  // The held copy is evicted first, so GetItem reads the stored item.
  if (const auto held = m.FindHeld(m.Schema().of<TItem>(), qint64(ItemId))) m.Evict(held);
  return FItemModel.GetItem(ItemId);
}

std::shared_ptr<TLabEntry> TItemTreeVM::ReadEntryAgain(qint32 EntryId) const {
  TObjectManager &m = FItemModel.Manager();
  if (const auto held = m.FindHeld(m.Schema().of<TLabEntry>(), qint64(EntryId))) m.Evict(held);
  return m.Find<TLabEntry>(EntryId);
}

void TItemTreeVM::ApplyEdits(TItem &Item, const TItemEdits &Edits) const {
  TObjectManager &m = FItemModel.Manager();
  Item.Level = Edits.Level;
  Item.Type_ = Edits.Type;
  Item.Title = Edits.Title;
  Item.Description = Edits.Description;
  Item.Properties = Edits.Properties;
  // A reference is looked up again only when its id changed; an absent id clears it.
  if (Item.ActionType.Id() != Edits.ActionType)
    Item.ActionType = Edits.ActionType ? m.Find<TActionType>(*Edits.ActionType) : nullptr;
  if (Item.Equipment.Id() != Edits.Equipment)
    Item.Equipment = Edits.Equipment ? m.Find<TEquipment>(*Edits.Equipment) : nullptr;
}

TItemEdits TItemEdits::Of(const TItem &Item) {
  return {Item.Level, Item.Type_, Item.Title, Item.Description, Item.Properties, Item.ActionType.Id(), Item.Equipment.Id()};
}

TItemEdits TItemEdits::Merge(const TItemEdits &Opened, const TItemEdits &Typed, const TItemEdits &Stored) {
  // Per field, a value left as it was when opened takes the stored one; a typed change wins. For
  // example, opened title "A", typed "A" and stored "B" give "B", while typed "C" gives "C".
  const auto pick = [](const auto &Was, const auto &Now, const auto &Theirs) { return Now == Was ? Theirs : Now; };
  return {pick(Opened.Level, Typed.Level, Stored.Level),
          pick(Opened.Type, Typed.Type, Stored.Type),
          pick(Opened.Title, Typed.Title, Stored.Title),
          pick(Opened.Description, Typed.Description, Stored.Description),
          pick(Opened.Properties, Typed.Properties, Stored.Properties),
          pick(Opened.ActionType, Typed.ActionType, Stored.ActionType),
          pick(Opened.Equipment, Typed.Equipment, Stored.Equipment)};
}

std::shared_ptr<TItem> TItemTreeVM::FindItem(qint32 ItemId) const {
  const TItemKey *row = ListedItem(ItemId);
  return row ? current(FItemModel.GetItem(ItemId), *row) : nullptr;
}

std::vector<std::shared_ptr<TItem>> TItemTreeVM::FindItems(const std::vector<qint32> &ItemIds) const {
  std::vector<qor::db::Value> keys;
  for (qint32 id : ItemIds)
    if (ListedItem(id)) keys.emplace_back(qint64(id));
  std::unordered_map<qint32, std::shared_ptr<TItem>> read;
  const TItemDictionary I;
  ForEachKeyBatch(keys, [&](std::vector<qor::db::Value> chunk) {
    for (auto &i : FItemModel.Manager().Query<TItem>().Where(qor::orm::In(I.ID(), std::move(chunk))).List()) read.emplace(i->Id, i);
  });
  std::vector<std::shared_ptr<TItem>> out;
  // Output follows the order of ItemIds; an id not read, or one whose refresh fails in current, is
  // left out.
  for (qint32 id : ItemIds)
    if (const auto it = read.find(id); it != read.end())
      if (auto item = current(it->second, *ListedItem(id))) out.push_back(std::move(item));
  return out;
}

QString TItemTreeVM::StoredFilePathOf(const TItem &Item, const QString &FileName, TStoreLayout Layout) {
  const auto project = FItemModel.Manager().Find<TProject>(Item.ProjectID);
  // Gives an empty path when the item's project is not found.
  return project ? StoredFilePath(Layout, project->FileFolder, Item.FolderName(), FileName) : QString();
}

std::vector<std::pair<QString, QString>> TItemTreeVM::RenameMoves(const TItem &Item, TStoreLayout Layout) {
  return FItemModel.RenameMoves(Item, Layout);
}


TProjectAccess TItemTreeVM::AccessTo(qint32 ProjectId) {
  TProjectAccessReader reader(FItemModel.Manager());
  // The access is worked out afresh for the current user and role at each call.
  return reader.Access(reader.User(UserId(), FUserModel.Role()), ProjectId);
}

QString TItemTreeVM::ChangeRefusal(qint32 ItemId) {
  TProjectAccessReader reader(FItemModel.Manager());
  return ItemChangeRefusal(FItemModel.Manager(), reader.User(UserId(), FUserModel.Role()), ItemId);
}
