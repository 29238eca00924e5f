// The item tree's nodes: what a rebuild shows for a location and filter,
// the markers, expansion, the last selection, the details panel and the
// number of statements a rebuild costs.
#include "ItemTreeFixture.h"
#include "TreeFixture.h"
#include "db/CountingConnection.h"
#include "models/unit_CommentModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ItemLinkModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TagModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "models/unit_ValueTypeModel.h"
#include "orm/ObjectManager.h"
#include "projecttree/unit_TreeMime.h"
#include <QSignalSpy>

namespace itemtest {

class ItemTreeModel : public ItemTreeFixture {
 protected:
  std::unique_ptr<TItemTreeModel> treeFor(TItemTreeVM &vm) {
    auto m = std::make_unique<TItemTreeModel>(vm);
    m->SetImages(&itemImages, &fileTypeImages);
    m->SetFileTypes(dm->FileTypes().GetFileTypes());
    return m;
  }
};

TEST_P(ItemTreeModel, RebuildShowsTheLocationThroughTheFilter) {
  const QString datIcon = QString::number(fileTypeImages.IndexOf("DAT"));
  ASSERT_NE(datIcon, "-1");
  const QStringList anneal = {"0 | Anneal", "  8 | Note: | Oven log", "  4 | Protocol: | [Approved] Hardness",
                              "  " + datIcon + " | curve | raw xyz data", "  6 | Sample A"};
  const struct {
    qint32 folder;
    QString filter;
    QStringList lines;
  } cases[] = {
      {runs->Id, "", anneal + QStringList{"1 | Polish", "  4 | Xyz check", "3 | Signed run"}},
      // A matching procedure keeps its descendants; a matching child of a
      // hidden procedure stands at the root.
      {runs->Id, "xyz", anneal + QStringList{"4 | Xyz check"}},
      {runs->Id, "sample", {"6 | Sample A"}},
      {runs->Id, "qqq", {}},
      // "Other" has no picture of its own.
      {-1, "", {"-1 | Top", "  8 | Note: | Idle"}},
  };
  auto vm = makeVM();
  auto tree = treeFor(*vm);
  treetest::ModelChecked checked(tree.get());
  for (const auto &c : cases) {
    vm->SetLocation(lab->Id, c.folder, paOwner);
    vm->SetFilterText(c.filter);
    tree->RebuildTree();
    EXPECT_EQ(TreeLines(*tree), c.lines) << c.filter.toStdString();
  }
}

TEST_P(ItemTreeModel, ItemIconFollowsTheTypeByName) {
  auto vm = makeVM();
  auto tree = treeFor(*vm);
  vm->SetLocation(lab->Id, runs->Id, paOwner);
  tree->RebuildTree();
  const TImageList &list = itemImages;
  for (const auto &item : {p1, s1, p2, a2, p3})
    EXPECT_EQ(tree->IndexOfItem(item->Id).data(TItemTreeModel::ImageIndexRole).toInt(), list.IndexOf(ItemTypeName(item->Type_)))
        << item->Title.toStdString();
  // Characterization (enumeration position 4) and Testing (position 3) sit
  // the other way round in the image list.
  EXPECT_EQ(list.IndexOf(ItemTypeName(TItemType::Testing)), 4);
}

TEST_P(ItemTreeModel, MarkersOfACommentedTaggedLinkedSignedItem) {
  // A second value of another type: the values show in key order, each with its type.
  auto watts = dm->ValueTypes().AddType("P", "Power", "W", 0);
  ASSERT_TRUE(dm->Items().AddValue(watts, TRecType::TEST_RESULT, 2000, olga->Id, dm->Items().GetItem(a2->Id), 0, ""));
  dm->Items().EvictCache();
  auto vm = makeVM();
  auto tree = treeFor(*vm);
  vm->SetLocation(lab->Id, runs->Id, paOwner);
  tree->RebuildTree();
  const QModelIndex p3i = tree->IndexOfItem(p3->Id), p1i = tree->IndexOfItem(p1->Id);
  EXPECT_TRUE(p3i.data(TItemTreeModel::SignedRole).toBool());
  EXPECT_EQ(p3i.data(TItemTreeModel::CommentCountRole).toInt(), 2);
  EXPECT_EQ(p3i.data(TItemTreeModel::LinkCountRole).toInt(), 1);
  const auto tags = p3i.data(TItemTreeModel::TagsRole).toList();
  ASSERT_EQ(tags.size(), 2);
  EXPECT_EQ(tags[0].toMap()["name"].toString(), "red");
  EXPECT_EQ(tags[0].toMap()["color"].value<QColor>(), QColor(255, 0, 0));  // stored blue byte first
  EXPECT_EQ(tags[1].toMap()["color"].value<QColor>(), QColor(0, 0, 255));  // no colour: blue
  EXPECT_FALSE(p1i.data(TItemTreeModel::SignedRole).toBool());
  EXPECT_EQ(p1i.data(TItemTreeModel::MarkerTextRole).toString(), "heat 500C");
  EXPECT_EQ(tree->IndexOfItem(a2->Id).data(TItemTreeModel::MarkerTextRole).toString(), "T = 300 K [qqq];  P = 2 kW");
  // A signed item is frozen: no drop on it, no drag of it.
  EXPECT_FALSE(tree->flags(p3i) & (Qt::ItemIsDropEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsEditable));
  EXPECT_TRUE(tree->flags(p1i) & Qt::ItemIsDropEnabled);

  // A value stored by another road (read from a new file) shows once the model is told, without a rebuild.
  ASSERT_TRUE(dm->Items().AddValue(watts, TRecType::TEST_RESULT, 3000, olga->Id, dm->Items().GetItem(a2->Id), 0, ""));
  const QModelIndex a2i = tree->IndexOfItem(a2->Id);
  int changed = 0;
  QObject::connect(tree.get(), &QAbstractItemModel::dataChanged, [&](const QModelIndex &From, const QModelIndex &) {
    if (From == a2i) ++changed;
  });
  tree->ValuesChanged(a2->Id);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(a2i.data(TItemTreeModel::MarkerTextRole).toString(), "T = 300 K [qqq];  P = 2 kW;  P = 3 kW");
}

// Only a top-level procedure is dragged with the procedure type (which the
// project tree takes to move it); a nested one moves inside the tree only.
TEST_P(ItemTreeModel, OnlyTopLevelProceduresDragAsProcedures) {
  auto nested = addItem("Nested", TItemType::Synthesis, TItemLevel::Proc, s1->Id);
  auto vm = makeVM();
  auto tree = treeFor(*vm);
  vm->SetLocation(lab->Id, runs->Id, paOwner);
  tree->RebuildTree();
  const struct {
    qint32 item;
    bool procedure;
  } cases[] = {{p1->Id, true}, {nested->Id, false}, {s1->Id, false}};
  for (const auto &c : cases) {
    std::unique_ptr<QMimeData> data(tree->mimeData({tree->IndexOfItem(c.item)}));
    ASSERT_TRUE(data) << c.item;
    EXPECT_TRUE(data->hasFormat(QLatin1String(qortree::ItemMime))) << c.item;
    EXPECT_EQ(data->hasFormat(QLatin1String(qortree::ProcedureMime)), c.procedure) << c.item;
  }
}

TEST_P(ItemTreeModel, ExpansionIsKeptAcrossRebuildsAndNewItemsStayCollapsed) {
  auto vm = makeVM();
  auto tree = treeFor(*vm);
  vm->SetLocation(lab->Id, runs->Id, paOwner);
  tree->RebuildTree();
  for (const auto &i : {p1, s1, p2, a2, p3}) EXPECT_TRUE(tree->IndexOfItem(i->Id).data(TItemTreeModel::ExpandedRole).toBool());
  tree->SetExpanded(tree->IndexOfItem(p2->Id), false);
  auto fresh = addItem("Fresh", TItemType::Model, TItemLevel::Proc);
  tree->RebuildTree();
  EXPECT_TRUE(tree->IndexOfItem(p1->Id).data(TItemTreeModel::ExpandedRole).toBool());
  EXPECT_FALSE(tree->IndexOfItem(p2->Id).data(TItemTreeModel::ExpandedRole).toBool());
  EXPECT_FALSE(tree->IndexOfItem(fresh->Id).data(TItemTreeModel::ExpandedRole).toBool());
}

TEST_P(ItemTreeModel, RebuildSelectsTheLastItemOrChild) {
  auto vm = makeVM();
  auto tree = treeFor(*vm);
  vm->SetLocation(lab->Id, runs->Id, paOwner);
  const struct {
    qint32 item, child;
    TItemNodeKind kind;
    qint32 id;
  } cases[] = {
      {p1->Id, ovenLog->Id, TItemNodeKind::Entry, ovenLog->Id},
      {p1->Id, curve->Id, TItemNodeKind::File, curve->Id},
      {s1->Id, 0, TItemNodeKind::Item, s1->Id},
      {999999, 0, TItemNodeKind::None, 0},
  };
  for (const auto &c : cases) {
    vm->SelectItem(c.item, c.child);
    tree->RebuildTree();
    const QModelIndex sel = tree->SelectionAfterRebuild();
    EXPECT_EQ(tree->KindOf(sel), c.kind);
    if (sel.isValid()) EXPECT_EQ(sel.data(TItemTreeModel::IdRole).toInt(), c.id);
  }
}

TEST_P(ItemTreeModel, DetailsPanelTexts) {
  auto vm = makeVM();
  auto tree = treeFor(*vm);
  vm->SetLocation(lab->Id, runs->Id, paOwner);
  auto item = dm->Items().GetItem(p2->Id);
  item->Properties = R"({"speed": 3})";
  ASSERT_TRUE(dm->Items().UpdateItem(item, olga->Id));
  tree->RebuildTree();
  auto d = tree->Details(tree->IndexOfItem(p3->Id));
  EXPECT_EQ(d.Name, "Measurement: Signed run");
  EXPECT_EQ(d.Color, QColor(0x1565C0));
  EXPECT_EQ(d.Details, "» olga: " + QString(100, u'c') + "...\n→ uses: Polish");
  d = tree->Details(tree->IndexOfItem(p2->Id));
  EXPECT_EQ(d.Details, "speed: 3\n→ uses: Signed run");
  d = tree->Details(tree->IndexOfItem(p1->Id));
  EXPECT_EQ(d.Details, "heat 500C");
  const QModelIndex p1i = tree->IndexOfItem(p1->Id);
  d = tree->Details(tree->index(0, 0, p1i));
  EXPECT_EQ(d.Name, "Oven log");
  EXPECT_EQ(d.Color, QColor(0xF9A80D));
  EXPECT_FALSE(d.KeepDetails);
  d = tree->Details(tree->index(1, 0, p1i));
  EXPECT_TRUE(d.KeepDetails);
  EXPECT_EQ(d.Color, QColor(0x00838F));
  d = tree->Details(tree->IndexOfFile(curve->Id));
  EXPECT_EQ(d.Name, "File: curve");
  EXPECT_EQ(d.Details, "raw xyz data");
}

// A rebuild reads a fixed number of statements however many items it shows.
TEST_P(ItemTreeModel, RebuildStatementsDoNotGrowWithTheItems) {
  auto statements = [&] {
    auto counting = std::make_shared<qor::db::CountingConnection>(module->DBConnection());
    TObjectManager m(counting, module->Schema());
    TItemModel items(m);
    TUserModel users(m);
    TUserHistoryModel history(m);
    TSignatureModel signatures(m);
    TCommentModel comments(m);
    TTagModel tags(m);
    TItemLinkModel links(m);
    history.LoadHistory(olga->Id);
    TItemTreeVM vm(items, users, history, signatures, comments, tags, links);
    TItemTreeModel tree(vm);
    vm.SetLocation(lab->Id, runs->Id, paOwner);
    counting->reset();
    tree.RebuildTree();
    tree.data(tree.index(0, 0), Qt::DisplayRole);
    for (int r = 0; r < tree.rowCount(); ++r) tree.index(r, 1).data(TItemTreeModel::MarkerTextRole);
    return counting->executed();
  };
  const auto few = statements();
  auto tag = dm->Tags().AddTag("green", "#00FF00", olga->Id);
  for (int i = 0; i < 12; ++i) {
    auto it = addItem(QString("More %1").arg(i), TItemType::Model, TItemLevel::Proc);
    dm->Items().AddFile(dat, "f", olga->Id, it);
    dm->Items().AddNote("n", "t", olga->Id, it);
    dm->Tags().AssignTag(it->Id, tag->Id);
    dm->Comments().AddComment(it->Id, olga->Id, "olga", "c");
    dm->ItemLinks().AddLink(it->Id, p1->Id, "l", "", olga->Id);
  }
  EXPECT_EQ(statements(), few);
}

// A read that fails (the database connection lost) leaves the nodes the
// views hold whole: no reset is begun that does not end, and the rows shown
// before still answer for their data and their parents.
TEST_P(ItemTreeModel, AFailedRebuildKeepsTheNodesTheViewsHold) {
  auto vm = makeVM();
  auto tree = treeFor(*vm);
  vm->SetLocation(lab->Id, runs->Id, paOwner);
  tree->RebuildTree();
  const QStringList before = TreeLines(*tree);
  const QPersistentModelIndex anneal = tree->IndexOfItem(p1->Id);
  const QPersistentModelIndex note = tree->index(0, 0, anneal);
  ASSERT_EQ(note.data(TItemTreeModel::IdRole).toInt(), ovenLog->Id);
  QSignalSpy began(tree.get(), &QAbstractItemModel::modelAboutToBeReset);
  QSignalSpy ended(tree.get(), &QAbstractItemModel::modelReset);
  module->DBConnection()->close();
  EXPECT_ANY_THROW(tree->RebuildTree());
  EXPECT_EQ(began.count(), ended.count()) << "a reset was begun and never ended";
  ASSERT_TRUE(anneal.isValid() && note.isValid());
  EXPECT_EQ(anneal.data().toString(), "Anneal");
  EXPECT_EQ(tree->parent(note), QModelIndex(anneal));
  EXPECT_TRUE(tree->flags(note) & Qt::ItemIsSelectable);
  EXPECT_EQ(TreeLines(*tree), before);
}

QOR_BOTH_BACKENDS(ItemTreeModel);

}  // namespace itemtest
