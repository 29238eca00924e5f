// The content viewer frame: cards per registered viewer, which card shows a
// file, note or protocol, the saved view states, the download panel, the file
// buttons and the dashboard's blank card.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "FaultServer.h"
#include "QorPluginManager.h"
#include "RowFixture.h"
#include "TreePath.h"
#include "files/frame_ContentViewer.h"
#include "models/unit_ViewerStateModel.h"
#include "files/unit_FileOpenRoad.h"

#include <stdexcept>

// A viewer that records what it was given and keeps a view state.
class TRecordingViewer : public TQORBaseViewerPlugin, public IStatefulViewer, public IPreviewProvider {
  Q_OBJECT
  Q_INTERFACES(IStatefulViewer IPreviewProvider)
 public:
  // Type and Ext become the params the frame matches files against. Partial is carried into the
  // params as given. Every instance reports the same plug-in id, so tests tell viewers apart only
  // by Name.
  TRecordingViewer(const QString &Name, TQORPluginType Type, const QString &Ext, bool Partial = false)
      : TQORBaseViewerPlugin({"9200", Name, "test viewer", "1.0.0"}), FParams{Type, Ext, false, Partial} {}
  TPluginParams GetParams() const override { return FParams; }
  // Records the name and clears State before it can throw, so a viewer that fails on a file has no
  // earlier view left to report.
  bool LoadFromFile(const QString &fileName) override {
    Loaded << fileName;
    State.clear();
    if (!ThrowOn.isEmpty() && fileName.contains(ThrowOn)) throw std::runtime_error("unreadable");
    return false;  // the card is shown all the same
  }
  void DisplayText(const QString &caption, const QString &text) override { Texts << caption + "|" + text; }
  QString SaveState() override { return State; }
  // Records every state offered, including one it rejects, so a test can see that the frame tried
  // a stored state even when restoring it threw.
  void RestoreState(const QString &state) override {
    Restored << state;
    if (state == "broken") throw std::runtime_error("unreadable state");
    State = state;
  }
  // Fills exactly the requested size, so a test comparing sizes shows that the frame passes
  // maxWidth and maxHeight through unchanged.
  QImage GetPreview(int maxWidth, int maxHeight) override {
    QImage image(maxWidth, maxHeight, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
  }

  // Loaded gets one entry per LoadFromFile call, Texts one "caption|text" entry per DisplayText
  // call, and Restored one entry per RestoreState call.
  QStringList Loaded, Texts, Restored;
  // Stands for the user's current view: tests set it directly to change what the frame will save
  // when it leaves the file.
  QString State;
  QString ThrowOn;  // LoadFromFile throws for names containing it

 protected:
  // The frame places this widget inside a card, and cardOf finds that card through the label's
  // parent.
  QWidget *CreateViewerFrame() override { return new QLabel(PluginName()); }

 private:
  TPluginParams FParams;
};

class ContentViewerFrame : public ::testing::Test {
 protected:
  // Each test gets a fresh SQLite database and notebook, so view states stored by one test never
  // reach another.
  void SetUp() override {
    db = std::make_unique<qortest::FreshDatabase>(qortest::Backend::SQLite);
    nb = std::make_unique<qortest::Notebook>(*db);
    frame = std::make_unique<TframeContentViewer>();
  }
  // The frame goes before the viewers; clearing the viewers first would leave the frame holding
  // pointers to deleted plug-ins.
  void TearDown() override {
    frame.reset();
    viewers.clear();
  }
  // Viewers are registered in call order, and that order decides which viewer wins when several
  // lists claim the same extension.
  TRecordingViewer *add(const QString &Name, TQORPluginType Type, const QString &Ext) {
    viewers.push_back(std::make_unique<TRecordingViewer>(Name, Type, Ext));
    frame->RegisterViewer(viewers.back().get());
    return viewers.back().get();
  }
  // Comparing this with ActiveCard tells which viewer the frame switched to.
  QWidget *cardOf(TRecordingViewer *V) const { return V->GetFrame()->parentWidget(); }
  // The same model the tests hand to SetStateModel, so rows the frame writes can be read back
  // here.
  TViewerStateModel &states() { return nb->dm().ViewerStates(); }

