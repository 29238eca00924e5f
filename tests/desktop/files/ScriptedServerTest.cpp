// The downloader against a scripted server: which requests it makes, and how
// broken answers end.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <mutex>
#include <string>

#include "DownloaderFixture.h"
#include "FaultServer.h"

namespace {

// Converts the server's URL string to a QString for the downloader's constructor.
QString q(const std::string &s) { return QString::fromStdString(s); }

// NotFound answers the faulty part with 404, and WholeFile answers it with a 200 and the entire
// content instead of the slice.
enum class TPartFault { None, NotFound, WholeFile };

// Serves one file; the part starting at FaultyFirst (if any) misbehaves.
struct TScriptedFile {
  std::string Content;
  std::string AcceptRanges = "Accept-Ranges: bytes\r\n";
  TPartFault Fault = TPartFault::None;
  long long FaultyFirst = -1;

  // The lambda captures this, so the TScriptedFile must outlive the server; each test declares the
  // file before the server so that it is destroyed after it.
  FaultServer::Handler handler() const {
    return [this](const HttpRequest &r, FaultServer::Reply &reply) {
      if (r.target != "/files/data.bin") return reply.send(404);
      const std::string range = r.header("range");
      // A HEAD, or a GET without a range, gets the whole content with AcceptRanges, which may be
      // empty so that no such header is sent.
      if (r.method == "HEAD" || range.empty()) return reply.send(200, Content, AcceptRanges);
      long long first = 0, last = 0;
      // Only "bytes=first-last" with both ends given is served; anything else is a 400.
      if (std::sscanf(range.c_str(), "bytes=%lld-%lld", &first, &last) != 2) return reply.send(400);
      if (first == FaultyFirst && Fault == TPartFault::NotFound) return reply.send(404);
      if (first == FaultyFirst && Fault == TPartFault::WholeFile) return reply.send(200, Content, AcceptRanges);
      // The range is inclusive, so bytes=0-9 takes 10 bytes; the Content-Range names the same ends
      // and the full size.
      reply.send(206, Content.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1)),
                 "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                     std::to_string(Content.size()) + "\r\n");
    };
  }
};

// Lists each GET as its range header or "whole", sorted so the order in which parallel parts
// arrived does not matter; the sort is textual, so "bytes=1048578-…" comes before
// "bytes=524289-…".
std::vector<std::string> gets(const FaultServer &server) {
  std::vector<std::string> out;
  for (const HttpRequest &r : server.requests())
    if (r.method == "GET") out.push_back(r.has("range") ? r.header("range") : "whole");
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

class DownloaderScripted : public DownloaderFixture {};

TEST_F(DownloaderScripted, SizeAndRangeSupportChooseOneStreamOrFourParts) {
  struct TCase {
    qsizetype Size;
    std::string AcceptRanges;
    std::vector<std::string> Gets;
  };
  // 2097152 bytes goes as one stream and one byte more splits into four parts: three of 524289
  // bytes and a last of 2097153 − 1572867 = 524286. Without "Accept-Ranges: bytes", or for a tiny
  // file, one stream is used.
  const std::vector<TCase> cases = {
      {2097152, "Accept-Ranges: bytes\r\n", {"whole"}},
      {2097153,
       "Accept-Ranges: bytes\r\n",
       {"bytes=0-524288", "bytes=1048578-1572866", "bytes=1572867-2097152", "bytes=524289-1048577"}},
      {2097153, "Accept-Ranges: none\r\n", {"whole"}},
      {2097153, "", {"whole"}},
      {10, "Accept-Ranges: bytes\r\n", {"whole"}},
  };
  // id seeds the random content and is the file id passed to fetch; it is incremented after fetch,
  // hence id - 1 when the local path is checked.
  int id = 1;
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.Size) + " " + c.AcceptRanges);
    TScriptedFile file;
    const QByteArray content = randomBytes(c.Size, static_cast<unsigned>(id));
    file.Content = content.toStdString();
    file.AcceptRanges = c.AcceptRanges;
    FaultServer server(file.handler());
    TParallelDownloader downloader(q(server.url()), "", "");
    const TDownloadOutcome outcome = fetch(downloader, "files/data.bin", id++);
    ASSERT_TRUE(outcome.Success);
    EXPECT_EQ(outcome.Completions, 1);
    EXPECT_EQ(outcome.Path, TParallelDownloader::LocalPathFor("files/data.bin", id - 1));
    EXPECT_EQ(readFile(outcome.Path), content);
    EXPECT_EQ(gets(server), c.Gets);
    ASSERT_FALSE(outcome.Progress.empty());
    // The last progress report must be (size, size), whether one stream or four parts were used.
    EXPECT_EQ(outcome.Progress.back(), std::make_pair(qint64(c.Size), qint64(c.Size)));
    // Nothing the download staged may remain next to the finished file.
    EXPECT_TRUE(filesBeside(outcome.Path).isEmpty());
    EXPECT_FALSE(downloader.IsBusy());
  }
}

