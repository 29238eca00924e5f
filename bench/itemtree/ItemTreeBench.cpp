// The item tree: a rebuild of one location (items, their files, entries and
// values, the markers) with a fresh manager, one filter keystroke and one
// item edit on a warm one, and the item and marker statements alone. The
// "statements" counter shows that a rebuild costs the same for 1,000 items
// as for 5,000.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <functional>
#include <map>

#include "BenchRun.h"
#include "BenchSupport.h"
#include "db/CountingConnection.h"
#include "entities/Entities.h"
#include "models/unit_CommentModel.h"
#include "models/unit_ItemLinkModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TagModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "itemtree/unit_ItemTreeVM.h"

using namespace qorbench;
using namespace qor;

namespace {

// Members are destroyed in reverse order, so the module goes before its database.
struct Fixture {
  std::unique_ptr<BenchDatabase> db;
  std::unique_ptr<TConnectionModule> module;
};

// One user, one file type, one value type, two tags, project 1 with n items
// at its top level: each with two files, a protocol, 20 values, a comment, a
// tag and a link to the next item; every tenth signed.
void fill(db::Connection &c, int n) {
  const TDateTime now = TDateTime::Now();
  db::Transaction tx(c);
  // The user is inserted directly with a placeholder password, since these benchmarks never log
  // in; the Tree constructor loads history for id 1.
  c.exec(
      "INSERT INTO Users (Id, Username, Password, FirstName, LastName, Role, CreatedDate, IsArchived, SortOrder) VALUES "
      "(1, 'olga', 'x', 'Olga', 'Owner', 1, ?, 0, 0)",
      {now});
  c.exec(
      "INSERT INTO Projects (Id, Title, FileFolder, Description, CreatedDate, Expanded, IsArchived, SortOrder, Version, "
      "OwnerId) VALUES (1, 'Lab', '[1]Lab', '', ?, 1, 0, 0, 0, 1)",
      {now});
  c.exec("INSERT INTO FileTypes (Id, Ext, Description, CreatedDate) VALUES (1, '.dat', 'data', ?)", {now});
  c.exec("INSERT INTO ValueTypes (Id, Symbol, Title, Units, CreatedDate) VALUES (1, 'T', 'Temperature', 'K', ?)", {now});
  c.exec(
      "INSERT INTO Tags (Id, Name, Color, CreatedBy, CreatedDate) VALUES (1, 'red', '#0000FF', 1, ?), "
      "(2, 'blue', '', 1, ?)",
      {now, now});
  // Item i gets id i+1, title "Item i" (id 1 is "Item 0"), Type i%9 and description "Series i%7";
  // Level 0 and ParentID 0 put every item at the top level.
  InsertMany(c,
             "INSERT INTO Items (ID, ProjectID, FolderID, Level, Type, Title, Description, Properties, ParentID, CreatedDate, "
             "Expanded, SortOrder, IsDeleted, Version) VALUES ",
             "(?, 1, -1, 0, ?, ?, ?, '', 0, ?, 1, ?, 0, 0)", n, [&](int i, db::Params &p) {
               p.insert(p.end(), {qint64(i + 1), qint64(i % 9), QString("Item %1").arg(i), QString("Series %1").arg(i % 7), now,
                                  qint64(i)});
             });
  // File i goes on item i/2+1, two files per item.
  InsertMany(c, "INSERT INTO Files (Id, Description, Title, Hash, CreatedDate, TypeID, ItemID, Version) VALUES ",
             "(?, ?, ?, '', ?, 1, ?, 0)", 2 * n, [&](int i, db::Params &p) {
               p.insert(p.end(), {qint64(i + 1), QString("scan %1").arg(i), QString("file %1").arg(i), now, qint64(i / 2 + 1)});
             });
  // One protocol entry per item, with ProtocolType cycling through 7 values and ValidationStatus
  // through 4.
  InsertMany(
      c,
      "INSERT INTO LabEntries (ID, Title, CreatedDate, Version, ItemID, EntryType, FormData, ProtocolType, "
      "ValidationStatus) VALUES ",
      "(?, ?, ?, 0, ?, 'Protocol', '{}', ?, ?)", n, [&](int i, db::Params &p) {
        p.insert(p.end(), {qint64(i + 1), QString("Protocol %1").arg(i), now, qint64(i + 1), qint64(i % 7), qint64(i % 4)});
      });
  // Value i goes on item i/20+1, 20 per item, and its numbers repeat every 100 rows: value 150
  // holds 323.15.
  InsertMany(c, "INSERT INTO DataValues (Id, TypeID, RecType, Value, Description, CreatedDate, ItemID, Version) VALUES ",
             "(?, 1, 0, ?, '', ?, ?, 0)", 20 * n, [&](int i, db::Params &p) {
               p.insert(p.end(), {qint64(i + 1), 273.15 + i % 100, now, qint64(i / 20 + 1)});
             });
  InsertMany(c, "INSERT INTO Comments (Id, ItemId, UserId, UserName, Text, CreatedDate, Version) VALUES ",
             "(?, ?, 1, 'olga', 'looks fine', ?, 0)", n, [&](int i, db::Params &p) {
               p.insert(p.end(), {qint64(i + 1), qint64(i + 1), now});
             });
  // Tags alternate: item 1 gets tag 1, item 2 gets tag 2, and so on.
  InsertMany(c, "INSERT INTO ItemTags (Id, ItemId, TagId, CreatedDate) VALUES ", "(?, ?, ?, ?)", n, [&](int i, db::Params &p) {
    p.insert(p.end(), {qint64(i + 1), qint64(i + 1), qint64(1 + i % 2), now});
  });
  // Only n-1 links: item i+1 points to i+2, so the last item has no outgoing link.
  InsertMany(c, "INSERT INTO ItemLinks (Id, SourceItemId, TargetItemId, Label, Notes, CreatedBy, CreatedDate) VALUES ",
             "(?, ?, ?, 'next', '', 1, ?)", n - 1, [&](int i, db::Params &p) {
               p.insert(p.end(), {qint64(i + 1), qint64(i + 1), qint64(i + 2), now});
             });
  // n/10 signatures, on items 1, 11, 21, and so on (10i+1).
  InsertMany(c, "INSERT INTO Signatures (Id, ItemId, UserId, UserName, SignedDate, Meaning, ContentHash) VALUES ",
             "(?, ?, 1, 'olga', ?, 'Approved', 'x')", n / 10, [&](int i, db::Params &p) {
               p.insert(p.end(), {qint64(i + 1), qint64(10 * i + 1), now});
             });
  tx.commit();
}

Fixture *fixture(Backend b, int n) {
  // Keyed by backend and size, so each size gets its own database, named items<n>, filled once per
  // process.
  static std::map<std::pair<Backend, int>, std::unique_ptr<Fixture>> cache;
  auto &slot = cache[{b, n}];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    slot->db = BenchDatabase::create(b, QString("items%1").arg(n));
    if (!slot->db) return nullptr;
    slot->module = slot->db->connect();
    fill(*slot->module->DBConnection(), n);
  }
  return slot->db ? slot.get() : nullptr;
}

