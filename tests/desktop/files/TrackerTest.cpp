// The remote-file tracker: changed local copies go to the server, the file's
// row and the audit log; failures are retried, reported and named at
// shutdown; changes the user may not make (a signed item, no right to
// write) are never uploaded.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "../../journeys/files/StallingProxy.h"
#include "RowFixture.h"
#include "StoreOver.h"
#include "TestServices.h"
#include "WebDAVFixture.h"
#include "files/unit_RemoteFileTracker.h"
#include "unit_BytesReplacement.h"
#include "models/unit_ViewerStateModel.h"
#include "webdav/unit_WebDAVClient.h"
#include "unit_WebDAVFileStore.h"
#include "entities/Entities.h"
#include "orm/ObjectManager.h"

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }
QString md5(const QByteArray &b) { return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex()); }

struct TReport {
  qint32 FileId;
  bool Success;
  QString Message;
};

// A store that sends Moved every move whose source is a replacement's new
// bytes, once they took their place.
class TTellingStore : public qortest::TStoreOver {
 public:
  TTellingStore(std::unique_ptr<IFileStore> Inner, std::function<void()> Moved)
      : TStoreOver(std::move(Inner)), FMoved(std::move(Moved)) {}
  bool MoveFile(const QString &From, const QString &To) override {
    if (RefuseMovesBack && From.contains(".replaced-")) return false;
    const bool moved = TStoreOver::MoveFile(From, To);
    if (moved && From.contains(".incoming-")) FMoved();
    return moved;
  }
  // Former bytes set aside cannot move back (a lock, a full disk on the server).
  static inline std::atomic<bool> RefuseMovesBack{false};

 private:
  std::function<void()> FMoved;
};

// The WebDAV test service behind a relay that can take it away: Down() answers
// every request "503 Service Unavailable", Stall() answers nothing, Up() relays
// again. Armed, it goes down right after a replacement's new bytes took their
// place: the removal of the bytes set aside then meets the outage. Its store
// lies in a collection of its own (Prefix), so that the notebook's names serve
// every run of the tests at once.
struct TRelayedService {
  TRelayedService(const qortest::WebDavService &Dav, const QString &Name)
      : Dav(Dav), Proxy(QUrl(q(Dav.url))), Prefix(QString("%1-%2/").arg(Name).arg(::getpid())) {
    QUrl url(q(Dav.url));
    url.setPort(Proxy.Port());
    Url = url.toString();
    if (!Url.endsWith('/')) Url += '/';
    Url += Prefix;
    TWebDAVClient(q(Dav.url), q(Dav.user), q(Dav.password)).EnsureCollections(Prefix + "x");
  }
  // Where the store keeps Remote on the service's disk.
  QString Disk(const QString &Remote) const { return q(Dav.root) + '/' + Prefix + Remote; }
  // A client of the store, past the relay.
  TWebDAVClient Client() const { return TWebDAVClient(q(Dav.url) + (q(Dav.url).endsWith('/') ? "" : "/") + Prefix, q(Dav.user), q(Dav.password)); }
  void Down() { Proxy.Mode = TStallingProxy::Refuse; }
  void Stall() { Proxy.Mode = TStallingProxy::Stall; }
  void Up() { Proxy.Mode = TStallingProxy::Relay; }
  TRemoteFileTracker::TStores Stores() {
    return [this]() -> std::unique_ptr<IFileStore> {
      auto store = std::make_unique<TWebDAVFileStore>(std::make_unique<TWebDAVClient>(Url, q(Dav.user), q(Dav.password)));
      return std::make_unique<TTellingStore>(std::move(store), [this] {
        if (DownAfterReplace.exchange(false)) Down();
      });
    };
  }
  // The names a replacement of Remote left beside it (".replaced-", ".incoming-").
  QStringList Beside(const QString &Remote) const {
    const QFileInfo stored(Disk(Remote));
    QStringList beside;
    for (const QString &name : QDir(stored.absolutePath()).entryList(QDir::Files))
      if (name.startsWith(stored.fileName() + '.')) beside << name;
    return beside;
  }
  qortest::WebDavService Dav;
  TStallingProxy Proxy;
  QString Prefix;
  QString Url;
  std::atomic<bool> DownAfterReplace{false};
};

// Warnings logged meanwhile.
class TLogged {
 public:
  TLogged() {
    FSeen = this;
    FBefore = qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext &Context, const QString &Text) {
      if (Type == QtWarningMsg) {
        std::lock_guard<std::mutex> lock(FSeen->FLock);
        FSeen->FLines << Text;
      }
      if (FSeen->FBefore) FSeen->FBefore(Type, Context, Text);
    });
  }
  ~TLogged() {
    qInstallMessageHandler(FBefore);
    FSeen = nullptr;
  }
  QStringList Lines() {
    std::lock_guard<std::mutex> lock(FLock);
    return FLines;
  }

 private:
  static inline TLogged *FSeen = nullptr;
  QtMessageHandler FBefore = nullptr;
  std::mutex FLock;
  QStringList FLines;
};

}  // namespace

// Every case runs on a SQLite and on a MariaDB notebook.
class TrackerFixture : public WebDAVFixture, public ::testing::WithParamInterface<qortest::Backend> {
 protected:
  void SetUp() override {
    WebDAVFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (GetParam() == qortest::Backend::MariaDB) {
      FMaria = qortest::mariaDb();
      if (!FMaria) {
        if (qortest::runningInCi()) FAIL() << "MariaDB test service not started";
        GTEST_SKIP() << "MariaDB test service not started (tools/services/mariadb-start)";
      }
      FDb = std::make_unique<qortest::FreshDatabase>(qortest::Backend::MariaDB, &*FMaria);
    } else {
      FDb = std::make_unique<qortest::FreshDatabase>(qortest::Backend::SQLite);
    }
    nb = std::make_unique<qortest::Notebook>(*FDb);
    nb->user(1, "ada", dbUser);
    nb->project(1, "Alloys", 1);
    nb->item({.id = 10, .project = 1, .title = "Run 1"});
    nb->fileType(1, "txt", "Text");
    nb->file(20, 10, 1, "scan 1");
  }
  void TearDown() override {
    TTellingStore::RefuseMovesBack = false;
    nb.reset();
    FDb.reset();
    WebDAVFixture::TearDown();
  }

