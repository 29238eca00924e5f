// The thumbnail strip, the tiles a click asks for, missing remote pictures,
// and the content viewer's "Update Preview" and "Update File".
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScrollBar>
#include <QTest>

#include <atomic>
#include <mutex>

#include "UnstoredDigests.h"
#include "ItemTreeFixture.h"
#include "ScriptedPrompter.h"
#include "TestViewer.h"
#include "files/frame_ContentViewer.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_ValueTypeModel.h"
#include "models/unit_ViewerStateModel.h"
#include "orm/ObjectManager.h"
#include "files/unit_FileOpenRoad.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "util/unit_Md5.h"
#include "unit_FileStore.h"
#include "unit_PreviewWiring.h"
#include "files/unit_QORThumbnailList.h"

namespace {

QByteArray png(QColor Colour) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture(Colour).save(&buffer, "PNG");
  return bytes;
}

QColor colourOf(const TQORFilePreview *Tile) {
  const QPixmap p = Tile->Preview->pixmap();
  return p.isNull() ? QColor() : p.toImage().pixelColor(p.width() / 2, p.height() / 2);
}

QList<bool> selection(const TQORThumbnailList &Strip) {
  QList<bool> out;
  for (const auto *t : Strip.Images()) out << t->Selected();
  return out;
}

TEST(ThumbnailList, TheFirstTileIsSelectedAndSelectFollowsTheId) {
  TQORThumbnailList strip;
  strip.AddEmpty(5, "a");
  strip.AddEmpty(6, "b");
  strip.AddFromData(7, "c", png(Qt::red));
  EXPECT_EQ(selection(strip), QList<bool>({true, false, false}));
  EXPECT_EQ(strip.Tile(7)->FileCaption(), "c");
  const struct {
    qint32 id;
    QList<bool> selected;
  } cases[] = {{6, {false, true, false}}, {99, {false, false, false}}, {7, {false, false, true}}, {5, {true, false, false}}};
  for (const auto &c : cases) {
    strip.Select(c.id);
    EXPECT_EQ(selection(strip), c.selected) << c.id;
  }
  strip.SelectLast();
  EXPECT_EQ(selection(strip), QList<bool>({false, false, true}));
  // Unknown ids and empty data change nothing.
  strip.UpdateFromData(42, png(Qt::blue));
  strip.UpdateFromData(5, {});
  EXPECT_FALSE(strip.Tile(5)->HasPicture());
  strip.Clear();
  EXPECT_TRUE(strip.Images().isEmpty());
  strip.Select(5);  // nothing to select
}

TEST(ThumbnailList, ClicksArriveAfterTheClickHandler) {
  TQORThumbnailList strip;
  strip.AddEmpty(3, "a");
  QSignalSpy clicked(&strip, &TQORThumbnailList::ImageClicked), dbl(&strip, &TQORThumbnailList::ImageDoubleClicked);
  QTest::mouseClick(strip.Tile(3)->lblFileName, Qt::LeftButton);
  EXPECT_EQ(clicked.size(), 0);
  QCoreApplication::processEvents();
  ASSERT_EQ(clicked.size(), 1);
  EXPECT_EQ(clicked[0][0].toInt(), 3);
  QTest::mouseDClick(strip.Tile(3)->Preview, Qt::LeftButton);
  EXPECT_EQ(dbl.size(), 0);
  QCoreApplication::processEvents();
  ASSERT_EQ(dbl.size(), 1);
  EXPECT_EQ(dbl[0][0].toInt(), 3);
}

// Tiles scale with the strip's height and the scroll bar takes some of it:
// at widths where the tiles fit only without the bar, showing the bar made
// them fit and hiding it made them overflow, for ever (the window hung).
TEST(ThumbnailList, TheScrollBarSettlesAtEveryWidth) {
  struct TResizeCounter : QObject {
    int Count = 0;
    bool eventFilter(QObject *, QEvent *Event) override {
      Count += Event->type() == QEvent::Resize;
      return false;
    }
  };
  TQORThumbnailList strip;
  for (int i = 1; i <= 10; ++i) strip.AddEmpty(i, QString("file %1").arg(i));
  strip.resize(4000, 160);
  strip.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
  const int wide = strip.Images().last()->geometry().right();
  TResizeCounter resizes;
  strip.viewport()->installEventFilter(&resizes);
  QScrollBar *bar = strip.horizontalScrollBar();
  for (int width = wide + 8; width > wide - 400; width -= 5) {
    strip.resize(width, 160);
    resizes.Count = 0;
    for (int turn = 0; turn < 20 && resizes.Count < 50; ++turn) QCoreApplication::processEvents();
    if (resizes.Count >= 50) strip.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // ends the loop looked for
    ASSERT_LT(resizes.Count, 50) << "the bar came and went at width " << width;
    const QRect last = strip.Images().last()->geometry();
    EXPECT_LE(last.bottom(), strip.viewport()->height()) << width;
    EXPECT_EQ(bar->isVisible(), strip.widget()->width() > strip.viewport()->width()) << width;
  }
}

