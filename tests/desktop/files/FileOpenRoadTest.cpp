// The road of a clicked file: local files under the storage root, remote
// files as partial preview copies or whole downloads, the cache of the last
// copy, opening with the default application and the tracked copies.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <QThread>

#include <atomic>
#include <map>
#include <tuple>
#include <mutex>
#include <string>

#include <sys/stat.h>

#include "FaultServer.h"
#include "RowFixture.h"
#include "WebDAVFixture.h"
#include "files/unit_FileOpenRoad.h"
#include "util/unit_TempFolder.h"
#include "files/unit_ParallelDownloader.h"
#include "files/unit_RemoteFileTracker.h"

namespace {

int modeOf(const QString &Path) {
  struct stat st {};
  return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QString md5(const QByteArray &b) { return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex()); }

// What the content viewer was asked to do, in order.
struct TRecordingDisplay : IFileDisplay {
  QStringList PartialExts{".dat"};
  QStringList Calls;
  QString LastPath;
  qint32 LastId = 0;
  QString Notice;  // under the last display
  std::function<std::function<void()>(const QString &Path)> Prepare;
  bool AcceptsPartial(const QString &Extension) override { return PartialExts.contains(Extension, Qt::CaseInsensitive); }
  void DisplayFile(const QString &Path, qint32 FileId) override {
    LastPath = Path;
    LastId = FileId;
    Calls << QStringLiteral("display %1").arg(FileId);
  }
  void ShowPartialNotice(const QString &Text) override { Notice = Text; }
  std::function<void()> PrepareDisplay(const QString &Path) override { return Prepare ? Prepare(Path) : nullptr; }
  void ShowDownloadProgress(const QString &FileName) override { Calls << "progress " + FileName; }
  void ShowBusy(const QString &Text) override { Busy << Text; }
  QStringList Busy;  // what the viewer said while a file was fetched or read
  void UpdateDownloadProgress(int Percent) override { Calls << QStringLiteral("percent %1").arg(Percent); }
  void ShowDashboard() override { Calls << "dashboard"; }
  void ShowMessage(const QString &Text) override { Calls << "message " + Text; }
};

// The window that waits for work the user waits for: what it showed, and
// whether the work was still running on its worker when it began to wait.
struct TRecordingProgress : IProgress {
  QStringList Texts;
  int Cancellable = 0;
  void Wait(QFuture<void> Work, const QString &Text, bool CanCancel) override {
    Texts << Text;
    Cancellable += CanCancel;
    const QDeadlineTimer guard(10000);
    while (!Work.isFinished() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
};

// Serves a few files with byte ranges, as the WebDAV store does.
struct TStore {
  std::mutex Lock;
  std::map<std::string, std::string> Files;
  FaultServer::Handler handler() {
    return [this](const HttpRequest &r, FaultServer::Reply &reply) {
      std::string content;
      {
        std::lock_guard<std::mutex> g(Lock);
        if (r.target.find("/broken.") != std::string::npos) return reply.send(507);
        const auto it = Files.find(r.target);
        if (it == Files.end()) return reply.send(404);
        content = it->second;
      }
      const std::string range = r.header("range");
      if (r.method == "HEAD" || range.empty()) return reply.send(200, content, "Accept-Ranges: bytes\r\n");
      long long first = 0, last = 0;
      if (std::sscanf(range.c_str(), "bytes=%lld-%lld", &first, &last) != 2) return reply.send(400);
      last = std::min<long long>(last, static_cast<long long>(content.size()) - 1);
      reply.send(206, content.substr(size_t(first), size_t(last - first + 1)),
                 "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                     std::to_string(content.size()) + "\r\n");
    };
  }
};

}  // namespace

class FileOpenRoad : public WebDAVFixture {
 protected:
  void SetUp() override {
    WebDAVFixture::SetUp();
    FServer = std::make_unique<FaultServer>(FStore.handler());
    FSetup.Remote = true;
    FSetup.WebDAVUrl = QString::fromStdString(FServer->url());
    FSetup.StorageRoot = path("store");
    FBig = randomBytes(3 * 1024 * 1024 + 17, 5);
    FSmall = randomBytes(4000, 6);
    serve(1, "scan.dat", FBig);
    serve(2, "table.csv", FSmall);
    serve(3, "other.csv", randomBytes(5000, 7));
    FRoad = makeRoad();
  }
  void TearDown() override {
    FRoad.reset();
    FServer.reset();
    WebDAVFixture::TearDown();
  }
  void serve(qint32 Id, const std::string &Name, const QByteArray &Content) {
    {
      std::lock_guard<std::mutex> g(FStore.Lock);
      FStore.Files["/files/Projects/" + Name] = Content.toStdString();
    }
    FRefs[Id] = {"Projects\\" + QString::fromStdString(Name), "files/Projects/" + QString::fromStdString(Name), md5(Content)};
  }
  std::unique_ptr<TFileOpenRoad> makeRoad() {
    TFileOpenPorts p;
    p.Display = &FDisplay;
    p.Setup = [this] { return FSetup; };
    p.FileRef = [this](qint32 Id) { return FRefs.count(Id) ? FRefs[Id] : TStoredFileRef(); };
    p.ShowPath = [this](const QString &Text) { FStatus = Text; };
    p.Open = [this](const QString &Path) {
      FOpened << Path;
      return true;
    };
    p.Clock = [this] { return FNow += FTick; };
    p.Error = [this](const QString &Text) { FErrors << Text; };
    p.MayChange = [this](qint32 Id) { return !FReadOnly.contains(Id); };
    p.Progress = &FProgress;
    return std::make_unique<TFileOpenRoad>(std::move(p));
  }
  int gets() const {
    int n = 0;
    for (const HttpRequest &r : FServer->requests()) n += r.method == "GET";
    return n;
  }
  // Runs the event loop until the viewer or the default application got something.
  void waitUntil(const std::function<bool()> &Done) {
    const QDeadlineTimer guard(60000);
    while (!Done() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(Done()) << "the road never finished";
    QCoreApplication::processEvents();
  }
  // A click whose file is fetched (or read) on a worker: until it is shown.
  void clickAndWait(TFileOpenRoad &Road, qint32 Id) {
    FDisplay.Calls.clear();
    Road.ImageClick(Id);
    waitUntil([&] { return FDisplay.Calls.contains(QStringLiteral("display %1").arg(Id)); });
  }

  TStore FStore;
  std::unique_ptr<FaultServer> FServer;
  TFileOpenSetup FSetup;
  std::map<qint32, TStoredFileRef> FRefs;
  TRecordingDisplay FDisplay;
  QString FStatus;
  QStringList FOpened, FErrors;
  QSet<qint32> FReadOnly;  // files the user may not change
  TRecordingProgress FProgress;
  qint64 FNow = 0, FTick = 0;
  QByteArray FBig, FSmall;
  std::unique_ptr<TFileOpenRoad> FRoad;
};

TEST_F(FileOpenRoad, LocalFilesComeFromTheStorageRootAndMissingOnesSaySo) {
  FSetup.Remote = false;
  const QString stored = writeFile("store/Projects/table.csv", "a;b\n1;2\n");
  FRoad->FileSelected(2);
  EXPECT_EQ(FStatus, stored);
  FRoad->ImageClick(2);
  EXPECT_EQ(FDisplay.LastPath, stored);
  EXPECT_EQ(FDisplay.LastId, 2);
  // No tracker to take its edits back: a read-only copy, never the stored file itself.
  FRoad->ImageDblClick(2);
  ASSERT_EQ(FOpened.size(), 1);
  EXPECT_NE(FOpened[0], stored);
  EXPECT_EQ(readFile(FOpened[0]), readFile(stored));
  EXPECT_FALSE(QFileInfo(FOpened[0]).permissions() & QFile::WriteOwner);

  FDisplay.Calls.clear();
  FStatus = "before";
  FRoad->ImageClick(3);
  FRoad->ImageDblClick(3);
  const QString missing = QStringLiteral("The contents of \"other.csv\" are not in the store.");
  EXPECT_EQ(FDisplay.Calls, QStringList{"message " + missing}) << "a file missing on disk is no file shown";
  EXPECT_EQ(FOpened.size(), 1);
  EXPECT_EQ(FStatus, missing) << "no path where nothing lies";
  FRoad->FileSelected(3);
  EXPECT_EQ(FStatus, missing);
  FRoad->FileSelected(0);
  EXPECT_EQ(FStatus, "");
  EXPECT_EQ(gets(), 0);
}

TEST_F(FileOpenRoad, RemoteStatusTextIsTheURLJoinedWithTheRemotePath) {
  FRoad->FileSelected(2);
  EXPECT_EQ(FStatus, FSetup.WebDAVUrl + "files/Projects/table.csv");
  FRoad->FileSelected(-1);
  EXPECT_EQ(FStatus, "");
}

TEST_F(FileOpenRoad, APartialPreviewIsShownThenADoubleClickOpensTheWholeFile) {
  FRoad->ImageClick(1);
  EXPECT_TRUE(FDisplay.Calls.isEmpty()) << "the first bytes are fetched on a worker";
  EXPECT_EQ(FDisplay.Busy, QStringList{"Fetching scan.dat..."});
  waitUntil([this] { return !FDisplay.Calls.isEmpty(); });
  ASSERT_EQ(FDisplay.Calls, QStringList{"display 1"});
  const QString preview = FDisplay.LastPath;
  EXPECT_EQ(readFile(preview), FBig.left(TFileOpenRoad::kPreviewBytes));
  EXPECT_TRUE(FRoad->CachedPartial());
  EXPECT_EQ(gets(), 1);

  FRoad->ImageClick(1);
  EXPECT_EQ(gets(), 1) << "the cached copy is shown again without a fetch";
  EXPECT_EQ(FDisplay.LastPath, preview);

  FRoad->ImageDblClick(1);
  EXPECT_TRUE(FOpened.isEmpty()) << "a partial copy is never handed to another program";
  waitUntil([this] { return !FOpened.isEmpty(); });
  ASSERT_EQ(FOpened.size(), 1);
  EXPECT_EQ(readFile(FOpened[0]), FBig);
  EXPECT_NE(FOpened[0], TParallelDownloader::LocalPathFor("files/Projects/scan.dat", 1))
      << "the other program gets a copy of its own, never one the road fetches into";
  EXPECT_TRUE(FOpened[0].startsWith(PrivateTempFolder() + '/')) << "copies lie in the private temporary folder";
  EXPECT_EQ(FStatus, FOpened[0]);
  EXPECT_FALSE(FRoad->CachedPartial());

  const int before = gets();
  FRoad->ImageDblClick(1);
  EXPECT_EQ(FOpened.size(), 2);
  EXPECT_EQ(gets(), before) << "the whole cached copy is opened again";
}

TEST_F(FileOpenRoad, ChangingThePreviewModeFetchesAgainAndFullFileModeDownloadsWhole) {
  clickAndWait(*FRoad, 1);
  EXPECT_EQ(FServer->requests().back().header("range"), "bytes=0-524287");
  FSetup.PreviewMode = rpmExtended;
  clickAndWait(*FRoad, 1);
  EXPECT_EQ(FServer->requests().back().header("range"), "bytes=0-2097151");
  EXPECT_EQ(readFile(FDisplay.LastPath), FBig.left(TFileOpenRoad::kExtendedBytes));

  FSetup.PreviewMode = rpmFullFile;
  FDisplay.Calls.clear();
  FRoad->ImageClick(1);
  waitUntil([this] { return !FDisplay.Calls.isEmpty(); });
  EXPECT_EQ(readFile(FDisplay.LastPath), FBig);
  EXPECT_FALSE(FRoad->CachedPartial());
}

TEST_F(FileOpenRoad, FilesWithoutAPartialViewerAreDownloadedWholeWithProgressOnlyWhenSlow) {
  FRoad->ImageClick(2);
  waitUntil([this] { return FDisplay.Calls.contains("display 2"); });
  EXPECT_EQ(FDisplay.Calls, QStringList{"display 2"}) << "a quick download shows no progress panel";
  EXPECT_EQ(readFile(FDisplay.LastPath), FSmall);

  FTick = 1000;  // every clock reading is a second later
  FDisplay.Calls.clear();
  FRoad->ImageClick(3);
  waitUntil([this] { return FDisplay.Calls.contains("display 3"); });
  ASSERT_GE(FDisplay.Calls.size(), 3);
  EXPECT_EQ(FDisplay.Calls.first(), "progress other.csv");
  EXPECT_EQ(FDisplay.Calls.last(), "display 3");
  EXPECT_TRUE(FDisplay.Calls.contains("percent 100"));
}

TEST_F(FileOpenRoad, OnlyTheLatestClickIsShownAndAFailedDownloadShowsTheDashboard) {
  FRoad->ImageClick(2);
  FRoad->ImageClick(3);
  waitUntil([this] { return FDisplay.Calls.contains("display 3"); });
  EXPECT_EQ(FDisplay.Calls, QStringList{"display 3"});

  // A file the server does not have says so, as a missing local one does.
  const QString missing = QStringLiteral("The contents of \"gone.csv\" are not in the store.");
  for (const auto &[name, expected, status] : {std::tuple{"gone.csv", "message " + missing, missing},
                                               std::tuple{"broken.csv", QStringLiteral("dashboard"), QStringLiteral("before")}}) {
    SCOPED_TRACE(name);
    FRefs[4] = {"", QStringLiteral("files/Projects/") + name, "abc"};
    FDisplay.Calls.clear();
    FStatus = "before";
    FRoad->ImageClick(4);
    waitUntil([this] { return !FDisplay.Calls.isEmpty(); });
    EXPECT_EQ(FDisplay.Calls, QStringList{expected});
    EXPECT_EQ(FStatus, status);
  }
  EXPECT_TRUE(FErrors.isEmpty());
}

// A double click reaches the road with clicks of its row, and the tree may
// publish its selection again (a rebuild, the start-up timer) while the file
// comes: one download serves them all and the file is opened. The viewer
// turning to another file does not drop the open either; one that fails says so.
TEST_F(FileOpenRoad, AnOpenTheUserAskedForIsCarriedThroughWhateverFollowsOrSaidToHaveFailed) {
  FRoad->ImageClick(2);
  FRoad->ImageClick(2);
  FRoad->ImageDblClick(2);
  FRoad->ImageClick(2);
  waitUntil([this] { return !FOpened.isEmpty() && FDisplay.Calls.contains("display 2"); });
  ASSERT_EQ(FOpened.size(), 1);
  EXPECT_EQ(readFile(FOpened[0]), FSmall);
  EXPECT_EQ(FDisplay.Calls, QStringList{"display 2"});
  int heads = 0;
  for (const HttpRequest &r : FServer->requests()) heads += r.method == "HEAD";
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(gets(), 1);

  FOpened.clear();
  FDisplay.Calls.clear();
  FRoad->ImageDblClick(3);
  FRoad->ImageClick(1);  // shown from its first bytes
  waitUntil([this] { return !FOpened.isEmpty() && FDisplay.Calls.contains("display 1"); });
  ASSERT_EQ(FOpened.size(), 1);
  EXPECT_EQ(QFileInfo(FOpened[0]).fileName(), "other.csv");
  EXPECT_EQ(FDisplay.Calls, QStringList{"display 1"});

  FRefs[4] = {"", "files/Projects/broken.csv", "abc"};
  FRoad->ImageDblClick(4);
  waitUntil([this] { return !FErrors.isEmpty(); });
  EXPECT_EQ(FErrors, QStringList{"Cannot open broken.csv: it could not be fetched from the store."});
  EXPECT_EQ(FDisplay.Calls.last(), "dashboard");
  EXPECT_EQ(FOpened.size(), 1);
}

TEST_F(FileOpenRoad, AFailedPreviewFetchIsAnErrorNotABlankView) {
  FRefs[5] = {"", "files/Projects/broken.dat", "abc"};
  FRoad->ImageClick(5);
  waitUntil([this] { return !FErrors.isEmpty(); });
  // The server's answer is part of the message.
  EXPECT_EQ(FErrors,
            QStringList{"Cannot fetch a preview of broken.dat: GET files/Projects/broken.dat: HTTP 507 Insufficient Storage"});
  EXPECT_EQ(FDisplay.Calls, QStringList{"dashboard"});

  // A file the server does not have is no error: the viewer says its contents are not there.
  FErrors.clear();
  FDisplay.Calls.clear();
  FRefs[6] = {"", "files/Projects/gone.dat", "abc"};
  FRoad->ImageClick(6);
  waitUntil([this] { return !FDisplay.Calls.isEmpty(); });
  const QString missing = QStringLiteral("The contents of \"gone.dat\" are not in the store.");
  EXPECT_EQ(FDisplay.Calls, QStringList{"message " + missing});
  EXPECT_EQ(FStatus, missing);
  EXPECT_TRUE(FErrors.isEmpty());
}

TEST_F(FileOpenRoad, AWholeCopyWithTheRowsHashIsReusedAndNeverReplacedByAPreview) {
  const QString whole = TParallelDownloader::LocalPathFor("files/Projects/scan.dat", 1);
  ASSERT_FALSE(whole.isEmpty());
  QDir().mkpath(QFileInfo(whole).path());
  QFile f(whole);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(FBig);
  f.close();
  // Checked against the row's hash on the download's worker (the main
  // thread never reads a large copy through), then shown: nothing is fetched.
  FRoad->ImageClick(1);
  waitUntil([&] { return FDisplay.LastPath == whole; });
  EXPECT_EQ(gets(), 0);
  EXPECT_EQ(FDisplay.LastPath, whole);
  EXPECT_FALSE(FRoad->CachedPartial());
  EXPECT_EQ(readFile(whole), FBig);
}

// A copy handed to another program is its own: private (0600), never the
// copy the road shows or fetches into, and opened again as it is, edits and all.
TEST_F(FileOpenRoad, ATrackedCopyIsOpenedAsItIsAndNeverOverwritten) {
  qortest::FreshDatabase db(qortest::Backend::SQLite);
  qortest::Notebook nb(db);
  TRemoteFileTracker tracker(nb.module(), 1, FSetup.WebDAVUrl, "", "", QString(), [] { return qint64(0); });
  FRoad->SetTracker(&tracker);

  clickAndWait(*FRoad, 2);
  const QString shown = FDisplay.LastPath;
  FRoad->ImageDblClick(2);
  waitUntil([this] { return !FOpened.isEmpty(); });
  const QString local = FOpened[0];
  EXPECT_TRUE(tracker.IsTracked(local)) << "a remote file opened in another program is tracked";
  EXPECT_NE(local, shown) << "the other program got the road's own copy";
  EXPECT_EQ(modeOf(local), 0600);

  // The user edits the copy; the server still has the old content.
  QFile f(local);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("edited in another program");
  f.close();
  auto again = makeRoad();  // no cache: the road must find the copy itself
  again->SetTracker(&tracker);
  const int before = gets();
  again->ImageDblClick(2);
  EXPECT_EQ(gets(), before);
  EXPECT_EQ(FOpened.last(), local);
  // Shown, the file is what the store holds; the copy keeps the edit.
  clickAndWait(*again, 2);
  EXPECT_NE(FDisplay.LastPath, local);
  EXPECT_EQ(readFile(FDisplay.LastPath), FSmall);
  EXPECT_EQ(readFile(local), "edited in another program");
  tracker.Untrack(local);
}

// A file its user may not change (the rule answers at the moment of the
// open) is handed over as a read-only copy of what is stored, made anew at
// each open on a worker while the user waits (and may cancel) and never
// tracked, locally as remotely; the stored file and the downloaded copy stay
// as they were.
TEST_F(FileOpenRoad, FilesTheUserMayNotChangeOpenAsReadOnlyCopiesThatAreNeverTracked) {
  qortest::FreshDatabase db(qortest::Backend::SQLite);
  qortest::Notebook nb(db);
  TRemoteFileTracker tracker(nb.module(), 1, FSetup.WebDAVUrl, "", "", QString(), [] { return qint64(0); });
  FRoad->SetTracker(&tracker);
  const QString stored = writeFile("store/Projects/table.csv", FSmall);
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    FSetup.Remote = remote;
    FRoad->ForgetCache();
    FReadOnly = {2};
    const qsizetype before = FOpened.size();
    FProgress = {};
    FRoad->ImageDblClick(2);
    if (remote) waitUntil([&] { return FOpened.size() > before; });
    ASSERT_EQ(FOpened.size(), before + 1);
    EXPECT_EQ(FProgress.Texts, QStringList{"Copying \"table.csv\"..."});
    EXPECT_EQ(FProgress.Cancellable, 1);
    const QString copy = FOpened.last();
    const QString whole = TParallelDownloader::LocalPathFor("files/Projects/table.csv", 2);
    EXPECT_NE(copy, stored);
    EXPECT_NE(copy, whole);
    EXPECT_EQ(QFileInfo(copy).fileName(), "table.csv");
    EXPECT_EQ(readFile(copy), FSmall);
    EXPECT_EQ(modeOf(copy), 0400) << "readable by its user only, and not writable";
    EXPECT_FALSE(tracker.IsTracked(copy));
    EXPECT_TRUE(tracker.Entries().empty()) << "nothing of it is tracked";
    EXPECT_EQ(FStatus, copy);

    // Someone's edits to the copy stay in it; the next open shows what is stored.
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
    QFile edit(copy);
    ASSERT_TRUE(edit.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edit.write("edited by hand");
    edit.close();
    FRoad->ImageDblClick(2);
    ASSERT_EQ(FOpened.size(), before + 2);
    EXPECT_EQ(readFile(FOpened.last()), FSmall);
    EXPECT_EQ(readFile(stored), FSmall);
    if (remote) EXPECT_EQ(readFile(whole), FSmall);

    // Rights given meanwhile: a tracked copy of its own, never the stored file
    // itself nor the downloaded one.
    FReadOnly.clear();
    FRoad->ImageDblClick(2);
    ASSERT_EQ(FOpened.size(), before + 3);
    EXPECT_NE(FOpened.last(), stored);
    EXPECT_NE(FOpened.last(), whole);
    EXPECT_EQ(readFile(FOpened.last()), FSmall);
    EXPECT_EQ(modeOf(FOpened.last()), 0600);
    EXPECT_TRUE(tracker.IsTracked(FOpened.last()));
    tracker.Untrack(FOpened.last());
  }
}

TEST_F(FileOpenRoad, APartialViewSaysSoAndTheWholeFileIsLoadedOnRequest) {
  clickAndWait(*FRoad, 1);
  ASSERT_EQ(FDisplay.Calls, QStringList{"display 1"});
  EXPECT_EQ(FDisplay.Notice, "Only the first 512 KB of this file are shown.");
  FRoad->ImageClick(1);  // the cached copy is partial too
  EXPECT_EQ(FDisplay.Notice, "Only the first 512 KB of this file are shown.");

  FDisplay.Calls.clear();
  FRoad->LoadWhole(1);
  waitUntil([this] { return FDisplay.Calls.contains("display 1"); });
  EXPECT_EQ(readFile(FDisplay.LastPath), FBig);
  EXPECT_EQ(FDisplay.Notice, "");
  EXPECT_FALSE(FRoad->CachedPartial());

  // A file shorter than the partial size is whole: nothing to say.
  FDisplay.PartialExts << ".csv";
  clickAndWait(*FRoad, 2);
  EXPECT_EQ(readFile(FDisplay.LastPath), FSmall);
  EXPECT_EQ(FDisplay.Notice, "");
  // The extended size is told as such.
  serve(8, "long.dat", randomBytes(3 * 1024 * 1024, 8));
  FSetup.PreviewMode = rpmExtended;
  clickAndWait(*FRoad, 8);
  EXPECT_EQ(FDisplay.Notice, "Only the first 2 MB of this file are shown.");
}

TEST_F(FileOpenRoad, APartialCopyIsKeptForLaterClicksWhileTheRowIsUnchanged) {
  clickAndWait(*FRoad, 1);
  const QString partial = FDisplay.LastPath;
  EXPECT_NE(partial, TParallelDownloader::LocalPathFor("files/Projects/scan.dat", 1)) << "kept apart from a whole copy";
  FRoad->ImageClick(2);  // another file in between
  waitUntil([this] { return FDisplay.Calls.contains("display 2"); });
  const int before = gets();
  FRoad->ImageClick(1);
  EXPECT_EQ(gets(), before) << "not fetched again";
  EXPECT_EQ(FDisplay.LastPath, partial);
  EXPECT_EQ(FDisplay.Notice, "Only the first 512 KB of this file are shown.");

  // Another road (a new session) finds it as well.
  auto again = makeRoad();
  again->ImageClick(1);
  EXPECT_EQ(gets(), before);

  // New content on the server: the row says so, and the copy is fetched again.
  const QByteArray changed = randomBytes(3 * 1024 * 1024, 9);
  serve(1, "scan.dat", changed);
  FRefs[1].Version = 2;
  auto third = makeRoad();
  clickAndWait(*third, 1);
  EXPECT_EQ(gets(), before + 1);
  EXPECT_EQ(readFile(FDisplay.LastPath), changed.left(TFileOpenRoad::kPreviewBytes));
}

TEST_F(FileOpenRoad, AViewersSlowPreparationRunsOnAWorkerAndOnlyTheLatestClickIsShown) {
  FSetup.Remote = false;
  const QString docx = writeFile("store/Projects/report.docx", "document");
  const QString csv = writeFile("store/Projects/table.csv", "a;b\n1;2\n");
  FRefs[7] = {"Projects\\report.docx", "", ""};
  std::atomic<bool> release{false};
  std::atomic<int> prepared{0};
  QThread *preparedOn = nullptr;
  FDisplay.Prepare = [&](const QString &Path) -> std::function<void()> {
    if (!Path.endsWith(".docx")) return nullptr;
    return [&] {
      preparedOn = QThread::currentThread();
      while (!release) QThread::msleep(1);
      ++prepared;
    };
  };
  FRoad->ImageClick(7);
  EXPECT_TRUE(FDisplay.Calls.isEmpty()) << "nothing is shown before the preparation is done";
  EXPECT_EQ(FStatus, "Preparing report.docx...");
  EXPECT_EQ(FDisplay.Busy, QStringList{"Reading report.docx..."}) << "the viewer says it is reading";
  release = true;
  waitUntil([&] { return FDisplay.Calls.contains("display 7"); });
  EXPECT_NE(preparedOn, QThread::currentThread());
  EXPECT_EQ(FDisplay.LastPath, docx);
  EXPECT_EQ(FStatus, docx);

  // A click on another file while the document is being prepared wins.
  release = false;
  FDisplay.Calls.clear();
  FRoad->ImageClick(7);
  FRoad->ImageClick(2);
  EXPECT_EQ(FDisplay.Calls, QStringList{"display 2"});
  release = true;
  const QDeadlineTimer guard(30000);
  while (prepared < 2 && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QCoreApplication::processEvents();
  EXPECT_EQ(FDisplay.Calls, QStringList{"display 2"});
  EXPECT_EQ(FDisplay.LastPath, csv);
}
