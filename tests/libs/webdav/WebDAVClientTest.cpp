// The WebDAV client against a scripted server: request shapes, retries, ranges, stalls.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FaultServer.h"
#include "WebDAVFixture.h"
#include "util/unit_TempFolder.h"
#include "webdav/unit_WebDAVClient.h"

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

QString q(const std::string &s) { return QString::fromStdString(s); }

// A port where nothing answers and nothing else can start to meanwhile: bound
// for as long as this lives, never listening, so every connection is refused.
class ClosedPort {
 public:
  // Binding port 0 on loopback without listening keeps the port reserved yet refusing connections;
  // if socket or bind fails, FPort stays 0.
  ClosedPort() : FSocket(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (FSocket >= 0 && ::bind(FSocket, reinterpret_cast<sockaddr *>(&a), size) == 0 &&
        ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&a), &size) == 0)
      FPort = ntohs(a.sin_port);
  }
  ~ClosedPort() {
    if (FSocket >= 0) ::close(FSocket);
  }
  ClosedPort(const ClosedPort &) = delete;
  ClosedPort &operator=(const ClosedPort &) = delete;
  QString Url() const { return QString("http://127.0.0.1:%1/").arg(FPort); }

 private:
  int FSocket;
  int FPort = 0;
};

// Gives "METHOD target" for each recorded request in arrival order, with targets still
// percent-encoded.
std::vector<std::string> methodsAndTargets(const FaultServer &server) {
  std::vector<std::string> out;
  for (const HttpRequest &r : server.requests()) out.push_back(r.method + " " + r.target);
  return out;
}

// A store in memory: PUT keeps the body, GET gives it back (changed when told to),
// honouring a Range unless told to ignore it.
struct MemoryStore {
  std::mutex mutex;
  std::map<std::string, std::string> files;
  bool corruptOnRead = false;
  bool ignoreRange = false;
  int putStatus = 201;

  // The handler keeps this, so every test declares the store before the server; the server is then
  // destroyed, and its thread joined, first.
  FaultServer::Handler handler() {
    return [this](const HttpRequest &r, FaultServer::Reply &reply) {
      std::lock_guard<std::mutex> lock(mutex);
      if (r.method == "PUT") {
        files[r.target] = r.body;
        reply.send(putStatus);
      } else if (r.method == "GET" && files.count(r.target)) {
        std::string body = files[r.target];
        // Flipping the lowest bit of the first byte makes every read-back differ from what was
        // stored.
        if (corruptOnRead && !body.empty()) body[0] = static_cast<char>(body[0] ^ 1);
        const std::string range = r.header("range");
        if (!range.empty() && !ignoreRange) {
          // Only the end of the range is read, and the answer always starts at byte 0, clamped to
          // the body: "bytes=0-524287" on 600000 bytes sends 524288 bytes with "Content-Range:
          // bytes 0-524287/600000".
          const size_t last = std::min<size_t>(std::stoull(range.substr(range.find('-') + 1)), body.size() - 1);
          reply.send(206, body.substr(0, last + 1),
                     "Content-Range: bytes 0-" + std::to_string(last) + "/" + std::to_string(body.size()) + "\r\n");
        } else {
          reply.send(200, body);
        }
      } else {
        reply.send(404, "missing");
      }
    };
  }
};

}  // namespace

class WebDAVClientTest : public WebDAVFixture {};