// A strip of many files never holds the window: tiles come in batches on
// later turns of the event loop (a selection waits for its tile), pictures
// are read and scaled on a worker, and a picture in memory is shown at once.
TEST(ThumbnailList, ManyTilesComeInBatchesWithTheirPicturesAndTheSelectionWaitsForItsTile) {
  QTemporaryDir dir;
  const QString file = dir.filePath("p.png");
  ASSERT_TRUE(picture(Qt::red).scaled(400, 300).save(file));
  TQORThumbnailList strip;
  strip.resize(600, 160);
  std::vector<TQORThumbnailList::TTileSpec> tiles;
  for (int i = 1; i <= 500; ++i) tiles.push_back({i, QString("file %1").arg(i), file});
  strip.AddTiles(tiles);
  EXPECT_EQ(strip.Images().size(), TQORThumbnailList::kTileBatch) << "a first batch at once";
  strip.Select(400);
  EXPECT_EQ(selection(strip).count(true), 0) << "its tile is not there yet";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.Loading(); }, 20000));
  QCoreApplication::processEvents();
  ASSERT_EQ(strip.Images().size(), 500);
  EXPECT_TRUE(strip.Tile(400)->Selected());
  EXPECT_EQ(selection(strip).count(true), 1);
  int pictured = 0;
  for (const TQORFilePreview *t : strip.Images()) pictured += colourOf(t) == QColor(Qt::red);
  EXPECT_EQ(pictured, 500);
  // Scaled once, to the tile: what the tile holds fits it.
  const TQORFilePreview *tile = strip.Tile(1);
  EXPECT_LE(tile->Preview->pixmap().width(), tile->Preview->width());
  EXPECT_LE(tile->Preview->pixmap().height(), tile->Preview->height());
  // A picture in memory: no reading, the tile shows it before the next turn.
  strip.UpdateFromImage(7, picture(Qt::blue).scaled(400, 300));
  EXPECT_EQ(colourOf(strip.Tile(7)), QColor(Qt::blue));
  // Clearing drops the tiles still to come.
  strip.AddTiles(tiles);
  strip.Clear();
  QTest::qWait(50);
  EXPECT_TRUE(strip.Images().isEmpty());
}

// The wiring with a strip, a content viewer and fakes for the store.
class Previews : public itemtest::ItemTreeFixture {
 protected:
  // The storage root as the store, in the layout of the mode; with uploads that fail when told to.
  class TFixtureStore : public TLocalFileStore {
   public:
    explicit TFixtureStore(Previews &F) : TLocalFileStore(F.root.path()), FF(F) {}
    TStoreLayout Layout() const override { return FF.remote ? TStoreLayout::WebDAV : TStoreLayout::Local; }
    QString Put(const QString &Source, const QString &Path) override {
      {
        std::lock_guard<std::mutex> lock(FF.fetchLock);
        FF.uploads << Path;
      }
      if (!FF.uploadWorks) return fail(QStringLiteral("HTTP 507 Insufficient Storage"));
      return TLocalFileStore::Put(Source, Path);
    }

   private:
    Previews &FF;
  };

  void SetUp() override {
    ItemTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(root.isValid());
    viewer.RegisterViewer(&tst);
    TPreviewPorts ports;
    ports.Strip = &strip;
    ports.Viewer = &viewer;
    ports.Prompter = &prompter;
    ports.Setup = [this] {
      TPreviewSetup s;
      s.Remote = remote;
      s.StorageRoot = root.path();
      s.PartialBytes = 4096;
      return s;
    };
    ports.DataModel = [this] { return dm.get(); };
    ports.NewManager = [this] { return module->GetManager(); };
    ports.Status = [this](const QString &Text) { statuses << Text; };
    ports.Fetch = [this](const TPreviewSetup &, const QStringList &Paths) {
      {
        std::lock_guard<std::mutex> lock(fetchLock);
        fetched << Paths;
      }
      while (holdFetch) QThread::msleep(1);
      std::vector<TFetchedPicture> out;
      for (const QString &p : Paths) {
        TFetchedPicture picture;
        if (p.contains("_00099") || missingPaths.contains(p))
          picture.Missing = missingInStore;  // else: the store could not be reached
        else
          picture.Data = png(Qt::blue);
        out.push_back(picture);
      }
      return out;
    };
    ports.Upload = [this](const TPreviewSetup &, const QString &Local, const QString &Remote, const std::function<bool()> &) {
      std::lock_guard<std::mutex> lock(fetchLock);
      uploads << Remote;
      return uploadWorks && QFileInfo(Local).isFile();
    };
    ports.LocalCopy = [this](const TPreviewSetup &, qint32 FileId) { return localCopies.value(FileId); };
    // Stored files under the storage root, in the remote layout when remote; uploads may fail.
    ports.Stores = [this]() -> std::unique_ptr<IFileStore> { return std::make_unique<TFixtureStore>(*this); };
    // The store's copy of a file is the one under the storage root.
    // A copy of its own per download, as a server's answer is.
    ports.Download = [this](const TPreviewSetup &, const QString &Remote, qint32 FileId, qint64 MaxBytes) {
      // The bytes as stored when asked for: a row changed meanwhile does not change what the server sends.
      // Read before the download is told: this read runs on the worker over the test's own
      // connection, which a test that sees the download may use at once.
      const QString stored = root.filePath(StoredFileRefOf(dm.get(), FileId).LocalRelative.replace('\\', '/'));
      {
        std::lock_guard<std::mutex> lock(fetchLock);
        downloads << Remote;
        askedBytes << MaxBytes;
      }
      while (holdDownload) QThread::msleep(1);
      if (!QFileInfo(stored).isFile()) return QString();
      const QString copy = copies.filePath(QString("%1-%2/").arg(FileId).arg(++copied) + QFileInfo(stored).fileName());
      QDir().mkpath(QFileInfo(copy).absolutePath());
      return QFile::copy(stored, copy) ? copy : QString();
    };
    wiring = std::make_unique<TPreviewWiring>(std::move(ports), ContentViewerRenderer(viewer), false);
  }
  void TearDown() override {
    wiring.reset();
    ItemTreeFixture::TearDown();
  }
  // Pictures go to the store on a worker: until they have (or the wait is over).
  void expectUploads(const QStringList &Sent) {
    (void)QTest::qWaitFor(
        [&] {
          std::lock_guard<std::mutex> lock(fetchLock);
          return uploads == Sent;
        },
        30000);
    std::lock_guard<std::mutex> lock(fetchLock);
    EXPECT_EQ(uploads, Sent);
  }
  // Pictures reach the tiles from a worker: until every one asked for is there.
  void settle() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !strip.Loading(); }, 30000));
    QCoreApplication::processEvents();
  }
  QString writeFile(const QString &Name, const QByteArray &Bytes) {
    const QString p = root.filePath(Name);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
    return p;
  }

  QTemporaryDir root;
  TQORThumbnailList strip;
  TframeContentViewer viewer;
  TTestViewer tst{"1", ".tst"};
  TScriptedPrompter prompter;
  std::unique_ptr<TPreviewWiring> wiring;
  bool remote = false, uploadWorks = true, missingInStore = false;
  std::atomic<bool> holdFetch{false}, holdDownload{false};
  std::mutex fetchLock;
  QStringList fetched, uploads, statuses, downloads, missingPaths;
  QList<qint64> askedBytes;
  QTemporaryDir copies;
  std::atomic<int> copied{0};
  QHash<qint32, QString> localCopies;
};

