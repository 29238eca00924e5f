// The WebDAV client against the real Apache mod_dav server of the test services.
#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QFileInfo>

#include "TestServices.h"
#include "WebDAVFixture.h"
#include "webdav/unit_WebDAVClient.h"
#include "unit_WebDAVFileStore.h"

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

// A folder of its own per test, so tests never see each other's files.
QString uniqueFolder() {
  // The counter is shared by every test in the process and paired with the process id, so two test
  // runs never pick the same name. The space and '#' in each name make every path of every test
  // need escaping.
  static int counter = 0;
  return QString("t%1-%2 #x").arg(::getpid()).arg(counter++);
}

}  // namespace

class WebDAVServerTest : public WebDAVFixture {
 protected:
  // Maps a remote path to the file the server keeps under dav.root, so the stored bytes can be
  // checked without going through the client.
  QString onDisk(const qortest::WebDavService &dav, const QString &remote) const { return q(dav.root) + '/' + remote; }
};

TEST_F(WebDAVServerTest, AwkwardNamesRoundTrip) {
  QOR_REQUIRE_WEBDAV(dav);
  TWebDAVClient client(q(dav.url), q(dav.user), q(dav.password));
  const QString base = uniqueFolder();
  // Each name holds characters that URL encoding treats specially: space, '#', '%', brackets,
  // non-ASCII letters and sub-delimiters such as '+', '=', ';', ',' and a quote.
  const QStringList names = {"with space.txt", "run#2.dat", "100%.csv", "[1000]", "Grüße µ 日本.txt", "a+b=c;d,e'f.txt"};
  for (int i = 0; i < names.size(); ++i) {
    // The name appears in both the folder and the file, so every path segment is escaped, e.g.
    // base/dir with space.txt/with space.txt.
    const QString remote = base + "/dir " + names[i] + "/" + names[i];
    const QByteArray content = randomBytes(1000 + i, i);
    const QString local = writeFile(QString("src%1").arg(i), content);
    SCOPED_TRACE(remote.toStdString());
    client.EnsureCollections(remote);
    ASSERT_TRUE(client.UploadFile(local, remote));
    EXPECT_EQ(readFile(onDisk(dav, remote)), content) << "stored under its own name on the server";
    EXPECT_TRUE(client.Exists(remote));
    EXPECT_EQ(client.Head(remote).ContentLength, content.size());
    const QString back = path(QString("back%1/%2").arg(i).arg(names[i]));
    EXPECT_TRUE(client.DownloadFile(remote, back));
    EXPECT_EQ(readFile(back), content);
    // The temp copy must end in the remote name itself, which shows the name came back decoded.
    const QString temp = client.DownloadToTemp(remote, 100 + i);
    EXPECT_TRUE(temp.endsWith('/' + names[i]));
    EXPECT_EQ(readFile(temp), content);
    EXPECT_EQ(client.DownloadToStream(remote).value_or("missing"), content);
    EXPECT_TRUE(client.DeleteResource(remote));
    EXPECT_FALSE(client.Exists(remote));
    EXPECT_TRUE(client.DeleteResource(remote)) << "already gone counts as deleted";
  }
}

TEST_F(WebDAVServerTest, UploadNeedsItsFoldersAndEnsureCollectionsMakesThem) {
  QOR_REQUIRE_WEBDAV(dav);
  TWebDAVClient client(q(dav.url), q(dav.user), q(dav.password));
  const QString remote = uniqueFolder() + "/files/Projects/P/I/f.txt";
  const QString local = writeFile("f.txt", "content");
  EXPECT_FALSE(client.UploadFile(local, remote)) << "missing parent collections";
  client.EnsureCollections(remote);
  client.EnsureCollections(remote);  // again: existing folders are fine
  EXPECT_TRUE(client.UploadFile(local, remote));
  EXPECT_TRUE(QFileInfo(onDisk(dav, remote)).isFile());
}

TEST_F(WebDAVServerTest, MoveNeverOverwritesAnExistingTarget) {
  QOR_REQUIRE_WEBDAV(dav);
  TWebDAVClient client(q(dav.url), q(dav.user), q(dav.password));
  const QString base = uniqueFolder() + "/m/";
  // The path is given as a file path below base, as in the test above, so base exists before the
  // two uploads.
  client.EnsureCollections(base + "x");
  ASSERT_TRUE(client.UploadFile(writeFile("a", "source"), base + "a #1.txt"));
  ASSERT_TRUE(client.UploadFile(writeFile("b", "target"), base + "b [2].txt"));

  // The target already exists, so the move fails, and both files must stay as they were.
  EXPECT_FALSE(client.MoveResource(base + "a #1.txt", base + "b [2].txt"));
  EXPECT_EQ(readFile(onDisk(dav, base + "b [2].txt")), "target");
  EXPECT_TRUE(client.Exists(base + "a #1.txt"));

  // A free target whose name holds '%' and a non-ASCII letter is taken, and the source is gone
  // afterwards.
  EXPECT_TRUE(client.MoveResource(base + "a #1.txt", base + "c 100%ü.txt"));
  EXPECT_EQ(readFile(onDisk(dav, base + "c 100%ü.txt")), "source");
  EXPECT_FALSE(client.Exists(base + "a #1.txt"));
}

