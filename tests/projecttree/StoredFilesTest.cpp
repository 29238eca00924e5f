// Stored files that move with their items, on disk and on the WebDAV server,
// and the recycle bin's purge on the WebDAV store.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include "TempDir.h"
#include "TestServices.h"
#include "TreeFixture.h"
#include "unit_RecycleBinLogic.h"
#include "unit_StoredFiles.h"
#include "unit_WebDAVClient.h"
#include "unit_WebDAVFileStore.h"

using namespace treetest;

namespace {

// Turns std::string values, such as TempDir paths and service fields, into QString.
QString q(const std::string &s) { return QString::fromStdString(s); }

// Creates the parent folders first, so a test can write straight to a nested path; true only when
// every byte was written.
bool writeTo(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An empty array when the file cannot be opened, so a missing file never compares equal to the
// expected bytes.
QByteArray readFrom(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A relocation that meets a file already at a target fails, names the failing source, and moves
// back what it had moved before.
TEST(StoredFiles, LocalMovesNeverOverwriteAndUndoPutsBack) {
  qortest::TempDir dir;
  const QString root = q(dir.path().string());
  TLocalStoredFiles store(root);
  ASSERT_TRUE(writeTo(root + "/Projects/A/i/one.dat", "one"));
  ASSERT_TRUE(writeTo(root + "/Projects/A/i/two.dat", "two"));
  ASSERT_TRUE(writeTo(root + "/Projects/B/i/two.dat", "someone else's"));
  TStoredFileRelocation r(&store);
  EXPECT_TRUE(r.Move("Projects/A/i/one.dat", "Projects/B/i/one.dat"));
  EXPECT_EQ(readFrom(root + "/Projects/B/i/one.dat"), "one");
  EXPECT_TRUE(r.Move("Projects/A/i/never.dat", "Projects/B/i/never.dat"));  // nothing stored: nothing to move
  // B/i/two.dat already holds other bytes, so this move is refused rather than overwriting them.
  EXPECT_FALSE(r.Move("Projects/A/i/two.dat", "Projects/B/i/two.dat"));
  EXPECT_EQ(r.FailedPath(), "Projects/A/i/two.dat");
  // The failure put the first move back; the other file is untouched.
  EXPECT_EQ(readFrom(root + "/Projects/A/i/one.dat"), "one");
  EXPECT_FALSE(QFileInfo::exists(root + "/Projects/B/i/one.dat"));
  EXPECT_EQ(readFrom(root + "/Projects/B/i/two.dat"), "someone else's");
  // The expected strings show the Local layout under "Projects/", with ':' and '/' in names turned
  // into '-', and the WebDAV layout under "files/Projects/" with names kept as given.
  EXPECT_EQ(StoredFilePath(TStoreLayout::Local, "[00001]A:b", "[0002]I", "../x"), "Projects/[00001]A-b/[0002]I/..-x");
  EXPECT_EQ(StoredFilePath(TStoreLayout::WebDAV, "[00001]A", "[0002]I", "f.dat"), "files/Projects/[00001]A/[0002]I/f.dat");
}

// A WebDAV client whose base is a fresh folder of its own on the test server.
class StoredFilesWebDAV : public TreeFixture {
 protected:
  // The counter goes up on each call and the folder name also carries the process id, so every
  // call in this process gets its own folder. The returned client's base relies on dav.url ending
  // with "/", which webDav() ensures.
  std::unique_ptr<TWebDAVClient> client(const qortest::WebDavService &dav) {
    static int counter = 0;
    const QString folder = QString("tree%1-%2").arg(::getpid()).arg(counter++);
    TWebDAVClient root(q(dav.url), q(dav.user), q(dav.password));
    root.EnsureCollections(folder + "/x");
    return std::make_unique<TWebDAVClient>(q(dav.url) + folder + "/", q(dav.user), q(dav.password));
  }
  // Stages the bytes in one scratch file under storeRoot, which each call overwrites, then makes
  // the remote collections before the upload.
  bool upload(TWebDAVClient &c, const QString &remote, const QByteArray &bytes) {
    const QString local = storeRoot + "/upload.tmp";
    if (!writeTo(local, bytes)) return false;
    c.EnsureCollections(remote);
    return c.UploadFile(local, remote);
  }
};

TEST_P(StoredFilesWebDAV, ProcedureDropMovesTheStoredFile) {
  QOR_REQUIRE_WEBDAV(service);
  auto dav = client(service);
  TWebDAVStoredFiles store(*dav);
  const QString before = StoredFilePath(TStoreLayout::WebDAV, alloy->FileFolder, p1->FolderName(), p1File->FullName());
  ASSERT_TRUE(upload(*dav, before, "curve bytes"));
  // Moves within the store: present, missing, and onto something that is there.
  ASSERT_TRUE(upload(*dav, "files/a.dat", "a"));
  ASSERT_TRUE(upload(*dav, "files/b.dat", "b"));
  // b.dat is already there, so the move fails and a.dat stays where it was.
  EXPECT_FALSE(store.Move("files/a.dat", "files/b.dat"));
  EXPECT_TRUE(dav->Exists("files/a.dat"));
  // A missing source counts as success, as in the local store.
  EXPECT_TRUE(store.Move("files/none.dat", "files/other/none.dat"));

  auto vm = treeFor(olga);
  // The lambda captures store by reference, so store must outlive the tree's use of it.
  vm->SetStoredFiles([&store] { return static_cast<IStoredFiles *>(&store); });
  // Dropping p1 on bridge moves its stored file from the path under alloy's FileFolder to the path
  // under bridge's FileFolder.
  const auto out = vm->Drop({TTreeNodeKind::None, p1->Id, true}, vm->IndexOfProject(bridge->Id), TDropPosition::OnNode);
  ASSERT_TRUE(out.Changed) << out.Refusal.toStdString();
  const QString after = StoredFilePath(TStoreLayout::WebDAV, bridge->FileFolder, p1->FolderName(), p1File->FullName());
  EXPECT_TRUE(dav->Exists(after));
  EXPECT_FALSE(dav->Exists(before));
}

TEST_P(StoredFilesWebDAV, PurgeRemovesTheStoredFileAndPreview) {
  QOR_REQUIRE_WEBDAV(service);
  auto dav = client(service);
  TWebDAVFileStore files(*dav);
  // Cleared again at the end because files is destroyed when the test returns.
  dm->RecycleBin().SetFileStore(&files);
  auto file = dm->Items().AddFile(dat, "trace", olga->Id, dAlloy);
  const QStringList paths = StoredPathsOfItem(dm->Manager(), *dAlloy, TStoreLayout::WebDAV);
  ASSERT_EQ(paths.size(), 2);  // the file and its preview
  for (const QString &p : paths) ASSERT_TRUE(upload(*dav, p, "x"));
  TRecycleBinLogic logic(dm->RecycleBin(), olga->Id);
  const TRecycleOutcome out = logic.Purge(dAlloy->Id);
  EXPECT_TRUE(out.Done);
  EXPECT_TRUE(out.StoreFailures.isEmpty());
  for (const QString &p : paths) EXPECT_FALSE(dav->Exists(p)) << p.toStdString();
  dm->RecycleBin().SetFileStore(nullptr);
}

// The fixture runs only against the SQLite backend.
INSTANTIATE_TEST_SUITE_P(SQLite, StoredFilesWebDAV, ::testing::Values(qortest::Backend::SQLite), qortest::backendName);

}  // namespace