  std::unique_ptr<TRemoteFileTracker> tracker(const QString &Url, const QString &User = "u", const QString &Password = "p") {
    auto t = std::make_unique<TRemoteFileTracker>(nb->module(), 1, Url, User, Password, QString(), [this] { return FNow; });
    t->OnUploadComplete = [this](qint32 id, bool ok, const QString &message) { FReports.push_back({id, ok, message}); };
    return t;
  }
  std::unique_ptr<TRemoteFileTracker> tracker(TRemoteFileTracker::TStores Stores, std::shared_ptr<TOwedBytes> Owed) {
    auto t = std::make_unique<TRemoteFileTracker>(
        nb->module(), 1, std::move(Stores), [this] { return FNow; }, std::move(Owed));
    t->OnUploadComplete = [this](qint32 id, bool ok, const QString &message) { FReports.push_back({id, ok, message}); };
    return t;
  }
  // Where the store keeps the file's bytes, as its row names them.
  QString stored(qint32 FileId) {
    const auto m = nb->module().GetManager();
    const auto file = m->Find<TFile>(FileId);
    const auto item = file->Item.Get();
    return StoredFilePath(TStoreLayout::WebDAV, m->Find<TProject>(item->ProjectID)->FileFolder, item->FolderName(),
                          file->FullName());
  }
  // File 20 stored as "original" at Remote, tracked from the copy Local by a
  // new tracker over Service with Owed as what the store still owes.
  std::unique_ptr<TRemoteFileTracker> trackOriginal(TRelayedService &Service, const QString &Remote, const QString &Local,
                                                    std::shared_ptr<TOwedBytes> Owed) {
    TWebDAVClient client = Service.Client();
    client.EnsureCollections(Remote);
    EXPECT_TRUE(client.UploadFile(writeFile("upload", "original"), Remote));
    nb->exec("UPDATE Files SET Hash = ? WHERE Id = 20", {md5("original")});
    auto t = tracker(Service.Stores(), std::move(Owed));
    t->Track(20, Local, Remote);
    tick(*t);
    return t;
  }
  // Runs the event loop until the removal of set-aside bytes under way has ended.
  static void waitForSweep(TRemoteFileTracker &Tracker) {
    QDeadlineTimer guard(120000);
    while (Tracker.IsSweeping() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(Tracker.IsSweeping()) << "removal never finished";
  }
  // One check, and the hash of a changed file it started on a worker.
  static void tick(TRemoteFileTracker &Tracker) {
    Tracker.Tick();
    QDeadlineTimer guard(120000);
    while (Tracker.IsHashing() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(Tracker.IsHashing()) << "hash never finished";
  }
  // Runs the event loop until the running upload has reported.
  static void waitFor(TRemoteFileTracker &Tracker) {
    QDeadlineTimer guard(120000);
    while (Tracker.IsUploading() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(Tracker.IsUploading()) << "upload never finished";
  }
  // New content of another size, so the change is seen whatever the clock's resolution.
  void change(const QString &Local, const QByteArray &Bytes) {
    QFile f(Local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Bytes);
  }
  qint64 auditRows() {
    return nb->count("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = 20", {qint64(aetFile)});
  }

  std::optional<qortest::MariaDbService> FMaria;  // outlives the database made on it
  std::unique_ptr<qortest::FreshDatabase> FDb;
  std::unique_ptr<qortest::Notebook> nb;
  qint64 FNow = 0;
  std::vector<TReport> FReports;
};

class TrackerOffline : public TrackerFixture {
 protected:
  // Nothing listens on port 1: every upload fails at once.
  const QString kUnreachable = "http://127.0.0.1:1/dav/";
};
QOR_BOTH_BACKENDS(TrackerOffline);

TEST_P(TrackerOffline, FailedUploadsBackOffAreReportedAndTheFifthMarksTheFileFailed) {
  auto t = tracker(kUnreachable);
  const QString local = writeFile("scan 1.txt", "original");
  t->Track(20, local, "files/scan 1.txt");
  change(local, "edited content");
  for (int attempt = 1; attempt <= TRemoteFileTracker::kMaxRetries; ++attempt) {
    SCOPED_TRACE(attempt);
    tick(*t);
    ASSERT_TRUE(t->IsUploading());
    waitFor(*t);
    ASSERT_EQ(FReports.size(), size_t(attempt));
    EXPECT_FALSE(FReports.back().Success);
    EXPECT_EQ(FReports.back().FileId, 20);
    if (attempt < TRemoteFileTracker::kMaxRetries) {
      EXPECT_EQ(t->Entries()[0].Status, tfsModified);
      EXPECT_TRUE(FReports.back().Message.contains("scan 1.txt"));
      // Not again before the back-off has passed, although the file is unchanged.
      FNow += (qint64(TRemoteFileTracker::kCheckIntervalMs) << (attempt - 1)) - 1;
      tick(*t);
      EXPECT_FALSE(t->IsUploading());
      FNow += 1;
    }
  }
  EXPECT_EQ(FReports.back().Message, "Upload failed after 5 retries: scan 1.txt");
  EXPECT_EQ(t->Entries()[0].Status, tfsError);
  FNow += 1000000;
  tick(*t);
  EXPECT_FALSE(t->IsUploading());
  EXPECT_EQ(FReports.size(), size_t(TRemoteFileTracker::kMaxRetries));
  EXPECT_TRUE(t->PendingAtShutdown().contains(QFileInfo(local).canonicalFilePath()));
  EXPECT_EQ(t->Pending(), QStringList{QFileInfo(local).canonicalFilePath()});
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = 20 AND Hash = ''"), 1);
  EXPECT_EQ(auditRows(), 0);
  // A new save after the failures starts a fresh series.
  change(local, "edited content, second save");
  tick(*t);
  EXPECT_TRUE(t->IsUploading());
  waitFor(*t);
  EXPECT_EQ(t->Entries()[0].Status, tfsModified);
}

// The rule of every change to an item's files, read when the copy is saved:
// a signed item, a project shared read-only, another's project not shared,
// a guest (on his own project). Nothing reaches the store, the row or the
// audit log, and each is told once. A user who may write is uploaded.
TEST_P(TrackerOffline, ChangesTheUserMayNotMakeAreRefusedAndNothingIsWritten) {
  nb->user(2, "bob", dbUser);
  nb->user(3, "gus", dbGuest);
  nb->sign(1, 10, 1);
  const struct {
    qint32 Project, Owner;
    std::optional<TAccessLevel> Share;  // of ada
    qint32 Actor;                       // who saved the copy
    const char *Title, *Reason;         // Reason empty: uploaded
  } cases[] = {
      {6, 2, alReadWrite, 1, "shared to write", ""},
      {1, 1, std::nullopt, 1, "scan 1", "The item is signed and cannot be modified."},
      {2, 2, alReadOnly, 1, "shared to read", "The project is read-only."},
      {3, 2, std::nullopt, 1, "not shared", "The project is read-only."},
      {5, 3, std::nullopt, 3, "guest's own", "Guests cannot change items."},
  };
  std::map<qint32, std::unique_ptr<TRemoteFileTracker>> trackers;
  std::vector<QString> copies;
  qint32 id = 20;
  for (const auto &c : cases) {
    if (c.Project != 1) {
      nb->project(c.Project, QString("Project %1").arg(c.Project), c.Owner);
      if (c.Share) nb->permission(c.Project, c.Project, 1, *c.Share);
      nb->item({.id = 10 + c.Project, .project = c.Project, .title = "Run"});
      nb->file(++id, 10 + c.Project, 1, c.Title);
    }
    auto &t = trackers[c.Actor];
    if (!t) {
      t = std::make_unique<TRemoteFileTracker>(nb->module(), c.Actor, kUnreachable, "u", "p", QString(), [this] { return FNow; });
      t->OnUploadComplete = [this](qint32 i, bool ok, const QString &m) { FReports.push_back({i, ok, m}); };
    }
    copies.push_back(writeFile(QString("%1.txt").arg(c.Title), "original"));
    t->Track(c.Project == 1 ? 20 : id, copies.back(), QString("files/%1.txt").arg(c.Title));
    change(copies.back(), "edited in another program");
  }
  // The last tracked is checked first; the one upload allowed comes last.
  for (auto &[actor, t] : trackers) tick(*t);
  ASSERT_TRUE(trackers[1]->IsUploading()) << "a user who may write is uploaded";
  waitFor(*trackers[1]);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Title);
    const qint32 fileId = qint32(nb->count("SELECT Id FROM Files WHERE Title = ?", {QString(c.Title)}));
    std::vector<TReport> told;
    for (const TReport &r : FReports)
      if (r.FileId == fileId) told.push_back(r);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].Success);
    if (*c.Reason == 0) {
      EXPECT_TRUE(told[0].Message.contains("Upload of")) << told[0].Message.toStdString();
      continue;
    }
    EXPECT_EQ(told[0].Message, QString("The changes to \"%1\" were not uploaded. %2").arg(c.Title, c.Reason));
    EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = ? AND Hash = '' AND ModifiedBy IS NULL", {qint64(fileId)}), 1);
    EXPECT_EQ(nb->count("SELECT COUNT(*) FROM AuditLog WHERE EntityId = ?", {qint64(fileId)}), 0);
  }
  EXPECT_EQ(trackers[1]->Pending().size(), 4) << "the refused files and the failed upload stay pending";
  // Told once, not at every tick.
  const size_t reports = FReports.size();
  FNow += 100000;
  for (auto &[actor, t] : trackers) {
    tick(*t);
    waitFor(*t);
  }
  EXPECT_EQ(FReports.size(), reports + 1) << "only the failed upload is tried again";
}