TEST_F(DownloaderScripted, AFailedPartFailsTheDownloadAndLeavesNoFile) {
  // A part the server no longer has, and a part answered with the whole file
  // (which must not land in the part's place).
  for (TPartFault fault : {TPartFault::NotFound, TPartFault::WholeFile}) {
    // 0 and 1048578 are the first and third part starts from the four-part split above.
    for (long long faultyFirst : {0LL, 1048578LL}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(fault)) + " at " + std::to_string(faultyFirst));
      TScriptedFile file;
      file.Content = randomBytes(2097153, 7).toStdString();
      file.Fault = fault;
      file.FaultyFirst = faultyFirst;
      FaultServer server(file.handler());
      TParallelDownloader downloader(q(server.url()), "", "");
      const TDownloadOutcome outcome = fetch(downloader, "files/data.bin", 42);
      EXPECT_FALSE(outcome.Success);
      EXPECT_EQ(outcome.Path, "");
      // Even a failure is reported exactly once, with an empty path.
      EXPECT_EQ(outcome.Completions, 1);
      const QString target = TParallelDownloader::LocalPathFor("files/data.bin", 42);
      EXPECT_FALSE(QFileInfo::exists(target));
      EXPECT_EQ(filesBeside(target), QStringList()) << "no staging file left behind";
    }
  }
}

TEST_F(DownloaderScripted, MissingFileOrUnusableTargetReportsFailureWithoutAGet) {
  TScriptedFile file;
  file.Content = "content";
  FaultServer server(file.handler());
  TParallelDownloader downloader(q(server.url()), "", "");
  struct TCase {
    QString Remote;
    qint64 FileId;
    int Status;  // a file the server does not have is told apart
  };
  // "gone.bin" is missing on the server, while file id 0, a path ending in "..", and an empty path
  // are cases where the outcome's status must be 0.
  for (const TCase &c :
       {TCase{"files/gone.bin", 5, 404}, TCase{"files/data.bin", 0, 0}, TCase{"files/..", 5, 0}, TCase{"", 5, 0}}) {
    SCOPED_TRACE(c.Remote.toStdString());
    const TDownloadOutcome outcome = fetch(downloader, c.Remote, c.FileId);
    EXPECT_FALSE(outcome.Success);
    EXPECT_EQ(outcome.Status, c.Status);
    EXPECT_EQ(outcome.Completions, 1);
    EXPECT_TRUE(outcome.Progress.empty());
  }
  EXPECT_FALSE(QFileInfo::exists(TParallelDownloader::LocalPathFor("files/gone.bin", 5)));
  // Across all four cases no GET reached the server.
  EXPECT_TRUE(gets(server).empty());
}

