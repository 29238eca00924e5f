#pragma once
// The item tree's nodes: items of the location (procedures, items, actions,
// folders) with their protocols, notes and files, built from the view
// model's items and markers. The view only paints what the roles give (the
// marker badges through a delegate) and forwards input.
#include <QAbstractItemModel>
#include <QColor>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

#include "itemtree/unit_ItemTreeVM.h"

struct TImageList;

enum class TItemNodeKind : int { None = -1, Item = 0, Entry = 2, File = 3 };

// The bottom panel of the tree for a node.
struct TItemNodeDetails {
  QString Name;     // bold first line
  QString Details;  // second part; for a protocol node the caller keeps its previous text
  QColor Color;     // the type bar and the name
  bool KeepDetails = false;
};

// What the content viewer shows for a protocol node.
struct TProtocolDisplay {
  QString Title, TypeName, StatusName, Created, Modified, FormData;
  qint32 TemplateId = 0;  // 0: none; the viewer asks the template model for its page
  QString EquipModel, EquipManufacturer, EquipLocation;
};

Q_DECLARE_METATYPE(TProtocolDisplay)

// The icon name of a file-type extension ("PDF", "Generic", ...); the
// extension with or without its dot, any case.
QString FileTypeIconName(const QString &Ext);
// A tag's stored colour ("#" and six hex digits, blue byte first) as a
// colour; blue when it does not parse.
QColor TagColor(const QString &Stored);
// The colour of the type bar for a node kind / item type.
QColor ItemTypeColor(TItemType Type);
// "[In Review] " etc.; empty for a draft.
QString StatusPrefix(TValidationStatus Status);

// Elements that never move once added, allocated in chunks: a large
// tree's nodes cost few allocations.
template <class T, size_t Chunk = 1024>
class TChunkList {
 public:
  T &emplace_back() {
    if (FChunks.empty() || FUsed == Chunk) {
      FChunks.push_back(std::make_unique<T[]>(Chunk));
      FUsed = 0;
    }
    return FChunks.back()[FUsed++];
  }
  void clear() {
    FChunks.clear();
    FUsed = 0;
  }
  // In the order added.
  template <class F>
  void ForEach(F &&Visit) const {
    for (size_t c = 0; c < FChunks.size(); ++c)
      for (size_t i = 0, n = c + 1 == FChunks.size() ? FUsed : Chunk; i < n; ++i) Visit(FChunks[c][i]);
  }

 private:
  std::vector<std::unique_ptr<T[]>> FChunks;
  size_t FUsed = 0;
};

class TItemTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Roles {
    KindRole = Qt::UserRole + 1,  // TItemNodeKind as int
    IdRole,                       // the item's, entry's or file's key
    ItemIdRole,                   // the item node's key, or the key of the item holding an entry or file
    ImageListRole,                // 0: the item tree list, 1: the file-type list
    ImageIndexRole,               // index in that list; -1 none
    SignedRole,                   // item: carries a signature
    FrozenRole,                   // the node's item is signed: nothing in it may change or be dropped on
    CommentCountRole,             // item
    TagsRole,                     // item: QVariantList of QVariantMap {name, color}
    LinkCountRole,                // item
    MarkerTextRole,               // item: values as text, else description (column 1's text)
    ExpandedRole,                 // item: to be expanded after the rebuild
    FileIdRole,                   // file node: the file's key; -1 for others
    HeldRole,                     // what the node shows is held: asking for it reads nothing
  };
  enum Columns { ColTitle, ColDescription, ColDate, ColumnCount };

  explicit TItemTreeModel(TItemTreeVM &VM, QObject *Parent = nullptr);
  ~TItemTreeModel() override;

  // Items: the item tree's image list; FileTypes: the file-type list. Both may be null.
  void SetImages(const TImageList *Items, const TImageList *FileTypes);
  // The file types known (key and extension) for the file icons.
  void SetFileTypes(const std::vector<std::shared_ptr<TFileType>> &Types);

  // Reloads the view model for its location and filter and replaces every
  // node (a model reset). Items whose node was expanded stay expanded; on
  // the first rebuild (no nodes before) every item is expanded. When reading
  // fails, the nodes stay as they were and the failure goes on. Without a
  // filter only what places the items is read: an item's title, markers,
  // protocols and files are read (with its block of siblings) when a view
  // first asks for them or for its rows.
  void RebuildTree();
  // The nodes again for the view model's filter over the rows it holds (no
  // statement), as RebuildTree would place them; RebuildTree when the view
  // model holds no rows of its location.
  void ApplyFilter();
  // Inserts the nodes of a new item of the location and of the new items
  // under it (read as the view model's AddItemRows reads them), collapsed,
  // where a rebuild would place them; the other nodes stay as they are.
  // False when that cannot be done (no nodes yet, a filter set, the item not
  // found or its parent not shown): RebuildTree then.
  bool AddItems(qint32 RootId);
  // Reads the item again (as the view model's RereadItem reads it) and shows
  // it in its node: its entries and files replaced, the other nodes as they
  // are. False when that cannot be done (no nodes yet, a filter set, the
  // item not shown, gone or moved in the list): RebuildTree then.
  bool UpdateItem(qint32 ItemId);
  void Clear();
  // The node the user's last selection names after the last rebuild.
  QModelIndex SelectionAfterRebuild() const;
  QModelIndex IndexOfItem(qint32 ItemId) const;
  // The item's values changed in the notebook: its line shows them (no rebuild).
  void ValuesChanged(qint32 ItemId);
  QModelIndex IndexOfFile(qint32 FileId) const;
  // The view reports expansion so that the next rebuild keeps it.
  void SetExpanded(const QModelIndex &Index, bool Expanded);
  // The item nodes to be expanded after the last rebuild (ExpandedRole), a
  // parent before its items.
  QModelIndexList ExpandedIndexes() const;

  TItemNodeKind KindOf(const QModelIndex &Index) const;
  // The node's item or the parent's, as the tree shows it (a row).
  const TItemRows::TItemRow *ItemRowOf(const QModelIndex &Index) const;
  // The entities behind a node, made for a command when asked (a node is a
  // row, not an entity): the node's item or the parent's, its entry, its file.
  std::shared_ptr<TItem> ItemOf(const QModelIndex &Index) const;
  std::shared_ptr<TProtocol> EntryOf(const QModelIndex &Index) const;
  std::shared_ptr<TFile> FileOf(const QModelIndex &Index) const;
  TItemNodeDetails Details(const QModelIndex &Index);
  TProtocolDisplay ProtocolDisplay(const QModelIndex &Index) const;

  QModelIndex index(int Row, int Column, const QModelIndex &Parent = {}) const override;
  QModelIndex parent(const QModelIndex &Child) const override;
  int rowCount(const QModelIndex &Parent = {}) const override;
  // Without reading an item's rows: an item not read yet and without items
  // of its own has rows as far as a view knows until it is read.
  bool hasChildren(const QModelIndex &Parent = {}) const override;
  int columnCount(const QModelIndex &Parent = {}) const override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &Index) const override;
  // An item node drags its key; a procedure also as a procedure, which the
  // project tree takes. Drops are handled by the view's owner.
  QStringList mimeTypes() const override;
  QMimeData *mimeData(const QModelIndexList &Indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

  TItemTreeVM &VM() { return FVM; }

 private:
  struct TNode;
  TNode *nodeOf(const QModelIndex &Index) const;
  QModelIndex indexOf(const TNode *Node) const;
  // Where nodes are added: those shown, or a set built before it replaces them.
  struct TBuild;
  void clearNodes();
  // Replaces every node by those of the view model's rows (a model reset).
  void buildNodes(bool HadNodes);
  // The item's node with its entries and files, at row At of the parent (-1: last).
  TNode *addItemNode(TBuild &Into, TNode *Parent, const TItemRows::TItemKey &Key, qint32 LastItem, qint32 LastChild,
                     int At = -1);
  int imageOf(const TNode &Node) const;
  // The node the last selection names (as a rebuild finds it); nullptr for none.
  TNode *selectionNode() const;
  // The entry or file node of that key under the item node (its rows read).
  TNode *childNode(TNode *Item, qint32 ChildId) const;
  // The item node's protocols and files placed before its items, its row
  // read in full first (the view model reads it with its block of siblings):
  // done before a view learns the node's rows.
  void ready(TNode *Node) const;
  // Keeps the view model's row sets the nodes point into.
  void holdRows() const;

  TItemTreeVM &FVM;
  // The rows the nodes show (a later load of the view model replaces its own).
  mutable std::vector<std::shared_ptr<const TItemRows>> FRows;
  // The view model's load whose sets FRows holds, and how many of them.
  mutable const TItemRows *FRowsLoad = nullptr;
  mutable size_t FRowsHeld = 0;
  std::unique_ptr<TNode> FRoot;
  // Every node but the root, in blocks: nodes never move. Protocol and file
  // nodes are added when their item's rows are read (ready).
  mutable TChunkList<TNode> FNodes;
  QHash<qint32, TNode *> FItemNodes;
  const TImageList *FItemImages = nullptr;
  const TImageList *FFileTypeImages = nullptr;
  QHash<qint32, int> FFileTypeIconIndex;
  QSet<qint32> FExpanded;
  mutable TNode *FSelected = nullptr;
  mutable bool FRelayoutQueued = false;
  // The last selection's item and child when the child was not placed yet.
  mutable qint32 FSelectItem = 0, FSelectChild = 0;
};