TEST_P(TrackerOffline, UnchangedFilesAreNotUploadedAndDeletedOnesAreDropped) {
  auto t = tracker(kUnreachable);
  const QString local = writeFile("scan 1.txt", "original");
  t->Track(20, local, "files/scan 1.txt");
  EXPECT_TRUE(t->IsTracked(local));
  EXPECT_FALSE(t->IsTracked(path("other.txt")));
  tick(*t);
  EXPECT_FALSE(t->IsUploading());
  // Saved again with the same content: a new time, the same hash.
  change(local, "original");
  QFile f(local);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QFileInfo(local).lastModified().addSecs(5), QFileDevice::FileModificationTime));
  f.close();
  tick(*t);
  EXPECT_FALSE(t->IsUploading());
  EXPECT_TRUE(FReports.empty());
  EXPECT_EQ(t->Entries()[0].Status, tfsIdle);
  EXPECT_TRUE(t->PendingAtShutdown().isEmpty());
  EXPECT_EQ(t->StatusText(), "Tracking: 1 file(s)");
  ASSERT_TRUE(QFile::remove(local));
  tick(*t);
  EXPECT_TRUE(t->Entries().empty());
  EXPECT_FALSE(t->IsTracked(local));
}

// A named pipe in place of the copy: reading it waits until the test
// writes, as a slow disk or a large file would keep a reader. Another name
// for the same pipe lets the test write after the copy's name moved on.
struct TPipe {
  QString Path, Writer;
  TPipe(const QString &Path_, const QString &Writer_) : Path(Path_), Writer(Writer_) {
    const QString made = Writer + ".pipe";
    EXPECT_EQ(::mkfifo(QFile::encodeName(made).constData(), 0600), 0);
    EXPECT_EQ(::link(QFile::encodeName(made).constData(), QFile::encodeName(Writer).constData()), 0);
    EXPECT_EQ(::rename(QFile::encodeName(made).constData(), QFile::encodeName(Path).constData()), 0);
  }
  // Gives Bytes to the reader, when one comes within a few seconds (a
  // dropped hash may never have begun to read).
  void Write(const QByteArray &Bytes) const {
    const QByteArray name = QFile::encodeName(Writer);
    for (int i = 0; i < 500; ++i) {
      const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        ::fcntl(fd, F_SETFL, 0);
        EXPECT_EQ(::write(fd, Bytes.constData(), size_t(Bytes.size())), Bytes.size());
        ::close(fd);
        return;
      }
      QThread::msleep(10);
    }
  }
};

TEST_P(TrackerOffline, ACopyIsHashedOffTheWindowsThreadAndTheLaterHashWins) {
  auto t = tracker(kUnreachable);
  const QString local = writeFile("scan 1.txt", "original");
  t->Track(20, local, "files/scan 1.txt");

  // Saved again: the check returns at once while the hash waits on the file.
  const TPipe pipe(local, path("writer"));
  QElapsedTimer clock;
  clock.start();
  // Should the check read the file itself, it would wait for ever: the
  // bytes come after a while, and the time taken shows it.
  std::atomic<bool> returned{false};
  std::thread unblock([&] {
    for (int i = 0; i < 400 && !returned; ++i) QThread::msleep(10);
    if (!returned) pipe.Write("stale");
  });
  t->Tick();
  returned = true;
  const qint64 tickMs = clock.elapsed();
  EXPECT_LT(tickMs, 3000) << "the window's thread read the file";
  EXPECT_TRUE(t->IsHashing());
  EXPECT_FALSE(t->IsUploading());

  // Saved once more before that hash is done: its bytes are the ones that count.
  const QByteArray later = "the later content, longer";
  const QString next = writeFile("next.txt", later);
  ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(local).constData()), 0);
  tick(*t);
  waitFor(*t);
  ASSERT_EQ(FReports.size(), 1u) << "the later content went up (and failed: no server)";
  EXPECT_EQ(t->Entries()[0].LastKnownSize, later.size());
  EXPECT_EQ(t->Entries()[0].Status, tfsModified);

  // The first hash ends now, of the bytes as first saved (those stored):
  // taken, it would call the copy unchanged and the later edit would be lost.
  unblock.join();
  if (tickMs < 3000) pipe.Write("original");
  QDeadlineTimer settle(500);
  while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(t->Entries()[0].Status, tfsModified);
  EXPECT_EQ(t->Pending(), QStringList{QFileInfo(local).canonicalFilePath()});
  EXPECT_EQ(FReports.size(), 1u);

  // Let go while a hash runs: it is stopped, and nothing is reported after.
  writeFile("scan 1.txt", QByteArray(64 << 20, 'x'));
  t->Tick();
  t.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(FReports.size(), 1u);
}

// A copy tracked without its hash, or stored by Update File, is hashed on
// a worker: a named pipe as the copy would hold a read on the window's
// thread until the test writes to it. The copy is then saved before that
// hash is back: the row's hash stands for what it held, so the same bytes
// are left alone and other bytes go up (failing here: no server).
TEST_P(TrackerOffline, ATrackedOrStoredCopyIsHashedOffTheWindowsThread) {
  const QByteArray original = "original";
  nb->exec("UPDATE Files SET Hash = ? WHERE Id = 20", {md5(original)});
  struct TCase {
    const char *Name;
    bool ByUpdateFile;
    QByteArray SavedAs;
    bool Uploaded;
  };
  const TCase cases[] = {
      {"tracked, saved with the same bytes", false, original, false},
      {"tracked, saved with other bytes", false, "edited, longer", true},
      {"stored, saved with the same bytes", true, original, false},
      {"stored, saved with other bytes", true, "edited, longer", true},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    FReports.clear();
    auto t = tracker(kUnreachable);
    const QString local = writeFile(QString("c%1/scan 1.txt").arg(++n), original);
    if (c.ByUpdateFile) t->Track(20, local, "files/scan 1.txt", md5(original));
    const TPipe pipe(local, path(QString("c%1/writer").arg(n)));
    std::atomic<bool> returned{false};
    std::thread unblock([&] {
      for (int i = 0; i < 400 && !returned; ++i) QThread::msleep(10);
      if (!returned) pipe.Write(original);
    });
    QElapsedTimer clock;
    clock.start();
    if (c.ByUpdateFile)
      t->Stored(local, md5(original));
    else
      t->Track(20, local, "files/scan 1.txt");
    returned = true;
    const qint64 ms = clock.elapsed();
    unblock.join();
    EXPECT_LT(ms, 3000) << "the window's thread read the copy";
    EXPECT_TRUE(t->IsHashing());
    EXPECT_FALSE(t->IsUploading());

    // Saved (a new file in its place) before the hash is back, which then
    // ends with bytes the copy no longer holds.
    const QString next = writeFile(QString("c%1/next.txt").arg(n), c.SavedAs);
    ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(local).constData()), 0);
    if (ms < 3000) pipe.Write("other bytes");
    tick(*t);
    waitFor(*t);
    ASSERT_EQ(t->Entries().size(), 1u);
    EXPECT_FALSE(t->Entries()[0].BaselinePending);
    EXPECT_EQ(t->Entries()[0].LastKnownSize, c.SavedAs.size());
    EXPECT_EQ(FReports.size(), c.Uploaded ? 1u : 0u);
    EXPECT_EQ(t->Entries()[0].Status, c.Uploaded ? tfsModified : tfsIdle);
  }
}