  std::unique_ptr<qortest::FreshDatabase> db;
  std::unique_ptr<qortest::Notebook> nb;
  std::vector<std::unique_ptr<TRecordingViewer>> viewers;  // outlive the frame, as plug-ins do
  std::unique_ptr<TframeContentViewer> frame;
};

TEST_F(ContentViewerFrame, FilesGoToTheFirstClaimingViewerElseTheCatchAllElseTheBlankCard) {
  EXPECT_EQ(frame->ActiveCard(), frame->BlankCard());
  frame->DisplayFile("/data/none.xyz", 0);
  EXPECT_EQ(frame->ActiveCard(), frame->BlankCard()) << "no viewer and no catch-all: the blank card";

  // Second's ".TXT" also claims a.txt, but First was registered earlier and wins that file.
  auto *first = add("First Text", ptFile, ".txt");
  auto *second = add("Second Text", ptFile, ".TXT;.log");
  // The spaces and upper case in this list test that matching trims each entry and ignores case.
  auto *images = add("Images", ptFile, " .PNG ; .jpg ");
  auto *gz = add("Archives", ptFile, ".gz");
  // An empty list makes this viewer the catch-all for files that no other list claims.
  auto *any = add("Anything", ptFile, "");
  EXPECT_EQ(frame->PluginCount(), 5);
  // 1 blank + 1 message + 5 viewers = 7.
  EXPECT_EQ(frame->Cards->count(), 7) << "the blank card, the message card and one per viewer";

  struct TCase {
    QString File;
    TRecordingViewer *Viewer;
  };
  // For archive.tar.gz only the last extension, ".gz", is looked up. other.xyz matches no list and
  // falls through to the catch-all.
  const TCase cases[] = {{"/d/a.txt", first},      {"/d/b.LOG", second},      {"/d/image.png", images},
                         {"/d/photo.JPG", images}, {"/d/archive.tar.gz", gz}, {"/d/other.xyz", any}};
  for (const TCase &c : cases) {
    frame->DisplayFile(c.File, 0);
    EXPECT_EQ(frame->ActiveCard(), cardOf(c.Viewer)) << c.File.toStdString();
    EXPECT_EQ(c.Viewer->Loaded.last(), c.File);
  }
  EXPECT_EQ(frame->FindPlugin(".TXT"), first);
  // DisplayFile still sent other.xyz to the catch-all; only this lookup leaves it out.
  EXPECT_EQ(frame->FindPlugin(".xyz"), nullptr) << "the catch-all is never returned by the lookup";
  // One line per viewer in registration order, with each extension list kept exactly as
  // registered, spaces included.
  EXPECT_EQ(frame->GetPluginDiagnostics(),
            (QStringList{"First Text: .txt", "Second Text: .TXT;.log", "Images:  .PNG ; .jpg ", "Archives: .gz", "Anything: "}));
  EXPECT_TRUE(frame->isAncestorOf(first->GetFrame()));
}

TEST_F(ContentViewerFrame, NotesAndProtocolsGoToTheirViewers) {
  auto *listed = add("Protocol List", ptFile, ".protocol;.prot");
  frame->DisplayProtocol("Run 1", {});
  // The viewer's list includes ".protocol", and FindPlugin finds it by that entry, yet protocol
  // display still shows the blank card.
  EXPECT_EQ(frame->ActiveCard(), frame->BlankCard()) << "only a viewer claiming exactly .protocol shows protocols";
  EXPECT_EQ(frame->FindPlugin(".protocol"), listed);

  auto *protocol = add("Protocol", ptFile, ".protocol");
  // A ptText viewer with an empty list; notes go to it rather than to the catch-all of files.
  auto *notes = add("Notes", ptText, "");
  frame->DisplayProtocol("Run 1", {"ptExperiment", "vsDraft", "1/2/26", "", "{}", "<p/>", "M", "Maker", "Lab"});
  EXPECT_EQ(frame->ActiveCard(), cardOf(protocol));
  ASSERT_EQ(protocol->Texts.size(), 1);
  // Texts holds "caption|text"; the text part splits on U+0001 into the nine fields given.
  EXPECT_EQ(protocol->Texts[0].section('|', 1).split(QChar(0x0001)).size(), 9);
  // A protocol is not a stored file, so the current file id stays 0.
  EXPECT_EQ(frame->CurrentFileId(), 0);

  frame->DisplayNote("Note", "text");
  EXPECT_EQ(frame->ActiveCard(), cardOf(notes));
  EXPECT_EQ(notes->Texts, QStringList{"Note|text"});
}

TEST_F(ContentViewerFrame, ViewStatesAreSavedOnLeavingAFileAndRestoredOnReturn) {
  // States are kept for user 1.
  frame->SetStateModel(&states(), 1);
  auto *images = add("Images", ptFile, ".png");
  auto *any = add("Anything", ptFile, "");

  frame->DisplayFile("/d/a.png", 7);
  images->State = "zoom=2";
  // Leaving file 7 saves "zoom=2" under id 7; the viewer's State is then cleared by the next load.
  frame->DisplayFile("/d/b.png", 8);  // leaving a.png stores its state
  EXPECT_EQ(QString(states().GetState(1, 7)->StateData), "zoom=2");
  images->State = "";  // nothing to save: the stored state stays
  frame->DisplayNote("n", "t");
  // State was empty when file 8 was left, so no row was written for it.
  EXPECT_EQ(states().GetState(1, 8), nullptr);

  frame->DisplayFile("/d/a.png", 7);
  // Coming back to file 7 offers its stored state once.
  EXPECT_EQ(images->Restored, QStringList{"zoom=2"});
  images->State = "zoom=3";
  frame->Clear();
  // Clear also saves the state of the file being left before it forgets the path.
  EXPECT_EQ(QString(states().GetState(1, 7)->StateData), "zoom=3");
  EXPECT_TRUE(frame->CurrentFilePath().isEmpty());

  // Files outside the database (id 0) and catch-all files keep no state.
  images->Restored.clear();
  // Id 0 is not looked up, so nothing is restored even though a row exists for file 7.
  frame->DisplayFile("/d/a.png", 0);
  EXPECT_TRUE(images->Restored.isEmpty());
  images->State = "zoom=9";
  frame->ShowDashboard();
  // Leaving the id-0 file with "zoom=9" wrote nothing, so file 7 keeps "zoom=3".
  EXPECT_EQ(QString(states().GetState(1, 7)->StateData), "zoom=3");
  frame->DisplayFile("/d/a.xyz", 7);
  // a.xyz goes to the catch-all viewer, which is offered no state even under an id that has a
  // stored row.
  EXPECT_TRUE(any->Restored.isEmpty());
}

TEST_F(ContentViewerFrame, AFileItsViewerCannotReadIsSaidInTheViewerAndNoStateIsStoredUnderIt) {
  frame->SetStateModel(&states(), 1);
  auto *images = add("Images", ptFile, ".png");
  auto *docs = add("Documents", ptFile, ".pdf");
  // Documents throws from LoadFromFile for broken.pdf.
  docs->ThrowOn = "broken";
  frame->DisplayFile("/d/a.png", 7);
  images->State = "zoom=2";
  // The frame catches the viewer's exception. Leaving a.png stored its state before the load was
  // attempted.
  EXPECT_NO_THROW(frame->DisplayFile("/d/broken.pdf", 8));
  EXPECT_EQ(QString(states().GetState(1, 7)->StateData), "zoom=2") << "the file left keeps its view";
  // The message card takes the place of the viewer's card.
  EXPECT_EQ(frame->ActiveCard(), frame->MessageCard);
  const QString said = frame->lblMessage->text();
  EXPECT_TRUE(said.startsWith("broken.pdf cannot be shown by the Documents viewer:\n")) << said.toStdString();
  EXPECT_EQ(frame->CurrentFilePath(), "/d/broken.pdf") << "it can still be opened outside";
  images->State = "zoom=5";
  // Leaving broken.pdf saves nothing under id 8. File 7 was not the file being left, so it keeps
  // "zoom=2" even though the image viewer's State is now "zoom=5".
  frame->DisplayFile("/d/c.png", 9);
  EXPECT_EQ(states().GetState(1, 8), nullptr) << "the image viewer's view is not the document's";
  EXPECT_EQ(QString(states().GetState(1, 7)->StateData), "zoom=2");

  // A stored state the viewer cannot take is passed over: the file is shown.
  states().SaveOrUpdate(1, 10, "Images", "broken");
  // The exception from RestoreState is caught, and the file stays current with id 10 on the image
  // viewer's card.
  EXPECT_NO_THROW(frame->DisplayFile("/d/d.png", 10));
  EXPECT_EQ(images->Restored.last(), "broken");
  EXPECT_EQ(frame->CurrentFileId(), 10);
  EXPECT_EQ(frame->ActiveCard(), cardOf(images));
}

TEST_F(ContentViewerFrame, ResetRemovesEveryUsersStateAndReloadsTheFile) {
  frame->SetStateModel(&states(), 1);
  auto *images = add("Images", ptFile, ".png");
  // A row of another user for the same file, which the reset must also remove.
  states().SaveOrUpdate(2, 7, "Images", "other user");
  states().SaveOrUpdate(1, 7, "Images", "zoom=2");
  states().SaveOrUpdate(1, 8, "Images", "keep");
  frame->DisplayFile("/d/a.png", 7);
  images->State = "zoom=5";
  frame->ShowFileButtons(true);
  // The reset deletes every row for file 7, keeps file 8's row, and loads the file again without
  // saving the current "zoom=5".
  frame->btnResetView->click();
  EXPECT_EQ(states().GetState(1, 7), nullptr) << "the reset view is not stored again";
  EXPECT_EQ(states().GetState(2, 7), nullptr);
  EXPECT_EQ(QString(states().GetState(1, 8)->StateData), "keep");
  EXPECT_EQ(images->Loaded.size(), 2);
  EXPECT_EQ(frame->CurrentFileId(), 7);
}

TEST_F(ContentViewerFrame, DownloadPanelButtonsAndPreview) {
  auto *images = add("Images", ptFile, ".png");
  frame->show();
  frame->ShowFileButtons(true);
  EXPECT_TRUE(frame->btnUpdateFile->isVisible());
  // The caption names only the last path segment.
  frame->ShowDownloadProgress("files/Projects/[0001]I/[0003]scan.tif");
  EXPECT_TRUE(frame->pnlDownload->isVisible());
  EXPECT_FALSE(frame->btnUpdateFile->isVisible()) << "no file buttons while downloading";
  EXPECT_EQ(frame->lblDownload->text(), "Downloading [0003]scan.tif...");
  // Percentages are clamped to 0..100, so -5 shows 0 and 250 shows 100.
  frame->UpdateDownloadProgress(-5);
  EXPECT_EQ(frame->barDownload->value(), 0);
  frame->UpdateDownloadProgress(250);
  EXPECT_EQ(frame->barDownload->value(), 100);
  // With only the blank card showing, the preview is a null image.
  EXPECT_TRUE(frame->GetPreview(400, 300).isNull()) << "the blank card has no preview";
  // Showing a file hides the download panel.
  frame->DisplayFile("/d/a.png", 3);
  EXPECT_FALSE(frame->pnlDownload->isVisible());
  EXPECT_EQ(frame->GetPreview(400, 300).size(), QSize(400, 300));
  (void)images;

  frame->ShowFileButtons(true);
  QSignalSpy update(frame.get(), &TframeContentViewer::UpdateFileRequested);
  QSignalSpy preview(frame.get(), &TframeContentViewer::UpdatePreviewRequested);
  QSignalSpy extract(frame.get(), &TframeContentViewer::ExtractValuesRequested);
  frame->btnUpdateFile->click();
  frame->btnUpdatePreview->click();
  frame->btnExtractValues->click();
  // Only the total is checked: three clicks gave three emissions across the three signals.
  EXPECT_EQ(update.count() + preview.count() + extract.count(), 3);
  EXPECT_EQ(frame->btnUpdatePreview->toolTip(), "Update File Preview");
  frame->ShowFileButtons(false);
  // Hiding the buttons hides every tool button in the panel, not only the three clicked here.
  for (QToolButton *b : frame->ButtonsPanel->findChildren<QToolButton *>()) EXPECT_FALSE(b->isVisible());
}

TEST_F(ContentViewerFrame, TheOpenButtonAsksForTheCurrentFileOnlyWhenItExists) {
  QTemporaryDir dir;
  const QString file = dir.filePath("a.png");
  add("Images", ptFile, ".png");
  QSignalSpy open(frame.get(), &TframeContentViewer::OpenRequested);
  // The file does not exist on disk yet.
  frame->DisplayFile(file, 3);
  frame->btnOpen->click();
  EXPECT_EQ(open.count(), 0) << "a missing file is not opened";
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // Once the file exists, the same click emits OpenRequested with the current path.
  frame->btnOpen->click();
  ASSERT_EQ(open.count(), 1);
  EXPECT_EQ(open[0][0].toString(), file);
}

TEST_F(ContentViewerFrame, TheDashboardLivesOnTheBlankCard) {
  auto *dashboard = new QLabel("dashboard");
  // Setting the dashboard moves it into the blank card.
  frame->SetDashboard(dashboard);
  EXPECT_EQ(dashboard->parentWidget(), frame->BlankCard());
  add("Images", ptFile, ".png");
  frame->DisplayFile("/d/a.png", 3);
  frame->ShowFileButtons(true);
  // Going to the dashboard forgets the current file, so its id returns to 0 and the open button is
  // hidden.
  frame->ShowDashboard();
  EXPECT_EQ(frame->ActiveCard(), frame->BlankCard());
  EXPECT_EQ(frame->CurrentFileId(), 0);
  EXPECT_TRUE(frame->btnOpen->isHidden());
}

TEST_F(ContentViewerFrame, PackagesLoadedByThePluginManagerGetCards) {
  QorPluginManager manager;
  // The frame is given the manager before any package loads; the count then shows that the one
  // package from the folder got a card.
  frame->Init(manager);
  manager.setPluginFolder(qortest::TreePath(QOR_CV_PACKAGE_DIR));
  manager.LoadPlugins();
  // On failure, the message prints how many packages failed to load.
  ASSERT_EQ(frame->PluginCount(), 1) << manager.LoadFailures().size();
  // The package's viewer takes partial .dat files, matched without regard to case, but not .csv
  // files.
  EXPECT_TRUE(frame->AcceptsPartial(".DAT"));
  EXPECT_FALSE(frame->AcceptsPartial(".csv"));

  QTemporaryDir dir;
  QFile f(dir.filePath("run.dat"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("first line\nsecond\n");
  f.close();
  frame->DisplayFile(f.fileName(), 4);
  // The package's viewer shows the file's first line in a label with this object name.
  auto *label = frame->ActiveCard()->findChild<QLabel *>("lblPartialData");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "first line");
  frame.reset();  // the frame lets go of the viewer's widget; the package keeps it
  // The manager still holds the plug-in, and it still casts to IViewerPlugin after the frame is
  // gone.
  EXPECT_NE(qobject_cast<IViewerPlugin *>(manager.Plugins().value(0)), nullptr);
}

TEST_F(ContentViewerFrame, ARemoteFileIsPreviewedByItsPackageAndOpenedWhole) {
  QTemporaryDir tmp;
  const QByteArray oldTmp = qgetenv("TMPDIR");
  // Temporary copies are made under tmp while the test runs; the old value is put back at the end.
  qputenv("TMPDIR", tmp.path().toUtf8());
  std::string content = "first line\n";
  // 11 + 3 × 1024 × 1024 = 3145739 bytes, which is more than a preview fetches, so the preview
  // copy is cut short.
  content += std::string(3 * 1024 * 1024, 'x');
  FaultServer server([&content](const HttpRequest &r, FaultServer::Reply &reply) {
    // Only the one path exists. HEAD or a request without a Range header gets the whole body.
    // "bytes=first-last" gets a 206 slice with an inclusive end, so bytes=0-99 returns 100 bytes.
    // Any other Range text gets 400.
    if (r.target != "/files/Projects/run.dat") return reply.send(404);
    const std::string range = r.header("range");
    if (r.method == "HEAD" || range.empty()) return reply.send(200, content, "Accept-Ranges: bytes\r\n");
    long long first = 0, last = 0;
    if (std::sscanf(range.c_str(), "bytes=%lld-%lld", &first, &last) != 2) return reply.send(400);
    reply.send(206, content.substr(size_t(first), size_t(last - first + 1)),
               "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                   std::to_string(content.size()) + "\r\n");
  });
  QorPluginManager manager;
  frame->Init(manager);
  manager.setPluginFolder(qortest::TreePath(QOR_CV_PACKAGE_DIR));
  manager.LoadPlugins();

  QStringList opened;
  TFileOpenPorts ports;
  ports.Display = frame.get();
  ports.Setup = [&server] {
    TFileOpenSetup s;
    s.Remote = true;
    s.WebDAVUrl = QString::fromStdString(server.url());
    return s;
  };
  // Every id maps to the same stored path on the server.
  ports.FileRef = [](qint32) { return TStoredFileRef{"", "files/Projects/run.dat", ""}; };
  // Records each path handed out for opening and reports success.
  ports.Open = [&opened](const QString &Path) {
    opened << Path;
    return true;
  };
  {
    TFileOpenRoad road(std::move(ports));
    // A single click fetches only the head of the file for preview.
    road.ImageClick(9);
    // The first bytes are fetched on a worker; the viewer says so meanwhile.
    EXPECT_TRUE(frame->pnlDownload->isVisibleTo(frame.get()));
    EXPECT_EQ(frame->lblDownload->text(), "Fetching run.dat...");
    // The fetch runs on a worker, so the test turns the event loop for up to 20 s until the frame
    // shows file 9.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->CurrentFileId() == 9; }, 20000));
    auto *label = frame->ActiveCard()->findChild<QLabel *>("lblPartialData");
    ASSERT_NE(label, nullptr) << "the preview copy is shown by the package's viewer";
    EXPECT_EQ(label->text(), "first line");
    // The preview copy holds exactly kPreviewBytes, not the whole file.
    EXPECT_EQ(QFileInfo(frame->CurrentFilePath()).size(), TFileOpenRoad::kPreviewBytes);
    EXPECT_EQ(frame->CurrentFileId(), 9);

    // A double click downloads the whole file and then hands it to Open; the loop waits up to a
    // minute.
    road.ImageDblClick(9);
    const QDeadlineTimer guard(60000);
    while (opened.isEmpty() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QFileInfo(opened[0]).size(), qint64(content.size()));
  }
  // Restores the TMPDIR value read at the start of the test.
  qputenv("TMPDIR", oldTmp);
}

#include "ContentViewerFrameTest.moc"