// The cases show the rules. A trailing slash on the base is optional. Each segment is
// percent-encoded in UTF-8 except letters, digits and -._~, and a literal % is encoded too. A "."
// or ".." segment gives an empty URL, and so does an empty base.
TEST_F(WebDAVClientTest, RequestUrlsEncodeEverySegment) {
  TWebDAVClient with("http://h/dav/", "", ""), without("http://h/dav", "", "");
  const struct {
    QString path;
    QString url;
  } cases[] = {
      {"run#2.dat", "http://h/dav/run%232.dat"},
      {"files/Projects/P 1/It%em/a b.txt", "http://h/dav/files/Projects/P%201/It%25em/a%20b.txt"},
      {"previews/[1000]/x?.png", "http://h/dav/previews/%5B1000%5D/x%3F.png"},
      {"Grüße/µ.dat", "http://h/dav/Gr%C3%BC%C3%9Fe/%C2%B5.dat"},
      {"a+b=c&d;e,f'g", "http://h/dav/a%2Bb%3Dc%26d%3Be%2Cf%27g"},
      {"safe-._~AZaz09", "http://h/dav/safe-._~AZaz09"},
      {"../etc/passwd", ""},
      {"files/./x", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(with.RequestUrl(c.path), c.url) << c.path.toStdString();
    EXPECT_EQ(without.RequestUrl(c.path), c.url) << c.path.toStdString();
  }
  EXPECT_EQ(TWebDAVClient("", "", "").RequestUrl("x"), "");
}

TEST_F(WebDAVClientTest, CollectionsAreMadeLevelByLevelAndVerbsCarryTheirHeaders) {
  // MKCOL answers 405 for /files/ as an existing folder would; MOVE fails with 412 when the
  // destination names "taken"; DELETE gives 404 for /gone and 423 for /locked.
  FaultServer server([](const HttpRequest &r, FaultServer::Reply &reply) {
    if (r.method == "MKCOL")
      reply.send(r.target == "/files/" ? 405 : 201);  // existing folder: fine
    else if (r.method == "MOVE")
      reply.send(r.header("destination").find("taken") != std::string::npos ? 412 : 201);
    else if (r.method == "DELETE")
      reply.send(r.target == "/gone" ? 404 : r.target == "/locked" ? 423 : 204);
    else
      reply.send(200);
  });
  TWebDAVClient dav(q(server.url()).chopped(1), "", "");
  // Each parent folder is made in order from the top, and the 405 for the first one does not stop
  // the deeper ones.
  dav.EnsureCollections("files/Projects/P #1/I/f.txt");
  // The expected list below shows that an empty segment is skipped, that a file at the root needs
  // no MKCOL, and that nothing is sent for a path with "..".
  dav.EnsureCollections("a//b/c.txt");
  dav.EnsureCollections("f.txt");
  dav.EnsureCollections("a/../b/c.txt");
  EXPECT_TRUE(dav.MoveResource("dir/old name.txt", "dir/new#name.txt"));
  EXPECT_FALSE(dav.MoveResource("dir/old.txt", "dir/taken.txt"));
  // A 404 counts as success for DELETE, while 423 does not.
  EXPECT_TRUE(dav.DeleteResource("gone"));
  EXPECT_TRUE(dav.DeleteResource("present"));
  EXPECT_FALSE(dav.DeleteResource("locked"));
  EXPECT_EQ(dav.Options().Status, 200);

  EXPECT_EQ(methodsAndTargets(server),
            (std::vector<std::string>{"MKCOL /files/", "MKCOL /files/Projects/", "MKCOL /files/Projects/P%20%231/",
                                      "MKCOL /files/Projects/P%20%231/I/", "MKCOL /a/", "MKCOL /a/b/", "MOVE /dir/old%20name.txt",
                                      "MOVE /dir/old.txt", "DELETE /gone", "DELETE /present", "DELETE /locked", "OPTIONS /"}));
  const HttpRequest move = server.requests()[6];
  // Destination is an absolute URL built from the base and encoded like the request targets, sent
  // together with Overwrite F.
  EXPECT_EQ(move.header("destination"), server.url() + "dir/new%23name.txt");
  EXPECT_EQ(move.header("overwrite"), "F");
  // No user name means no Authorization header on any request.
  for (const HttpRequest &r : server.requests()) EXPECT_FALSE(r.has("authorization")) << r.method;
}

TEST_F(WebDAVClientTest, UserNameSendsBasicAuthorization) {
  FaultServer server([](const HttpRequest &, FaultServer::Reply &reply) { reply.send(200); });
  TWebDAVClient(q(server.url()), "anna", "pä:ss").Options();
  // The password is sent as it is after the first colon, its own colon included.
  EXPECT_EQ(server.requests().at(0).header("authorization"), "Basic " + QByteArray("anna:pä:ss").toBase64().toStdString());
}

// An upload is a PUT followed by a GET of the same target, whose body is compared with the local
// file.
TEST_F(WebDAVClientTest, UploadSucceedsAtOnceWhenTheReadBackMatches) {
  MemoryStore store;
  FaultServer server(store.handler());
  const QByteArray content = randomBytes(300000, 1);
  const QString local = writeFile("up.bin", content);
  TWebDAVClient dav(q(server.url()), "u", "p");
  const auto start = Clock::now();
  EXPECT_TRUE(dav.UploadFile(local, "dir/up #1.bin"));
  // Finishing within 0.9 s shows that no retry wait ran.
  EXPECT_LT(secondsSince(start), 0.9) << "no retry wait expected";
  EXPECT_EQ(methodsAndTargets(server), (std::vector<std::string>{"PUT /dir/up%20%231.bin", "GET /dir/up%20%231.bin"}));
  EXPECT_EQ(store.files["/dir/up%20%231.bin"], content.toStdString());

  EXPECT_FALSE(dav.UploadFile(path("missing.bin"), "x.bin"));
  EXPECT_EQ(server.requests().size(), 2u) << "a missing local file sends nothing";
}

// Each attempt is a PUT and a GET; three attempts with waits of 1 s and 2 s between them take at
// least 3 s, checked with slack at 2.9 s.
TEST_F(WebDAVClientTest, UploadGivesUpAfterThreeAttemptsWhenTheReadBackDiffers) {
  MemoryStore store;
  store.corruptOnRead = true;
  FaultServer server(store.handler());
  const QString local = writeFile("up.bin", randomBytes(5000, 2));
  TWebDAVClient dav(q(server.url()), "u", "p");
  const auto start = Clock::now();
  EXPECT_FALSE(dav.UploadFile(local, "up.bin"));
  const double elapsed = secondsSince(start);
  EXPECT_GE(elapsed, 2.9) << "waits of 1 s and 2 s between attempts";
  EXPECT_LT(elapsed, 6.0);
  EXPECT_EQ(methodsAndTargets(server),
            (std::vector<std::string>{"PUT /up.bin", "GET /up.bin", "PUT /up.bin", "GET /up.bin", "PUT /up.bin", "GET /up.bin"}));
  // LastFailure names the verb and path of the step that failed.
  EXPECT_TRUE(dav.LastFailure().Text().startsWith("GET up.bin: the stored copy differs from the file sent"))
      << dav.LastFailure().Text().toStdString();
}

TEST_F(WebDAVClientTest, PartialDownloadAsksForARangeAndCopesWithServersThatIgnoreIt) {
  MemoryStore store;
  const QByteArray content = randomBytes(600000, 3);
  store.files["/big%20file.dat"] = content.toStdString();
  store.files["/small.dat"] = "tiny";
  FaultServer server(store.handler());
  TWebDAVClient dav(q(server.url()), "", "");

  bool truncated = false;
  // Asking for 524288 bytes sends "bytes=0-524287"; the 206 answer covers fewer bytes than the
  // file holds, so truncated is set.
  QString file = dav.DownloadPartialToTemp("big file.dat", 524288, truncated, 17);
  ASSERT_FALSE(file.isEmpty());
  EXPECT_EQ(server.requests().back().header("range"), "bytes=0-524287");
  EXPECT_TRUE(truncated);
  EXPECT_EQ(readFile(file), content.left(524288));
  // The temporary file keeps the remote name, space included.
  EXPECT_EQ(QFileInfo(file).fileName(), "big file.dat");

  file = dav.DownloadPartialToTemp("small.dat", 524288, truncated);
  EXPECT_FALSE(truncated) << "a range covering the whole file is not a truncation";
  EXPECT_EQ(readFile(file), "tiny");

  store.ignoreRange = true;
  // When the range is ignored, the full 200 answer is saved and not counted as truncated.
  file = dav.DownloadPartialToTemp("big file.dat", 524288, truncated, 17);
  EXPECT_FALSE(truncated);
  EXPECT_EQ(readFile(file), content);

  // A missing file gives an empty name and leaves truncated false.
  EXPECT_EQ(dav.DownloadPartialToTemp("absent.dat", 100, truncated), "");
  EXPECT_FALSE(truncated);

  QByteArray part;
  // Get streams the body to the callback; the last two arguments produce the range "bytes=1-2".
  const TWebDAVResponse r = dav.Get(
      "small.dat",
      [&part](const char *d, size_t n) {
        part.append(d, static_cast<qsizetype>(n));
        return true;
      },
      1, 2);
  EXPECT_EQ(server.requests().back().header("range"), "bytes=1-2");
  EXPECT_EQ(r.Status, 200);  // this server now ignores ranges
}

TEST_F(WebDAVClientTest, StalledTransferIsAbandonedAndLeavesNoFile) {
  // Every answer promises 1000000 bytes, sends none and holds the connection until the client
  // hangs up.
  FaultServer server([](const HttpRequest &, FaultServer::Reply &reply) { reply.stall(200, 1000000, ""); });
  TWebDAVClient dav(q(server.url()), "", "");
  // With the timeouts set here, the download must be abandoned well within 5 s.
  dav.SetTimeouts(2000, 1);
  const QString target = writeFile("keep/me.txt", "earlier copy");
  const auto start = Clock::now();
  EXPECT_FALSE(dav.DownloadFile("slow.bin", target));
  EXPECT_LT(secondsSince(start), 5.0);
  EXPECT_EQ(readFile(target), "earlier copy") << "a failed download must not damage the existing copy";
  EXPECT_EQ(QDir(path("keep")).entryList(QDir::Files).size(), 1) << "no partial file left behind";
  EXPECT_FALSE(dav.DownloadToStream("slow.bin").has_value());
}

TEST_F(WebDAVClientTest, FailuresAreResultsNotExceptions) {
  // The port is bound but not listening, so every request is refused at once.
  const ClosedPort gone;
  TWebDAVClient dav(gone.Url(), "u", "p");
  EXPECT_FALSE(dav.DownloadFile("a.txt", path("b.txt")));
  EXPECT_FALSE(QFileInfo::exists(path("b.txt")));
  EXPECT_EQ(dav.DownloadToTemp("a.txt"), "");
  EXPECT_FALSE(dav.MoveResource("a", "b"));
  EXPECT_FALSE(dav.DeleteResource("a"));
  EXPECT_FALSE(dav.Exists("a"));
  const TWebDAVResponse r = dav.Options();
  // A transport failure reports status 0, with the error text in Error.
  EXPECT_EQ(r.Status, 0);
  EXPECT_FALSE(r.Error.isEmpty());
}

// Why an operation failed is kept for the user's message and logged: the
// request, the server's status and reason, or the transfer's own error.
TEST_F(WebDAVClientTest, FailuresKeepTheirCauseAndAreLogged) {
  // The list is static because the handler is a capture-free lambda converted to the
  // QtMessageHandler function pointer, which cannot capture.
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &c, const QString &m) {
    if (QLatin1String(c.category) == QLatin1String("qor.webdav")) logged << m;
  });
  MemoryStore store;
  // Every PUT is answered 507, so the upload fails at its first step.
  store.putStatus = 507;
  FaultServer server(store.handler());
  TWebDAVClient dav(q(server.url()), "u", "p");
  const QString local = writeFile("up.bin", "content");
  EXPECT_FALSE(dav.UploadFile(local, "dir/up.bin"));
  EXPECT_EQ(dav.LastFailure().Status, 507);
  // The text is the verb, the path as given, then "HTTP", the status and its reason phrase.
  EXPECT_EQ(dav.LastFailure().Text(), "PUT dir/up.bin: HTTP 507 Insufficient Storage");


  EXPECT_FALSE(dav.DownloadFile("absent.txt", path("absent.txt")));
  EXPECT_EQ(dav.LastFailure().Text(), "GET absent.txt: HTTP 404 Not Found");

  const ClosedPort gone;
  TWebDAVClient down(gone.Url(), "u", "p");
  EXPECT_FALSE(down.DeleteResource("a.txt"));
  // A refused connection gives status 0; the text still starts with the verb and path, and Message
  // holds the transfer's own error.
  EXPECT_EQ(down.LastFailure().Status, 0);
  EXPECT_TRUE(down.LastFailure().Text().startsWith("DELETE a.txt: ")) << down.LastFailure().Text().toStdString();
  EXPECT_GT(down.LastFailure().Message.size(), 5) << "the transfer's own error is kept";
  qInstallMessageHandler(previous);

  // Both the HTTP failure and the transport failure must appear among the logged lines.
  for (const QString &expected : {QStringLiteral("PUT dir/up.bin: HTTP 507 Insufficient Storage"), QStringLiteral("DELETE a.txt: ")})
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const QString &l) { return l.startsWith(expected); }))
        << expected.toStdString() << " not logged; logged: " << logged.join(" | ").toStdString();
}