// Hashed on a worker, the copy as tracked or stored is what counts: saved
// again with the same bytes nothing goes up, with other bytes they do.
TEST_P(TrackerOffline, ACopysOwnHashTakenOnAWorkerDecidesItsNextSave) {
  for (const bool byUpdateFile : {false, true}) {
    SCOPED_TRACE(byUpdateFile ? "stored by Update File" : "tracked");
    FReports.clear();
    auto t = tracker(kUnreachable);
    const QString local = writeFile(byUpdateFile ? "b/scan 1.txt" : "a/scan 1.txt", "first");
    t->Track(20, local, "files/scan 1.txt", byUpdateFile ? md5("first") : QString());
    if (byUpdateFile) {
      change(local, "as stored by Update File");
      nb->exec("UPDATE Files SET Hash = ? WHERE Id = 20", {md5("as stored by Update File")});
      t->Stored(local, md5("as stored by Update File"));
    }
    const QByteArray held = byUpdateFile ? "as stored by Update File" : "first";
    QDeadlineTimer guard(120000);
    while (t->IsHashing() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(t->Entries()[0].BaselinePending);
    EXPECT_EQ(t->Entries()[0].OriginalHash, md5(held));
    // The same bytes with a later time: hashed, nothing to upload.
    change(local, held);
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QFileInfo(local).lastModified().addSecs(5), QFileDevice::FileModificationTime));
    f.close();
    tick(*t);
    EXPECT_FALSE(t->IsUploading());
    EXPECT_TRUE(FReports.empty());
    change(local, held + ", edited");
    tick(*t);
    EXPECT_TRUE(t->IsUploading());
    waitFor(*t);
    EXPECT_EQ(FReports.size(), 1u);
  }
}

class TrackerWebDAV : public TrackerFixture {};
QOR_BOTH_BACKENDS(TrackerWebDAV);

TEST_P(TrackerWebDAV, AChangedFileReachesTheServerTheRowAndTheAuditLog) {
  QOR_REQUIRE_WEBDAV(dav);
  const QString remote = QString("trk%1/files/scan 1.txt").arg(::getpid());
  const QByteArray original = "original";
  {
    TWebDAVClient client(q(dav.url), q(dav.user), q(dav.password));
    client.EnsureCollections(remote);
    ASSERT_TRUE(client.UploadFile(writeFile("upload", original), remote));
  }
  auto t = tracker(q(dav.url), q(dav.user), q(dav.password));
  const QString local = writeFile("scan 1.txt", original);
  t->Track(20, local, remote);
  tick(*t);
  EXPECT_FALSE(t->IsUploading());

  const QByteArray edited = "edited in another program";
  change(local, edited);
  tick(*t);
  ASSERT_TRUE(t->IsUploading());
  EXPECT_EQ(t->StatusText(), "Uploading: 1 file(s)...");
  waitFor(*t);
  ASSERT_EQ(FReports.size(), 1u);
  EXPECT_TRUE(FReports[0].Success) << FReports[0].Message.toStdString();
  EXPECT_EQ(readFile(q(dav.root) + '/' + remote), edited);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = 20 AND Hash = ? AND ModifiedBy = 1", {md5(edited)}), 1);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = 20 AND Operation = ? AND UserId = 1 "
                      "AND Description = ?",
                      {qint64(aetFile), qint64(aoUpdate), QString("Uploaded the changed file \"scan 1\"")}),
            1);
  EXPECT_EQ(t->Entries()[0].Status, tfsIdle);
  EXPECT_TRUE(t->PendingAtShutdown().isEmpty());
  // Nothing further while the file stays as uploaded.
  FNow += 100000;
  tick(*t);
  EXPECT_FALSE(t->IsUploading());
  EXPECT_EQ(auditRows(), 1);
}

TEST_P(TrackerWebDAV, AWrongPasswordIsReportedAndLeavesTheServerCopy) {
  QOR_REQUIRE_WEBDAV(dav);
  const QString remote = QString("trk%1/files/pw.txt").arg(::getpid());
  {
    TWebDAVClient client(q(dav.url), q(dav.user), q(dav.password));
    client.EnsureCollections(remote);
    ASSERT_TRUE(client.UploadFile(writeFile("upload", "server copy"), remote));
  }
  auto t = tracker(q(dav.url), q(dav.user), "wrong password");
  const QString local = writeFile("pw.txt", "server copy");
  t->Track(20, local, remote);
  change(local, "local edits, longer");
  tick(*t);
  ASSERT_TRUE(t->IsUploading());
  waitFor(*t);
  ASSERT_EQ(FReports.size(), 1u);
  EXPECT_FALSE(FReports[0].Success);
  EXPECT_EQ(t->Entries()[0].Status, tfsModified);
  EXPECT_EQ(readFile(q(dav.root) + '/' + remote), "server copy");
  EXPECT_EQ(auditRows(), 0);
  EXPECT_FALSE(t->PendingAtShutdown().isEmpty());
}

