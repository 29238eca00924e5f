// Deleting a procedure with 2,000 descendants (4,000 stored files) through
// the item tree's command (rule, question, recycle bin), beside one UPDATE of
// the same rows and the removal of the same files from disk. The command
// moves the subtree to the recycle bin: its stored files stay until purged.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <map>

#include "BenchRun.h"
#include "BenchSupport.h"
#include "Bcrypt.h"
#include "entities/Entities.h"
#include "models/unit_CommentModel.h"
#include "models/unit_ItemLinkModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TagModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "unit_FileStore.h"
#include "itemtree/unit_ItemTreeCommands.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "itemtree/unit_ItemTreeVM.h"
#include "projecttree/unit_ProjectTreeCommands.h"
#include "shared/unit_Prompter.h"

using namespace qorbench;
using namespace qor;

namespace {

// The commands' store: a folder of this run (the procedures deleted hold no
// file, so nothing is put into it).
TItemFileStorage LocalStorage(const QString &Root) {
  TItemFileStorage s;
  // Each call builds a new TLocalFileStore on Root, and Root is captured by value so the callbacks
  // stay valid after the argument goes out of scope.
  s.Stores = [Root]() -> std::unique_ptr<IFileStore> { return std::make_unique<TLocalFileStore>(Root); };
  // Put ignores its three arguments and returns an empty QString without touching the store.
  s.Put = [](const QString &, const QString &, TWork &) { return QString(); };
  s.Base = [Root] { return Root; };
  return s;
}

// The 2,000 descendants are 1,000 actions plus 1,000 items; with two files each, that makes the
// 4,000 files, and 2,001 rows including the procedure.
constexpr int kDescendants = 2000;

// Answers Yes to every question, so the delete's confirmation goes through without a dialog;
// informational, warning and error messages are dropped.
class TYes : public IPrompter {
 public:
  void Inform(const QString &, const QString &) override {}
  void Warn(const QString &, const QString &) override {}
  void Error(const QString &, const QString &) override {}
  Button Ask(const QString &, Buttons, Button, const QString &) override { return Yes; }
};

// Every dialog returns false, so any dialog the commands open reports as cancelled.
class TNoDialogs : public IItemTreeDialogs, public IProjectTreeDialogs {
 public:
  bool ItemDialog(TDlgMode, TItem &) override { return false; }
  bool ActionDialog(TDlgMode, TItem &, const TItemLevels &) override { return false; }
  bool ValueDialog(TDlgMode, TValue &) override { return false; }
  bool AddFileDialog(std::vector<TFileInfo> &, const std::shared_ptr<TActionType> &) override { return false; }
  bool EditFileDialog(TFile &) override { return false; }
  bool NoteDialog(TProtocol &) override { return false; }
  bool ProjectDialog(TDlgMode, const QString &, TProjectDialogValues &, bool) override { return false; }
  bool ShareDialog(TProjectPermissionsLogic &) override { return false; }
};

// Members are destroyed in reverse order, so the connection module goes before the database it was
// opened on.
struct Fixture {
  std::unique_ptr<BenchDatabase> db;
  std::unique_ptr<TConnectionModule> module;
};

// User olga owns project 1; procedure 1 at its top level, 1,000 actions
// under it and 1,000 items under those, each descendant with two files.
void fill(TConnectionModule &module) {
  db::Connection &c = *module.DBConnection();
  const TDateTime now = TDateTime::Now();
  {
    // The user goes in through the model and is flushed before the raw transaction begins; the
    // rows below refer to it by id 1.
    TObjectManager m(module.DBConnection(), module.Schema());
    TUserModel(m).AddUser("olga", "Olga", "Owner", "pw", dbUser);
    m.Flush();
  }
  db::Transaction tx(c);
  // The folder name '[00001]Lab' must match the one storedFiles passes to StoredFilePath.
  c.exec(
      "INSERT INTO Projects (Id, Title, FileFolder, Description, CreatedDate, Expanded, IsArchived, SortOrder, Version, "
      "OwnerId) VALUES (1, 'Lab', '[00001]Lab', '', ?, 1, 0, 0, 0, 1)",
      {now});
  c.exec("INSERT INTO FileTypes (Id, Ext, Description, CreatedDate) VALUES (1, '.dat', 'data', ?)", {now});
  // Inserts n rows with ids from..from+n-1 in statements of at most 100 rows; parent(i) gives the
  // ParentID of the i-th row and i is also its SortOrder.
  const auto items = [&](int from, int n, int level, const std::function<qint64(int)> &parent) {
    for (int done = 0; done < n; done += 100) {
      QStringList rows;
      db::Params p;
      // std::min caps the last batch, so items(1, 1, ...) writes a single row.
      for (int i = done; i < std::min(n, done + 100); ++i) {
        // Placeholders are ID, Level, Title, ParentID, CreatedDate and SortOrder; ProjectID 1,
        // FolderID -1, Type 3, Expanded 1, IsDeleted 0 and Version 0 are fixed.
        rows << "(?, 1, -1, ?, 3, ?, '', '', ?, ?, 1, ?, 0, 0)";
        p.insert(p.end(), {qint64(from + i), qint64(level), QString("Item %1").arg(from + i), parent(i), now, qint64(i)});
      }
      c.exec(
          "INSERT INTO Items (ID, ProjectID, FolderID, Level, Type, Title, Description, Properties, ParentID, CreatedDate, "
          "Expanded, SortOrder, IsDeleted, Version) VALUES " +
              rows.join(", "),
          p);
    }
  };
  // The procedure is id 1 with parent 0, which puts it at the project's top level.
  items(1, 1, int(TItemLevel::Proc), [](int) { return qint64(0); });
  // Actions get ids 2..1001, all under the procedure.
  items(2, kDescendants / 2, int(TItemLevel::Action), [](int) { return qint64(1); });
  // Items get ids 1002..2001, and the i-th one goes under action 2+i, so each action has exactly
  // one child (item 1002 under action 2).
  items(2 + kDescendants / 2, kDescendants / 2, int(TItemLevel::Item), [](int i) { return qint64(2 + i); });
  // File i gets id i+1 and item 2+i/2: files 0 and 1 go on item 2, and files 3998 and 3999 on item
  // 2001. The procedure gets none.
  for (int done = 0; done < 2 * kDescendants; done += 100) {
    QStringList rows;
    db::Params p;
    // There is no std::min here, so this relies on 2 * kDescendants being a multiple of 100.
    for (int i = done; i < done + 100; ++i) {
      rows << "(?, '', ?, '', ?, 1, ?, 0)";
      p.insert(p.end(), {qint64(i + 1), QString("file %1").arg(i), now, qint64(2 + i / 2)});
    }
    c.exec("INSERT INTO Files (Id, Description, Title, Hash, CreatedDate, TypeID, ItemID, Version) VALUES " + rows.join(", "), p);
  }
  tx.commit();
}

Fixture *fixture(Backend b) {
  // One fixture per backend, filled once per process and shared by every round; that is why each
  // round undeletes first.
  static std::map<Backend, std::unique_ptr<Fixture>> cache;
  auto &slot = cache[b];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    slot->db = BenchDatabase::create(b, "itemdelete");
    // The empty Fixture stays in the cache, so later calls for this backend return null through
    // the check below without retrying.
    if (!slot->db) return nullptr;
    slot->module = slot->db->connect();
    fill(*slot->module);
  }
  return slot->db ? slot.get() : nullptr;
}

