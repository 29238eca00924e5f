#include "itemtree/unit_ItemTreeModel.h"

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
  std::shared_ptr<TItem> Item;  // the node's item, or the item holding the entry or file
  std::shared_ptr<TProtocol> Entry;
  std::shared_ptr<TFile> File;
  TNode *Parent = nullptr;
  std::vector<std::unique_ptr<TNode>> Children;
  bool Expanded = false;
  int Row = 0;

  TNode *add(std::unique_ptr<TNode> Child) {
    Child->Parent = this;
    Child->Row = int(Children.size());
    Children.push_back(std::move(Child));
    return Children.back().get();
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

void TItemTreeModel::Clear() {
  beginResetModel();
  FRoot = std::make_unique<TNode>();
  FSelected = nullptr;
  FExpanded.clear();
  endResetModel();
}

TItemTreeModel::TNode *TItemTreeModel::addItemNode(TNode *Parent, const std::shared_ptr<TItem> &Item, qint32 LastItem,
                                                   qint32 LastChild, TNode *&Selected) {
  auto n = std::make_unique<TNode>();
  n->Kind = TItemNodeKind::Item;
  n->Item = Item;
  TNode *node = Parent->add(std::move(n));
  if (Item->Id == LastItem && LastChild == 0) Selected = node;
  // Protocols and notes, then files, before the child items.
  for (const auto &e : Item->Entries.Items()) {
    auto p = std::dynamic_pointer_cast<TProtocol>(e);
    if (!p) continue;
    auto c = std::make_unique<TNode>();
    c->Kind = TItemNodeKind::Entry;
    c->Item = Item;
    c->Entry = p;
    TNode *cn = node->add(std::move(c));
    if (Item->Id == LastItem && p->Id == LastChild) Selected = cn;
  }
  for (const auto &f : Item->Files.Items()) {
    auto c = std::make_unique<TNode>();
    c->Kind = TItemNodeKind::File;
    c->Item = Item;
    c->File = f;
    TNode *cn = node->add(std::move(c));
    if (Item->Id == LastItem && f->Id == LastChild) Selected = cn;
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
  TNode *selected = nullptr;
  const qint32 lastItem = FVM.LastItemId(), lastChild = FVM.LastChildId();
  QHash<qint32, TNode *> nodes;
  std::vector<std::shared_ptr<TItem>> setAside;
  auto place = [&](TNode *parent, const std::shared_ptr<TItem> &item) {
    TNode *n = addItemNode(parent, item, lastItem, lastChild, selected);
    n->Expanded = !hadNodes || FExpanded.contains(item->Id);
    nodes.insert(item->Id, n);
  };
  const bool filtering = !FVM.FilterText().isEmpty();
  // Each item is matched once: the set-aside pass below asks again for the
  // same items until every one has found its place.
  std::unordered_map<const TItem *, bool> matched;
  auto matches = [&](const TItem &Item) {
    if (!filtering) return true;
    const auto [it, fresh] = matched.try_emplace(&Item, false);
    if (fresh) it->second = FVM.ItemMatchesFilter(Item);
    return it->second;
  };
  for (const auto &item : FVM.Items()) {
    TNode *parent = item->Parent > 0 ? nodes.value(item->Parent) : nullptr;
    if (parent)
      place(parent, item);
    else if (item->Parent > 0)
      setAside.push_back(item);  // its parent may come later in the list
    else if (matches(*item))
      place(root.get(), item);
  }
  // Items listed before their parent go under it once it exists, also a
  // non-matching descendant of a shown item (whatever the list order); a
  // matching item whose parent is not shown stands at the root.
  for (bool progress = true; progress && !setAside.empty();) {
    progress = false;
    for (auto it = setAside.begin(); it != setAside.end();) {
      if (TNode *parent = nodes.value((*it)->Parent)) {
        place(parent, *it);
        it = setAside.erase(it);
        progress = true;
      } else {
        ++it;
      }
    }
    if (progress) continue;
    for (auto it = setAside.begin(); it != setAside.end(); ++it)
      if (matches(**it)) {
        place(root.get(), *it);
        setAside.erase(it);
        progress = true;
        break;
      }
  }
  QSet<qint32> expanded;
  std::function<void(const TNode &)> keep = [&](const TNode &n) {
    for (const auto &c : n.Children) {
      if (c->Kind == TItemNodeKind::Item && c->Expanded) expanded.insert(c->Item->Id);
      keep(*c);
    }
  };
  keep(*root);
  beginResetModel();
  FRoot = std::move(root);
  FSelected = selected;
  FExpanded = std::move(expanded);
  endResetModel();
}

QModelIndex TItemTreeModel::SelectionAfterRebuild() const { return FSelected ? indexOf(FSelected) : QModelIndex(); }

QModelIndex TItemTreeModel::IndexOfItem(qint32 ItemId) const {
  std::function<const TNode *(const TNode &)> find = [&](const TNode &n) -> const TNode * {
    for (const auto &c : n.Children) {
      if (c->Kind == TItemNodeKind::Item && c->Item->Id == ItemId) return c.get();
      if (auto f = find(*c)) return f;
    }
    return nullptr;
  };
  const TNode *n = find(*FRoot);
  return n ? indexOf(n) : QModelIndex();
}

QModelIndex TItemTreeModel::IndexOfFile(qint32 FileId) const {
  std::function<const TNode *(const TNode &)> find = [&](const TNode &n) -> const TNode * {
    for (const auto &c : n.Children) {
      if (c->Kind == TItemNodeKind::File && c->File->Id == FileId) return c.get();
      if (auto f = find(*c)) return f;
    }
    return nullptr;
  };
  const TNode *n = find(*FRoot);
  return n ? indexOf(n) : QModelIndex();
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

std::shared_ptr<TItem> TItemTreeModel::ItemOf(const QModelIndex &Index) const {
  const TNode *n = nodeOf(Index);
  return n ? n->Item : nullptr;
}

std::shared_ptr<TProtocol> TItemTreeModel::EntryOf(const QModelIndex &Index) const {
  const TNode *n = nodeOf(Index);
  return n ? n->Entry : nullptr;
}

std::shared_ptr<TFile> TItemTreeModel::FileOf(const QModelIndex &Index) const {
  const TNode *n = nodeOf(Index);
  return n ? n->File : nullptr;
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
  const TItem &item = *n->Item;
  d.Color = ItemTypeColor(item.Type_);
  d.Name = QStringLiteral("%1: %2").arg(ItemTypeName(item.Type_), item.Title);
  QString text;
  auto line = [&](const QString &part) {
    if (!text.isEmpty()) text += u'\n';
    text += part;
  };
  if (auto at = item.ActionType.Get(); at && !at->Title.isEmpty()) {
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
  const TNode *n = nodeOf(Index);
  if (!n || !n->Entry) return d;
  const TProtocol &p = *n->Entry;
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
  return createIndex(Row, Column, p->Children[size_t(Row)].get());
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
      if (auto id = Node.File->FileType.Id()) return FFileTypeIconIndex.value(*id, -1);
      return -1;
    case TItemNodeKind::None:
      break;
  }
  return -1;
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
        return ShortDate(n->Kind == TItemNodeKind::Entry ? TDateTime(n->Entry->CreatedDate) : TDateTime(n->File->CreatedDate));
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