// The server goes away between a replacement and the removal of the bytes
// it set aside: the row and the stored bytes agree, and the former bytes,
// which no row names, are logged and go once the server answers again: at
// a later check, with the next upload, at the tracker's end, or with the
// next tracker of the window (a logout in the outage).
TEST_P(TrackerWebDAV, BytesSetAsideInAnOutageLeaveTheStoreOnceTheServerAnswersAgain) {
  QOR_REQUIRE_WEBDAV(dav);
  enum TBack { AtACheck, WithTheNextUpload, AtTheEnd, WithTheNextTracker };
  const struct {
    const char *name;
    TBack back;
  } cases[] = {{"a later check", AtACheck},
               {"the next upload", WithTheNextUpload},
               {"the end", AtTheEnd},
               {"the next tracker", WithTheNextTracker}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FReports.clear();
    TRelayedService service(dav, QString("aside%1").arg(int(c.back)));
    const QString remote = stored(20);
    const auto owed = std::make_shared<TOwedBytes>();
    const QString local = writeFile(QString("c%1/scan 1.txt").arg(int(c.back)), "original");
    auto t = trackOriginal(service, remote, local, owed);

    TLogged logged;
    service.DownAfterReplace = true;
    change(local, "edited in another program");
    tick(*t);
    ASSERT_TRUE(t->IsUploading());
    waitFor(*t);
    waitForSweep(*t);
    ASSERT_EQ(FReports.size(), 1u);
    EXPECT_TRUE(FReports[0].Success) << FReports[0].Message.toStdString();
    EXPECT_EQ(readFile(service.Disk(remote)), "edited in another program");
    EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = 20 AND Hash = ?", {md5("edited in another program")}), 1);
    const QStringList left = service.Beside(remote);
    ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
    ASSERT_TRUE(left[0].contains(".replaced-"));
    ASSERT_EQ(owed->Entries().size(), 1u);
    EXPECT_TRUE(ReplacedName(owed->Entries()[0].Path, owed->Entries()[0].Tag).endsWith(left[0]));
    const QStringList warned = logged.Lines().filter(left[0]);
    EXPECT_FALSE(warned.filter("could not be removed").isEmpty()) << "the failed removal is not logged";
    for (const QString &line : warned) EXPECT_FALSE(line.contains(q(dav.password))) << line.toStdString();
    // Not tried again before its back-off has passed; the window's thread does not wait for it.
    t->Tick();
    EXPECT_FALSE(t->IsSweeping());

    switch (c.back) {
      case AtACheck:
        // Still away at the next due check: kept, and tried later.
        FNow += TRemoteFileTracker::kCheckIntervalMs;
        t->Tick();
        EXPECT_TRUE(t->IsSweeping());
        waitForSweep(*t);
        EXPECT_EQ(service.Beside(remote).size(), 1);
        service.Up();
        FNow += 2 * TRemoteFileTracker::kCheckIntervalMs;
        t->Tick();
        waitForSweep(*t);
        break;
      case WithTheNextUpload:
        service.Up();
        change(local, "edited again, and longer");
        tick(*t);
        ASSERT_TRUE(t->IsUploading());
        waitFor(*t);
        waitForSweep(*t);
        EXPECT_EQ(readFile(service.Disk(remote)), "edited again, and longer");
        break;
      case AtTheEnd:
        service.Up();
        EXPECT_EQ(t->FlushPendingUploads(), "");
        break;
      case WithTheNextTracker:
        // Let go while the server is still away: nothing of the user's is pending, the bytes wait.
        EXPECT_EQ(t->FlushPendingUploads(), "");
        EXPECT_EQ(owed->Entries().size(), 1u);
        t.reset();
        service.Up();
        t = tracker(service.Stores(), owed);
        t->Tick();
        EXPECT_TRUE(t->IsSweeping());
        waitForSweep(*t);
        break;
    }
    EXPECT_EQ(service.Beside(remote), QStringList()) << "bytes no row names stay beside the file";
    EXPECT_TRUE(owed->Empty());
    const QByteArray bytes = readFile(service.Disk(remote));
    EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = 20 AND Hash = ?", {md5(bytes)}), 1) << "row and bytes disagree";
    for (const TReport &r : FReports) EXPECT_TRUE(r.Success) << r.Message.toStdString();
  }
}

// The row does not take the new bytes (the database fails) and they cannot
// be taken back at once: the server is away, or the former bytes cannot move
// back. The row's path is never left empty, the user is told where what is
// kept, and once the store lets it the row's bytes are the row's again.
TEST_P(TrackerWebDAV, ANewContentTheRowDidNotTakeGoesOnceTheStoreAllowsIt) {
  QOR_REQUIRE_WEBDAV(dav);
  enum TBlock { ServerAway, FormerCannotMoveBack };
  const struct {
    const char *name;
    TBlock block;
  } cases[] = {{"the server is away", ServerAway}, {"the former bytes cannot move back", FormerCannotMoveBack}};
  const bool maria = GetParam() == qortest::Backend::MariaDB;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FReports.clear();
    TRelayedService service(dav, QString("back%1").arg(int(c.block)));
    const QString remote = stored(20);
    const auto owed = std::make_shared<TOwedBytes>();
    const QString local = writeFile(QString("b%1/scan 1.txt").arg(int(c.block)), "original");
    auto t = trackOriginal(service, remote, local, owed);

    // The database refuses the row's change.
    nb->exec(maria ? "CREATE TRIGGER refuse_files BEFORE UPDATE ON Files FOR EACH ROW "
                     "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the database is away'"
                   : "CREATE TRIGGER refuse_files BEFORE UPDATE ON Files BEGIN SELECT RAISE(ABORT, 'the database is away'); END");
    if (c.block == ServerAway)
      service.DownAfterReplace = true;
    else
      TTellingStore::RefuseMovesBack = true;
    change(local, "edited in another program");
    tick(*t);
    ASSERT_TRUE(t->IsUploading());
    waitFor(*t);
    waitForSweep(*t);
    nb->exec("DROP TRIGGER refuse_files");
    // Only the take-back is followed from here.
    t->Untrack(local);

    ASSERT_EQ(FReports.size(), 1u);
    EXPECT_FALSE(FReports[0].Success) << "reported as stored";
    EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = 20 AND Hash = ?", {md5("original")}), 1);
    EXPECT_TRUE(QFileInfo::exists(service.Disk(remote))) << "the row's path holds no bytes";
    const QStringList beside = service.Beside(remote).filter(".replaced-");
    ASSERT_EQ(beside.size(), 1) << service.Beside(remote).join(", ").toStdString();
    EXPECT_EQ(readFile(QFileInfo(service.Disk(remote)).absolutePath() + '/' + beside[0]), "original");
    EXPECT_TRUE(FReports[0].Message.contains(beside[0]))
        << "not told where the former content is: " << FReports[0].Message.toStdString();
    EXPECT_EQ(owed->Entries().size(), 1u);

    // Still blocked at the next due check: it waits.
    FNow += TRemoteFileTracker::kCheckIntervalMs;
    t->Tick();
    waitForSweep(*t);
    EXPECT_EQ(owed->Entries().size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(service.Disk(remote))) << "the row's path holds no bytes";

    service.Up();
    TTellingStore::RefuseMovesBack = false;
    FNow += 10 * TRemoteFileTracker::kCheckIntervalMs;
    t->Tick();
    waitForSweep(*t);
    EXPECT_EQ(readFile(service.Disk(remote)), "original") << "the new content stays under the former hash";
    EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = 20 AND Hash = ?", {md5("original")}), 1);
    EXPECT_EQ(service.Beside(remote), QStringList());
    EXPECT_TRUE(owed->Empty());
    EXPECT_EQ(auditRows(), 0);
    t->FlushPendingUploads();
  }
}

// A replacement whose row failed waits to be taken back; the same bytes are
// then stored again and recorded (the user saved once more) before the store
// lets the take-back run. The row now holds those bytes: they stay, and only
// what was set aside goes.
TEST_P(TrackerWebDAV, ANewContentStoredAgainBeforeItsTakeBackStays) {
  QOR_REQUIRE_WEBDAV(dav);
  const bool maria = GetParam() == qortest::Backend::MariaDB;
  TRelayedService service(dav, "again");
  const QString remote = stored(20);
  const auto owed = std::make_shared<TOwedBytes>();
  const QString local = writeFile("again/scan 1.txt", "original");
  auto t = trackOriginal(service, remote, local, owed);

  nb->exec(maria ? "CREATE TRIGGER refuse_files BEFORE UPDATE ON Files FOR EACH ROW "
                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the database is away'"
                 : "CREATE TRIGGER refuse_files BEFORE UPDATE ON Files BEGIN SELECT RAISE(ABORT, 'the database is away'); END");
  TTellingStore::RefuseMovesBack = true;
  const QByteArray edited = "edited in another program";
  change(local, edited);
  tick(*t);
  waitFor(*t);
  waitForSweep(*t);
  nb->exec("DROP TRIGGER refuse_files");
  ASSERT_EQ(owed->Entries().size(), 1u);

  // Saved again, the same bytes: stored and recorded this time.
  QFile f(local);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QFileInfo(local).lastModified().addSecs(5), QFileDevice::FileModificationTime));
  f.close();
  FReports.clear();
  // The take-back is tried first (in vain), the upload at a check of its own.
  t->Tick();
  EXPECT_TRUE(t->IsSweeping());
  EXPECT_FALSE(t->IsUploading()) << "an upload and a take-back run at once";
  waitForSweep(*t);
  tick(*t);
  ASSERT_TRUE(t->IsUploading());
  waitFor(*t);
  waitForSweep(*t);
  ASSERT_EQ(FReports.size(), 1u);
  EXPECT_TRUE(FReports[0].Success) << FReports[0].Message.toStdString();
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = 20 AND Hash = ?", {md5(edited)}), 1);

  TTellingStore::RefuseMovesBack = false;
  FNow += 100 * TRemoteFileTracker::kCheckIntervalMs;
  t->Tick();
  waitForSweep(*t);
  EXPECT_EQ(readFile(service.Disk(remote)), edited) << "the recorded bytes were taken back";
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = 20 AND Hash = ?", {md5(edited)}), 1);
  EXPECT_EQ(service.Beside(remote), QStringList());
  EXPECT_TRUE(owed->Empty());
  t->FlushPendingUploads();
}

