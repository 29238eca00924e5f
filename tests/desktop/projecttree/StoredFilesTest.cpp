// Stored files that move with their items, on disk and on the WebDAV server,
// and the recycle bin's purge on the WebDAV store.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

#include <unistd.h>

#include "TempDir.h"
#include "TestServices.h"
#include "TreeFixture.h"
#include "projecttree/unit_RecycleBinLogic.h"
#include "shared/unit_Background.h"
#include "unit_FileStore.h"
#include "webdav/unit_WebDAVClient.h"
#include "unit_WebDAVFileStore.h"

using namespace treetest;

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

bool writeTo(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A WebDAV client whose base is a fresh folder of its own on the test server.
class StoredFilesWebDAV : public TreeFixture {
 protected:
  std::unique_ptr<TWebDAVClient> client(const qortest::WebDavService &dav) {
    static int counter = 0;
    const QString folder = QString("tree%1-%2").arg(::getpid()).arg(counter++);
    TWebDAVClient root(q(dav.url), q(dav.user), q(dav.password));
    root.EnsureCollections(folder + "/x");
    return std::make_unique<TWebDAVClient>(q(dav.url) + folder + "/", q(dav.user), q(dav.password));
  }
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
  TWebDAVFileStore store(*dav);
  const QString before = StoredFilePath(TStoreLayout::WebDAV, alloy->FileFolder, p1->FolderName(), p1File->FullName());
  ASSERT_TRUE(upload(*dav, before, "curve bytes"));
  // A move never overwrites what is there.
  ASSERT_TRUE(upload(*dav, "files/a.dat", "a"));
  ASSERT_TRUE(upload(*dav, "files/b.dat", "b"));
  EXPECT_FALSE(store.MoveFile("files/a.dat", "files/b.dat"));
  EXPECT_TRUE(dav->Exists("files/a.dat"));

  auto vm = treeFor(olga);
  vm->SetFileStores(
      [&]() -> std::unique_ptr<IFileStore> {
        return std::make_unique<TWebDAVFileStore>(
            std::make_unique<TWebDAVClient>(dav->BaseUrl(), q(service.user), q(service.password)));
      },
      nullptr);
  const auto out = vm->Drop({TTreeNodeKind::None, p1->Id, true}, vm->IndexOfProject(bridge->Id), TDropPosition::OnNode);
  ASSERT_TRUE(out.Changed) << out.Refusal.toStdString();
  const QString after = StoredFilePath(TStoreLayout::WebDAV, bridge->FileFolder, p1->FolderName(), p1File->FullName());
  EXPECT_TRUE(dav->Exists(after));
  EXPECT_FALSE(dav->Exists(before));
}

// The window that waits for the store's work: its texts, and the thread it waits on.
struct TRecordingProgress : IProgress {
  QStringList Texts;
  void Wait(QFuture<void> Work, const QString &Text, bool) override {
    Texts << Text;
    while (!Work.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
};

// The purge removes the stored files once the rows are gone, on a worker
// with a client of its own while the window waits.
TEST_P(StoredFilesWebDAV, PurgeRemovesTheStoredFileAndPreview) {
  QOR_REQUIRE_WEBDAV(service);
  auto dav = client(service);
  TWebDAVFileStore files(*dav);
  dm->RecycleBin().SetFileStore(&files);
  // Files come to an item before it goes to the bin, never after.
  const auto traced = addItem(alloy->Id, -1, "D-Traced", TItemLevel::Proc);
  auto file = dm->Items().AddFile(dat, "trace", olga->Id, traced);
  const QStringList paths = StoredPathsOfItem(dm->Manager(), *traced, TStoreLayout::WebDAV);
  ASSERT_EQ(paths.size(), 2);  // the file and its preview
  for (const QString &p : paths) ASSERT_TRUE(upload(*dav, p, "x"));
  ASSERT_TRUE(dm->Items().SoftDeleteItemTree(traced, olga->Id));
  std::atomic<int> made{0};
  const auto stores = [&]() -> std::unique_ptr<IFileStore> {
    ++made;
    return std::make_unique<TWebDAVFileStore>(std::make_unique<TWebDAVClient>(dav->BaseUrl(), q(service.user), q(service.password)));
  };
  TRecordingProgress progress;
  TRecycleBinLogic logic(dm->RecycleBin(), olga->Id, stores, &progress);
  const TRecycleOutcome out = logic.Purge(traced->Id);
  EXPECT_TRUE(out.Done);
  EXPECT_TRUE(out.StoreFailures.isEmpty());
  EXPECT_EQ(progress.Texts, QStringList{"Removing stored files..."});
  EXPECT_EQ(made, 1);
  for (const QString &p : paths) EXPECT_FALSE(dav->Exists(p)) << p.toStdString();
  dm->RecycleBin().SetFileStore(nullptr);
}

INSTANTIATE_TEST_SUITE_P(SQLite, StoredFilesWebDAV, ::testing::Values(qortest::Backend::SQLite), qortest::backendName);

}  // namespace
