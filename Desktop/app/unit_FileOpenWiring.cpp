#include "unit_FileOpenWiring.h"

#include <QApplication>
#include <QFileInfo>

#include <stdexcept>

#include "ConnectionModule.h"
#include "entities/Entities.h"
#include "files/frame_ContentViewer.h"
#include "itemtree/frame_ItemTree.h"
#include "mainwindow/frm_Main.h"
#include "files/unit_ContentViewerLogic.h"
#include "files/unit_FileOpenRoad.h"
#include "mainwindow/unit_MainController.h"
#include "shared/unit_Prompter.h"
#include "files/unit_RemoteFileTracker.h"
#include "unit_QORPluginCore.h"
#include "settings/unit_Settings.h"
#include "unit_DataModel.h"
#include "models/unit_ViewerStateModel.h"
#include "shared/unit_SharedRoutines.h"
#include "shared/unit_WidgetProgress.h"
#include "shared/unit_DesktopLog.h"
#include "log/unit_LogFile.h"
#include "unit_OwedBytes.h"
#include "files/unit_OpenedCopies.h"

TFileOpenWiring::TFileOpenWiring(TfrmMain &Main, TframeItemTree *Tree, TMainController &Controller, IPrompter &Prompter)
    : QObject(&Main),
      FMain(Main),
      FController(Controller),
      FPrompter(Prompter),
      FProgress(std::make_unique<TWidgetProgress>(&Main)) {
  TframeContentViewer *viewer = Main.ContentViewer;
  TFileOpenPorts ports;
  ports.Display = viewer;
  ports.Setup = [&Controller] {
    TFileOpenSetup s;
    s.Remote = Controller.Session().Mode != ctLocal;
    s.StorageRoot = Controller.StorageRoot();
    if (TSettings *settings = Controller.Settings()) {
      s.WebDAVUrl = settings->WebDAVUrl();
      s.WebDAVUser = settings->WebDAVUser();
      s.WebDAVPassword = settings->WebDAVPassword();
      s.CAFile = settings->WebDAVCAFile();
      s.PreviewMode = settings->RemotePreviewMode();
    }
    return s;
  };
  ports.FileRef = [&Controller](qint32 FileId) { return StoredFileRefOf(Controller.Session().DataModel(), FileId); };
  ports.MayChange = [&Controller](qint32 FileId) { return UserMayChangeFile(Controller.Session().DataModel(), FileId); };
  ports.ShowPath = [&Main](const QString &Text) { Main.ShowFilePath(Text); };
  ports.Open = [&Prompter](const QString &Path) { return OpenWithDefaultApplication(Path, Prompter); };
  ports.Error = [&Prompter](const QString &Text) { Prompter.Error(Text); };
  ports.Progress = FProgress.get();
  FRoad = std::make_unique<TFileOpenRoad>(std::move(ports));
  viewer->SetStateSource([&Controller] { return ViewerStateTargetOf(Controller.Session().DataModel()); });

  connect(&Main, &TfrmMain::UserBound, this, &TFileOpenWiring::Bind);
  connect(&Main, &TfrmMain::TreesCleared, this, [this, viewer] {
    viewer->Clear();
    FRoad->ReleaseDownloader();
    FRoad->ForgetCache();
    ReleaseTracker();
  });
  // The open view's state is kept before the data model goes.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this, viewer] {
    viewer->SaveCurrentState();
    viewer->SetStateSource({});  // the controller and its data model go before the window
    FRoad->Shutdown();           // before the viewers' packages go
    ReleaseTracker();
  });
  connect(viewer, &TframeContentViewer::WholeFileRequested, this, [this](qint32 FileId) { FRoad->LoadWhole(FileId); });
  // "Open", and the viewers' own "Open with the default application", take
  // the road of a double click: a remote file is opened whole, never as its
  // partial preview copy, and the tracker sends its edits back.
  const auto openExternally = [this, viewer](const QString &Path) {
    if (viewer->CurrentFileId() > 0 && QFileInfo(Path) == QFileInfo(viewer->CurrentFilePath())) {
      FRoad->ImageDblClick(viewer->CurrentFileId());
      return true;
    }
    return OpenWithDefaultApplication(Path, FPrompter);
  };
  connect(viewer, &TframeContentViewer::OpenRequested, this, openExternally);
  SetOpenFileHandler(openExternally);
  if (!Tree) return;
  // The tree posts these as queued messages; the road runs on the main thread.
  connect(Tree, &TframeItemTree::FileSelected, this, [this](qint32 Id) { FRoad->FileSelected(Id); });
  connect(Tree, &TframeItemTree::ImageClicked, this, [this](qint32 Id) { FRoad->ImageClick(Id); });
  connect(Tree, &TframeItemTree::ImageDoubleClicked, this, [this](qint32 Id) { FRoad->ImageDblClick(Id); });
  connect(Tree, &TframeItemTree::ContentCleared, viewer, &TframeContentViewer::Clear);
  connect(Tree, &TframeItemTree::NoteShown, viewer, &TframeContentViewer::DisplayNote);
  connect(Tree, &TframeItemTree::FileButtonsVisible, viewer, &TframeContentViewer::ShowFileButtons);
  connect(Tree, &TframeItemTree::ProtocolShown, viewer, [&Controller, viewer](const TProtocolDisplay &P) {
    TProtocolFields f{P.TypeName, P.StatusName, P.Created,           P.Modified,     P.FormData,
                      QString(),  P.EquipModel, P.EquipManufacturer, P.EquipLocation};
    f.TemplateHtml = ProtocolTemplateHtml(Controller.Session().DataModel(), P.TemplateId);
    viewer->DisplayProtocol(P.Title, f);
  });
}