// The models the item tree works through, on one manager, at project 1's top level.
struct Tree {
  // Members are initialised in declaration order, not list order: manager must stay declared
  // first, the models after it, then vm, then model, or they would be built on unconstructed
  // parts.
  Tree(std::shared_ptr<db::Connection> c, const orm::Schema &s)
      : manager(std::move(c), s),
        items(manager),
        users(manager),
        history(manager),
        signatures(manager),
        comments(manager),
        tags(manager),
        links(manager),
        vm(items, users, history, signatures, comments, tags, links),
        model(vm) {
    // Loaded for user 1, the only user fill creates.
    history.LoadHistory(1);
    vm.SetLocation(1, -1, paOwner);
  }
  TObjectManager manager;
  TItemModel items;
  TUserModel users;
  TUserHistoryModel history;
  TSignatureModel signatures;
  TCommentModel comments;
  TTagModel tags;
  TItemLinkModel links;
  // Takes references to the seven models, so it must be declared after them and is destroyed
  // before them.
  TItemTreeVM vm;
  TItemTreeModel model;
};

// Counts every node at every depth by following column 0 recursively, e.g. one item with three
// children counts as 4.
int countRows(const QAbstractItemModel &m, const QModelIndex &parent = {}) {
  int n = 0;
  for (int r = 0, rows = m.rowCount(parent); r < rows; ++r) n += 1 + countRows(m, m.index(r, 0, parent));
  return n;
}

// A fresh manager per round: every row is read from the database.
void Rebuild(benchmark::State &state, Backend b) {
  const int n = int(state.range(0));
  Fixture *f = fixture(b, n);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  quint64 statements = 0;
  int nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new counting wrapper and Tree each round, so the manager caches nothing and every row
    // comes from the database.
    auto counting = std::make_shared<db::CountingConnection>(f->module->DBConnection());
    auto tree = std::make_unique<Tree>(counting, f->module->Schema());
    // Reset after the Tree constructor, so LoadHistory and SetLocation are left out and only
    // RebuildTree's statements are counted.
    counting->reset();
    state.ResumeTiming();
    tree->model.RebuildTree();
    state.PauseTiming();
    // Overwritten each round, so the counter reports the statements of one rebuild, not a total.
    statements = counting->executed();
    nodes = countRows(tree->model);
    // Tearing down the tree is kept outside the timed region.
    tree.reset();
    state.ResumeTiming();
  }
  // Checks the last round's tree, which must have 4 nodes per item: 4,000 for 1,000 items.
  if (nodes != 4 * n) state.SkipWithError("the tree is not the expected size");
  state.counters["statements"] = double(statements);
  state.counters["nodes"] = nodes;
}