TEST_F(DownloaderScripted, DestroyingItDuringAStalledTransferReturnsAtOnceAndTheWorkerLetsGoOnItsOwn) {
  std::atomic<bool> getArrived{false}, hungUp{false};
  // The GET handler sets getArrived before stalling, and sets hungUp only once stall returns,
  // which happens after the client closes the connection.
  FaultServer server([&](const HttpRequest &r, FaultServer::Reply &reply) {
    if (r.method == "HEAD") return reply.send(200, std::string(1000, 'x'));
    getArrived = true;
    reply.stall(200, 1000, "first bytes");  // then nothing until the client hangs up
    hungUp = true;
  });
  TDownloadOutcome outcome;
  QElapsedTimer destruction;
  {
    TParallelDownloader downloader(q(server.url()), "", "");
    // start runs the download asynchronously and fills outcome when it ends.
    start(downloader, "files/data.bin", 9, QString(), outcome);
    const QDeadlineTimer guard(30000);
    while (!getArrived && !guard.hasExpired()) QThread::msleep(5);
    ASSERT_TRUE(getArrived);
    // The timer starts just before the scope ends, so it measures only the downloader's
    // destructor.
    destruction.start();
  }
  // The main thread did not wait for the stalled transfer (the client gives
  // a stall up after two minutes; the worker may well have seen the
  // cancellation by now, so only a wait of that order tells)...
  EXPECT_LT(destruction.elapsed(), 60000);
  // ...which the worker gives up by itself, telling no one.
  const QDeadlineTimer guard(30000);
  while (!hungUp && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(hungUp);
  // Delivers any queued completion so that a late report would show up in Completions.
  QCoreApplication::processEvents();
  EXPECT_EQ(outcome.Completions, 0);
  EXPECT_FALSE(QFileInfo::exists(TParallelDownloader::LocalPathFor("files/data.bin", 9)));
}

// A download a newer one replaced while the server had not answered its HEAD
// ends quietly: it is no failure of the store.
TEST_F(DownloaderScripted, ADownloadReplacedBeforeItsHeadWasAnsweredLogsNoFailure) {
  // Static because the handler is a captureless lambda turned into a function pointer; cleared
  // since statics keep their lines between repeated runs.
  static std::mutex lock;
  static QStringList logged;
  logged.clear();
  // The former handler is put back before the final check.
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
    std::lock_guard<std::mutex> g(lock);
    logged << m;
  });
  std::atomic<bool> headArrived{false}, replaced{false};
  FaultServer server([&](const HttpRequest &r, FaultServer::Reply &reply) {
    // The slow file's answer is held until the newer download has started, then for 2.5 s more, so
    // it comes only after the client has given that request up.
    if (r.target == "/files/slow.bin") {
      headArrived = true;
      // No answer until the client has long given the request up.
      while (!replaced) QThread::msleep(5);
      QThread::msleep(2500);
      return reply.send(200, "x");
    }
    // Any other request gets 100 bytes.
    reply.send(200, std::string(100, 'y'));
  });
  TParallelDownloader downloader(q(server.url()), "", "");
  TDownloadOutcome older, newer;
  start(downloader, "files/slow.bin", 1, QString(), older);
  const QDeadlineTimer guard(30000);
  while (!headArrived && !guard.hasExpired()) QThread::msleep(5);
  ASSERT_TRUE(headArrived);
  start(downloader, "files/data.bin", 2, QString(), newer);
  // Set only after the newer start, so the older HEAD stays unanswered until it has been replaced.
  replaced = true;
  waitFor(newer);
  EXPECT_TRUE(newer.Success);
  // The replaced download reports no completion at all.
  EXPECT_EQ(older.Completions, 0);
  qInstallMessageHandler(previous);
  // Log lines may arrive from other threads, so the list is read under the same lock the handler
  // uses.
  std::lock_guard<std::mutex> g(lock);
  EXPECT_TRUE(logged.filter("slow.bin").filter("failed").isEmpty()) << logged.join('\n').toStdString();
}