// The program ends while the store is away, after a replacement set bytes
// aside and after one whose row failed could not be taken back: by a quit,
// or by a crash once the removal was tried. The next session of the user
// (the list kept on this computer for the notebook and user) tidies the
// store: the former bytes go, the replacement is taken back.
TEST_P(TrackerWebDAV, WhatTheStoreStillOwesOutlivesTheProgram) {
  QOR_REQUIRE_WEBDAV(dav);
  const bool maria = GetParam() == qortest::Backend::MariaDB;
  nb->file(21, 10, 1, "scan 2");
  const struct {
    const char *name;
    bool quit;
  } cases[] = {{"a quit", true}, {"a crash", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TRelayedService service(dav, QString("kept%1").arg(c.quit));
    const QString kept = path(QString("state%1/owed.json").arg(c.quit));
    const QString recorded = stored(20), refused = stored(21);
    TWebDAVClient client = service.Client();
    for (const QString &remote : {recorded, refused}) {
      client.EnsureCollections(remote);
      ASSERT_TRUE(client.UploadFile(writeFile("upload", "original"), remote));
    }
    nb->exec("UPDATE Files SET Hash = ? WHERE Id IN (20, 21)", {md5("original")});
    {
      auto owed = std::make_shared<TOwedBytes>(kept);
      auto t = tracker(service.Stores(), owed);
      const QString first = writeFile(QString("k%1/scan 1.txt").arg(c.quit), "original");
      const QString second = writeFile(QString("k%1/scan 2.txt").arg(c.quit), "original");
      t->Track(20, first, recorded);
      t->Track(21, second, refused);
      tick(*t);

      service.DownAfterReplace = true;
      change(first, "edited in another program");
      tick(*t);
      waitFor(*t);
      waitForSweep(*t);
      ASSERT_EQ(owed->Entries().size(), 1u);

      service.Up();
      service.DownAfterReplace = true;
      nb->exec(maria
                   ? "CREATE TRIGGER refuse_files BEFORE UPDATE ON Files FOR EACH ROW "
                     "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the database is away'"
                   : "CREATE TRIGGER refuse_files BEFORE UPDATE ON Files BEGIN SELECT RAISE(ABORT, 'the database is away'); END");
      // Before the next removal is due: the former bytes of the first stay.
      change(second, "edited as well, and longer");
      tick(*t);
      waitFor(*t);
      waitForSweep(*t);
      nb->exec("DROP TRIGGER refuse_files");
      ASSERT_EQ(owed->Entries().size(), 2u);
      t->Untrack(second);
      if (c.quit) t->FlushPendingUploads();
      // The program is gone, and what it held in memory with it.
    }
    EXPECT_EQ(readFile(service.Disk(refused)), "edited as well, and longer");
    ASSERT_EQ(service.Beside(recorded).size(), 1);
    EXPECT_EQ(QFileInfo(kept).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                                QFileDevice::WriteOther),
              QFileDevice::Permissions()) << "others may read or write what the store owes";
    service.Up();

    auto owed = std::make_shared<TOwedBytes>(kept);
    auto t = tracker(service.Stores(), owed);
    t->Tick();

    waitForSweep(*t);
    EXPECT_EQ(service.Beside(recorded), QStringList()) << "former bytes no row names stay in the store";
    EXPECT_EQ(service.Beside(refused), QStringList());
    EXPECT_EQ(readFile(service.Disk(refused)), "original") << "the row's bytes are not what it holds";
    EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = 20 AND Hash = ?", {md5(readFile(service.Disk(recorded)))}), 1);
    EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = 21 AND Hash = ?", {md5("original")}), 1);
    EXPECT_TRUE(owed->Empty());
    EXPECT_TRUE(TOwedBytes(kept).Empty()) << "done, and still kept";
    nb->exec("UPDATE Files SET Hash = ? WHERE Id = 20", {md5("original")});
  }
}

// What the store still owes is only ever the program's own: an entry that
// does not have the form the program writes, or names a project the user may
// not write, is dropped with a log line and the store keeps its bytes, also
// when the name looks like one the program makes.
TEST_P(TrackerWebDAV, WhatTheStoreOwesIsOnlyEverTheProgramsOwnNames) {
  QOR_REQUIRE_WEBDAV(dav);
  nb->user(2, "bea", dbUser);
  nb->project(2, "Theirs", 2);
  nb->item({.id = 30, .project = 2, .title = "Their run"});
  nb->file(40, 30, 1, "their scan");
  TRelayedService service(dav, "planted");
  TWebDAVClient client = service.Client();
  const QString theirs = stored(40), mine = stored(20);
  const QString theirsAside = ReplacedName(theirs, "0123456789ab");
  const QString theirsNew = QFileInfo(theirs).path() + '/' + NewFileName("0123456789ab");
  for (const QString &remote : {theirs, theirsAside, theirsNew, mine}) {
    client.EnsureCollections(remote);
    ASSERT_TRUE(client.UploadFile(writeFile("upload", "stored"), remote));
  }
  nb->exec("UPDATE Files SET Hash = ? WHERE Id IN (20, 40)", {md5("stored")});
  const QString kept = path("state/owed.json");
  QDir().mkpath(QFileInfo(kept).absolutePath());
  {
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QString(R"([{"kind":"replacement","path":"%1","tag":"0123456789ab","file":40,"md5":"%2","former":""},)"
                    R"({"kind":"written","path":"%3","tag":"","file":20,"md5":"%2","former":""},)"
                    R"({"kind":"replacement","path":"files/Projects/../../%3","tag":"0123456789ab","file":20,"md5":"","former":""},)"
                    R"({"kind":"new-file","path":"%4","tag":"0123456789ab","file":0,"md5":"","former":""},)"
                    R"({"kind":"new-file","path":"%3","tag":"0123456789ab","file":0,"md5":"","former":""},)"
                    R"("drop %3"])")
                .arg(theirs, md5("other bytes"), mine, theirsNew)
                .toUtf8());
  }
  TLogged logged;
  auto owed = std::make_shared<TOwedBytes>(kept);
  auto t = tracker(service.Stores(), owed);
  t->Tick();
  waitForSweep(*t);
  for (const QString &remote : {theirs, theirsAside, theirsNew, mine})
    EXPECT_EQ(readFile(service.Disk(remote)), "stored") << remote.toStdString() << " was touched";
  EXPECT_TRUE(owed->Empty()) << "the user's own entry is not worked off";
  const QStringList warned = logged.Lines().filter("Not obeyed");
  EXPECT_EQ(warned.filter("may not write").size(), 2) << warned.join('\n').toStdString();
  EXPECT_EQ(warned.filter("form").size(), 2) << warned.join('\n').toStdString();
}

