#include "itemtree/unit_ItemTreeModel.h"

#include <algorithm>
#include <unordered_map>

#include <QMimeData>

#include "projecttree/unit_TreeMime.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include "shared/dm_TreeImages.h"
#include "models/unit_ValueTypeModel.h"

namespace {

// The picture of a lab entry in the item tree list by protocol type, named
// so that the list's order cannot change it; a type not set shows "Protocol".
QString EntryImageName(const std::optional<TProtocolType> &Type) {
  if (!Type) return QStringLiteral("Protocol");
  switch (*Type) {
    case ptExperiment:
      return QStringLiteral("Model");
    case ptMeasurement:
      return QStringLiteral("Measurement");
    case ptAnalysis:
      return QStringLiteral("Characterization");
    case ptSynthesis:
      return QStringLiteral("Synthesis");
    case ptTesting:
      return QStringLiteral("Testing");
    case ptNote:
      return QStringLiteral("Note");
    case ptOther:
      break;
  }
  return QStringLiteral("Protocol");
}

const QColor ProtocolColor(0x00, 0x83, 0x8F);
const QColor NoteColor(0xF9, 0xA8, 0x0D);
const QColor FileColor(0x75, 0x75, 0x75);

QString ShortDate(const TDateTime &D) { return QLocale().toString(D.Date(), QLocale::ShortFormat); }

}  // namespace

QString FileTypeIconName(const QString &Ext) {
  static const std::pair<const char *, const char *> table[] = {
      {".pdf", "PDF"},     {".mit", "MIT"},   {".xlsx", "XLSX"},   {".lmpin", "LMPIN"}, {".csv", "CSV"}, {".dump", "DUMP"},
      {".dat", "DAT"},     {".docx", "DOCX"}, {".ascii", "ASCII"}, {".pptx", "PPTX"},   {".log", "LOG"}, {".png", "PNG"},
      {".tiff", "TIFF"},   {".tif", "TIFF"},  {".bmp", "BMP"},     {".opju", "OPJU"},   {".jpg", "JPG"}, {".jpeg", "JPG"},
      {".xrdml", "XRDML"}, {".txt", "TXT"},   {".rp4", "RP4"},     {".dm3", "DM3"},     {".dsc", "DSC"}, {".dsr", "DSR"},
      {".fibps", "FIBPS"}, {".html", "HTML"}, {".htm", "HTML"},    {".zrw", "ZRW"},     {".zrv", "ZRW"}, {".vk4", "VK4"},
  };
  QString e = Ext.trimmed().toLower();
  if (!e.startsWith(u'.')) e.prepend(u'.');
  for (const auto &[ext, name] : table)
    if (e == QLatin1String(ext)) return QString::fromLatin1(name);
  return QStringLiteral("Generic");
}