TEST_P(Previews, ScopesChooseTheTilesInTreeOrder) {
  auto sample = dm->Items().AddFile(dat, "sample", olga->Id, s1);
  auto check = dm->Items().AddFile(dat, "check", olga->Id, a2);
  ASSERT_TRUE(sample && check);
  auto vm = makeVM();
  TItemTreeModel model(*vm);
  model.SetFileTypes(dm->FileTypes().GetFileTypes());
  vm->SetLocation(lab->Id, runs->Id, paOwner);
  model.SetImages(&itemImages, &fileTypeImages);
  model.RebuildTree();
  const auto titles = [](const std::vector<TPreviewTile> &Tiles) {
    QStringList out;
    for (const auto &t : Tiles) out << QString("%1@%2").arg(t.Caption).arg(t.ItemId);
    return out;
  };
  const QString c = QString("curve@%1").arg(p1->Id), s = QString("sample@%1").arg(s1->Id), k = QString("check@%1").arg(a2->Id);
  const struct {
    qint32 item;
    TPreviewScope scope;
    QStringList tiles;
  } cases[] = {
      {p1->Id, psCurrentItem, {c}},   {p1->Id, psItemAndChildren, {c, s}}, {s1->Id, psItemAndChildren, {s}},
      {s1->Id, psEntireProc, {c, s}}, {a2->Id, psEntireProc, {k}},         {p2->Id, psItemAndChildren, {k}},
      {p1->Id, psSiblingFiles, {}},   {p2->Id, psCurrentItem, {}},
  };
  for (const auto &cs : cases) EXPECT_EQ(titles(ScopeTiles(model, cs.item, cs.scope)), cs.tiles) << cs.item << " " << cs.scope;
  EXPECT_EQ(titles(ItemFileTiles(model, s1->Id)), QStringList({s}));
}

TEST_P(Previews, RemoteTilesShowAtOnceAndMissingPicturesAreFetchedOnce) {
  remote = true;
  writeFile(QString("Previews/[1000]/%1_%2.png").arg(10, 5, 10, QChar('0')).arg(1, 5, 10, QChar('0')), png(Qt::red));
  const std::vector<TPreviewTile> tiles = {{1, 10, "local"}, {2, 10, "remote"}, {99, 10, "missing"}};
  QSignalSpy delivered(wiring.get(), &TPreviewWiring::PicturesDelivered);
  holdFetch = true;
  wiring->ShowTiles(tiles);
  ASSERT_EQ(strip.Images().size(), 3);
  settle();
  EXPECT_EQ(colourOf(strip.Tile(1)), QColor(Qt::red));
  EXPECT_FALSE(strip.Tile(2)->HasPicture());
  // A second click while the first fetch runs asks for nothing again; the
  // pictures reach the tiles of the strip that is shown when they arrive.
  wiring->ShowTiles(tiles);
  holdFetch = false;
  ASSERT_TRUE(delivered.wait(30000));
  settle();
  EXPECT_EQ(fetched, QStringList({"previews/[1000]/00010_00002.png", "previews/[1000]/00010_00099.png"}));
  EXPECT_EQ(colourOf(strip.Tile(2)), QColor(Qt::blue));
  EXPECT_FALSE(strip.Tile(99)->HasPicture());
  // Downloaded pictures are shown only.
  EXPECT_FALSE(QFile::exists(LocalPreviewPath(root.path(), 10, 2)));
  // Local mode never asks the store.
  remote = false;
  fetched.clear();
  wiring->ShowTiles(tiles);
  QTest::qWait(20);
  EXPECT_TRUE(fetched.isEmpty());
}

