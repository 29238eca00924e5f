// Moving a procedure of 1,000 items with 2,000 stored files to another
// project in remote mode (MariaDB rows, WebDAV files): the model's move with
// the WebDAV store (each file: its collections made, then MOVE; rows written
// after), beside the same 2,000 MOVEs issued by curl in one run over one
// connection. Needs the MariaDB and WebDAV test services.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "BenchRun.h"
#include "BenchSupport.h"
#include "Bcrypt.h"
#include "entities/Entities.h"
#include "models/unit_ItemModel.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "unit_FileStore.h"
#include "webdav/unit_WebDAVClient.h"
#include "unit_WebDAVFileStore.h"

using namespace qorbench;
using namespace qor;

namespace {

constexpr int kItems = 1000;  // the procedure and 999 descendants
constexpr int kFiles = 2000;

QString env(const char *name) { return qEnvironmentVariable(name); }

struct Fixture {
  std::unique_ptr<BenchDatabase> db;
  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TWebDAVClient> dav;
  QString base;     // the served folder of this run, below the server's root URL
  int project = 1;  // where the procedure lies now
};

QString projectFolder(int Project) { return QString("[%1]P%2").arg(Project, 5, 10, QChar('0')).arg(Project); }

// Store-relative path of file i in the given project.
QString filePath(int Project, int i) {
  const qint64 item = 1 + i / 2;
  return StoredFilePath(TStoreLayout::WebDAV, projectFolder(Project), ItemFolderName(item, QString("Item %1").arg(item)),
                        StoredFileName(i + 1, QString("file %1").arg(i), ".dat"));
}

void fill(TConnectionModule &module) {
  db::Connection &c = *module.DBConnection();
  const TDateTime now = TDateTime::Now();
  {
    TObjectManager m(module.DBConnection(), module.Schema());
    TUserModel(m).AddUser("olga", "Olga", "Owner", "pw", dbUser);
    m.Flush();
  }
  db::Transaction tx(c);
  for (int p : {1, 2})
    c.exec(
        "INSERT INTO Projects (Id, Title, FileFolder, Description, CreatedDate, Expanded, IsArchived, SortOrder, Version, "
        "OwnerId) VALUES (?, ?, ?, '', ?, 1, 0, 0, 0, 1)",
        {qint64(p), QString("P%1").arg(p), projectFolder(p), now});
  c.exec("INSERT INTO FileTypes (Id, Ext, Description, CreatedDate) VALUES (1, '.dat', 'data', ?)", {now});
  for (int done = 0; done < kItems; done += 100) {
    QStringList rows;
    db::Params p;
    for (int i = done; i < done + 100; ++i) {
      const qint64 id = i + 1;
      rows << "(?, 1, -1, ?, 3, ?, '', '', ?, ?, 1, ?, 0, 0)";
      p.insert(p.end(), {id, qint64(id == 1 ? int(TItemLevel::Proc) : int(TItemLevel::Action)), QString("Item %1").arg(id),
                         qint64(id == 1 ? 0 : 1), now, qint64(i)});
    }
    c.exec(
        "INSERT INTO Items (ID, ProjectID, FolderID, Level, Type, Title, Description, Properties, ParentID, CreatedDate, "
        "Expanded, SortOrder, IsDeleted, Version) VALUES " +
            rows.join(", "),
        p);
  }
  for (int done = 0; done < kFiles; done += 100) {
    QStringList rows;
    db::Params p;
    for (int i = done; i < done + 100; ++i) {
      rows << "(?, '', ?, '', ?, 1, ?, 0)";
      p.insert(p.end(), {qint64(i + 1), QString("file %1").arg(i), now, qint64(1 + i / 2)});
    }
    c.exec("INSERT INTO Files (Id, Description, Title, Hash, CreatedDate, TypeID, ItemID, Version) VALUES " + rows.join(", "), p);
  }
  tx.commit();
}

Fixture *fixture() {
  static std::unique_ptr<Fixture> f;
  static bool tried = false;
  if (tried) return f.get();
  tried = true;
  if (env("QOR_TEST_WEBDAV_URL").isEmpty()) return nullptr;
  auto made = std::make_unique<Fixture>();
  made->db = BenchDatabase::create(Backend::MariaDB, "itemmove");
  if (!made->db) return nullptr;
  made->module = made->db->connect();
  fill(*made->module);
  made->base = env("QOR_TEST_WEBDAV_URL") + QString("movebench%1/").arg(QDateTime::currentMSecsSinceEpoch());
  TWebDAVClient root(env("QOR_TEST_WEBDAV_URL"), env("QOR_TEST_WEBDAV_USER"), env("QOR_TEST_WEBDAV_PASSWORD"));
  root.EnsureCollections(made->base.mid(env("QOR_TEST_WEBDAV_URL").size()) + "x");
  made->dav = std::make_unique<TWebDAVClient>(made->base, env("QOR_TEST_WEBDAV_USER"), env("QOR_TEST_WEBDAV_PASSWORD"));
  // The stored files, uploaded once (the server must own them to move them).
  QTemporaryDir tmp;
  const QString one = tmp.filePath("one.dat");
  QFile out(one);
  if (!out.open(QIODevice::WriteOnly)) return nullptr;
  out.write("0123456789abcdef");
  out.close();
  for (int i = 0; i < kFiles; ++i) {
    const QString path = filePath(1, i);
    if (i % 2 == 0) made->dav->EnsureCollections(path);
    if (!made->dav->UploadFile(one, path)) return nullptr;
  }
  f = std::move(made);
  return f.get();
}

// The model's move of the procedure to the other project, files with it.
void MoveProcWithFiles(benchmark::State &state) {
  Fixture *f = fixture();
  if (!f) return state.SkipWithError(qorbench::NoServices);
  TWebDAVFileStore store(*f->dav);
  for (auto _ : state) {
    state.PauseTiming();
    TObjectManager manager(f->module->DBConnection(), f->module->Schema());
    TItemModel items(manager);
    const auto proc = items.GetItem(1);
    const int to = f->project == 1 ? 2 : 1;
    state.ResumeTiming();
    if (!items.MoveProc(proc, to, -1, 1, {}, &store)) return state.SkipWithError("not moved");
    f->project = to;
  }
  state.counters["items"] = kItems;
  state.counters["files"] = kFiles;
}

// The same 2,000 MOVEs by curl: one process, one connection, collections made before.
void CurlMoves(benchmark::State &state) {
  Fixture *f = fixture();
  if (!f) return state.SkipWithError(qorbench::NoServices);
  QTemporaryDir tmp;
  for (auto _ : state) {
    state.PauseTiming();
    // Back and forth, as the model's move leaves them.
    const int from = f->project, to = from == 1 ? 2 : 1;
    for (int i = 0; i < kFiles; i += 2) f->dav->EnsureCollections(filePath(to, i));
    QFile config(tmp.filePath("moves.cfg"));
    if (!config.open(QIODevice::WriteOnly)) return state.SkipWithError("no config");
    const QByteArray user = (env("QOR_TEST_WEBDAV_USER") + ":" + env("QOR_TEST_WEBDAV_PASSWORD")).toUtf8();
    for (int i = 0; i < kFiles; ++i) {
      if (i > 0) config.write("next\n");
      config.write("silent\noutput = /dev/null\nrequest = MOVE\nuser = \"" + user + "\"\n");
      config.write("header = \"Overwrite: F\"\n");
      config.write("header = \"Destination: " + f->dav->RequestUrl(filePath(to, i)).toUtf8() + "\"\n");
      config.write("url = \"" + f->dav->RequestUrl(filePath(from, i)).toUtf8() + "\"\n");
    }
    config.close();
    state.ResumeTiming();
    QProcess curl;
    curl.start("curl", {"-K", config.fileName()});
    if (!curl.waitForFinished(-1) || curl.exitCode() != 0) return state.SkipWithError("curl failed");
    state.PauseTiming();
    // The rows follow, untimed, so that the next model move finds them.
    f->module->DBConnection()->exec("UPDATE Items SET ProjectID = ?", {qint64(to)});
    f->project = to;
    state.ResumeTiming();
  }
  state.counters["files"] = kFiles;
}

}  // namespace

BENCHMARK(MoveProcWithFiles)->Iterations(qorbench::Rounds(2))->Unit(benchmark::kMillisecond);
BENCHMARK(CurlMoves)->Iterations(qorbench::Rounds(2))->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  TBCrypt::CostOverride = 4;
  benchmark::Initialize(&argc, argv);
  const int code = qorbench::RunBenchmarks();
  return code;
}