// Once the tracker is let go (a logout, a quit, a crash) nothing watches its
// copies; the other program may still save into one (the usual end of a
// day). The copy stays as the user left it, and the next session takes it up
// as it took it up before: the edit is stored while the row still holds what
// the copy was opened from, else the user is asked, once, and "keep" stores
// the user's bytes as a new file.
TEST_P(TrackerWebDAV, AnEditSavedAfterTheCopyWasLetGoIsTakenUpByTheNextSession) {
  QOR_REQUIRE_WEBDAV(dav);
  const struct {
    const char *name;
    bool changedMeanwhile;  // another seat stored other bytes in between
  } cases[] = {{"the row still holds what it was opened from", false}, {"another seat stored other bytes", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FReports.clear();
    TRelayedService service(dav, QString("letgo%1").arg(c.changedMeanwhile));
    const QString remote = stored(20);
    const QString local = writeFile(QString("l%1/scan 1.txt").arg(c.changedMeanwhile), "original");
    {
      auto t = trackOriginal(service, remote, local, std::make_shared<TOwedBytes>());
      EXPECT_EQ(t->FlushPendingUploads(), "");
    }
    ASSERT_TRUE(QFileInfo(local).permissions() & QFileDevice::WriteOwner) << "a save into the copy let go is refused";
    const QByteArray mine = "saved after the program was let go";
    change(local, mine);
    const QByteArray theirs = "the other seat's bytes";
    if (c.changedMeanwhile) {
      TWebDAVClient client = service.Client();
      ASSERT_TRUE(client.DeleteResource(remote));
      ASSERT_TRUE(client.UploadFile(writeFile("theirs", theirs), remote));
      nb->exec("UPDATE Files SET Hash = ? WHERE Id = 20", {md5(theirs)});
    }
    auto t = tracker(service.Stores(), std::make_shared<TOwedBytes>());
    int asked = 0;
    t->OnChangedMeanwhile = [&](qint32, const QString &) {
      ++asked;
      return true;
    };
    // As the next session finds it: what the row and the copy held when it was opened.
    t->Track(20, local, remote, md5("original"), md5("original"), true);
    tick(*t);
    waitFor(*t);
    waitForSweep(*t);
    tick(*t);
    EXPECT_EQ(readFile(local), mine) << "the copy was written into";
    if (!c.changedMeanwhile) {
      EXPECT_EQ(asked, 0);
      EXPECT_EQ(readFile(service.Disk(remote)), mine);
      EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = 20 AND Hash = ?", {md5(mine)}), 1);
    } else {
      EXPECT_EQ(asked, 1);
      EXPECT_EQ(readFile(service.Disk(remote)), theirs) << "the other seat's bytes were replaced";
      EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Title = ? AND Hash = ?", {QString("scan 1 (my changes)"), md5(mine)}),
                1)
          << "the user's bytes are not what was kept";
    }
    EXPECT_EQ(t->FlushPendingUploads(), "");
    EXPECT_EQ(asked, c.changedMeanwhile ? 1 : 0) << "asked again at the end";
    nb->exec("UPDATE Files SET Hash = ? WHERE Id = 20", {md5("original")});
  }
}

// What the tracker leaves behind when it is let go: every change that can
// reach the server does, with its row and audit entry, and the warning names
// only what did not.
class TrackerFlush : public TrackerFixture {
 protected:
  QString remoteCopy(const QString &Name, const QByteArray &Content) {
    const QString remote = QString("flush%1/files/%2").arg(::getpid()).arg(Name);
    TWebDAVClient client(q(dav().url), q(dav().user), q(dav().password));
    client.EnsureCollections(remote);
    EXPECT_TRUE(client.UploadFile(writeFile("upload-" + Name, Content), remote));
    return remote;
  }
  // File 20 on the service and a tracker watching a local copy of it.
  std::unique_ptr<TRemoteFileTracker> watching(const qortest::WebDavService &Service, QString &Local, QString &Remote) {
    FDav = Service;
    Remote = remoteCopy("scan 1.txt", "original");
    auto t = tracker(q(Service.url), q(Service.user), q(Service.password));
    Local = writeFile("scan 1.txt", "original");
    t->Track(20, Local, Remote);
    return t;
  }
  const qortest::WebDavService &dav() const { return *FDav; }
  std::optional<qortest::WebDavService> FDav;
};
QOR_BOTH_BACKENDS(TrackerFlush);

TEST_P(TrackerFlush, ACopySavedJustBeforeTheEndIsUploadedAndRecorded) {
  QOR_REQUIRE_WEBDAV(service);
  QString local, remote;
  auto t = watching(service, local, remote);
  // Saved a moment after the last check, same size: a check would not even look.
  const QDateTime seen = QFileInfo(local).lastModified();
  change(local, "editedXX");
  {
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(seen.addMSecs(400), QFileDevice::FileModificationTime));
  }
  tick(*t);
  EXPECT_FALSE(t->IsUploading());

  EXPECT_EQ(t->FlushPendingUploads(), "");
  EXPECT_EQ(readFile(q(service.root) + '/' + remote), "editedXX");
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = 20 AND Hash = ? AND ModifiedBy = 1", {md5("editedXX")}), 1);
  EXPECT_EQ(auditRows(), 1);
  EXPECT_TRUE(FReports.empty() || FReports.back().Success);
  // The checks stay off.
  change(local, "edited again, longer");
  QCoreApplication::processEvents();
  EXPECT_FALSE(t->IsUploading());
}

TEST_P(TrackerFlush, AnUploadRunningAtTheEndIsWaitedForAndItsResultKept) {
  QOR_REQUIRE_WEBDAV(service);
  QString local, remote;
  auto t = watching(service, local, remote);
  change(local, "edited in another program");
  tick(*t);
  ASSERT_TRUE(t->IsUploading());
  // No event is processed in between: the result has not come back yet.
  EXPECT_EQ(t->FlushPendingUploads(), "");
  EXPECT_FALSE(t->IsUploading());
  EXPECT_EQ(readFile(q(service.root) + '/' + remote), "edited in another program");
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = 20 AND Hash = ?", {md5("edited in another program")}), 1);
  EXPECT_EQ(auditRows(), 1);
  t.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(auditRows(), 1) << "recorded once";
}

TEST_P(TrackerFlush, TheWarningNamesOnlyTheFilesWhoseChangesAreNotOnTheServer) {
  QOR_REQUIRE_WEBDAV(service);
  FDav = service;
  nb->item({.id = 11, .project = 1, .title = "Signed run"});
  nb->file(21, 10, 1, "scan 2");
  nb->file(22, 11, 1, "scan 3");
  nb->sign(1, 11, 1);
  auto t = tracker(q(service.url), q(service.user), q(service.password));
  const QString uploaded = writeFile("a/scan 2.txt", "one"), refused = writeFile("b/scan 3.txt", "two"),
                unreachable = writeFile("c/scan 1.txt", "three");
  t->Track(21, uploaded, remoteCopy("scan 2.txt", "one"));
  t->Track(22, refused, remoteCopy("scan 3.txt", "two"));
  t->Track(20, unreachable, "files/../scan 1.txt");  // a path the client refuses: the upload fails
  change(uploaded, "one, edited");
  change(refused, "two, edited");
  change(unreachable, "three, edited");
  const QString warning = t->FlushPendingUploads();
  EXPECT_FALSE(warning.contains(QFileInfo(uploaded).canonicalFilePath())) << warning.toStdString();
  EXPECT_TRUE(warning.contains(QFileInfo(refused).canonicalFilePath())) << warning.toStdString();
  EXPECT_TRUE(warning.contains(QFileInfo(unreachable).canonicalFilePath())) << warning.toStdString();
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = 21 AND Hash = ?", {md5("one, edited")}), 1);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id IN (20, 22) AND Hash = ''"), 2);
  // Told once, in the warning, not file by file.
  for (const TReport &r : FReports) EXPECT_TRUE(r.Success) << r.Message.toStdString();
}