TEST_P(Previews, UpdatePreviewReplacesThePictureAndTheTileAndUploadsInRemoteMode) {
  for (const bool isRemote : {false, true}) {
    remote = isRemote;
    uploads.clear();
    const QString path = LocalPreviewPath(root.path(), p3->Id, 7);
    writeFile(QDir(root.path()).relativeFilePath(path), png(Qt::red));
    wiring->ShowTiles({{7, p3->Id, "shown"}});
    settle();
    ASSERT_EQ(colourOf(strip.Tile(7)), QColor(Qt::red));
    viewer.DisplayFile(writeFile("shown.tst", "x"), 7);
    // The item is signed: its previews are derived pictures and may still be made.
    wiring->UpdatePreview(p3->Id, 7);
    EXPECT_EQ(QImage(path).pixelColor(5, 5), QColor(Qt::green));
    EXPECT_EQ(colourOf(strip.Tile(7)), QColor(Qt::green));
    expectUploads(isRemote ? QStringList{RemotePreviewPath(p3->Id, 7)} : QStringList{});
  }
  uploadWorks = false;
  wiring->UpdatePreview(p3->Id, 7);
  EXPECT_TRUE(QTest::qWaitFor([&] { return statuses.contains("Preview upload failed"); }, 30000));
}

TEST_P(Previews, UpdateFileStoresTheCopysHashAndRefusesSignedItems) {
  const auto hashOf = [this](qint32 FileId) { return module->GetManager()->Find<TFile>(FileId)->Hash; };
  const QString before = hashOf(curve->Id);
  const QString copy = writeFile("copy/curve.dat", "edited");
  struct Case {
    const char *name;
    bool remote, uploadWorks, hasCopy;
    TScriptedPrompter::Kind kind;
    QString message;
    bool stored;
  };
  const Case cases[] = {
      {"no copy", true, true, false, TScriptedPrompter::Kind::Warning, "Local file not found. Open the file first", false},
      {"upload fails", true, false, true, TScriptedPrompter::Kind::Error, "Upload to WebDAV server failed.\n\nHTTP 507", false},
      {"remote", true, true, true, TScriptedPrompter::Kind::Information, "File updated successfully.", true},
      {"local", false, true, true, TScriptedPrompter::Kind::Information, "File updated successfully.", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    remote = c.remote;
    uploadWorks = c.uploadWorks;
    uploads.clear();
    localCopies[curve->Id] = c.hasCopy ? copy : root.filePath("never/opened.dat");
    prompter.Expect(c.kind, c.message);
    wiring->UpdateFile(curve->Id);
    prompter.VerifyDone();
    EXPECT_EQ(hashOf(curve->Id), c.stored ? TMd5::FileHex(copy) : before);
  }
  // Signed: refused before anything is read or sent.
  ASSERT_TRUE(dm->Signatures().SignItem(p1, olga, "pw-olga", "Approved", "", qortest::UnstoredDigests(*p1)));
  writeFile("copy/curve.dat", "edited again");
  remote = true;
  uploads.clear();
  const QString stored = hashOf(curve->Id);
  prompter.ExpectWarn("signed item");
  wiring->UpdateFile(curve->Id);
  prompter.VerifyDone();
  EXPECT_TRUE(uploads.isEmpty());
  EXPECT_EQ(hashOf(curve->Id), stored);
}

// Update File through the store puts the copy's bytes in place and sets the
// former ones aside: once the row took the new bytes the former go, and a
// row changed meanwhile gets its own bytes back; nothing else is left.
TEST_P(Previews, UpdateFileThroughTheStoreLeavesOnlyTheBytesTheRowNames) {
  const QString stored = StoredFileRefOf(dm.get(), curve->Id).LocalRelative.replace('\\', '/');
  const QString folder = QFileInfo(root.filePath(stored)).absolutePath();
  const QString copy = writeFile("copy/curve.dat", "edited through the store");
  std::optional<QString> openedFrom;
  TPreviewPorts ports;
  ports.Prompter = &prompter;
  ports.Setup = [this] {
    TPreviewSetup s;
    s.StorageRoot = root.path();
    return s;
  };
  ports.DataModel = [this] { return dm.get(); };
  ports.NewManager = [this] { return module->GetManager(); };
  ports.LocalCopy = [&](const TPreviewSetup &, qint32) { return copy; };
  ports.OpenedFrom = [&](const QString &) { return openedFrom; };
  ports.Stores = [this]() -> std::unique_ptr<IFileStore> { return std::make_unique<TLocalFileStore>(root.path()); };
  TPreviewWiring throughStore(std::move(ports), ContentViewerRenderer(viewer), false);
  const struct {
    const char *Name;
    bool SameRow;  // the row holds what the copy was opened from
    TScriptedPrompter::Kind Told;
    const char *Message;
  } cases[] = {
      {"changed meanwhile", false, TScriptedPrompter::Kind::Error, "changed by someone else"},
      {"recorded", true, TScriptedPrompter::Kind::Information, "File updated successfully."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QByteArray before = QByteArray("stored before ") + c.Name;
    writeFile(stored, before);
    openedFrom = c.SameRow ? module->GetManager()->Find<TFile>(curve->Id)->Hash : QString("0123456789abcdef0123456789abcdef");
    prompter.Expect(c.Told, c.Message);
    throughStore.UpdateFile(curve->Id);
    prompter.VerifyDone();
    QFile f(root.filePath(stored));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), c.SameRow ? QByteArray("edited through the store") : before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(stored).fileName()}) << "bytes no row names are left beside the file";
  }
}