// Clears the deleted marks on every row in Items, undoing what the previous round's delete left.
void undelete(db::Connection &c) { c.exec("UPDATE Items SET IsDeleted = 0, DeletedDate = NULL, DeletedBy = NULL"); }

// The 4,000 stored files of the descendants under Root, as the store names them.
QStringList storedFiles(const QString &Root) {
  // Mirrors fill's scheme: file i (id i+1, title "file i") sits on item 2+i/2, titled "Item n".
  // For example, i=5 gives item 4 and StoredFileName(6, "file 5", ".dat").
  QStringList out;
  for (int i = 0; i < 2 * kDescendants; ++i) {
    const qint64 item = 2 + i / 2;
    out << Root + "/" +
               StoredFilePath(TStoreLayout::Local, "[00001]Lab", ItemFolderName(item, QString("Item %1").arg(item)),
                              StoredFileName(i + 1, QString("file %1").arg(i), ".dat"));
  }
  return out;
}

void writeFiles(const QStringList &Paths) {
  for (const QString &p : Paths) {
    // Parent folders are made first; a file that fails to open is skipped without error.
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly)) f.write("0123456789abcdef");
  }
}

// Only commands.Run is timed; the undelete, the models, the login and the tree rebuild all run
// with timing paused.
void DeleteCommand(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  TYes yes;
  TNoDialogs dialogs;
  // Root of the commands' store; it stays empty because the procedures hold no files.
  QTemporaryDir store;
  for (auto _ : state) {
    state.PauseTiming();
    undelete(*f->module->DBConnection());
    // A new manager each round, so nothing read during the previous round's delete is reused.
    TObjectManager manager(f->module->DBConnection(), f->module->Schema());
    TItemModel items(manager);
    TUserModel users(manager);
    TUserHistoryModel history(manager);
    TSignatureModel signatures(manager);
    TCommentModel comments(manager);
    TTagModel tags(manager);
    TItemLinkModel links(manager);
    // The password matches the one given to AddUser in fill, and the history is loaded for that
    // user.
    users.Login("olga", "pw");
    history.LoadHistory(users.UserID());
    TItemTreeVM vm(items, users, history, signatures, comments, tags, links);
    vm.SetLocation(1, -1, paOwner);
    TItemTreeModel model(vm);
    // The tree must be built before index(0, 0) exists; procedure 1 is the only top-level row of
    // project 1, folder -1.
    model.RebuildTree();
    TItemTreeCommands commands(vm, yes, dialogs, dialogs, LocalStorage(store.path()));
    const QModelIndex proc = model.index(0, 0);
    state.ResumeTiming();
    // A failed delete marks the benchmark as skipped instead of reporting a time.
    if (!commands.Run(TItemCommand::Delete, proc)) state.SkipWithError("not deleted");
  }
  state.counters["items"] = kDescendants + 1;
}