// A server that stalls while set-aside bytes are removed holds neither the
// window's thread nor the end for long: the end gives up after its bound, and
// the bytes wait for the window's next tracker.
TEST_P(TrackerFlush, AStalledServerHoldsNeitherTheChecksNorTheEnd) {
  QOR_REQUIRE_WEBDAV(service);
  FDav = service;
  TRelayedService relayed(service, "stalled");
  const QString remote = stored(20);
  {
    TWebDAVClient client = relayed.Client();
    client.EnsureCollections(remote);
    ASSERT_TRUE(client.UploadFile(writeFile("upload", "original"), remote));
  }
  nb->exec("UPDATE Files SET Hash = ? WHERE Id = 20", {md5("original")});
  const auto owed = std::make_shared<TOwedBytes>();
  auto t = tracker(relayed.Stores(), owed);
  const QString local = writeFile("stalled.txt", "original");
  t->Track(20, local, remote);
  tick(*t);
  relayed.DownAfterReplace = true;
  change(local, "edited in another program");
  tick(*t);
  waitFor(*t);
  waitForSweep(*t);
  ASSERT_EQ(owed->Entries().size(), 1u);

  relayed.Stall();
  FNow += TRemoteFileTracker::kCheckIntervalMs;
  QElapsedTimer spent;
  spent.start();
  t->Tick();
  EXPECT_LT(spent.elapsed(), 2000) << "a check waited for the stalled server";
  EXPECT_TRUE(t->IsSweeping());
  spent.restart();
  EXPECT_EQ(t->FlushPendingUploads(), "");
  EXPECT_LT(spent.elapsed(), TRemoteFileTracker::kSweepAtEndMs + 10000) << "the end waited for the stalled server";
  EXPECT_FALSE(t->IsSweeping());
  EXPECT_EQ(relayed.Beside(remote).size(), 1);
  t.reset();

  relayed.Up();
  t = tracker(relayed.Stores(), owed);
  t->Tick();
  waitForSweep(*t);
  EXPECT_EQ(relayed.Beside(remote), QStringList());
  EXPECT_EQ(readFile(relayed.Disk(remote)), "edited in another program");
}

// Two writers on one stored file: another seat stores new bytes after this
// copy was opened, before its save or while its upload runs. The copy never
// lands over them unseen: the user is asked, and keeps the copy as a new
// file of the item or lets it go.
TEST_P(TrackerWebDAV, ACopyOpenedBeforeAnotherSeatStoredNewBytesNeverReplacesThem) {
  QOR_REQUIRE_WEBDAV(dav);
  struct Case {
    qint32 id;
    const char *title;
    bool whileUploading;  // the other seat stores while this copy's upload runs
    bool keep;
  };
  const Case cases[] = {{21, "before the save, discarded", false, false},
                        {22, "before the save, kept", false, true},
                        {23, "while uploading, discarded", true, false}};
  for (const Case &c : cases) nb->file(c.id, 10, 1, c.title);
  const QByteArray original = "original", theirs = "the other seat's new bytes", mine = "this seat's edit, longer";
  const auto manager = [this] { return nb->module().GetManager(); };
  TWebDAVClient client(q(dav.url), q(dav.user), q(dav.password));
  // What another seat's reupload does: new bytes in place, then the row.
  const auto otherSeat = [&](qint32 Id, const QString &Remote) {
    TWebDAVFileStore store(client);
    TOwedBytes owed;
    TBytesReplacement replacement(owed, Id, Remote);
    ASSERT_TRUE(replacement.Begin(store, writeFile("theirs.txt", theirs))) << replacement.Failure().toStdString();
    ASSERT_EQ(RecordChangedFile(manager, Id, 1, replacement.Md5()), TRecordOutcome::Recorded);
    replacement.Commit(store);
    ASSERT_TRUE(replacement.Settled());
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    nb->exec("UPDATE Files SET Hash = ? WHERE Id = ?", {md5(original), qint64(c.id)});
    const QString remote = QString("two%1/files/%2.txt").arg(::getpid()).arg(c.id);
    client.EnsureCollections(remote);
    ASSERT_TRUE(client.UploadFile(writeFile("upload.txt", original), remote));
    auto t = tracker(q(dav.url), q(dav.user), q(dav.password));
    std::vector<qint32> asked;
    t->OnChangedMeanwhile = [&](qint32 FileId, const QString &Title) {
      asked.push_back(FileId);
      EXPECT_EQ(Title, c.title);
      return c.keep;
    };
    const QString local = writeFile(QString("copy%1/%2.txt").arg(c.id).arg(c.title), original);
    t->Track(c.id, local, remote);
    const qint64 uploadsBefore = nb->count("SELECT COUNT(*) FROM AuditLog WHERE Description LIKE 'Uploaded the changed file%'");

    if (!c.whileUploading) otherSeat(c.id, remote);
    change(local, mine);
    tick(*t);
    if (c.whileUploading) {
      ASSERT_TRUE(t->IsUploading());
      // The copy's bytes are in place, its row not yet written: the other seat comes in between.
      QDeadlineTimer guard(30000);
      while (readFile(q(dav.root) + '/' + remote) != mine && !guard.hasExpired()) QThread::msleep(10);
      otherSeat(c.id, remote);
      waitFor(*t);
    }
    EXPECT_FALSE(t->IsUploading());
    EXPECT_EQ(asked, std::vector<qint32>{c.id});
    EXPECT_EQ(readFile(q(dav.root) + '/' + remote), theirs) << "the other seat's bytes were replaced";
    EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Files WHERE Id = ? AND Hash = ?", {qint64(c.id), md5(theirs)}), 1);
    EXPECT_EQ(nb->count("SELECT COUNT(*) FROM AuditLog WHERE Description LIKE 'Uploaded the changed file%'"), uploadsBefore + 1)
        << "only the other seat's upload is on record";
    EXPECT_FALSE(t->IsTracked(local)) << "the copy no longer stands for the stored file";
    EXPECT_FALSE(QFileInfo(local).permissions() & QFileDevice::WriteOwner) << "a later save into the copy would be lost unseen";
    // Nothing of this copy's stays beside the stored file.
    const auto left = client.ListCollection(remote.section('/', 0, -2));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->filter(QString("%1.txt.").arg(c.id)), QStringList()) << left->join(", ").toStdString();

    const QString keptTitle = QString("%1 (my changes)").arg(c.title);
    const qint64 kept =
        nb->count("SELECT COUNT(*) FROM Files WHERE Title = ? AND ItemID = 10 AND Hash = ?", {keptTitle, md5(mine)});
    EXPECT_EQ(kept, c.keep ? 1 : 0);
    if (c.keep) {
      const auto m = manager();
      const qint32 keptId = qint32(nb->count("SELECT Id FROM Files WHERE Title = ?", {keptTitle}));
      const auto file = m->Find<TFile>(keptId);
      ASSERT_TRUE(file);
      const auto project = m->Find<TProject>(1);
      const QString keptPath =
          StoredFilePath(TStoreLayout::WebDAV, project->FileFolder, ItemFolderName(10, "Run 1"), file->FullName());
      EXPECT_EQ(readFile(q(dav.root) + '/' + keptPath), mine);
      client.DeleteResource(keptPath);  // the next backend's notebook has the same names
      EXPECT_EQ(nb->count("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND Operation = ?",
                          {qint64(aetFile), qint64(keptId), qint64(aoCreate)}),
                1);
    }
  }
}