// Update File and the opened-file tracker share one removal of set-aside
// bytes: bytes Update File cannot remove at once are remembered, and the
// tracker removes them once the store lets it.
TEST_P(Previews, SetAsideBytesUpdateFileCannotRemoveAreLeftToTheTracker) {
  const QString stored = StoredFileRefOf(dm.get(), curve->Id).LocalRelative.replace('\\', '/');
  const QString folder = QFileInfo(root.filePath(stored)).absolutePath();
  writeFile(stored, "stored before");
  const QString copy = writeFile("copy/curve.dat", "edited through the store, kept");
  // A storage folder where nothing can be removed for now (a network share gone away).
  class TStuckStore : public TLocalFileStore {
   public:
    TStuckStore(const QString &Root, const std::atomic<bool> &Stuck) : TLocalFileStore(Root), FStuck(Stuck) {}
    bool RemoveFile(const QString &Path) override { return !FStuck && TLocalFileStore::RemoveFile(Path); }

   private:
    const std::atomic<bool> &FStuck;
  };
  std::atomic<bool> stuck{true};
  const auto stores = [this, &stuck]() -> std::unique_ptr<IFileStore> { return std::make_unique<TStuckStore>(root.path(), stuck); };
  const auto owed = std::make_shared<TOwedBytes>();
  TPreviewPorts ports;
  ports.Prompter = &prompter;
  ports.Setup = [this] {
    TPreviewSetup s;
    s.StorageRoot = root.path();
    return s;
  };
  ports.DataModel = [this] { return dm.get(); };
  ports.NewManager = [this] { return module->GetManager(); };
  ports.LocalCopy = [&](const TPreviewSetup &, qint32) { return copy; };
  ports.Stores = stores;
  ports.Owed = [owed] { return owed; };
  TPreviewWiring wiring(std::move(ports), ContentViewerRenderer(viewer), false);
  prompter.Expect(TScriptedPrompter::Kind::Information, "File updated successfully.");
  wiring.UpdateFile(curve->Id);
  prompter.VerifyDone();
  QFile f(root.filePath(stored));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "edited through the store, kept");
  QStringList beside = QDir(folder).entryList(QDir::Files);
  beside.removeAll(QFileInfo(stored).fileName());
  ASSERT_EQ(beside.size(), 1);
  ASSERT_EQ(owed->Entries().size(), 1u);
  EXPECT_TRUE(ReplacedName(owed->Entries()[0].Path, owed->Entries()[0].Tag).endsWith(beside[0]));

  stuck = false;
  TRemoteFileTracker tracker(*module, olga->Id, stores, [] { return qint64(0); }, owed);
  tracker.Tick();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !tracker.IsSweeping(); }, 30000));
  EXPECT_TRUE(owed->Empty());
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(stored).fileName()}) << "bytes no row names are left beside the file";
}

TEST_P(Previews, KeyValuesBecomeValuesOnlyWhenKeyKnownAndTheItemUnsigned) {
  dm->ValueTypes().AddType("W", "Width", "mm", 0);
  const auto count = [this](const std::shared_ptr<TItem> &Item) {
    return module->GetManager()->Find<TItem>(Item->Id)->Values.Items().size();
  };
  const size_t p1Before = count(p1), p3Before = count(p3);
  const TPluginKeyValues kv = {{"Width", 4, "mm", "w", prResult, true},
                               {"Width", 5, "mm", "not key", prResult, false},
                               {"Unknown", 6, "mm", "", prCondition, true}};
  wiring->AddKeyValues(p1->Id, kv);
  wiring->AddKeyValues(p3->Id, kv);
  wiring->AddKeyValues(999999, kv);
  EXPECT_EQ(count(p1), p1Before + 1);
  EXPECT_EQ(count(p3), p3Before);
  // The same values again (the file read twice): the item holds them already.
  wiring->AddKeyValues(p1->Id, kv);
  EXPECT_EQ(count(p1), p1Before + 1);
  wiring->AddKeyValues(p1->Id, {{"Width", 4.5, "mm", "w", prResult, true}});
  EXPECT_EQ(count(p1), p1Before + 2);
}

