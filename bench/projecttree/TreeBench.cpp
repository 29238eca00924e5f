// The project tree for an administrator: filling it (users' branches,
// projects, folders) and one keystroke of its filter. The "statements"
// counter shows that a fill costs the same number of statements for 50
// projects with 500 folders as for 500 projects with 5,000.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <functional>
#include <map>

#include "BenchRun.h"
#include "BenchSupport.h"
#include "db/CountingConnection.h"
#include "entities/Entities.h"
#include "models/unit_FavoritesModel.h"
#include "models/unit_FolderModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "projecttree/unit_ProjectTreeFilter.h"
#include "projecttree/unit_ProjectTreeVM.h"

using namespace qorbench;
using namespace qor;

namespace {

// Ten ordinary users plus the administrator give Users + 1 rows with keys 1 to 11; projects are
// owned by keys 2 to 11 only, never by the administrator.
constexpr int Users = 10;              // ordinary users, each with a branch
// Slots 0 to 4 are top-level folders (parent 0); slots 5 to 9 take as parent the folder five keys
// earlier in the same project, so folder 6 sits under folder 1.
constexpr int FoldersPerProject = 10;  // five top-level folders, each with one sub-folder
// Matches the key fill gives to row 0, the only row with the dbAdmin role.
constexpr qint64 Admin = 1;

// Members are destroyed in reverse order, so the module goes before the database it connects to.
struct Fixture {
  std::unique_ptr<BenchDatabase> db;
  std::unique_ptr<TConnectionModule> module;
};

// Rows written straight, keys assigned here: the administrator (key 1),
// the users, the projects spread over the users, their folders.
void fill(db::Connection &c, int projects) {
  const TDateTime now = TDateTime::Now();
  db::Transaction tx(c);
  // Row i gets key i + 1, so i == 0 is the administrator; usernames run user0 to user10.
  InsertMany(
      c, "INSERT INTO Users (Id, Username, Password, FirstName, LastName, Role, CreatedDate, IsArchived, SortOrder) VALUES ",
      "(?, ?, 'x', ?, 'Tester', ?, ?, 0, 0)", Users + 1, [&](int i, db::Params &p) {
        p.insert(p.end(),
                 {qint64(i + 1), QString("user%1").arg(i), QString("User%1").arg(i), qint64(i == 0 ? dbAdmin : dbUser), now});
      });
  // Owner 2 + i % Users spreads projects evenly over the ten users: index 0 goes to key 2, index 9
  // to key 11, index 10 back to key 2.
  InsertMany(c,
             "INSERT INTO Projects (Id, Title, FileFolder, Description, CreatedDate, Expanded, IsArchived, SortOrder, Version, "
             "OwnerId) VALUES ",
             "(?, ?, ?, ?, ?, 1, 0, 0, 0, ?)", projects, [&](int i, db::Params &p) {
               p.insert(p.end(), {qint64(i + 1), QString("Project %1").arg(i), QString("[%1]P").arg(i + 1),
                                  QString("Series %1").arg(i % 7), now, qint64(2 + i % Users)});
             });
  InsertMany(c,
             "INSERT INTO Folders (Id, ParentFolderID, Title, Description, CreatedDate, Expanded, SortOrder, Version, ProjectID) "
             "VALUES ",
             "(?, ?, ?, '', ?, 1, ?, 0, ?)", projects * FoldersPerProject, [&](int i, db::Params &p) {
               // Folder i belongs to project i / 10 + 1 in slot i % 10: i = 27 gives key 28,
               // project 3, slot 7, parent 23 (slot 2 of project 3).
               const qint64 project = i / FoldersPerProject + 1, slot = i % FoldersPerProject, id = i + 1;
               const qint64 parent = slot < 5 ? 0 : id - 5;
               p.insert(p.end(), {id, parent, QString("Folder %1").arg(i), now, slot, project});
             });
  tx.commit();
}

// Each backend and size is created and filled once per process and reused by later runs; a failed
// create leaves an empty entry whose null db makes every later call return nullptr without
// retrying.
Fixture *fixture(Backend b, int projects) {
  static std::map<std::pair<Backend, int>, std::unique_ptr<Fixture>> cache;
  auto &slot = cache[{b, projects}];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    slot->db = BenchDatabase::create(b, QString("tree%1").arg(projects));
    if (!slot->db) return nullptr;
    slot->module = slot->db->connect();
    fill(*slot->module->DBConnection(), projects);
  }
  return slot->db ? slot.get() : nullptr;
}