TEST_F(WebDAVClientTest, TemporaryDownloadsGoToAPrivateFolderPerFile) {
  MemoryStore store;
  store.files["/p1/data.csv"] = "one";
  store.files["/p2/data.csv"] = "two";
  FaultServer server(store.handler());
  TWebDAVClient dav(q(server.url()), "", "");
  const QString a = dav.DownloadToTemp("p1/data.csv"), b = dav.DownloadToTemp("p2/data.csv");
  // Passing 42 names the per-file folder, so the file lands in PrivateTempFolder()/42.
  const QString c = dav.DownloadToTemp("p1/data.csv", 42);
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  // Without an id each download still gets its own folder, so equal names from p1 and p2 do not
  // overwrite each other.
  EXPECT_NE(a, b) << "same name from two folders must not collide";
  EXPECT_EQ(readFile(a), "one");
  EXPECT_EQ(readFile(b), "two");
  EXPECT_EQ(c, PrivateTempFolder() + "/42/data.csv");
  EXPECT_TRUE(PrivateTempFolder().startsWith(path("tmp")));
  // Both the shared root and the folder of one download must be owner-only.
  for (const QString &folder : {PrivateTempFolder(), QFileInfo(a).absolutePath()}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.toStdString();
  }
}

TEST_F(WebDAVClientTest, ForeignTemporaryFolderIsNotUsed) {
  // Someone else made the shared name first, open to all: a fresh private folder is used.
  const QString shared = path("tmp") + QString("/QOR3-%1").arg(::geteuid());
  QDir().mkpath(shared);
  QFile::setPermissions(shared, QFileDevice::Permissions(0x7777));
  const QString folder = PrivateTempFolder();
  ASSERT_FALSE(folder.isEmpty());
  // PrivateTempFolder must turn down the existing folder and make another one that is still
  // owner-only.
  EXPECT_NE(folder, shared);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Certificates are checked; a self-signed server is trusted only through the extra CA file.
TEST_F(WebDAVClientTest, ServerCertificateIsVerifiedUnlessItsCAIsNamed) {
  const QString openssl = QStandardPaths::findExecutable("openssl");
  // The openssl command is needed both to make the certificate and to run the TLS server.
  if (openssl.isEmpty()) GTEST_SKIP() << "openssl command line not installed";
  const QString cert = path("cert.pem"), key = path("key.pem");
  ASSERT_EQ(QProcess::execute(
                openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                          "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}),
            0);
  // A port free when looked at may be taken by another test before the
  // server binds it: the server then ends, and starts again on another one.
  QProcess tls;
  tls.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QString url;
  for (int attempt = 0; attempt < 5 && url.isEmpty(); ++attempt) {
    int port;
    {
      FaultServer probe([](const HttpRequest &, FaultServer::Reply &r) { r.send(200); });
      port = std::stoi(probe.url().substr(17));
    }
    tls.start(openssl, {"s_server", "-accept", QString("127.0.0.1:%1").arg(port), "-cert", cert, "-key", key, "-www"});
    ASSERT_TRUE(tls.waitForStarted());
    QByteArray said;
    const QDeadlineTimer guard(30000);
    // Waits up to 30 s for s_server to print ACCEPT; if it exits or never prints that, it is
    // killed and another port is tried, up to five times.
    while (!said.contains("ACCEPT") && tls.state() == QProcess::Running && !guard.hasExpired())
      if (tls.waitForReadyRead(100)) said += tls.readAllStandardOutput();
    if (said.contains("ACCEPT")) {
      url = QString("https://127.0.0.1:%1/").arg(port);
    } else {
      tls.kill();
      tls.waitForFinished();
    }
  }
  ASSERT_FALSE(url.isEmpty()) << "the TLS server could not listen";
  std::optional<QByteArray> page;
  TWebDAVClient trusting(url, "", "", cert);
  // Up to 50 tries, 100 ms apart, allow for a first connection that does not succeed at once.
  for (int i = 0; i < 50 && !page; ++i) {
    // An empty path asks for the root, which s_server run with -www answers with a page.
    page = trusting.DownloadToStream("");
    if (!page) QThread::msleep(100);
  }
  EXPECT_TRUE(page.has_value()) << "the named CA file must be trusted";
  TWebDAVClient strict(url, "", "");
  EXPECT_FALSE(strict.DownloadToStream("").has_value()) << "self-signed certificate accepted";
  // A CA file that does not exist must not loosen the check.
  EXPECT_FALSE(TWebDAVClient(url, "", "", path("absent.pem")).DownloadToStream("").has_value());
  // A last trusted request shows that the failures above came from the certificate check, not from
  // a stopped server.
  EXPECT_TRUE(trusting.DownloadToStream("").has_value()) << "server still answers";
  tls.kill();
  tls.waitForFinished();
}