TEST_P(Previews, RegenerateQueuesTheStoredFilesUnderTheItemAndCountsTheMissing) {
  TTestViewer datViewer{"3", ".dat", Qt::yellow};
  viewer.RegisterViewer(&datViewer);
  auto sample = dm->Items().AddFile(dat, "sample", olga->Id, s1);
  ASSERT_TRUE(sample);
  auto vm = makeVM();
  TItemTreeModel model(*vm);
  model.SetFileTypes(dm->FileTypes().GetFileTypes());
  vm->SetLocation(lab->Id, runs->Id, paOwner);
  model.SetImages(&itemImages, &fileTypeImages);
  model.RebuildTree();
  const QModelIndex anneal = model.IndexOfItem(p1->Id);

  wiring->RegeneratePreviews(model, model.index(0, 0, anneal));  // a note
  wiring->RegeneratePreviews(model, anneal);
  EXPECT_EQ(statuses,
            QStringList({"Select an item (not a file or protocol) to regenerate previews.", "No files found (2 skipped)."}));
  EXPECT_FALSE(wiring->Queue().IsRunning());

  // One of the two is in the store: it alone is rendered.
  writeFile(StoredFileRefOf(dm.get(), sample->Id).LocalRelative.replace('\\', '/'), "data");
  wiring->Queue().SetInterval(0);
  QSignalSpy updated(&wiring->Queue(), &TPreviewQueue::Updated), complete(&wiring->Queue(), &TPreviewQueue::Complete);
  wiring->RegeneratePreviews(model, anneal);
  ASSERT_TRUE(complete.wait(30000));
  ASSERT_EQ(updated.size(), 1);
  EXPECT_EQ(updated[0][0].toInt(), sample->Id);
  EXPECT_EQ(QImage(LocalPreviewPath(root.path(), s1->Id, sample->Id)).pixelColor(5, 5), QColor(Qt::yellow));
}

QOR_BOTH_BACKENDS(Previews);

}  // namespace

TEST_P(Previews, QueuedFilesLeaveTheShownFileAndItsViewStateAsTheUserLeftThem) {
  // One viewer renders on the main thread with the object the user sees, the
  // other declares a worker renderer (its pictures, charts too, made there).
  TStatefulViewer chart(".sta");
  TWorkerViewer instrument(".ins");
  viewer.RegisterViewer(&chart);
  viewer.RegisterViewer(&instrument);
  viewer.SetStateModel(&dm->ViewerStates(), olga->Id);
  TPreviewQueue queue(ContentViewerRouter(viewer));
  queue.SetInterval(0);
  QSignalSpy complete(&queue, &TPreviewQueue::Complete), updated(&queue, &TPreviewQueue::Updated);
  struct TCase {
    TStatefulViewer *Viewer;
    QString Ext, Good;
  };
  for (const TCase &c :
       {TCase{&chart, ".sta", "good"}, TCase{&instrument, ".ins", "good"}, TCase{&instrument, ".ins", "chart"}}) {
    SCOPED_TRACE((c.Good + c.Ext).toStdString());
    // The user's file with its stored view, zoomed further since.
    dm->ViewerStates().SaveOrUpdate(olga->Id, curve->Id, c.Viewer->GetCaption(), "zoom=2");
    viewer.DisplayFile(writeFile("shown" + c.Ext, "x"), curve->Id);
    ASSERT_EQ(c.Viewer->State, "zoom=2");
    c.Viewer->State = "zoom=3";
    c.Viewer->Loaded.clear();
    updated.clear();
    complete.clear();
    const QString good = c.Good + c.Ext;
    queue.Start({{11, p1->Id, writeFile("bad" + c.Ext, "x"), LocalPreviewPath(root.path(), p1->Id, 11), c.Ext},
                 {12, p1->Id, writeFile("throw" + c.Ext, "x"), LocalPreviewPath(root.path(), p1->Id, 12), c.Ext},
                 {13, p1->Id, writeFile(good, "x"), LocalPreviewPath(root.path(), p1->Id, 13), c.Ext}});
    ASSERT_TRUE(complete.wait(10000));
    // Only the good file has a picture...
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated[0][0].toInt(), 13);
    EXPECT_FALSE(QImage(LocalPreviewPath(root.path(), p1->Id, 13)).isNull());
    // ...and the user still sees the file and the view they had.
    EXPECT_EQ(c.Viewer->Shown, "shown" + c.Ext);
    EXPECT_EQ(c.Viewer->State, "zoom=3");
    EXPECT_EQ(viewer.CurrentFileId(), curve->Id);
    EXPECT_EQ(viewer.ActiveCard(), c.Viewer->GetFrame()->parentWidget());
    if (c.Viewer == &instrument) EXPECT_TRUE(c.Viewer->Loaded.isEmpty()) << "the viewer the user sees was never used";
    // Leaving the file stores the user's view, not a default one.
    viewer.Clear();
    const auto stored = dm->ViewerStates().GetState(olga->Id, curve->Id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(QString(stored->StateData), "zoom=3");
  }
  EXPECT_FALSE(instrument.OnMainThread) << "a worker renderer reads its files off the main thread";
}