QColor TagColor(const QString &Stored) {
  QString s = Stored.trimmed();
  if (s.startsWith(u'#')) s.remove(0, 1);
  bool ok = false;
  const uint v = s.toUInt(&ok, 16);
  if (!ok || s.isEmpty() || v > 0xFFFFFF) return QColor(0, 0, 0xFF);
  // Stored blue byte first.
  return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

QColor ItemTypeColor(TItemType Type) {
  static const QRgb colours[] = {0x388E3C, 0xE65100, 0x1565C0, 0xC62828, 0x6A1B9A, 0x546E7A, 0x4E342E, 0xFF6F00, 0x455A64};
  const int i = int(Type);
  return i >= 0 && i < int(std::size(colours)) ? QColor(colours[i]) : QColor(0x80, 0x80, 0x80);
}

QString StatusPrefix(TValidationStatus Status) {
  switch (Status) {
    case vsInReview:
      return QStringLiteral("[In Review] ");
    case vsApproved:
      return QStringLiteral("[Approved] ");
    case vsRejected:
      return QStringLiteral("[Rejected] ");
    case vsDraft:
      break;
  }
  return {};
}

struct TItemTreeModel::TNode {
  TItemNodeKind Kind = TItemNodeKind::None;
  // The node's item, or the item holding the entry or file: its keys until
  // the node is ready, then its row.
  const TItemRows::TItemKey *Item = nullptr;
  const TItemRows::TEntryRow *Entry = nullptr;
  const TItemRows::TFileRow *File = nullptr;
  TNode *Parent = nullptr;
  std::vector<TNode *> Children;
  bool Expanded = false;
  // An item node's protocols and files are placed (its row read in full).
  bool Ready = true;
  // A view was told it has rows before they were known (hasChildren).
  bool Guessed = false;
  int Row = 0;

  TNode *add(TNode *Child, int At = -1) {
    if (At < 0 || At > int(Children.size())) At = int(Children.size());
    // Few growths for a procedure's handful of items.
    if (Children.capacity() == 0) Children.reserve(8);
    Child->Parent = this;
    Children.insert(Children.begin() + At, Child);
    for (size_t r = size_t(At); r < Children.size(); ++r) Children[r]->Row = int(r);
    return Child;
  }
  // The item's row; an empty one while only its keys are known.
  const TItemRows::TItemRow &row() const {
    static const TItemRows::TItemRow none{TItemRows::TItemKey{}};
    const TItemRows::TItemRow *r = TItemRows::RowOf(Item);
    return r ? *r : none;
  }
  qint32 id() const {
    switch (Kind) {
      case TItemNodeKind::Item:
        return Item->Id;
      case TItemNodeKind::Entry:
        return Entry->Id;
      case TItemNodeKind::File:
        return File->Id;
      case TItemNodeKind::None:
        break;
    }
    return 0;
  }
};

TItemTreeModel::TItemTreeModel(TItemTreeVM &VM, QObject *Parent)
    : QAbstractItemModel(Parent), FVM(VM), FRoot(std::make_unique<TNode>()) {}

TItemTreeModel::~TItemTreeModel() = default;

void TItemTreeModel::SetImages(const TImageList *Items, const TImageList *FileTypes) {
  FItemImages = Items;
  FFileTypeImages = FileTypes;
}

void TItemTreeModel::SetFileTypes(const std::vector<std::shared_ptr<TFileType>> &Types) {
  FFileTypeIconIndex.clear();
  if (!FFileTypeImages) return;
  for (const auto &t : Types) {
    // A name the list does not hold leaves the type without an icon.
    const int i = FFileTypeImages->IndexOf(FileTypeIconName(t->Ext));
    if (i >= 0) FFileTypeIconIndex.insert(t->Id, i);
  }
}

void TItemTreeModel::clearNodes() {
  FRoot = std::make_unique<TNode>();
  FNodes.clear();
  FItemNodes.clear();
  FSelected = nullptr;
  FSelectItem = FSelectChild = 0;
  FRows.clear();
  FRowsLoad = nullptr;
  FRowsHeld = 0;
}

void TItemTreeModel::holdRows() const {
  const auto &sets = FVM.RowSets();
  if (sets.empty()) return;
  // A load's sets only grow; a new load's are all new (the old ones are
  // kept while nodes may point into them).
  size_t from = 0;
  if (sets.front().get() == FRowsLoad) from = FRowsHeld;
  for (size_t i = from; i < sets.size(); ++i) FRows.push_back(sets[i]);
  FRowsLoad = sets.front().get();
  FRowsHeld = sets.size();
}

void TItemTreeModel::ready(TNode *Node) const {
  if (!Node || Node->Ready || Node->Kind != TItemNodeKind::Item) return;
  Node->Ready = true;
  const TItemRows::TItemRow *row = FVM.ItemRow(Node->Item->Id);
  holdRows();
  const bool guessed = Node->Guessed && Node->Children.empty();
  Node->Guessed = false;
  // A row whose read failed comes back with its keys only.
  if (row) Node->Item = row;
  const TItemRows::TItemRow *full = row && row->Full ? row : nullptr;
  const auto entries = full ? TItemRows::EntriesOf(*full) : std::span<const TItemRows::TEntryRow>();
  const auto files = full ? TItemRows::FilesOf(*full) : std::span<const TItemRows::TFileRow>();
  if (entries.empty() && files.empty()) {
    // A view was told it may have rows: it lays the rows out again (later:
    // this may be asked while it paints).
    if (guessed && !FRelayoutQueued) {
      FRelayoutQueued = true;
      QMetaObject::invokeMethod(
          const_cast<TItemTreeModel *>(this),
          [this] {
            FRelayoutQueued = false;
            auto *self = const_cast<TItemTreeModel *>(this);
            emit self->layoutAboutToBeChanged();
            emit self->layoutChanged();
          },
          Qt::QueuedConnection);
    }
    return;
  }
  std::vector<TNode *> placed;
  placed.reserve(entries.size() + files.size());
  const auto add = [&](TItemNodeKind Kind, const TItemRows::TEntryRow *Entry, const TItemRows::TFileRow *File) {
    TNode *c = &FNodes.emplace_back();
    c->Kind = Kind;
    c->Item = full;
    c->Entry = Entry;
    c->File = File;
    c->Parent = Node;
    placed.push_back(c);
  };
  for (const auto &e : entries) add(TItemNodeKind::Entry, &e, nullptr);
  for (const auto &f : files) add(TItemNodeKind::File, nullptr, &f);
  // Protocols and notes, then files, before the child items.
  Node->Children.insert(Node->Children.begin(), placed.begin(), placed.end());
  for (size_t r = 0; r < Node->Children.size(); ++r) Node->Children[r]->Row = int(r);
}

struct TItemTreeModel::TBuild {
  TChunkList<TNode> &Nodes;
  QHash<qint32, TNode *> &ItemNodes;
  TNode *&Selected;
  TNode *node() { return &Nodes.emplace_back(); }
};

void TItemTreeModel::Clear() {
  beginResetModel();
  clearNodes();
  FExpanded.clear();
  endResetModel();
}

TItemTreeModel::TNode *TItemTreeModel::addItemNode(TBuild &Into, TNode *Parent, const TItemRows::TItemKey &Key,
                                                   qint32 LastItem, qint32 LastChild, int At) {
  TNode *node = Parent->add(Into.node(), At);
  node->Kind = TItemNodeKind::Item;
  node->Item = &Key;
  Into.ItemNodes.insert(Key.Id, node);
  if (Key.Id == LastItem && LastChild == 0) Into.Selected = node;
  // A row of keys only: its protocols and files when it is read.
  node->Ready = Key.Full;
  if (!Key.Full) return node;
  const TItemRows::TItemRow &Item = *TItemRows::RowOf(&Key);
  // Protocols and notes, then files, before the child items.
  const auto entries = TItemRows::EntriesOf(Item);
  const auto files = TItemRows::FilesOf(Item);
  node->Children.reserve(entries.size() + files.size());
  for (const auto &e : entries) {
    TNode *c = node->add(Into.node());
    c->Kind = TItemNodeKind::Entry;
    c->Item = &Item;
    c->Entry = &e;
    if (Item.Id == LastItem && e.Id == LastChild) Into.Selected = c;
  }
  for (const auto &f : files) {
    TNode *c = node->add(Into.node());
    c->Kind = TItemNodeKind::File;
    c->Item = &Item;
    c->File = &f;
    if (Item.Id == LastItem && f.Id == LastChild) Into.Selected = c;
  }
  return node;
}

void TItemTreeModel::RebuildTree() {
  // Everything is read and built before the views are told: when the
  // database fails half-way (a lost connection), the nodes they hold stay
  // whole and the tree keeps showing what it showed.
  const bool hadNodes = !FRoot->Children.empty();
  FVM.LoadItemData();
  buildNodes(hadNodes);
}

void TItemTreeModel::ApplyFilter() {
  // The rows held are those of the location: a filter only chooses among them.
  if (!FVM.HoldsLocation()) return RebuildTree();
  buildNodes(!FRoot->Children.empty());
}

void TItemTreeModel::buildNodes(bool HadNodes) {
  auto root = std::make_unique<TNode>();
  TChunkList<TNode> nodes;
  QHash<qint32, TNode *> itemNodes;
  TNode *selected = nullptr;
  TBuild into{nodes, itemNodes, selected};
  const bool filtering = !FVM.FilterText().isEmpty();
  size_t toExpand = 0;
  if (!filtering && HadNodes)
    for (const TItemRows::TItemKey *r : FVM.ItemOrder()) toExpand += FExpanded.contains(r->Id) ? 1 : 0;
  // A filter looks at titles, protocols and files, and an expanded node
  // shows its protocols and files: with a filter, every node expanded or
  // many, all rows are read at once rather than block by block.
  const bool readAll = filtering || !HadNodes || toExpand > TItemTreeVM::ValueBlock;
  if (readAll) FVM.ItemRows();
  const auto &rows = FVM.ItemOrder();
  itemNodes.reserve(qsizetype(rows.size()));
  const qint32 lastItem = FVM.LastItemId(), lastChild = FVM.LastChildId();
  auto place = [&](TNode *parent, const TItemRows::TItemKey &item) {
    TNode *n = addItemNode(into, parent, item, lastItem, lastChild);
    n->Expanded = !HadNodes || FExpanded.contains(item.Id);
  };
  // Filtering, every row was read in full.
  auto matches = [&](const TItemRows::TItemKey &Item) {
    const TItemRows::TItemRow *row = TItemRows::RowOf(&Item);
    return !filtering || (row && FVM.ItemMatchesFilter(*row));
  };
  // Items whose parent was not placed when the list reached them, in list
  // order, and where each waits by its parent's key.
  std::vector<const TItemRows::TItemKey *> setAside;
  std::unordered_map<qint32, std::vector<size_t>> waiting;
  std::vector<qint32> placed;
  placed.reserve(rows.size());
  for (const TItemRows::TItemKey *item : rows) {
    TNode *parent = item->Parent > 0 ? itemNodes.value(item->Parent) : nullptr;
    if (parent) {
      place(parent, *item);
      placed.push_back(item->Id);
    } else if (item->Parent > 0) {
      waiting[item->Parent].push_back(setAside.size());
      setAside.push_back(item);  // its parent may come later in the list
    } else if (matches(*item)) {
      place(root.get(), *item);
      placed.push_back(item->Id);
    }
  }
  // Items listed before their parent go under it once it exists, also a
  // non-matching descendant of a shown item (whatever the list order); a
  // matching item whose parent is not shown stands at the root. Only the
  // items waiting below what was just placed can find a place: they are
  // swept in list order, again until none is left (one waiting for an item
  // of the same sweep that comes after it goes in the next).
  std::vector<char> done(setAside.size(), 0);
  const auto settle = [&](std::vector<qint32> From) {
    std::vector<size_t> below;
    for (size_t at = 0; at < From.size(); ++at) {
      const auto w = waiting.find(From[at]);
      if (w == waiting.end()) continue;
      for (size_t p : w->second)
        if (done[p] == 0) {
          done[p] = 2;  // found, not placed yet
          below.push_back(p);
          From.push_back(setAside[p]->Id);
        }
    }
    std::sort(below.begin(), below.end());
    while (!below.empty()) {
      size_t kept = 0;
      for (size_t p : below) {
        if (TNode *parent = itemNodes.value(setAside[p]->Parent)) {
          place(parent, *setAside[p]);
          done[p] = 1;
        } else {
          below[kept++] = p;
        }
      }
      if (kept == below.size()) break;  // nothing more can go in
      below.resize(kept);
    }
    for (size_t p : below) done[p] = 0;
  };
  settle(std::move(placed));
  for (size_t next = 0;; ++next) {
    while (next < setAside.size() && (done[next] || !matches(*setAside[next]))) ++next;
    if (next == setAside.size()) break;
    place(root.get(), *setAside[next]);
    done[next] = 1;
    settle({setAside[next]->Id});
  }
  QSet<qint32> expanded;
  nodes.ForEach([&](const TNode &n) {
    if (n.Kind == TItemNodeKind::Item && n.Expanded) expanded.insert(n.Item->Id);
  });
  beginResetModel();
  // Moved whole: the nodes stay where they were built.
  FRoot = std::move(root);
  FNodes = std::move(nodes);
  FItemNodes = std::move(itemNodes);
  FSelected = selected;
  // A selected protocol or file of an item not read yet: found when asked.
  FSelectItem = FSelectChild = 0;
  if (!selected && lastChild != 0)
    if (const TNode *n = FItemNodes.value(lastItem); n && !n->Ready) {
      FSelectItem = lastItem;
      FSelectChild = lastChild;
    }
  FRows.clear();
  FRowsLoad = nullptr;
  holdRows();
  FExpanded = std::move(expanded);
  endResetModel();
}

bool TItemTreeModel::AddItems(qint32 RootId) {
  // A filter may hide the new items, and a first load expands every node:
  // both are the rebuild's to decide.
  if (FRoot->Children.empty() || !FVM.FilterText().isEmpty()) return false;
  const auto added = FVM.AddItemRows(RootId);
  if (added.empty()) return false;
  holdRows();
  const auto root = std::find_if(added.begin(), added.end(), [&](const auto *r) { return r->Id == RootId; });
  TNode *parent = (*root)->Parent > 0 ? FItemNodes.value((*root)->Parent) : FRoot.get();
  if (!parent) return false;
  // Its rows as a view would see them before one is inserted.
  ready(parent);
  // Among the parent's items in list order; its entries and files come first.
  int at = 0;
  while (at < int(parent->Children.size())) {
    const TNode *c = parent->Children[size_t(at)];
    if (c->Kind == TItemNodeKind::Item && !TItemRows::Before(*c->Item, **root)) break;
    ++at;
  }
  const qint32 lastItem = FVM.LastItemId(), lastChild = FVM.LastChildId();
  TBuild into{FNodes, FItemNodes, FSelected};
  beginInsertRows(indexOf(parent), at, at);
  addItemNode(into, parent, **root, lastItem, lastChild, at);
  // The items under it, each under its parent (which may come later in the list).
  std::vector<const TItemRows::TItemKey *> pending;
  for (const auto *r : added)
    if (r->Id != RootId) pending.push_back(r);
  for (bool progress = true; progress && !pending.empty();) {
    progress = false;
    for (auto it = pending.begin(); it != pending.end();) {
      if (TNode *p = FItemNodes.value((*it)->Parent)) {
        addItemNode(into, p, **it, lastItem, lastChild);
        it = pending.erase(it);
        progress = true;
      } else {
        ++it;
      }
    }
  }
  endInsertRows();
  return true;
}

bool TItemTreeModel::UpdateItem(qint32 ItemId) {
  // A filter may hide the item now: the rebuild's to decide.
  if (FRoot->Children.empty() || !FVM.FilterText().isEmpty()) return false;
  TNode *node = FItemNodes.value(ItemId);
  if (!node) return false;
  const TItemRows::TItemRow *row = FVM.RereadItem(ItemId);
  if (!row) return false;
  holdRows();
  const QModelIndex at = indexOf(node);
  if (!node->Ready) {
    // No view has its rows yet: they come from the row read now when asked.
    node->Item = row;
    FSelected = selectionNode();
    FSelectItem = FSelectChild = 0;
    emit dataChanged(at, at.siblingAtColumn(ColumnCount - 1));
    return true;
  }
  // Its entries and files come first, before its items.
  int old = 0;
  while (old < int(node->Children.size()) && node->Children[size_t(old)]->Kind != TItemNodeKind::Item) ++old;
  if (old > 0) {
    beginRemoveRows(at, 0, old - 1);
    for (int i = 0; i < old; ++i) {
      // Left in the block (nodes never move) but found no more.
      TNode *gone = node->Children[size_t(i)];
      gone->Kind = TItemNodeKind::None;
      gone->Parent = nullptr;
    }
    node->Children.erase(node->Children.begin(), node->Children.begin() + old);
    for (size_t r = 0; r < node->Children.size(); ++r) node->Children[r]->Row = int(r);
    endRemoveRows();
  }
  node->Item = row;
  const int fresh = int(TItemRows::EntriesOf(*row).size() + TItemRows::FilesOf(*row).size());
  if (fresh > 0) {
    beginInsertRows(at, 0, fresh - 1);
    int r = 0;
    const auto add = [&](TItemNodeKind Kind, const TItemRows::TEntryRow *Entry, const TItemRows::TFileRow *File) {
      TNode *c = node->add(&FNodes.emplace_back(), r++);
      c->Kind = Kind;
      c->Item = row;
      c->Entry = Entry;
      c->File = File;
    };
    for (const auto &e : TItemRows::EntriesOf(*row)) add(TItemNodeKind::Entry, &e, nullptr);
    for (const auto &f : TItemRows::FilesOf(*row)) add(TItemNodeKind::File, nullptr, &f);
    endInsertRows();
  }
  FSelected = selectionNode();
  FSelectItem = FSelectChild = 0;
  emit dataChanged(at, at.siblingAtColumn(ColumnCount - 1));
  return true;
}

TItemTreeModel::TNode *TItemTreeModel::selectionNode() const {
  TNode *item = FItemNodes.value(FVM.LastItemId());
  const qint32 child = FVM.LastChildId();
  if (!item || child == 0) return item;
  return childNode(item, child);
}

TItemTreeModel::TNode *TItemTreeModel::childNode(TNode *Item, qint32 ChildId) const {
  if (!Item) return nullptr;
  ready(Item);
  // As addItemNode marks it: an entry, or a file of that key (files come later).
  TNode *found = nullptr;
  for (TNode *c : Item->Children)
    if ((c->Kind == TItemNodeKind::Entry && c->Entry->Id == ChildId) || (c->Kind == TItemNodeKind::File && c->File->Id == ChildId))
      found = c;
  return found;
}

QModelIndex TItemTreeModel::SelectionAfterRebuild() const {
  if (FSelectItem != 0) {
    FSelected = childNode(FItemNodes.value(FSelectItem), FSelectChild);
    FSelectItem = FSelectChild = 0;
  }
  return FSelected ? indexOf(FSelected) : QModelIndex();
}

QModelIndex TItemTreeModel::IndexOfItem(qint32 ItemId) const { return indexOf(FItemNodes.value(ItemId)); }

QModelIndex TItemTreeModel::IndexOfFile(qint32 FileId) const {
  const TNode *placed = nullptr;
  FNodes.ForEach([&](const TNode &n) {
    if (!placed && n.Kind == TItemNodeKind::File && n.File->Id == FileId) placed = &n;
  });
  if (placed) return indexOf(placed);
  // Not placed yet: under the item the notebook files it under, when that
  // item's rows were not read.
  if (TNode *item = FItemNodes.value(FVM.ItemOfFile(FileId)); item && !item->Ready)
    if (TNode *file = childNode(item, FileId); file && file->Kind == TItemNodeKind::File) return indexOf(file);
  return {};
}

QModelIndexList TItemTreeModel::ExpandedIndexes() const {
  QModelIndexList out;
  // Built and added parents first.
  FNodes.ForEach([&](const TNode &n) {
    if (n.Kind == TItemNodeKind::Item && n.Expanded && n.Parent) out << indexOf(&n);
  });
  return out;
}

void TItemTreeModel::SetExpanded(const QModelIndex &Index, bool Expanded) {
  TNode *n = nodeOf(Index);
  if (!n || n->Kind != TItemNodeKind::Item) return;
  n->Expanded = Expanded;
  if (Expanded)
    FExpanded.insert(n->Item->Id);
  else
    FExpanded.remove(n->Item->Id);
}

TItemTreeModel::TNode *TItemTreeModel::nodeOf(const QModelIndex &Index) const {
  return Index.isValid() ? static_cast<TNode *>(Index.internalPointer()) : nullptr;
}

QModelIndex TItemTreeModel::indexOf(const TNode *Node) const {
  if (!Node || Node == FRoot.get()) return {};
  // Its row counts its parent's protocols and files.
  ready(Node->Parent);
  return createIndex(Node->Row, 0, const_cast<TNode *>(Node));
}

TItemNodeKind TItemTreeModel::KindOf(const QModelIndex &Index) const {
  const TNode *n = nodeOf(Index);
  return n ? n->Kind : TItemNodeKind::None;
}

const TItemRows::TItemRow *TItemTreeModel::ItemRowOf(const QModelIndex &Index) const {
  TNode *n = nodeOf(Index);
  ready(n);
  return n ? TItemRows::RowOf(n->Item) : nullptr;
}

std::shared_ptr<TItem> TItemTreeModel::ItemOf(const QModelIndex &Index) const {
  const TNode *n = nodeOf(Index);
  return n ? FVM.FindItem(n->Item->Id) : nullptr;
}

std::shared_ptr<TProtocol> TItemTreeModel::EntryOf(const QModelIndex &Index) const {
  const TNode *n = nodeOf(Index);
  if (!n || !n->Entry) return nullptr;
  if (const auto item = FVM.FindItem(n->Item->Id))
    for (const auto &e : item->Entries.Items())
      if (e->Id == n->Entry->Id) return std::dynamic_pointer_cast<TProtocol>(e);
  return nullptr;
}

std::shared_ptr<TFile> TItemTreeModel::FileOf(const QModelIndex &Index) const {
  const TNode *n = nodeOf(Index);
  if (!n || !n->File) return nullptr;
  if (const auto item = FVM.FindItem(n->Item->Id))
    for (const auto &f : item->Files.Items())
      if (f->Id == n->File->Id) return f;
  return nullptr;
}

TItemNodeDetails TItemTreeModel::Details(const QModelIndex &Index) {
  TItemNodeDetails d;
  TNode *n = nodeOf(Index);
  ready(n);
  if (!n) {
    d.Color = QColor(0x80, 0x80, 0x80);
    return d;
  }
  if (n->Kind == TItemNodeKind::Entry) {
    d.Name = n->Entry->Title;
    if (n->Entry->ProtocolType == ptNote) {
      d.Color = NoteColor;
    } else {
      d.Color = ProtocolColor;
      d.KeepDetails = true;
    }
    return d;
  }
  if (n->Kind == TItemNodeKind::File) {
    d.Color = FileColor;
    d.Name = QStringLiteral("File: %1").arg(n->File->Title);
    d.Details = n->File->Description;
    return d;
  }
  const TItemRows::TItemRow &item = n->row();
  const qint32 id = n->Item->Id;
  d.Color = ItemTypeColor(item.Type_);
  d.Name = QStringLiteral("%1: %2").arg(ItemTypeName(item.Type_), item.Title);
  QString text;
  auto line = [&](const QString &part) {
    if (!text.isEmpty()) text += u'\n';
    text += part;
  };
  if (auto at = FVM.ActionType(item.ActionTypeId); at && !at->Title.isEmpty()) {
    text = at->Title;
    if (auto eq = at->Equipment.Get()) {
      text += QStringLiteral(" — ") + eq->Model + QStringLiteral(" (") + eq->Manufacturer;
      if (!eq->Location.isEmpty()) text += QStringLiteral(", ") + eq->Location;
      text += u')';
    }
  }
  if (!item.Description.isEmpty()) text += (text.isEmpty() ? QString() : QStringLiteral("  •  ")) + item.Description;
  if (const QString values = FVM.ValueText(id); !values.isEmpty()) line(values);
  const auto json = QJsonDocument::fromJson(item.Properties.toUtf8());
  if (json.isObject() && !json.object().isEmpty()) {
    QStringList pairs;
    const QJsonObject o = json.object();
    for (auto it = o.begin(); it != o.end(); ++it) pairs << it.key() + QStringLiteral(": ") + it.value().toVariant().toString();
    line(pairs.join(QStringLiteral(";  ")));
  }
  if (FVM.GetCommentCount(id) > 0) {
    if (auto c = FVM.GetLatestComment(id)) {
      QString t = c->Text;
      if (t.size() > 100) t = t.left(100) + QStringLiteral("...");
      line(QStringLiteral("» ") + c->UserName + QStringLiteral(": ") + t);
    }
  }
  const QString links = FVM.GetLinkSummary(id);
  if (!links.isEmpty()) line(QStringLiteral("→ ") + links);
  d.Details = text;
  return d;
}

TProtocolDisplay TItemTreeModel::ProtocolDisplay(const QModelIndex &Index) const {
  TProtocolDisplay d;
  // The whole entry (its form and equipment texts are not among the rows).
  const auto entry = EntryOf(Index);
  if (!entry) return d;
  const TProtocol &p = *entry;
  d.Title = p.Title;
  d.TypeName = p.ProtocolType ? ProtocolTypeName(*p.ProtocolType) : QStringLiteral("Not specified");
  d.StatusName = ValidationStatusName(p.ValidationStatus);
  d.Created = ShortDate(p.CreatedDate);
  if (p.ModifiedDate) d.Modified = ShortDate(*p.ModifiedDate);
  d.FormData = p.FormData;
  d.TemplateId = p.FormTemplateId().value_or(0);
  d.EquipModel = p.EquipModel;
  d.EquipManufacturer = p.EquipManufacturer;
  d.EquipLocation = p.EquipLocation;
  return d;
}

QModelIndex TItemTreeModel::index(int Row, int Column, const QModelIndex &Parent) const {
  if (Column < 0 || Column >= ColumnCount || (Parent.isValid() && Parent.column() != 0)) return {};
  TNode *p = Parent.isValid() ? nodeOf(Parent) : FRoot.get();
  ready(p);
  if (Row < 0 || Row >= int(p->Children.size())) return {};
  return createIndex(Row, Column, p->Children[size_t(Row)]);
}

QModelIndex TItemTreeModel::parent(const QModelIndex &Child) const {
  const TNode *n = nodeOf(Child);
  return n ? indexOf(n->Parent) : QModelIndex();
}

int TItemTreeModel::rowCount(const QModelIndex &Parent) const {
  if (Parent.isValid() && Parent.column() != 0) return 0;
  TNode *p = Parent.isValid() ? nodeOf(Parent) : FRoot.get();
  ready(p);
  return int(p->Children.size());
}

bool TItemTreeModel::hasChildren(const QModelIndex &Parent) const {
  if (Parent.isValid() && Parent.column() != 0) return false;
  TNode *p = Parent.isValid() ? nodeOf(Parent) : FRoot.get();
  if (p->Kind != TItemNodeKind::Item || p->Ready || !p->Children.empty()) return !p->Children.empty();
  // A view lays out every row it holds: an item not read yet may have
  // protocols or files. Told again once read, when it has none.
  p->Guessed = true;
  return true;
}

int TItemTreeModel::columnCount(const QModelIndex &) const { return ColumnCount; }

int TItemTreeModel::imageOf(const TNode &Node) const {
  switch (Node.Kind) {
    // By the type's name, so the picture never depends on the order of the enumeration.
    case TItemNodeKind::Item:
      return FItemImages ? FItemImages->IndexOf(ItemTypeName(Node.row().Type_)) : -1;
    case TItemNodeKind::Entry:
      return FItemImages ? FItemImages->IndexOf(EntryImageName(Node.Entry->ProtocolType)) : -1;
    case TItemNodeKind::File:
      if (auto id = Node.File->TypeId) return FFileTypeIconIndex.value(*id, -1);
      return -1;
    case TItemNodeKind::None:
      break;
  }
  return -1;
}

void TItemTreeModel::ValuesChanged(qint32 ItemId) {
  FVM.ForgetValues(ItemId);
  const QModelIndex i = IndexOfItem(ItemId);
  if (i.isValid()) emit dataChanged(i, i.siblingAtColumn(columnCount(i.parent()) - 1));
}

QVariant TItemTreeModel::data(const QModelIndex &Index, int Role) const {
  TNode *n = nodeOf(Index);
  if (!n) return {};
  // What places the node needs no read; what it shows does.
  switch (Role) {
    case KindRole:
    case IdRole:
    case ItemIdRole:
    case ImageListRole:
    case SignedRole:
    case FrozenRole:
    case ExpandedRole:
    case FileIdRole:
    case HeldRole:
      break;
    default:
      ready(n);
  }
  const bool isItem = n->Kind == TItemNodeKind::Item;
  const qint32 itemId = n->Item->Id;
  switch (Role) {
    case Qt::DisplayRole:
      if (Index.column() == ColDate) {
        if (isItem) return ShortDate(n->row().CreatedDate);
        return ShortDate(n->Kind == TItemNodeKind::Entry ? n->Entry->CreatedDate : n->File->CreatedDate);
      }
      if (Index.column() == ColTitle) {
        if (isItem) return n->row().Title;
        if (n->Kind == TItemNodeKind::Entry)
          return n->Entry->ProtocolType == ptNote ? QStringLiteral("Note:") : QStringLiteral("Protocol:");
        return n->File->Title;
      }
      if (isItem) return QString();  // painted with the markers
      if (n->Kind == TItemNodeKind::Entry) return StatusPrefix(n->Entry->ValidationStatus) + n->Entry->Title;
      return n->File->Description;
    case KindRole:
      return int(n->Kind);
    case IdRole:
      return n->id();
    case ItemIdRole:
      return itemId;
    case ImageListRole:
      return n->Kind == TItemNodeKind::File ? 1 : 0;
    case ImageIndexRole:
      return Index.column() == ColTitle ? imageOf(*n) : -1;
    case Qt::DecorationRole: {
      if (Index.column() != ColTitle) return {};
      const TImageList *list = n->Kind == TItemNodeKind::File ? FFileTypeImages : FItemImages;
      const int i = imageOf(*n);
      if (!list || i < 0) return {};
      const QIcon icon = list->Icon(i);
      return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case SignedRole:
      return isItem && FVM.IsItemSigned(itemId);
    case FrozenRole:
      return FVM.IsItemSigned(itemId);
    case CommentCountRole:
      return isItem ? FVM.GetCommentCount(itemId) : 0;
    case LinkCountRole:
      return isItem ? FVM.GetLinkCount(itemId) : 0;
    case TagsRole: {
      QVariantList tags;
      if (isItem)
        for (const auto &t : FVM.GetTagsForItem(itemId))
          tags << QVariantMap{{QStringLiteral("name"), t->Name.get()}, {QStringLiteral("color"), TagColor(t->Color)}};
      return tags;
    }
    case MarkerTextRole:
      if (!isItem) return {};
      if (const QString values = FVM.ValueText(itemId); !values.isEmpty()) return values;
      return n->row().Description;
    case ExpandedRole:
      return isItem && n->Expanded;
    case FileIdRole:
      return n->Kind == TItemNodeKind::File ? n->File->Id : -1;
    case HeldRole: {
      if (n->Ready) return true;
      const TItemRows::TItemKey *listed = FVM.ListedItem(itemId);
      return !listed || listed->Full;
    }
    default:
      return {};
  }
}

QVariant TItemTreeModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  switch (Section) {
    case ColTitle:
      return QStringLiteral("Title");
    case ColDescription:
      return QStringLiteral("Description");
    case ColDate:
      return QStringLiteral("Date");
    default:
      return {};
  }
}

Qt::ItemFlags TItemTreeModel::flags(const QModelIndex &Index) const {
  const TNode *n = nodeOf(Index);
  if (!n) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // A signed item is frozen: nothing in it is edited in place or dropped on.
  if (FVM.IsItemSigned(n->Item->Id)) return f;
  if (n->Kind == TItemNodeKind::Item && FVM.CanEdit()) f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  return f;
}

QStringList TItemTreeModel::mimeTypes() const {
  return {QLatin1String(qortree::ItemMime), QLatin1String(qortree::ProcedureMime)};
}

QMimeData *TItemTreeModel::mimeData(const QModelIndexList &Indexes) const {
  for (const QModelIndex &i : Indexes) {
    const TNode *n = nodeOf(i);
    if (!n || n->Kind != TItemNodeKind::Item) continue;
    auto *data = new QMimeData;
    data->setData(QLatin1String(qortree::ItemMime), qortree::EncodeItem(n->Item->Id));
    // Only a top-level procedure can go to another project or folder.
    if (n->Item->Level == TItemLevel::Proc && n->Item->Parent == 0)
      data->setData(QLatin1String(qortree::ProcedureMime), qortree::EncodeProcedure(n->Item->Id));
    return data;
  }
  return nullptr;
}
