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

#include <map>
#include <random>
#include <set>

namespace itemtest {

class ItemTreeModel : public ItemTreeFixture {
 protected:
  std::unique_ptr<TItemTreeModel> treeFor(TItemTreeVM &vm) {
    auto m = std::make_unique<TItemTreeModel>(vm);
    m->SetImages(&itemImages, &fileTypeImages);
    m->SetFileTypes(dm->FileTypes().GetFileTypes());
    return m;
  }

  // A folder wider than a block of rows: procedures with notes, files, child
  // items and markers here and there. The procedures' keys in list order
  // (and into children, the child items' by their procedure's number).
  std::vector<qint32> wideFolder(qint32 &folderId, std::map<int, qint32> *children = nullptr) {
    auto wide = dm->Projects().AddFolder("Wide", "", lab->Id, 0, olga->Id);
    folderId = wide->Id;
    const auto kelvin = dm->ValueTypes().GetTypes().front();
    auto tag = dm->Tags().AddTag("green", "#00FF00", olga->Id);
    std::vector<qint32> procs;
    for (int i = 0; i < 150; ++i) {
      auto p = addItem(QString("W%1").arg(i), TItemType::Model, TItemLevel::Proc, 0, i % 9 == 0 ? "wide" : "", wide->Id);
      procs.push_back(p->Id);
      if (i % 7 == 0) {
        auto child = addItem(QString("W%1 child").arg(i), TItemType::Specimen, TItemLevel::Item, p->Id, {}, wide->Id);
        if (children) (*children)[i] = child->Id;
        dm->Items().AddFile(dat, QString("c%1").arg(i), olga->Id, child);
      }
      if (i % 5 == 0) dm->Items().AddNote(QString("note %1").arg(i), "t", olga->Id, p);
      if (i % 6 == 0) dm->Items().AddFile(dat, QString("f%1").arg(i), olga->Id, p);
      if (i % 4 == 0) EXPECT_TRUE(dm->Items().AddValue(kelvin, TRecType::EXP_CONDITION, i, olga->Id, p, 0, ""));
      if (i % 11 == 0) dm->Comments().AddComment(p->Id, olga->Id, "olga", "c");
      if (i % 13 == 0) dm->Tags().AssignTag(p->Id, tag->Id);
      if (i % 17 == 0) dm->ItemLinks().AddLink(p->Id, p1->Id, "l", "", olga->Id);
    }
    dm->Manager().Flush();
    return procs;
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



// Every node with what each role and column gives, for comparing two trees.
QStringList NodeLines(TItemTreeModel &model) {
  QStringList lines;
  std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int depth) {
    for (int r = 0; r < model.rowCount(parent); ++r) {
      const QModelIndex i = model.index(r, 0, parent);
      QStringList cells{QString(depth * 2, ' ') + i.data(TItemTreeModel::KindRole).toString(), i.data(TItemTreeModel::IdRole).toString()};
      for (int c = 0; c < TItemTreeModel::ColumnCount; ++c) cells << model.index(r, c, parent).data().toString();
      for (int role : {int(TItemTreeModel::ImageIndexRole), int(TItemTreeModel::MarkerTextRole), int(TItemTreeModel::ExpandedRole),
                       int(TItemTreeModel::SignedRole), int(TItemTreeModel::CommentCountRole), int(TItemTreeModel::LinkCountRole),
                       int(TItemTreeModel::FileIdRole)})
        cells << i.data(role).toString();
      cells << QString::number(int(model.flags(i)));
      const TItemNodeDetails d = model.Details(i);
      cells << d.Name << d.Details;
      lines << cells.join(" | ");
      walk(i, depth + 1);
    }
  };
  walk({}, 0);
  return lines;
}

// A filter chooses among the rows the last load read: the same nodes as a
// reload with that filter, and no statement.
TEST_P(ItemTreeModel, AFilterOverTheRowsHeldShowsWhatAReloadShows) {
  const struct {
    qint32 folder;
    QString filter;
  } cases[] = {
      {runs->Id, ""},        {runs->Id, "xyz"},       // a file's description and an action's title
      {runs->Id, "SAMPLE"},  {runs->Id, "oven"},      // a child listed before its procedure; a note's title
      {runs->Id, "hardness"}, {runs->Id, "curve"},    // a protocol's and a file's title
      {runs->Id, "500c"},    {runs->Id, "qqq"},       // a description; a value's description (not searched)
      {runs->Id, "300"},     {runs->Id, "signed r"},  // a value; a signed procedure
      {runs->Id, "zzz"},     {-1, "idle"},            // nothing; another location's note
  };
  for (const auto &c : cases) {
    CountedTree held(*module, olga->Id);
    treetest::ModelChecked checked(&held.tree);
    held.vm.SetLocation(lab->Id, c.folder, paOwner);
    held.vm.SetFilterText({});
    held.tree.RebuildTree();
    held.vm.SetFilterText(c.filter);
    held.counting->reset();
    held.tree.ApplyFilter();
    EXPECT_EQ(held.counting->executed(), 0u) << c.filter.toStdString();
    CountedTree read(*module, olga->Id);
    read.vm.SetLocation(lab->Id, c.folder, paOwner);
    read.tree.RebuildTree();  // every node expanded, as after the clear above
    read.vm.SetFilterText(c.filter);
    read.tree.RebuildTree();
    EXPECT_EQ(NodeLines(held.tree), NodeLines(read.tree)) << c.filter.toStdString();
  }
  // Rows of another location are never filtered: they are read first.
  CountedTree moved(*module, olga->Id);
  moved.vm.SetLocation(lab->Id, -1, paOwner);
  moved.tree.RebuildTree();
  moved.vm.SetLocation(lab->Id, runs->Id, paOwner);
  moved.tree.ApplyFilter();
  EXPECT_EQ(TreeLines(moved.tree).size(), 8);
}

// The sweep the tree placed its nodes with (items set aside until their
// parent is placed, one matching item at the root at a time): what the
// nodes must keep showing, whatever the list order and the filter.
std::map<qint32, std::vector<qint32>> SweptPlacement(TItemTreeVM &vm) {
  std::map<qint32, std::vector<qint32>> children;  // 0: the root
  std::set<qint32> placed;
  std::vector<const TItemRows::TItemRow *> setAside;
  const auto place = [&](qint32 parent, const TItemRows::TItemRow &r) {
    children[parent].push_back(r.Id);
    placed.insert(r.Id);
  };
  for (const auto *item : vm.ItemRows()) {
    if (item->Parent > 0 && placed.count(item->Parent))
      place(item->Parent, *item);
    else if (item->Parent > 0)
      setAside.push_back(item);
    else if (vm.ItemMatchesFilter(*item))
      place(0, *item);
  }
  for (bool progress = true; progress && !setAside.empty();) {
    progress = false;
    for (auto it = setAside.begin(); it != setAside.end();) {
      if (placed.count((*it)->Parent)) {
        place((*it)->Parent, **it);
        it = setAside.erase(it);
        progress = true;
      } else {
        ++it;
      }
    }
    if (progress) continue;
    for (auto it = setAside.begin(); it != setAside.end(); ++it)
      if (vm.ItemMatchesFilter(**it)) {
        place(0, **it);
        setAside.erase(it);
        progress = true;
        break;
      }
  }
  return children;
}

std::map<qint32, std::vector<qint32>> ItemNodesOf(const TItemTreeModel &tree) {
  std::map<qint32, std::vector<qint32>> children;
  std::function<void(const QModelIndex &, qint32)> walk = [&](const QModelIndex &parent, qint32 id) {
    for (int r = 0; r < tree.rowCount(parent); ++r) {
      const QModelIndex i = tree.index(r, 0, parent);
      if (tree.KindOf(i) != TItemNodeKind::Item) continue;
      const qint32 child = i.data(TItemTreeModel::IdRole).toInt();
      children[id].push_back(child);
      walk(i, child);
    }
  };
  walk({}, 0);
  return children;
}

// Items listed before their parents, parents hidden by the filter, chains
// in reverse: the nodes stand where the sweep put them, in its order.
TEST_P(ItemTreeModel, NodesStandWhereTheSweepPutThemInAnyListOrder) {
  auto mixed = dm->Projects().AddFolder("Mixed", "", lab->Id, 0, olga->Id);
  const QStringList words{"alpha", "beta", "gamma", "delta"};
  for (unsigned seed : {1u, 7u, 42u}) {
    std::mt19937 random(seed);
    const qint32 folder = seed == 1 ? mixed->Id : dm->Projects().AddFolder(QString("Mixed %1").arg(seed), "", lab->Id, 0, olga->Id)->Id;
    std::vector<qint32> made;
    for (int i = 0; i < 80; ++i) {
      const bool top = made.empty() || random() % 4 == 0;
      const qint32 parent = top ? 0 : made[random() % made.size()];
      made.push_back(addItem(words[int(random() % 4)] + QString::number(i), TItemType::Model,
                             top ? TItemLevel::Proc : TItemLevel::Action, parent, {}, folder)
                         ->Id);
    }
    for (qint32 id : made) module->DBConnection()->exec("UPDATE Items SET SortOrder = ? WHERE ID = ?", {qint64(random() % 30), qint64(id)});
    dm->Items().EvictCache();
    auto vm = makeVM();
    auto tree = treeFor(*vm);
    vm->SetLocation(lab->Id, folder, paOwner);
    tree->RebuildTree();
    for (const QString filter : {"", "alpha", "be", "a1", "zz"}) {
      vm->SetFilterText(filter);
      tree->ApplyFilter();
      EXPECT_EQ(ItemNodesOf(*tree), SweptPlacement(*vm)) << "seed " << seed << " filter " << filter.toStdString();
      tree->RebuildTree();
      EXPECT_EQ(ItemNodesOf(*tree), SweptPlacement(*vm)) << "seed " << seed << " filter " << filter.toStdString();
    }
  }
}

// An item saved (title, description, a new note, file and value) shows in
// its node as a rebuild shows it, and the node's old entries and files are
// found no more; what it cannot place it leaves to a rebuild.
TEST_P(ItemTreeModel, AnItemUpdatedInPlaceShowsWhatARebuildShows) {
  CountedTree shown(*module, olga->Id);
  treetest::ModelChecked checked(&shown.tree);
  shown.vm.SetLocation(lab->Id, runs->Id, paOwner);
  shown.tree.RebuildTree();
  shown.tree.SetExpanded(shown.tree.IndexOfItem(p2->Id), false);
  const QPersistentModelIndex polish = shown.tree.IndexOfItem(p2->Id);
  for (const auto &i : {p1, s1, p2, a2, p3}) shown.tree.Details(shown.tree.IndexOfItem(i->Id));  // values read
  const auto edit = [&](const std::function<void(TItemModel &, const std::shared_ptr<TItem> &)> &change, qint32 id) {
    TItemModel &items = shown.items;
    items.AssignProject(lab->Id, runs->Id);
    change(items, shown.vm.FindItem(id));
  };
  const qint32 oldCurve = curve->Id;
  edit([&](TItemModel &m, const std::shared_ptr<TItem> &i) {
    i->Title = "Anneal twice";
    i->Description = "heat 600C";
    ASSERT_TRUE(m.UpdateItem(i, olga->Id));
    ASSERT_TRUE(m.AddNote("Second log", "", olga->Id, i));
    ASSERT_TRUE(m.RemoveFile(m.GetItem(i->Id)->Files[0], i, olga->Id));
    ASSERT_TRUE(m.AddFile(dat, "curve2", olga->Id, i));
    ASSERT_TRUE(m.AddValue(dm->ValueTypes().GetTypes().front(), TRecType::EXP_CONDITION, 873, olga->Id, i, 0, ""));
  }, p1->Id);
  edit([&](TItemModel &m, const std::shared_ptr<TItem> &i) {
    i->Description = "rough";
    ASSERT_TRUE(m.UpdateItem(i, olga->Id));
  }, p2->Id);
  shown.vm.SelectItem(p1->Id, 0);
  shown.counting->reset();
  ASSERT_TRUE(shown.tree.UpdateItem(p1->Id));
  ASSERT_TRUE(shown.tree.UpdateItem(p2->Id));
  EXPECT_LE(shown.counting->executed(), 6u);
  EXPECT_FALSE(shown.tree.IndexOfFile(oldCurve).isValid());
  EXPECT_EQ(shown.tree.SelectionAfterRebuild(), shown.tree.IndexOfItem(p1->Id));
  EXPECT_EQ(QModelIndex(polish), shown.tree.IndexOfItem(p2->Id));
  const QStringList inPlace = NodeLines(shown.tree);
  shown.tree.RebuildTree();
  EXPECT_EQ(inPlace, NodeLines(shown.tree));
  EXPECT_TRUE(inPlace.join('\n').contains("T = 873 K")) << inPlace.join('\n').toStdString();

  // Not in place: a filter set, an item moved under another, one gone.
  shown.vm.SetFilterText("a");
  EXPECT_FALSE(shown.tree.UpdateItem(p2->Id));
  shown.vm.SetFilterText({});
  edit([&](TItemModel &m, const std::shared_ptr<TItem> &i) {
    i->Parent = p2->Id;
    ASSERT_TRUE(m.UpdateItem(i, olga->Id));
  }, s1->Id);
  EXPECT_FALSE(shown.tree.UpdateItem(s1->Id));
  edit([&](TItemModel &m, const std::shared_ptr<TItem> &i) { ASSERT_TRUE(m.SoftDeleteItemTree(i, olga->Id)); }, p2->Id);
  EXPECT_FALSE(shown.tree.UpdateItem(p2->Id));
  // Nor one now in another folder, though its parent and place are as listed
  // (an item is read again by its key alone).
  edit([&](TItemModel &m, const std::shared_ptr<TItem> &i) {
    i->FolderID = -1;
    ASSERT_TRUE(m.UpdateItem(i, olga->Id));
  }, p1->Id);
  EXPECT_FALSE(shown.tree.UpdateItem(p1->Id));
}

// Values are read for the block of rows shown, not for every sibling, and
// what another session changed shows after a reload wherever the view is.
TEST_P(ItemTreeModel, ValuesAreReadAsTheRowsAreShownAndAgainAfterAReload) {
  auto wide = dm->Projects().AddFolder("Wide", "", lab->Id, 0, olga->Id);
  const auto kelvin = dm->ValueTypes().GetTypes().front();
  std::vector<qint32> procs;
  for (int i = 0; i < 150; ++i) {
    auto p = addItem(QString("W%1").arg(i), TItemType::Model, TItemLevel::Proc, 0, {}, wide->Id);
    ASSERT_TRUE(dm->Items().AddValue(kelvin, TRecType::EXP_CONDITION, i, olga->Id, p, 0, ""));
    procs.push_back(p->Id);
  }
  dm->Manager().Flush();
  CountedTree shown(*module, olga->Id);
  shown.vm.SetLocation(lab->Id, wide->Id, paOwner);
  shown.tree.RebuildTree();
  const auto marker = [&](int i) { return shown.tree.IndexOfItem(procs[size_t(i)]).data(TItemTreeModel::MarkerTextRole).toString(); };
  const struct {
    int row;
    QString text;
    quint64 statements;  // the block's values: read once, their value type with the first block only
  } scrolled[] = {{130, "T = 130 K", 2}, {149, "T = 149 K", 0}, {128, "T = 128 K", 0}, {5, "T = 5 K", 1}, {127, "T = 127 K", 1}};
  for (const auto &c : scrolled) {
    shown.counting->reset();
    EXPECT_EQ(marker(c.row), c.text);
    EXPECT_EQ(shown.counting->executed() > 0, c.statements > 0) << c.row;
    EXPECT_LE(shown.counting->executed(), c.statements) << c.row;
  }
  // Another writer changes values shown and not yet shown.
  for (int i : {5, 130, 64})
    module->DBConnection()->exec("UPDATE DataValues SET Value = ?, Version = Version + 1 WHERE ItemID = ?",
                                 {double(1000 + i), qint64(procs[size_t(i)])});
  shown.tree.RebuildTree();
  for (int i : {5, 130, 64, 6}) EXPECT_EQ(marker(i), QString("T = %1 K").arg(i == 6 ? 6 : 1000 + i)) << i;
}

// With a filter, the values of the rows shown are read together, however
// sparsely the matches lie among the folder's items and whatever their parents.
TEST_P(ItemTreeModel, AFilteredScreenfulReadsItsValuesAtOnce) {
  qint32 folder = 0;
  std::map<int, qint32> children;
  const std::vector<qint32> procs = wideFolder(folder, &children);
  const auto kelvin = dm->ValueTypes().GetTypes().front();
  for (const auto &[i, id] : children)
    if (i % 2 == 0) ASSERT_TRUE(dm->Items().AddValue(kelvin, TRecType::EXP_CONDITION, i, olga->Id, dm->Items().GetItem(id), 0, ""));
  dm->Manager().Flush();
  std::map<int, qint32> wide;
  for (size_t i = 0; i < procs.size(); i += 9) wide[int(i)] = procs[i];
  const struct {
    QString filter;
    const std::map<int, qint32> &shown;
    QString otherwise;
  } cases[] = {
      {"wide", wide, "wide"},       // every ninth procedure, over three blocks of siblings
      {"child", children, ""},      // each of another procedure, shown at the top level
  };
  for (const auto &c : cases) {
    CountedTree shown(*module, olga->Id);
    shown.vm.SetLocation(lab->Id, folder, paOwner);
    shown.vm.SetFilterText(c.filter);
    shown.tree.RebuildTree();
    ASSERT_EQ(shown.tree.rowCount(), int(c.shown.size())) << c.filter.toStdString();
    shown.counting->reset();
    for (const auto &[i, id] : c.shown) {
      const bool valued = c.filter == "wide" ? i % 4 == 0 : i % 2 == 0;
      EXPECT_EQ(shown.tree.IndexOfItem(id).data(TItemTreeModel::MarkerTextRole).toString(),
                valued ? QString("T = %1 K").arg(i) : c.otherwise)
          << c.filter.toStdString() << " " << i;
    }
    EXPECT_EQ(shown.counting->executed(), 2u) << c.filter.toStdString() << ": the values and their value type";
  }
}

// What one node shows and answers, as a view asks for it, and with Details
// what the panel under the tree shows when it is selected.
QString ShownLine(TItemTreeModel &model, const QModelIndex &i, bool Details = true) {
  QStringList cells{i.data(TItemTreeModel::KindRole).toString(), i.data(TItemTreeModel::IdRole).toString()};
  for (int c = 0; c < TItemTreeModel::ColumnCount; ++c) cells << i.siblingAtColumn(c).data().toString();
  for (int role : {int(TItemTreeModel::ImageIndexRole), int(TItemTreeModel::MarkerTextRole), int(TItemTreeModel::SignedRole),
                   int(TItemTreeModel::CommentCountRole), int(TItemTreeModel::LinkCountRole), int(TItemTreeModel::FileIdRole)})
    cells << i.data(role).toString();
  for (const QVariant &t : i.data(TItemTreeModel::TagsRole).toList()) cells << t.toMap()["name"].toString();
  cells << QString::number(int(model.flags(i))) << QString::number(model.hasChildren(i));
  if (!Details) return cells.join(" | ");
  const TItemNodeDetails d = model.Details(i);
  cells << d.Name << d.Details << QString::number(model.rowCount(i)) << QString::number(model.hasChildren(i));
  if (const auto *row = model.ItemRowOf(i)) cells << row->Title << QString::number(row->Parent);
  return cells.join(" | ");
}

// The top-level rows in the order given (as a view scrolls to them), and
// under each opened item every node below it.
QStringList ShownLines(TItemTreeModel &model, const std::vector<int> &rows, const std::set<qint32> &opened) {
  QStringList lines;
  std::function<void(const QModelIndex &, int)> below = [&](const QModelIndex &parent, int depth) {
    for (int r = 0; r < model.rowCount(parent); ++r) {
      const QModelIndex i = model.index(r, 0, parent);
      lines << QString(depth * 2, ' ') + ShownLine(model, i);
      EXPECT_EQ(model.parent(i), parent);
      below(i, depth + 1);
    }
  };
  for (int r : rows) {
    const QModelIndex i = model.index(r, 0);
    lines << QString::number(r) + ": " + ShownLine(model, i);
    if (opened.count(i.data(TItemTreeModel::ItemIdRole).toInt())) below(i, 1);
  }
  return lines;
}

// A folder's rows are read as a view shows them (by blocks of siblings):
// wherever it is scrolled and whatever is opened, in whatever order, each
// row shows what a read of the whole folder shows.
TEST_P(ItemTreeModel, RowsReadAsShownEqualAWholeRead) {
  qint32 folder = 0;
  const std::vector<qint32> procs = wideFolder(folder);
  std::vector<int> firstScreen, lastScreen;
  for (int r = 0; r < 40; ++r) firstScreen.push_back(r);
  for (int r = 149; r >= 110; --r) lastScreen.push_back(r);
  const struct {
    const char *what;
    std::vector<int> rows;
    std::set<qint32> opened;
  } cases[] = {
      {"first screen", firstScreen, {}},
      {"scrolled to the end", lastScreen, {}},
      {"across a block's edge", {63, 64, 127, 128, 0}, {}},
      {"an item opened in a block not shown", {70}, {procs[70]}},
      {"opened items of two blocks, the later first", {140, 0, 63}, {procs[140], procs[0], procs[63]}},
      {"every row, every item opened", lastScreen, {procs.begin(), procs.end()}},
  };
  // The whole folder read at once: a first rebuild, every node expanded.
  CountedTree whole(*module, olga->Id);
  whole.vm.SetLocation(lab->Id, folder, paOwner);
  whole.tree.RebuildTree();
  ASSERT_EQ(whole.tree.rowCount(), 150);
  for (const auto &c : cases) {
    // Another location shown before: the folder's rows are read as asked for.
    CountedTree shown(*module, olga->Id);
    treetest::ModelChecked checked(&shown.tree);
    shown.vm.SetLocation(lab->Id, runs->Id, paOwner);
    shown.tree.RebuildTree();
    shown.vm.SetLocation(lab->Id, folder, paOwner);
    shown.tree.RebuildTree();
    EXPECT_EQ(ShownLines(shown.tree, c.rows, c.opened), ShownLines(whole.tree, c.rows, c.opened)) << c.what;
  }
}

// A folder's first paint reads what places its items and the block of rows
// shown, whatever the folder holds.
TEST_P(ItemTreeModel, AFoldersFirstPaintReadsOnlyTheBlockShown) {
  qint32 folder = 0;
  wideFolder(folder);
  const auto paint = [&](int rows) {
    CountedTree shown(*module, olga->Id);
    shown.vm.SetLocation(lab->Id, runs->Id, paOwner);
    shown.tree.RebuildTree();
    shown.vm.SetLocation(lab->Id, folder, paOwner);
    shown.counting->reset();
    shown.tree.RebuildTree();
    EXPECT_EQ(shown.counting->executed(), 2u) << "signatures and the items' keys";
    for (int r = 0; r < rows; ++r) ShownLine(shown.tree, shown.tree.index(r, 0), false);
    size_t read = 0;
    for (const auto *row : shown.vm.ItemOrder()) read += row->Full ? 1 : 0;
    EXPECT_EQ(read, TItemTreeVM::ValueBlock) << rows << " rows shown";
    return shown.counting->executed();
  };
  // A screenful costs what one row costs: its block, read once.
  EXPECT_EQ(paint(40), paint(1));
  // Beside the two of the rebuild: the block's rows, files and protocols,
  // its markers in one statement, the tags they name, values, value types.
  EXPECT_EQ(paint(1), 9u);

  // A first filter keystroke reads the rest of the folder: by the folder, the
  // rows, their files and protocols (one statement), markers and the tags they name.
  CountedTree shown(*module, olga->Id);
  shown.vm.SetLocation(lab->Id, runs->Id, paOwner);
  shown.tree.RebuildTree();
  shown.vm.SetLocation(lab->Id, folder, paOwner);
  shown.tree.RebuildTree();
  ShownLine(shown.tree, shown.tree.index(0, 0), false);
  shown.vm.SetFilterText("W1");
  shown.counting->reset();
  shown.tree.ApplyFilter();
  EXPECT_EQ(shown.counting->executed(), 4u);
  EXPECT_EQ(shown.tree.rowCount(), 61);
}

QOR_BOTH_BACKENDS(ItemTreeModel);

}  // namespace itemtest
