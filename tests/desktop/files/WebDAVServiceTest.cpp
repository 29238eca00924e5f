// The downloader against the real WebDAV test service.
#include <QFile>
#include <QFileInfo>

#include "DownloaderFixture.h"
#include "TestServices.h"
#include "webdav/unit_WebDAVClient.h"

namespace {

// Converts the std::string fields of the test service description to QString for the Qt clients.
QString q(const std::string &s) { return QString::fromStdString(s); }

QString uniqueFolder() {
  // The counter and the process id together give each call its own folder, so repeated uploads in
  // one run, and test processes running at the same time, never share a remote path; for example,
  // pid 4321 gives dl4321-0 and then dl4321-1.
  static int counter = 0;
  return QString("dl%1-%2").arg(::getpid()).arg(counter++);
}

}  // namespace

class DownloaderWebDAV : public DownloaderFixture {
 protected:
  // Puts Bytes on the server at a fresh path and gives that path.
  QString put(const qortest::WebDavService &Dav, const QString &Name, const QByteArray &Bytes) {
    TWebDAVClient client(q(Dav.url), q(Dav.user), q(Dav.password));
    const QString remote = uniqueFolder() + "/files/" + Name;
    // The collections above the file are made first because the upload goes to a fresh folder and
    // its files subfolder.
    client.EnsureCollections(remote);
    // This uses EXPECT rather than ASSERT because GoogleTest's ASSERT macros only work in
    // functions that return void, and this one returns the path.
    EXPECT_TRUE(client.UploadFile(writeFile("upload", Bytes), remote));
    return remote;
  }
  // Writes straight into the server's storage directory instead of going through WebDAV, so the
  // content behind an existing remote path changes while the path stays the same.
  static void replaceOnServer(const qortest::WebDavService &Dav, const QString &Remote, const QByteArray &Bytes) {
    QFile f(q(Dav.root) + '/' + Remote);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Bytes);
  }
};

TEST_F(DownloaderWebDAV, OneStreamAndFourPartsAreByteIdentical) {
  QOR_REQUIRE_WEBDAV(dav);
  TParallelDownloader downloader(q(dav.url), q(dav.user), q(dav.password));
  int id = 1;
  // The two larger sizes pass 2097152 by 1 and by a few bytes, so the content cannot be split into
  // equal parts and the last part is short.
  for (qsizetype size : {qsizetype(1000), qsizetype(2097152 + 1), qsizetype(5 * 1024 * 1024 + 3)}) {
    SCOPED_TRACE(size);
    // The size is the seed, so each size gets its own bytes and every run gets the same bytes.
    const QByteArray content = randomBytes(size, static_cast<unsigned>(size));
    // The space and '#' in the name check that the name reaches the server and comes back as the
    // local file name, which the endsWith check below confirms.
    const QString remote = put(dav, "data #1.bin", content);
    // The id goes up each time, so each size downloads to its own local target.
    const TDownloadOutcome outcome = fetch(downloader, remote, id++);
    ASSERT_TRUE(outcome.Success);
    EXPECT_TRUE(outcome.Path.endsWith("/data #1.bin"));
    EXPECT_EQ(readFile(outcome.Path), content);
    ASSERT_FALSE(outcome.Progress.empty());
    // The last progress report must show every byte done, for example (1000, 1000).
    EXPECT_EQ(outcome.Progress.back(), std::make_pair(qint64(size), qint64(size)));
    // Nothing may be left beside the finished file.
    EXPECT_TRUE(filesBeside(outcome.Path).isEmpty());
    // The hash taken on the worker as the parts came is the content's; a
    // copy changed since has none known.
    EXPECT_EQ(TParallelDownloader::KnownHash(outcome.Path), md5(content));
    QFile changed(outcome.Path);
    // Appending one byte makes the file differ from what was downloaded, so KnownHash must no
    // longer give a hash.
    ASSERT_TRUE(changed.open(QIODevice::Append));
    changed.write("x");
    changed.close();
    EXPECT_EQ(TParallelDownloader::KnownHash(outcome.Path), QString());
  }
}