// The models a tree works through, on one manager.
struct Tree {
  // The manager is declared first, so it is built before the models that take it; vm is declared
  // last, so it is destroyed before them.
  explicit Tree(std::shared_ptr<db::Connection> c, const orm::Schema &s)
      : manager(std::move(c), s),
        projects(manager),
        permissions(manager),
        folders(manager),
        favorites(manager),
        users(manager),
        history(manager),
        items(manager) {
    projects.SetPermissionModel(&permissions);
    // Done in the constructor, so in FillForAdministrator this load is neither timed nor counted,
    // since the counter is reset after construction.
    history.LoadHistory(qint32(Admin));
    vm = std::make_unique<TProjectTreeVM>(
        TProjectTreeModels{&projects, &items, &history, &users, &favorites, &folders, &permissions},
        manager.Find<TUser>(qint32(Admin)));
  }
  TObjectManager manager;
  TProjectsModel projects;
  TProjectPermissionModel permissions;
  TFolderModel folders;
  TFavoritesModel favorites;
  TUserModel users;
  TUserHistoryModel history;
  TItemModel items;
  std::unique_ptr<TProjectTreeVM> vm;
};

// Counts every node below parent in column 0, not parent itself; the filled tree should give
// (Users + 1) + projects * 11, which is 561 for 50 projects.
int countRows(const QAbstractItemModel &m, const QModelIndex &parent = {}) {
  int n = 0;
  for (int r = 0, rows = m.rowCount(parent); r < rows; ++r) n += 1 + countRows(m, m.index(r, 0, parent));
  return n;
}

// A fresh manager per round: every row is read from the database.
void FillForAdministrator(benchmark::State &state, Backend b) {
  const int projects = int(state.range(0));
  Fixture *f = fixture(b, projects);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  quint64 statements = 0;
  int nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh counting wrapper and Tree each round, so nothing is reused from the previous round's
    // manager.
    auto counting = std::make_shared<db::CountingConnection>(f->module->DBConnection());
    auto tree = std::make_unique<Tree>(counting, f->module->Schema());
    // Clears the statements run while building the Tree, leaving only those of FillTree.
    counting->reset();
    state.ResumeTiming();
    tree->vm->FillTree();
    state.PauseTiming();
    // Read while paused, so the counters hold the last round's values.
    statements = counting->executed();
    nodes = countRows(*tree->vm);
    tree.reset();
    state.ResumeTiming();
  }
  // Checked once after the loop, against the last round's tree: 5,511 nodes for 500 projects.
  if (nodes != (Users + 1) + projects * (1 + FoldersPerProject)) state.SkipWithError("the tree is not the expected size");
  state.counters["statements"] = double(statements);
  state.counters["nodes"] = nodes;
}

// One more character in the filter box, and the visible tree walked as the
// frame does when it sets the expanded nodes.
void FilterKeystroke(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b, int(state.range(0)));
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  Tree tree(f->module->DBConnection(), f->module->Schema());
  tree.vm->FillTree();
  TProjectTreeFilter filter;
  filter.setSourceModel(tree.vm.get());
  int shown = 0;
  bool longer = false;
  for (auto _ : state) {
    // Alternates between the two texts, so each round sets a filter that differs from the one
    // before.
    longer = !longer;
    filter.SetFilterText(longer ? QStringLiteral("Folder 12") : QStringLiteral("Folder 1"));
    shown = countRows(filter);
  }
  state.counters["shown"] = shown;
}

// MariaDB runs are skipped when fixture gets no database.
BENCHMARK_CAPTURE(FillForAdministrator, SQLite, Backend::SQLite)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillForAdministrator, MariaDB, Backend::MariaDB)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FilterKeystroke, SQLite, Backend::SQLite)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  // Set before QGuiApplication is built, which is when the platform plugin is chosen; a value
  // already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const int code = qorbench::RunBenchmarks();
  return code;
}