// The picture's name in the store holds the item: a file deleted or moved to
// another item while its picture was made gets none there (the moved file's
// own picture comes when it is shown under its new item).
TEST_P(Previews, APictureMadeWhileItsFileLeftTheItemIsNotUploaded) {
  TTestViewer datViewer{"3", ".dat", Qt::yellow};
  viewer.RegisterViewer(&datViewer);
  wiring->Queue().SetInterval(0);
  writeFile(StoredFileRefOf(dm.get(), curve->Id).LocalRelative.replace('\\', '/'), "data");
  remote = true;
  missingInStore = true;
  missingPaths = QStringList{RemotePreviewPath(p1->Id, curve->Id)};
  const QString local = LocalPreviewPath(root.path(), p1->Id, curve->Id);
  auto &c = dm->Manager().Connection();
  const QString files = c.quote("Files"), id = c.quote("Id"), item = c.quote("ItemID");
  const struct {
    const char *Meanwhile;
    QString Sql;
    bool Uploaded;
  } cases[] = {
      {"nothing", QString(), true},
      {"moved to another item", QString("UPDATE %1 SET %2 = %3 WHERE %4 = %5").arg(files, item).arg(p2->Id).arg(id).arg(curve->Id), false},
      {"deleted", QString("DELETE FROM %1 WHERE %2 = %3").arg(files, id).arg(curve->Id), false},
  };
  for (const auto &cs : cases) {
    SCOPED_TRACE(cs.Meanwhile);
    // Stored where the row now says (the case before may have moved it).
    writeFile(StoredFileRefOf(dm.get(), curve->Id).LocalRelative.replace('\\', '/'), "data");
    QFile::remove(local);
    wiring->Reset();
    uploads.clear();
    holdDownload = true;
    QSignalSpy done(&wiring->Queue(), &TPreviewQueue::Complete);
    wiring->ShowTiles({{curve->Id, p1->Id, "curve"}});
    ASSERT_TRUE(QTest::qWaitFor([&] {
      std::lock_guard<std::mutex> lock(fetchLock);
      return !downloads.isEmpty();
    }, 10000)) << "the file is not fetched to be pictured";
    if (!cs.Sql.isEmpty()) c.exec(cs.Sql);
    holdDownload = false;
    EXPECT_TRUE(done.wait(10000));
    // The upload leaves on a worker once the picture is made: one would be under way by now.
    if (!cs.Uploaded) QTest::qWait(300);
    expectUploads(cs.Uploaded ? QStringList{RemotePreviewPath(p1->Id, curve->Id)} : QStringList{});
    EXPECT_EQ(QFile::exists(local), cs.Uploaded) << "the picture under the item the file left stays";
    downloads.clear();
  }
}

TEST_P(Previews, UpdatePreviewPicturesOnlyTheFilesOwnViewer) {
  TTestViewer datViewer{"3", ".dat", Qt::yellow};
  viewer.RegisterViewer(&datViewer);
  const QString path = LocalPreviewPath(root.path(), p1->Id, curve->Id);
  writeFile(QDir(root.path()).relativeFilePath(path), png(Qt::red));
  writeFile(StoredFileRefOf(dm.get(), curve->Id).LocalRelative.replace('\\', '/'), "data");
  wiring->ShowTiles({{curve->Id, p1->Id, "curve"}});
  // The file was shown, then a note: the note is not the file's picture.
  viewer.DisplayFile(writeFile("shown.tst", "x"), curve->Id);
  viewer.DisplayNote("Oven log", "a note");
  wiring->Queue().SetInterval(0);
  QSignalSpy complete(&wiring->Queue(), &TPreviewQueue::Complete);
  wiring->UpdatePreview(p1->Id, curve->Id);
  ASSERT_TRUE(complete.wait(30000)) << "the file is rendered from the store instead";
  EXPECT_EQ(QImage(path).pixelColor(5, 5), QColor(Qt::yellow));
  EXPECT_EQ(colourOf(strip.Tile(curve->Id)), QColor(Qt::yellow));
}

// A picture is named by the item its file is under: made for a file that was
// moved to another item or deleted while it was being made, it is not left
// behind under the former item (nor sent to the store).
TEST_P(Previews, APictureOfAFileMovedOrDeletedMeanwhileIsNotLeftUnderItsFormerItem) {
  wiring->Queue().SetInterval(0);
  auto &c = dm->Manager().Connection();
  const auto exec = [&](const QString &Sql, const qor::db::Params &Params) {
    auto st = c.prepare(Sql);
    st->bindAll(Params);
    st->execute();
  };
  struct TCase {
    const char *Title;
    int Change;  // none, moved, deleted
    bool Stays;
  };
  for (const bool r : {false, true})
    for (const TCase &t : {TCase{"unchanged", 0, true}, TCase{"moved", 1, false}, TCase{"deleted", 2, false}}) {
      SCOPED_TRACE(QString("%1, remote %2").arg(t.Title).arg(r).toStdString());
      remote = r;
      uploads.clear();
      auto file = dm->Items().AddFile(dat, QString("%1 %2").arg(t.Title).arg(r), olga->Id, p1);
      ASSERT_TRUE(file);
      const QString picture = LocalPreviewPath(root.path(), p1->Id, file->Id);
      // Asked for under P1; the row changes before the picture is written.
      if (t.Change == 1) exec("UPDATE Files SET ItemID = ? WHERE Id = ?", {qint64(p2->Id), qint64(file->Id)});
      if (t.Change == 2) exec("DELETE FROM Files WHERE Id = ?", {qint64(file->Id)});
      QSignalSpy complete(&wiring->Queue(), &TPreviewQueue::Complete);
      wiring->Queue().Start({{file->Id, p1->Id, writeFile(QString("render/%1.tst").arg(file->Id), "data"), picture, ".tst"}});
      ASSERT_TRUE(complete.wait(30000));
      EXPECT_EQ(QFile::exists(picture), t.Stays);
      expectUploads(r && t.Stays ? QStringList{RemotePreviewPath(p1->Id, file->Id)} : QStringList{});
    }
}