TEST_F(WebDAVServerTest, PartialAndRangedReads) {
  QOR_REQUIRE_WEBDAV(dav);
  TWebDAVClient client(q(dav.url), q(dav.user), q(dav.password));
  const QString base = uniqueFolder() + "/r/";
  client.EnsureCollections(base + "x");
  // The file is 1 << 20 = 1048576 bytes, twice the 524288-byte limit used below, so the partial
  // read must stop halfway.
  const QByteArray content = randomBytes(1 << 20, 9);
  ASSERT_TRUE(client.UploadFile(writeFile("big", content), base + "big file.bin"));
  ASSERT_TRUE(client.UploadFile(writeFile("small", "0123456789"), base + "small.bin"));

  bool truncated = false;
  QString file = client.DownloadPartialToTemp(base + "big file.bin", 524288, truncated, 5);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(readFile(file), content.left(524288));
  // The 10-byte file is under the limit, so the same truncated variable is cleared and the whole
  // file comes back.
  file = client.DownloadPartialToTemp(base + "small.bin", 524288, truncated, 6);
  EXPECT_FALSE(truncated);
  EXPECT_EQ(readFile(file), "0123456789");

  QByteArray part;
  const TWebDAVResponse r = client.Get(
      base + "big file.bin",
      [&part](const char *d, size_t n) {
        part.append(d, static_cast<qsizetype>(n));
        return true;
      },
      1000, 1999);
  EXPECT_EQ(r.Status, 206);
  EXPECT_EQ(part, content.mid(1000, 1000));

  const THeadInfo head = client.Head(base + "big file.bin");
  EXPECT_EQ(head.Status, 200);
  EXPECT_EQ(head.ContentLength, content.size());
  EXPECT_TRUE(head.AcceptRanges);
  EXPECT_EQ(client.Head(base + "absent").Status, 404);
}

TEST_F(WebDAVServerTest, WrongPasswordIsRefused) {
  QOR_REQUIRE_WEBDAV(dav);
  // The right credentials get 200 from OPTIONS. A wrong password and empty credentials both get
  // 401, and a download with the wrong password gives no value.
  EXPECT_EQ(TWebDAVClient(q(dav.url), q(dav.user), q(dav.password)).Options().Status, 200);
  TWebDAVClient wrong(q(dav.url), q(dav.user), "wrong");
  EXPECT_EQ(wrong.Options().Status, 401);
  EXPECT_FALSE(wrong.DownloadToStream("anything").has_value());
  EXPECT_EQ(TWebDAVClient(q(dav.url), "", "").Options().Status, 401);
}

// Both stores by one rule: bytes land only where nothing is stored, what
// landed is hashed and read back, and a put that is stopped or refused
// leaves nothing of its own and never touches what was there.
TEST_F(WebDAVServerTest, StoresPutOnlyWhereNothingIsAndFetchGivesBackTheBytesAndTheirHash) {
  QOR_REQUIRE_WEBDAV(dav);
  TWebDAVClient client(q(dav.url), q(dav.user), q(dav.password));
  struct Store {
    const char *name;
    std::unique_ptr<IFileStore> store;
    QString root;  // where its paths lie on disk
  };
  Store stores[] = {{"local", std::make_unique<TLocalFileStore>(path("root")), path("root")},
                    {"webdav", std::make_unique<TWebDAVFileStore>(client), q(dav.root)}};
  // 3 * 1024 * 1024 + 17 = 3145745 bytes, an odd size. theirs is what the occupied path holds.
  const QByteArray bytes = randomBytes(3 * 1024 * 1024 + 17, 7), theirs = "bytes another row points to";
  const QString source = writeFile("source.bin", bytes);
  // Put and Fetch are both expected to return this: the lowercase hex MD5 of the source bytes.
  const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
  // Both stores go through the same steps, each in a fresh folder. root tells where to check their
  // bytes directly on disk.
  for (Store &s : stores) {
    SCOPED_TRACE(s.name);
    IFileStore &store = *s.store;
    const QString folder = uniqueFolder() + "/[0001]Run 1/";
    const QString free = folder + "[0002]scan.bin", taken = folder + "[0003]taken.bin", stopped = folder + "[0004]stop.bin";

    EXPECT_EQ(store.Put(source, free), md5);
    EXPECT_EQ(readFile(s.root + '/' + free), bytes);
    const QString back = path(QString("back-%1/scan.bin").arg(s.name));
    EXPECT_EQ(store.Fetch(free, back), md5);
    EXPECT_EQ(readFile(back), bytes);
    // With an empty target path, Fetch still reads the file and returns the same MD5.
    EXPECT_EQ(store.Fetch(free, QString()), md5) << "only read";

    // Something is there already: refused, and it stays as it was.
    QDir().mkpath(QFileInfo(s.root + '/' + taken).absolutePath());
    // The occupant is written straight to disk, outside the store, so the store only meets it when
    // it tries to put there.
    QFile occupant(s.root + '/' + taken);
    ASSERT_TRUE(occupant.open(QIODevice::WriteOnly));
    occupant.write(theirs);
    occupant.close();
    EXPECT_TRUE(store.Put(source, taken).isEmpty());
    EXPECT_TRUE(store.Failure().contains("already stored")) << store.Failure().toStdString();
    EXPECT_EQ(readFile(s.root + '/' + taken), theirs);

    // Stopped before it ends: nothing of it stays.
    store.SetStopCheck([] { return true; });
    EXPECT_TRUE(store.Put(source, stopped).isEmpty());
    store.SetStopCheck({});
    EXPECT_FALSE(QFileInfo::exists(s.root + '/' + stopped));

    // Fetching a path never stored gives an empty hash and makes no local file.
    EXPECT_TRUE(store.Fetch(folder + "never stored.bin", path("never.bin")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("never.bin")));
  }
}
