#pragma once
// The right-hand frame of the main window: one card per registered viewer
// plug-in, the blank card that carries the dashboard, the file buttons and
// the download panel of the remote file-open road. Which viewer shows what,
// the protocol text and the view states follow the rules of
// unit_ContentViewerLogic.
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "files/unit_ContentViewerLogic.h"
#include "files/unit_FileOpenRoad.h"
#include "unit_QORPluginCore.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QorPluginManager;

class TframeContentViewer : public QWidget, public IFileDisplay {
  Q_OBJECT
 public:
  // A registered viewer lent for work on something else (a preview, a
  // protocol in review or in its editor). When the loan ends, also by an
  // exception, the viewer is given back as the user left it: the file it
  // shows is loaded again and its view state restored, or the note or
  // protocol it shows (as it is shown then) is shown again. A loan taken
  // while the viewer is lent already gives back nothing: the first one does.
  class TViewerLoan {
   public:
    ~TViewerLoan();
    TViewerLoan(const TViewerLoan &) = delete;
    TViewerLoan &operator=(const TViewerLoan &) = delete;

   private:
    friend class TframeContentViewer;
    TViewerLoan() = default;
    QPointer<TframeContentViewer> FOwner;
    QPointer<QObject> FPlugin;
    IViewerPlugin *FViewer = nullptr;
    bool FFirst = false;
    QString FShownPath;  // empty: the viewer showed no file of the user's
    QString FState;
  };

  struct TViewerFrameRec {
    IViewerPlugin *Frame = nullptr;
    QPointer<QObject> Plugin;
    TPluginParams Params;
    QWidget *Tab = nullptr;
  };

  explicit TframeContentViewer(QWidget *Parent = nullptr);
  ~TframeContentViewer() override;

  // Takes every viewer the manager has registered and every one it registers later.
  void Init(QorPluginManager &Manager);
  // A viewer object; objects without the viewer interface are ignored.
  void RegisterViewer(QObject *Plugin);
  // Where view states are kept (see TViewerStateKeeper); a fixed model for tests.
  void SetStateSource(TViewerStateKeeper::TSource Source) { FStates.SetSource(std::move(Source)); }
  void SetStateModel(TViewerStateModel *Model, qint32 UserId) { FStates.SetModel(Model, UserId); }

  // A file its viewer cannot read (LoadFromFile throws) is said on the
  // message card with the viewer's reason; no view state is stored under it.
  void DisplayFile(const QString &FileName, qint32 FileId) override;
  void ShowPartialNotice(const QString &Text) override;
  std::function<void()> PrepareDisplay(const QString &FileName) override;
  void DisplayNote(const QString &Title, const QString &Text);
  void DisplayProtocol(const QString &Title, const TProtocolFields &Fields);
  IViewerPlugin *FindPlugin(const QString &Extension) const;
  void Clear();
  void ShowDashboard() override;
  void ShowMessage(const QString &Text) override;
  void SetDashboard(QWidget *Dashboard);
  void ShowFileButtons(bool Visible);
  // Whether the buttons that change the selected file or its item (Update
  // File, Update Preview, Extract Values) are offered with the others.
  void OfferFileChanges(bool Offered);
  void ShowDownloadProgress(const QString &FileName) override;
  void ShowBusy(const QString &Text) override;
  void UpdateDownloadProgress(int Percent) override;
  bool AcceptsPartial(const QString &Extension) override;
  // A picture of the active viewer's content; null on the blank card or without one.
  QImage GetPreview(int MaxWidth, int MaxHeight);
  // A picture of the file FileId as its viewer shows it: the viewer's preview,
  // else a snapshot of the viewer's own frame. Null when the file is not
  // what the viewer shows now.
  QImage PictureOfFile(qint32 FileId, int MaxWidth, int MaxHeight);
  // See TViewerLoan; null for a viewer that is not registered here.
  std::unique_ptr<TViewerLoan> Lend(IViewerPlugin *Viewer);
  int PluginCount() const { return int(FFrames.size()); }
  QStringList GetPluginDiagnostics() const;
  void ShowUnreadable(const QString &FileName, qint32 FileId, const QString &Viewer, const QString &Why);
  void SaveCurrentState();
  void ResetViewerState();

  QWidget *BlankCard() const { return FBlankCard; }
  QWidget *ActiveCard() const;
  qint32 CurrentFileId() const { return FCurrentFileId; }
  const QString &CurrentFilePath() const { return FCurrentFilePath; }
  const QList<TViewerFrameRec> &Frames() const { return FFrames; }

  QStackedWidget *Cards = nullptr;
  // In place of a file that cannot be shown: why.
  QWidget *MessageCard = nullptr;
  QLabel *lblMessage = nullptr;
  QWidget *pnlDownload = nullptr;
  QLabel *lblDownload = nullptr;
  QProgressBar *barDownload = nullptr;
  QWidget *ButtonsPanel = nullptr;
  QToolButton *btnOpen = nullptr;
  QToolButton *btnUpdateFile = nullptr;
  QToolButton *btnUpdatePreview = nullptr;
  QToolButton *btnExtractValues = nullptr;
  QToolButton *btnResetView = nullptr;
  // Over a view of the first bytes of a file: says so, and offers the whole file.
  QWidget *pnlPartial = nullptr;
  QLabel *lblPartial = nullptr;
  QPushButton *btnLoadWhole = nullptr;

 signals:
  // The file buttons' commands, carried out by their owners.
  void UpdateFileRequested();
  void UpdatePreviewRequested();
  void ExtractValuesRequested();
  // "Open" with the current path; the default application is used when nothing is connected.
  void OpenRequested(const QString &Path);
  // "Load whole file" under a partial view of the file FileId.
  void WholeFileRequested(qint32 FileId);

 private:
  QList<TViewerClaim> Claims() const;
  int IndexOf(const IViewerPlugin *Viewer) const;
  int ActiveIndex() const;
  void Activate(int Index);
  void OpenCurrent();

  // A note or protocol shown as text, and by which viewer (-1: none).
  struct TShownText {
    int Index = -1;
    QString Title, Text;
  };
  void showText(int Index, const QString &Title, const QString &Text);
  void applyFileButtons();
  void hideProgress();

  QWidget *FBlankCard = nullptr;
  QPointer<QWidget> FDashboard;
  QList<TViewerFrameRec> FFrames;
  QString FCurrentFilePath;
  qint32 FCurrentFileId = 0;
  TShownText FShownText;
  QList<const IViewerPlugin *> FLent;
  TViewerStateKeeper FStates;
  bool FFileButtonsWanted = false;  // as the item tree asks for the selected file
  bool FFileChangesOffered = true;  // the user may change the selected file
  bool FBusy = false;               // a file is being fetched or read
};