// A signed item's file is shown with the stored picture only while that is
// the picture signed; else with one made here from its bytes, and only when
// they are the bytes signed. Nothing of it reaches the store.
TEST_P(Previews, ASignedFileIsShownOnlyWithAPictureOfWhatWasSigned) {
  TTestViewer datViewer{"3", ".dat", Qt::yellow};
  viewer.RegisterViewer(&datViewer);
  wiring->Queue().SetInterval(0);
  const QString bytes = StoredFileRefOf(dm.get(), curve->Id).LocalRelative.replace('\\', '/');
  const QString stored = LocalPreviewPath(root.path(), p1->Id, curve->Id);
  writeFile(bytes, "signed data");
  writeFile(QDir(root.path()).relativeFilePath(stored), png(Qt::red));
  TLocalFileStore store(root.path());
  const auto digests = ReadFileDigests(StoredFileRefs(dm->Manager(), *p1, TStoreLayout::Local), store, true);
  ASSERT_TRUE(digests);
  // Pictures made from checked bytes last the session: none from before.
  const QString made = CheckedPicturePath(p1->Id, curve->Id, digests->at(curve->Id).Bytes);
  QFile::remove(made);
  const std::shared_ptr<void> tidy(nullptr, [made](void *) { QFile::remove(made); });
  ASSERT_TRUE(dm->Signatures().SignItem(p1, olga, "pw-olga", "Approved", "", *digests));
  const std::vector<TPreviewTile> tiles = {{curve->Id, p1->Id, "curve"}};
  const auto show = [&] {
    wiring->Reset();
    wiring->ShowTiles(tiles);
    QTest::qWait(300);
    settle();
  };
  show();
  EXPECT_EQ(colourOf(strip.Tile(curve->Id)), QColor(Qt::red)) << "the signed picture";

  // Another picture and other bytes put in their place: neither is shown.
  writeFile(QDir(root.path()).relativeFilePath(stored), png(Qt::green));
  writeFile(bytes, "other data");
  show();
  EXPECT_FALSE(strip.Tile(curve->Id)->HasPicture()) << colourOf(strip.Tile(curve->Id)).name().toStdString();

  // The signed bytes back: pictured from them, for this user only.
  writeFile(bytes, "signed data");
  QSignalSpy updated(&wiring->Queue(), &TPreviewQueue::Updated);
  wiring->Reset();
  wiring->ShowTiles(tiles);
  ASSERT_TRUE(updated.wait(10000));
  settle();
  EXPECT_EQ(colourOf(strip.Tile(curve->Id)), QColor(Qt::yellow));
  QFile kept(stored);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), png(Qt::green)) << "the stored picture was written";
  expectUploads({});
}

TEST_P(Previews, FilesWithoutAPictureGetOneWhenFirstShown) {
  TTestViewer datViewer{"3", ".dat", Qt::yellow};
  datViewer.Partial = true;
  viewer.RegisterViewer(&datViewer);
  wiring->Queue().SetInterval(0);
  writeFile(StoredFileRefOf(dm.get(), curve->Id).LocalRelative.replace('\\', '/'), "data");
  const QString local = LocalPreviewPath(root.path(), p1->Id, curve->Id);
  struct TCase {
    bool Remote, MissingInStore;
  };
  for (const TCase &c : {TCase{false, false}, TCase{true, false}, TCase{true, true}}) {
    SCOPED_TRACE(QString("remote %1, missing in the store %2").arg(c.Remote).arg(c.MissingInStore).toStdString());
    QFile::remove(local);
    wiring->Reset();
    remote = c.Remote;
    missingInStore = c.MissingInStore;
    uploads.clear();
    QSignalSpy updated(&wiring->Queue(), &TPreviewQueue::Updated);
    missingPaths = QStringList{RemotePreviewPath(p1->Id, curve->Id)};
    const std::vector<TPreviewTile> tiles = {{curve->Id, p1->Id, "curve"}};
    wiring->ShowTiles(tiles);
    const bool expected = !c.Remote || c.MissingInStore;
    EXPECT_EQ(updated.wait(c.Remote && !c.MissingInStore ? 300 : 5000), expected);
    EXPECT_EQ(QFile::exists(local), expected);
    if (expected) EXPECT_EQ(colourOf(strip.Tile(curve->Id)), QColor(Qt::yellow));
    // The new picture goes to the store (in the background).
    expectUploads(c.Remote && c.MissingInStore ? QStringList{RemotePreviewPath(p1->Id, curve->Id)} : QStringList{});
    if (c.Remote && c.MissingInStore) {
      // Only the first bytes were asked for (its viewer pictures a file from
      // them), and the copy rendered from is gone once rendered.
      EXPECT_EQ(askedBytes, QList<qint64>{4096});
      EXPECT_TRUE(QDir(copies.path()).isEmpty()) << QDir(copies.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(", ").toStdString();
    }
    // Once per session: a second showing does not render again.
    if (expected) {
      QFile::remove(local);
      updated.clear();
      wiring->ShowTiles(tiles);
      EXPECT_FALSE(updated.wait(300));
    }
  }
}
