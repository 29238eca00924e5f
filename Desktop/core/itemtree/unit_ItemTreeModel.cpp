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
  const TItemRows::TItemRow *Item = nullptr;  // the node's item, or the item holding the entry or file
  const TItemRows::TEntryRow *Entry = nullptr;
  const TItemRows::TFileRow *File = nullptr;
  TNode *Parent = nullptr;
  std::vector<TNode *> Children;
  bool Expanded = false;
  int Row = 0;

  TNode *add(TNode *Child, int At = -1) {
    if (At < 0 || At > int(Children.size())) At = int(Children.size());
    Child->Parent = this;
    Children.insert(Children.begin() + At, Child);
    for (size_t r = size_t(At); r < Children.size(); ++r) Children[r]->Row = int(r);
    return Child;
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
  FRows.clear();
}

struct TItemTreeModel::TBuild {
  std::deque<TNode> &Nodes;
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

TItemTreeModel::TNode *TItemTreeModel::addItemNode(TBuild &Into, TNode *Parent, const TItemRows::TItemRow &Item,
                                                   qint32 LastItem, qint32 LastChild, int At) {
  TNode *node = Parent->add(Into.node(), At);
  node->Kind = TItemNodeKind::Item;
  node->Item = &Item;
  Into.ItemNodes.insert(Item.Id, node);
  if (Item.Id == LastItem && LastChild == 0) Into.Selected = node;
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
  auto root = std::make_unique<TNode>();
  std::deque<TNode> nodes;
  QHash<qint32, TNode *> itemNodes;
  TNode *selected = nullptr;
  TBuild into{nodes, itemNodes, selected};
  const auto &rows = FVM.ItemRows();
  itemNodes.reserve(qsizetype(rows.size()));
  const qint32 lastItem = FVM.LastItemId(), lastChild = FVM.LastChildId();
  std::vector<const TItemRows::TItemRow *> setAside;
  auto place = [&](TNode *parent, const TItemRows::TItemRow &item) {
    TNode *n = addItemNode(into, parent, item, lastItem, lastChild);
    n->Expanded = !hadNodes || FExpanded.contains(item.Id);
  };
  const bool filtering = !FVM.FilterText().isEmpty();
  // Each item is matched once: the set-aside pass below asks again for the
  // same items until every one has found its place.
  std::unordered_map<const TItemRows::TItemRow *, bool> matched;
  auto matches = [&](const TItemRows::TItemRow &Item) {
    if (!filtering) return true;
    const auto [it, fresh] = matched.try_emplace(&Item, false);
    if (fresh) it->second = FVM.ItemMatchesFilter(Item);
    return it->second;
  };
  for (const TItemRows::TItemRow *item : rows) {
    TNode *parent = item->Parent > 0 ? itemNodes.value(item->Parent) : nullptr;
    if (parent)
      place(parent, *item);
    else if (item->Parent > 0)
      setAside.push_back(item);  // its parent may come later in the list
    else if (matches(*item))
      place(root.get(), *item);
  }
  // Items listed before their parent go under it once it exists, also a
  // non-matching descendant of a shown item (whatever the list order); a
  // matching item whose parent is not shown stands at the root.
  for (bool progress = true; progress && !setAside.empty();) {
    progress = false;
    for (auto it = setAside.begin(); it != setAside.end();) {
      if (TNode *parent = itemNodes.value((*it)->Parent)) {
        place(parent, **it);
        it = setAside.erase(it);
        progress = true;
      } else {
        ++it;
      }
    }
    if (progress) continue;
    for (auto it = setAside.begin(); it != setAside.end(); ++it)
      if (matches(**it)) {
        place(root.get(), **it);
        setAside.erase(it);
        progress = true;
        break;
      }
  }
  QSet<qint32> expanded;
  for (const TNode &n : nodes)
    if (n.Kind == TItemNodeKind::Item && n.Expanded) expanded.insert(n.Item->Id);
  beginResetModel();
  // Moved whole: the nodes stay where they were built.
  FRoot = std::move(root);
  FNodes = std::move(nodes);
  FItemNodes = std::move(itemNodes);
  FSelected = selected;
  FRows = FVM.RowSets();
  FExpanded = std::move(expanded);
  endResetModel();
}

bool TItemTreeModel::AddItems(qint32 RootId) {
  // A filter may hide the new items, and a first load expands every node:
  // both are the rebuild's to decide.
  if (FRoot->Children.empty() || !FVM.FilterText().isEmpty()) return false;
  const auto added = FVM.AddItemRows(RootId);
  if (added.empty()) return false;
  FRows = FVM.RowSets();
  const auto root = std::find_if(added.begin(), added.end(), [&](const auto *r) { return r->Id == RootId; });
  TNode *parent = (*root)->Parent > 0 ? FItemNodes.value((*root)->Parent) : FRoot.get();
  if (!parent) return false;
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
  std::vector<const TItemRows::TItemRow *> pending;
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

QModelIndex TItemTreeModel::SelectionAfterRebuild() const { return FSelected ? indexOf(FSelected) : QModelIndex(); }

QModelIndex TItemTreeModel::IndexOfItem(qint32 ItemId) const { return indexOf(FItemNodes.value(ItemId)); }

QModelIndex TItemTreeModel::IndexOfFile(qint32 FileId) const {
  for (const TNode &n : FNodes)
    if (n.Kind == TItemNodeKind::File && n.File->Id == FileId) return indexOf(&n);
  return {};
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
  return createIndex(Node->Row, 0, const_cast<TNode *>(Node));
}

TItemNodeKind TItemTreeModel::KindOf(const QModelIndex &Index) const {
  const TNode *n = nodeOf(Index);
  return n ? n->Kind : TItemNodeKind::None;
}

const TItemRows::TItemRow *TItemTreeModel::ItemRowOf(const QModelIndex &Index) const {
  const TNode *n = nodeOf(Index);
  return n ? n->Item : nullptr;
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
  const TNode *n = nodeOf(Index);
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
  const TItemRows::TItemRow &item = *n->Item;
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
  if (const QString values = FVM.ValueText(item.Id); !values.isEmpty()) line(values);
  const auto json = QJsonDocument::fromJson(item.Properties.toUtf8());
  if (json.isObject() && !json.object().isEmpty()) {
    QStringList pairs;
    const QJsonObject o = json.object();
    for (auto it = o.begin(); it != o.end(); ++it) pairs << it.key() + QStringLiteral(": ") + it.value().toVariant().toString();
    line(pairs.join(QStringLiteral(";  ")));
  }
  if (FVM.GetCommentCount(item.Id) > 0) {
    if (auto c = FVM.GetLatestComment(item.Id)) {
      QString t = c->Text;
      if (t.size() > 100) t = t.left(100) + QStringLiteral("...");
      line(QStringLiteral("» ") + c->UserName + QStringLiteral(": ") + t);
    }
  }
  const QString links = FVM.GetLinkSummary(item.Id);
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
  const TNode *p = Parent.isValid() ? nodeOf(Parent) : FRoot.get();
  if (Row < 0 || Row >= int(p->Children.size())) return {};
  return createIndex(Row, Column, p->Children[size_t(Row)]);
}

QModelIndex TItemTreeModel::parent(const QModelIndex &Child) const {
  const TNode *n = nodeOf(Child);
  return n ? indexOf(n->Parent) : QModelIndex();
}

int TItemTreeModel::rowCount(const QModelIndex &Parent) const {
  if (Parent.isValid() && Parent.column() != 0) return 0;
  const TNode *p = Parent.isValid() ? nodeOf(Parent) : FRoot.get();
  return int(p->Children.size());
}

int TItemTreeModel::columnCount(const QModelIndex &) const { return ColumnCount; }

int TItemTreeModel::imageOf(const TNode &Node) const {
  switch (Node.Kind) {
    // By the type's name, so the picture never depends on the order of the enumeration.
    case TItemNodeKind::Item:
      return FItemImages ? FItemImages->IndexOf(ItemTypeName(Node.Item->Type_)) : -1;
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
  const TNode *n = nodeOf(Index);
  if (!n) return {};
  const bool isItem = n->Kind == TItemNodeKind::Item;
  const qint32 itemId = n->Item->Id;
  switch (Role) {
    case Qt::DisplayRole:
      if (Index.column() == ColDate) {
        if (isItem) return ShortDate(n->Item->CreatedDate);
        return ShortDate(n->Kind == TItemNodeKind::Entry ? n->Entry->CreatedDate : n->File->CreatedDate);
      }
      if (Index.column() == ColTitle) {
        if (isItem) return n->Item->Title;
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
          tags << QVariantMap{{QStringLiteral("name"), t->Name}, {QStringLiteral("color"), TagColor(t->Color)}};
      return tags;
    }
    case MarkerTextRole:
      if (!isItem) return {};
      if (const QString values = FVM.ValueText(itemId); !values.isEmpty()) return values;
      return n->Item->Description;
    case ExpandedRole:
      return isItem && n->Expanded;
    case FileIdRole:
      return n->Kind == TItemNodeKind::File ? n->File->Id : -1;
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