// Baseline for the command: a single UPDATE marks all 2,001 rows of project 1 as deleted by user
// 1.
void DeleteRowsDirect(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  db::Connection &c = *f->module->DBConnection();
  for (auto _ : state) {
    state.PauseTiming();
    undelete(c);
    state.ResumeTiming();
    c.exec("UPDATE Items SET IsDeleted = 1, DeletedDate = ?, DeletedBy = 1 WHERE ProjectID = 1", {TDateTime::Now()});
  }
}

// The files are rewritten with timing paused, so only the 4,000 QFile::remove calls are measured.
void RemoveFilesDirect(benchmark::State &state) {
  QTemporaryDir root;
  const QStringList paths = storedFiles(root.path());
  for (auto _ : state) {
    state.PauseTiming();
    writeFiles(paths);
    state.ResumeTiming();
    for (const QString &p : paths) QFile::remove(p);
  }
  state.counters["files"] = paths.size();
}

// The same files through the store the commands use.
void RemoveFilesThroughStore(benchmark::State &state) {
  QTemporaryDir root;
  const QStringList paths = storedFiles(root.path());
  TLocalFileStore store(root.path());
  for (auto _ : state) {
    state.PauseTiming();
    writeFiles(paths);
    state.ResumeTiming();
    // mid strips the root and its slash, leaving the store-relative path that storedFiles built;
    // for a root "/tmp/x" that is mid(7).
    for (const QString &p : paths) store.RemoveFile(p.mid(root.path().size() + 1));
  }
  state.counters["files"] = paths.size();
}

}  // namespace

// Each benchmark runs a fixed number of rounds set by qorbench::Rounds.
BENCHMARK_CAPTURE(DeleteCommand, SQLite, Backend::SQLite)->Iterations(qorbench::Rounds(5))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DeleteCommand, MariaDB, Backend::MariaDB)->Iterations(qorbench::Rounds(5))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DeleteRowsDirect, SQLite, Backend::SQLite)->Iterations(qorbench::Rounds(5))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DeleteRowsDirect, MariaDB, Backend::MariaDB)->Iterations(qorbench::Rounds(5))->Unit(benchmark::kMillisecond);
// The file benchmarks use no database, so they are registered once rather than per backend.
BENCHMARK(RemoveFilesDirect)->Iterations(qorbench::Rounds(5))->Unit(benchmark::kMillisecond);
BENCHMARK(RemoveFilesThroughStore)->Iterations(qorbench::Rounds(5))->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  // The item tree models are Qt models, so a QGuiApplication exists before any benchmark runs.
  QGuiApplication app(argc, argv);
  // Set before benchmarks start, so it already applies to the user added in fill and to each
  // round's login.
  TBCrypt::CostOverride = 4;
  benchmark::Initialize(&argc, argv);
  const int code = qorbench::RunBenchmarks();
  return code;
}