// One more character in the filter box: the frame places the rows it holds again.
void FilterKeystroke(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b, int(state.range(0)));
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  // A warm tree, built once outside the loop; each round works only on what it already holds.
  Tree tree(f->module->DBConnection(), f->module->Schema());
  tree.model.RebuildTree();
  int shown = 0;
  bool longer = false;
  for (auto _ : state) {
    // Alternates between "Item 1" and "Item 12", so every round changes the filter by adding or
    // removing a keystroke.
    longer = !longer;
    tree.vm.SetFilterText(longer ? QStringLiteral("Item 12") : QStringLiteral("Item 1"));
    tree.model.ApplyFilter();
    // Counts top-level rows only; the value kept is the last round's.
    shown = tree.model.rowCount();
  }
  state.counters["shown"] = shown;
}

// An item renamed (its update, flush and audit row) and shown again in its
// node, as the frame does after an edit, with the location shown on a warm
// manager.
void EditItem(benchmark::State &state, Backend b) {
  const int n = int(state.range(0));
  Fixture *f = fixture(b, n);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  Tree tree(f->module->DBConnection(), f->module->Schema());
  tree.model.RebuildTree();
  // Takes row n/2+1 of the vm's items (row 2501 for 5,000) and looks it up by Id, and that item is
  // edited in place each round.
  const auto item = tree.vm.FindItem(tree.vm.ItemRows()[size_t(n / 2 + 1)]->Id);  // not signed
  int round = 0;
  for (auto _ : state) {
    // A new title each round ("Edited 1", "Edited 2", ...), so each update has a change to write.
    item->Title = QStringLiteral("Edited %1").arg(++round);
    if (!tree.items.UpdateItem(item, 1)) return state.SkipWithError("the edit was not saved");
    if (!tree.model.UpdateItem(item->Id)) return state.SkipWithError("the node was not updated in place");
  }
  // Read after the last round, this shows how many objects the warm manager holds after the edits.
  state.counters["held"] = double(tree.manager.HeldCount());
}

// The item statements alone: the location's items with files and entries,
// and their values as rows.
void ItemSql(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b, int(state.range(0)));
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  for (auto _ : state) {
    state.PauseTiming();
    // Only the model calls are timed; building the Tree, with its history load and location, is
    // not.
    auto tree = std::make_unique<Tree>(f->module->DBConnection(), f->module->Schema());
    state.ResumeTiming();
    tree->items.AssignProject(1, -1);
    auto list = tree->items.List();
    tree->items.LoadContents(list, false);
    std::vector<qint32> ids;
    for (const auto &i : list) ids.push_back(i->Id);
    // DoNotOptimize keeps the result from being discarded.
    benchmark::DoNotOptimize(tree->items.ItemValues(ids));
    state.PauseTiming();
    // The listed items are released before the tree and its manager, and both steps run with
    // timing paused.
    list.clear();
    tree.reset();
    state.ResumeTiming();
  }
}

// The marker statements alone: signed ids, comment counts, tags, link counts.
void MarkerSql(benchmark::State &state, Backend b) {
  const int n = int(state.range(0));
  Fixture *f = fixture(b, n);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  // Ids 1..n are every item fill wrote, so each marker query covers the whole location.
  std::vector<qint32> ids = std::vector<qint32>(size_t(n));
  for (int i = 0; i < n; ++i) ids[size_t(i)] = i + 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = std::make_unique<Tree>(f->module->DBConnection(), f->module->Schema());
    state.ResumeTiming();
    // Signed ids are asked for by location; the other three queries take the id list.
    benchmark::DoNotOptimize(tree->signatures.GetSignedItemIds(1, -1));
    benchmark::DoNotOptimize(tree->comments.GetCommentedItemIds(ids));
    benchmark::DoNotOptimize(tree->tags.GetTagsForItems(ids));
    benchmark::DoNotOptimize(tree->links.GetLinkCounts(ids));
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
}

// 1,000 and 5,000 items; a tenth of that in the CTest run.
const int Small = qorbench::Size(1000, 100), Large = qorbench::Size(5000, 500);
// Rebuild runs at both sizes so its statements counter can be compared between 1,000 and 5,000
// items.
BENCHMARK_CAPTURE(Rebuild, SQLite, Backend::SQLite)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rebuild, MariaDB, Backend::MariaDB)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FilterKeystroke, SQLite, Backend::SQLite)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EditItem, SQLite, Backend::SQLite)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EditItem, MariaDB, Backend::MariaDB)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ItemSql, SQLite, Backend::SQLite)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MarkerSql, SQLite, Backend::SQLite)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ItemSql, MariaDB, Backend::MariaDB)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MarkerSql, MariaDB, Backend::MariaDB)->Arg(Large)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  // Falls back to the offscreen platform, so QGuiApplication starts without a display unless the
  // caller chose a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const int code = qorbench::RunBenchmarks();
  return code;
}