TEST_F(DownloaderWebDAV, ALocalCopyIsReusedOnlyWhenItsHashMatches) {
  QOR_REQUIRE_WEBDAV(dav);
  TParallelDownloader downloader(q(dav.url), q(dav.user), q(dav.password));
  for (qsizetype size : {qsizetype(3000), qsizetype(2097152 + 100)}) {
    SCOPED_TRACE(size);
    const QByteArray first = randomBytes(size, 1);
    const QByteArray second = randomBytes(size, 2);  // same size, other bytes
    const QString remote = put(dav, "copy.bin", first);
    // The id comes from the size so the two rounds use different local paths: 3100 and 2097352.
    const qint64 id = 100 + size;
    ASSERT_TRUE(fetch(downloader, remote, id, md5(first)).Success);
    // This is the local path the downloader uses for this remote and id, so the test can inspect
    // the file there and replace it.
    const QString target = TParallelDownloader::LocalPathFor(remote, id);
    // The new content has the same size, so the file size alone cannot tell the old copy from the
    // new one.
    replaceOnServer(dav, remote, second);

    // The copy has the row's hash: kept, even though the server now differs.
    TDownloadOutcome kept = fetch(downloader, remote, id, md5(first));
    ASSERT_TRUE(kept.Success);
    EXPECT_EQ(readFile(target), first);

    // Same size but not the row's content, or no hash to check: fetched again.
    for (const QString &hash : {md5(second), QString()}) {
      writeFile("stale", first);
      // QFile::copy does not overwrite an existing file, so the target is removed first.
      QFile::remove(target);
      // This copy is placed outside the downloader, so it holds the old bytes but has no hash
      // recorded by a download; against md5(second), or with no hash at all, it must not be
      // reused.
      ASSERT_TRUE(QFile::copy(path("stale"), target));
      const TDownloadOutcome again = fetch(downloader, remote, id, hash);
      ASSERT_TRUE(again.Success);
      EXPECT_EQ(readFile(target), second);
      // A non-empty progress list shows that bytes were actually fetched rather than the local
      // copy being kept.
      EXPECT_FALSE(again.Progress.empty()) << "bytes were transferred";
    }
  }
}

TEST_F(DownloaderWebDAV, APartialPreviewCopyIsNotTakenForTheWholeFile) {
  QOR_REQUIRE_WEBDAV(dav);
  const QByteArray content = randomBytes(4000, 3);
  const QString remote = put(dav, "preview.bin", content);
  TWebDAVClient client(q(dav.url), q(dav.user), q(dav.password));
  bool truncated = false;
  // Asks for only 1000 of the 4000 bytes with id 77, leaving a truncated copy.
  const QString preview = client.DownloadPartialToTemp(remote, 1000, truncated, 77);
  ASSERT_TRUE(truncated);
  TParallelDownloader downloader(q(dav.url), q(dav.user), q(dav.password));
  const TDownloadOutcome outcome = fetch(downloader, remote, 77, md5(content));
  ASSERT_TRUE(outcome.Success);
  // The full download with the same id lands at the preview's path; the content check below shows
  // that the truncated file was replaced and not reused.
  EXPECT_EQ(outcome.Path, preview);
  EXPECT_EQ(readFile(outcome.Path), content);
}

TEST_F(DownloaderWebDAV, ANewerDownloadSilencesTheOlderOne) {
  QOR_REQUIRE_WEBDAV(dav);
  // The older file is 6 MiB so that it is still running when the newer download starts.
  const QByteArray big = randomBytes(6 * 1024 * 1024, 4);
  const QByteArray small = randomBytes(500, 5);
  const QString bigRemote = put(dav, "big.bin", big);
  const QString smallRemote = put(dav, "small.bin", small);
  TParallelDownloader downloader(q(dav.url), q(dav.user), q(dav.password));
  TDownloadOutcome older, newer;
  start(downloader, bigRemote, 1, QString(), older);
  start(downloader, smallRemote, 2, QString(), newer);
  EXPECT_TRUE(downloader.IsBusy());
  waitFor(newer);
  EXPECT_TRUE(newer.Success);
  EXPECT_EQ(readFile(newer.Path), small);
  EXPECT_FALSE(downloader.IsBusy());
  // The superseded download must report nothing at all: no completion and no progress.
  EXPECT_EQ(older.Completions, 0);
  EXPECT_TRUE(older.Progress.empty());

  // Cancel silences the running download the same way.
  TDownloadOutcome cancelled;
  start(downloader, bigRemote, 3, QString(), cancelled);
  downloader.Cancel();
  // Cancel makes the downloader idle right away, without waiting for the transfer to wind down.
  EXPECT_FALSE(downloader.IsBusy());
  // A following fetch gives any late callbacks from the cancelled download time to arrive before
  // the checks below.
  TDownloadOutcome last = fetch(downloader, smallRemote, 4);
  EXPECT_TRUE(last.Success);
  EXPECT_EQ(cancelled.Completions, 0);
  EXPECT_TRUE(cancelled.Progress.empty());
}