TFileOpenWiring::~TFileOpenWiring() { SetOpenFileHandler({}); }

void TFileOpenWiring::Bind() {
  const qint32 userId = UserIdOf(FController.Session().DataModel());
  ReleaseTracker();
  TSettings *settings = FController.Settings();
  if (!userId || !settings || !ConnectionModule || !FController.Session().FileStore()) return;
  // What an earlier session of the user left to tidy in the store is tidied in this one.
  FOwed = std::make_shared<TOwedBytes>(OwedBytesFile(ConnectionModule->NotebookKey(), userId));
  // Earlier versions kept the list in the notebook, where anyone with the database account can write: never obeyed.
  if (TDataModel *dm = FController.Session().DataModel()) {
    try {
      for (const QString &entry : dm->ViewerStates().DropSetAsideEntries(userId))
        qCWarning(lcPreview).noquote() << QStringLiteral("Not obeyed, and dropped: a list entry kept in the notebook (%1)")
                                              .arg(QString(entry).replace(QLatin1Char('\t'), QLatin1Char(' ')));
    } catch (...) {
      qor::log::Caught(lcPreview, QStringLiteral("Dropping the list entries kept in the notebook"));
    }
  }
  // Remote files and local ones alike: the user edits a private copy, and its changes reach the store by one rule.
  FTracker = std::make_unique<TRemoteFileTracker>(*ConnectionModule, userId, FController.Session().FileStores(),
                                                  TRemoteFileTracker::TClock(), FOwed);
  FTracker->SetProgress(FProgress.get());
  FTracker->OnChangedMeanwhile = [this](qint32, const QString &Title) {
    return FPrompter.Ask(QStringLiteral("\"%1\" was changed since you opened it, so your changes were not stored over "
                                        "it.\n\nKeep your changes as a new file beside it? (No discards your changes.)")
                             .arg(Title),
                         IPrompter::Yes | IPrompter::No, IPrompter::Yes) == IPrompter::Yes;
  };
  FTracker->OnUploadComplete = [this](qint32 FileId, bool Success, const QString &Message) {
    if (Success)
      if (TDataModel *dm = FController.Session().DataModel()) ReadFileAgain(dm->Manager(), FileId);
    if (!Success && !Message.isEmpty()) FPrompter.Warn(Message);
  };
  FTracker->OnStatusChange = [this](const QString &Text) {
    if (!Text.isEmpty()) FMain.ShowStatusMessage(Text);
  };
  FTracker->Start();
  FRoad->SetTracker(FTracker.get());
  AdoptCopiesLetGo();
}

void TFileOpenWiring::AdoptCopiesLetGo() {
  TDataModel *dm = FController.Session().DataModel();
  if (!FTracker || !dm) return;
  const bool remote = FController.Session().Mode != ctLocal;
  // Copies an earlier session handed out and let go (a logout, a quit, a
  // crash): an edit saved into one since goes where any edit goes.
  for (const TOpenedCopy &c : TOpenedCopies::Found(FTracker->UserId())) {
    const TStoredFileRef ref = StoredFileRefOf(dm, c.FileId);
    const QString stored = remote ? ref.RemotePath : QString(ref.LocalRelative).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The file is gone from the notebook: the copy stays as it is, the user's.
    if (stored.isEmpty()) continue;
    FTracker->Track(c.FileId, c.Path, stored, c.CopyHash, c.RowHash, true);
  }
}

void TFileOpenWiring::WebDAVSettingsChanged() {
  FRoad->ReleaseDownloader();
  FRoad->ForgetCache();
  Bind();
}

void TFileOpenWiring::ReleaseTracker() {
  FRoad->SetTracker(nullptr);
  if (!FTracker) return;
  const QString failed = FTracker->FlushPendingUploads(FProgress.get());
  if (!failed.isEmpty()) FPrompter.Warn(failed);
  FTracker.reset();
  FOwed.reset();
}

QString TFileOpenWiring::OwedBytesFile(const QString &NotebookKey, qint32 UserId) {
  return QStringLiteral("%1/owed/%2-%3.json").arg(TLogFile::StateFolder(), NotebookKey).arg(UserId);
}

TFileOpenWiring *WireFileOpen(TfrmMain &Main, TframeItemTree *Tree, TMainController &Controller, IPrompter &Prompter) {
  return new TFileOpenWiring(Main, Tree, Controller, Prompter);
}
