/*
 * Hosts the viewer plug-ins' frames as cards in a stack, beside a blank card that can hold the
 * dashboard and a message card. Below sit a partial-load bar, a download or busy bar and the file
 * buttons. Each plug-in is recorded once with its frame, parameters and card, and Claims lists the
 * records by kind and extension, in record order, for the lookup helpers. Every switch of what is
 * shown first saves the state of the viewer in front for the current file. Lend lets a dialog
 * borrow a viewer, and the end of the first loan puts back what the viewer showed.
 */
#include "files/frame_ContentViewer.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QDebug>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "QorPluginManager.h"
#include "shared/unit_SharedRoutines.h"
#include "shared/unit_DesktopLog.h"

namespace {

// The buttons start hidden; applyFileButtons shows them.
QToolButton *fileButton(QWidget *Parent, const char *Name, const QString &Caption, const QString &Hint) {
  auto *b = new QToolButton(Parent);
  b->setObjectName(QString::fromLatin1(Name));
  b->setText(Caption);
  b->setToolTip(Hint);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->hide();
  return b;
}

// The cards ask for the room of the card shown, not of the widest viewer
// anywhere in the stack: the panes beside the viewer (the item tree) keep
// their width until a wide viewer is actually shown.
class TShownCardStack : public QStackedWidget {
 public:
  // A card switch makes the layout ask for the size hint again.
  explicit TShownCardStack(QWidget *Parent) : QStackedWidget(Parent) {
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
  }
  // Returns the larger of the shown card's hint and its minimum size, or an invalid size when
  // there is no card.
  QSize minimumSizeHint() const override {
    const QWidget *card = currentWidget();
    return card ? card->minimumSizeHint().expandedTo(card->minimumSize()) : QSize();
  }
};

}  // namespace

TframeContentViewer::TframeContentViewer(QWidget *Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("frmContentViewer"));
  Cards = new TShownCardStack(this);
  Cards->setObjectName(QStringLiteral("Cards"));
  // The blank card's zero-margin layout lets a dashboard added later by SetDashboard fill it.
  FBlankCard = new QWidget(Cards);
  FBlankCard->setObjectName(QStringLiteral("BlankCard"));
  auto *blankLayout = new QVBoxLayout(FBlankCard);
  blankLayout->setContentsMargins(0, 0, 0, 0);
  Cards->addWidget(FBlankCard);
  MessageCard = new QWidget(Cards);
  MessageCard->setObjectName(QStringLiteral("MessageCard"));
  lblMessage = new QLabel(MessageCard);
  lblMessage->setObjectName(QStringLiteral("lblMessage"));
  // The label uses plain text, so file names and error texts in the message are shown as they are,
  // never as markup.
  lblMessage->setTextFormat(Qt::PlainText);
  lblMessage->setWordWrap(true);
  lblMessage->setAlignment(Qt::AlignCenter);
  lblMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto *messageLayout = new QVBoxLayout(MessageCard);
  messageLayout->addWidget(lblMessage);
  Cards->addWidget(MessageCard);

  pnlDownload = new QWidget(this);
  pnlDownload->setObjectName(QStringLiteral("pnlDownload"));
  lblDownload = new QLabel(QStringLiteral("Downloading..."), pnlDownload);
  lblDownload->setObjectName(QStringLiteral("lblDownload"));
  barDownload = new QProgressBar(pnlDownload);
  barDownload->setObjectName(QStringLiteral("barDownload"));
  barDownload->setRange(0, 100);
  auto *downloadLayout = new QVBoxLayout(pnlDownload);
  downloadLayout->addWidget(lblDownload);
  downloadLayout->addWidget(barDownload);
  pnlDownload->hide();

  pnlPartial = new QWidget(this);
  pnlPartial->setObjectName(QStringLiteral("pnlPartial"));
  lblPartial = new QLabel(pnlPartial);
  lblPartial->setObjectName(QStringLiteral("lblPartial"));
  lblPartial->setWordWrap(true);
  btnLoadWhole = new QPushButton(QStringLiteral("Load whole file"), pnlPartial);
  btnLoadWhole->setObjectName(QStringLiteral("btnLoadWhole"));
  auto *partialLayout = new QHBoxLayout(pnlPartial);
  partialLayout->setContentsMargins(6, 2, 6, 2);
  partialLayout->addWidget(lblPartial, 1);
  partialLayout->addWidget(btnLoadWhole);
  pnlPartial->hide();

  ButtonsPanel = new QWidget(this);
  ButtonsPanel->setObjectName(QStringLiteral("ButtonsPanel"));
  btnOpen = fileButton(ButtonsPanel, "btnOpen", QStringLiteral("Open"), QStringLiteral("Open file in external application"));
  btnUpdateFile =
      fileButton(ButtonsPanel, "btnUpdateFile", QStringLiteral("Update File"), QStringLiteral("Re-upload edited file to server"));
  btnUpdatePreview =
      fileButton(ButtonsPanel, "btnUpdatePreview", QStringLiteral("Update Preview"), QStringLiteral("Update File Preview"));
  btnExtractValues =
      fileButton(ButtonsPanel, "btnExtractValues", QStringLiteral("Extract Values"), QStringLiteral("Extract values from file"));
  btnResetView = fileButton(ButtonsPanel, "btnResetView", QString(), QStringLiteral("Reset viewer to default state"));
  btnResetView->setText(QStringLiteral("\u21BA"));
  auto *buttons = new QHBoxLayout(ButtonsPanel);
  buttons->setContentsMargins(2, 2, 2, 2);
  for (QToolButton *b : {btnOpen, btnUpdateFile, btnUpdatePreview, btnExtractValues, btnResetView}) buttons->addWidget(b);
  buttons->addStretch(1);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Cards, 1);
  layout->addWidget(pnlPartial);
  layout->addWidget(pnlDownload);
  layout->addWidget(ButtonsPanel);

  connect(btnOpen, &QToolButton::clicked, this, &TframeContentViewer::OpenCurrent);
  connect(btnUpdateFile, &QToolButton::clicked, this, &TframeContentViewer::UpdateFileRequested);
  connect(btnUpdatePreview, &QToolButton::clicked, this, &TframeContentViewer::UpdatePreviewRequested);
  connect(btnExtractValues, &QToolButton::clicked, this, &TframeContentViewer::ExtractValuesRequested);
  connect(btnResetView, &QToolButton::clicked, this, &TframeContentViewer::ResetViewerState);
  // The file id is read at click time, and only a positive one asks for the whole file.
  connect(btnLoadWhole, &QPushButton::clicked, this, [this] {
    if (FCurrentFileId > 0) emit WholeFileRequested(FCurrentFileId);
  });
  Cards->setCurrentWidget(FBlankCard);
}

// Only records with a plug-in are handled, and a frame is taken out only while its card is still
// its parent; a frame moved elsewhere is left where it is.
TframeContentViewer::~TframeContentViewer() {
  // The viewers' frames belong to their plug-ins, which outlive this frame:
  // take them out of the cards so that the cards do not free them.
  for (const TViewerFrameRec &rec : FFrames) {
    if (!rec.Plugin) continue;
    if (QWidget *frame = rec.Frame->GetFrame(); frame && frame->parentWidget() == rec.Tab) {
      frame->hide();
      frame->setParent(nullptr);
    }
  }
  FFrames.clear();
}

void TframeContentViewer::Init(QorPluginManager &Manager) {
  // Plug-ins present now are taken first, then each one registered later. UniqueConnection keeps a
  // second Init from connecting twice, and RegisterViewer skips a plug-in already recorded.
  for (QObject *plugin : Manager.Plugins()) RegisterViewer(plugin);
  connect(&Manager, &QorPluginManager::pluginRegistered, this, &TframeContentViewer::RegisterViewer, Qt::UniqueConnection);
  Cards->setCurrentWidget(FBlankCard);
}

void TframeContentViewer::RegisterViewer(QObject *Plugin) {
  auto *viewer = qobject_cast<IViewerPlugin *>(Plugin);
  if (!viewer) return;
  for (const TViewerFrameRec &rec : FFrames)
    if (rec.Plugin == Plugin) return;
  TViewerFrameRec rec;
  rec.Frame = viewer;
  rec.Plugin = Plugin;
  rec.Params = viewer->GetParams();
  rec.Tab = new QWidget(Cards);
  // Cards are named by position: the third record gets Card3.
  rec.Tab->setObjectName(QStringLiteral("Card%1").arg(FFrames.size() + 1));
  auto *layout = new QVBoxLayout(rec.Tab);
  layout->setContentsMargins(0, 0, 0, 0);
  // A viewer without a frame still gets an empty card.
  if (QWidget *frame = viewer->GetFrame()) {
    frame->setParent(rec.Tab);
    layout->addWidget(frame);
    frame->show();
  }
  Cards->addWidget(rec.Tab);
  FFrames.append(rec);
}

// There is one claim per record in record order, so an index found in the claims is an index into
// FFrames. A record without a plug-in claims OLE with no extension.
QList<TViewerClaim> TframeContentViewer::Claims() const {
  QList<TViewerClaim> claims;
  for (const TViewerFrameRec &rec : FFrames)
    claims.append({rec.Plugin ? TViewerKind(int(rec.Params.PType)) : TViewerKind::OLE, rec.Plugin ? rec.Params.Ext : QString()});
  return claims;
}

// Index must be a valid position in FFrames, as returned by the lookups.
void TframeContentViewer::Activate(int Index) { Cards->setCurrentWidget(FFrames[Index].Tab); }

// Only records with a plug-in can match.
int TframeContentViewer::IndexOf(const IViewerPlugin *Viewer) const {
  for (int i = 0; i < FFrames.size(); ++i)
    if (FFrames[i].Plugin && FFrames[i].Frame == Viewer) return i;
  return -1;
}

int TframeContentViewer::ActiveIndex() const {
  for (int i = 0; i < FFrames.size(); ++i)
    if (FFrames[i].Tab == Cards->currentWidget()) return i;
  return -1;
}

QWidget *TframeContentViewer::ActiveCard() const { return Cards->currentWidget(); }

// State is saved before anything changes. The viewer claiming the extension is used first, then
// the catch-all one. With neither, the blank card is shown but the file still becomes current, so
// it can be opened outside.
void TframeContentViewer::DisplayFile(const QString &FileName, qint32 FileId) {
  SaveCurrentState();
  FShownText = {};
  hideProgress();
  pnlPartial->hide();
  const QList<TViewerClaim> claims = Claims();
  int index = FindViewerIndex(claims, FileExtension(FileName));
  const bool claimed = index >= 0;
  if (!claimed) index = CatchAllIndex(claims);
  if (index < 0) {
    FCurrentFileId = FileId;
    FCurrentFilePath = FileName;
    Cards->setCurrentWidget(FBlankCard);
    return;
  }
  const TViewerFrameRec &rec = FFrames[index];
  // A viewer that answers false shows its own state of the file; one that
  // throws shows nothing, so the reason is said here.
  QString unreadable;
  try {
    // LoadFromFile's result is not used here; only an exception counts as unreadable.
    rec.Frame->LoadFromFile(FileName);
  } catch (const std::exception &e) {
    qor::log::Caught(lcPreview, QStringLiteral("Showing ") + FileName);
    unreadable = QString::fromUtf8(e.what());
  } catch (...) {
    qor::log::Caught(lcPreview, QStringLiteral("Showing ") + FileName);
    unreadable = QStringLiteral("the viewer failed");
  }
  if (!unreadable.isEmpty()) {
    ShowUnreadable(FileName, FileId, rec.Frame->GetCaption(), unreadable);
    return;
  }
  FCurrentFileId = FileId;
  FCurrentFilePath = FileName;
  Activate(index);
  // State comes back only for a viewer that claimed the extension and a stored file with a
  // positive id; a catch-all show restores nothing.
  if (!claimed || FileId <= 0) return;
  if (auto *stateful = qobject_cast<IStatefulViewer *>(rec.Plugin.data())) {
    // An empty stored state restores nothing; a failing restore is logged, and the file stays
    // shown.
    const QString state = FStates.Restore(FileId);
    try {
      if (!state.isEmpty()) stateful->RestoreState(state);
    } catch (const std::exception &e) {
      qCWarning(lcPreview).noquote() << "ViewerState restore error: " + QString::fromUtf8(e.what());
    } catch (...) {
      qCWarning(lcPreview).noquote() << "ViewerState restore error: unknown exception";
    }
  }
}

void TframeContentViewer::ShowUnreadable(const QString &FileName, qint32 FileId, const QString &Viewer, const QString &Why) {
  // The file stays the current one (it can still be opened outside), but no
  // viewer shows it, so no view state is stored under it.
  FCurrentFileId = FileId;
  FCurrentFilePath = FileName;
  lblMessage->setText(QStringLiteral("%1 cannot be shown by the %2 viewer:\n%3")
                          .arg(QFileInfo(FileName).fileName(), Viewer, Why));
  Cards->setCurrentWidget(MessageCard);
}

void TframeContentViewer::ShowPartialNotice(const QString &Text) {
  lblPartial->setText(Text);
  // The bar shows only for non-empty text while a stored file is current. For example, with a note
  // shown the id is 0 and the bar stays hidden.
  pnlPartial->setVisible(!Text.isEmpty() && FCurrentFileId > 0);
}

// Only a viewer that claims the extension and implements IWorkerRenderer can need preparation;
// otherwise an empty function comes back. The returned function holds the worker pointer and the
// file name, not this frame, and runs only when the caller calls it.
std::function<void()> TframeContentViewer::PrepareDisplay(const QString &FileName) {
  const int index = FindViewerIndex(Claims(), FileExtension(FileName));
  if (index < 0) return {};
  auto *worker = qobject_cast<IWorkerRenderer *>(FFrames[index].Plugin.data());
  if (!worker || !worker->NeedsPreparation(FileName)) return {};
  return [worker, FileName] { worker->PrepareFile(FileName); };
}

void TframeContentViewer::DisplayNote(const QString &Title, const QString &Text) {
  // A note goes to the first viewer of kind Text.
  showText(FirstOfType(Claims(), TViewerKind::Text), Title, Text);
}

void TframeContentViewer::DisplayProtocol(const QString &Title, const TProtocolFields &Fields) {
  showText(ProtocolViewerIndex(Claims()), Title, ProtocolDisplayText(Fields));
}

void TframeContentViewer::showText(int Index, const QString &Title, const QString &Text) {
  SaveCurrentState();
  // No file is shown any more: nothing may be reloaded or opened as the current one.
  FCurrentFileId = 0;
  FCurrentFilePath.clear();
  FShownText = {};
  hideProgress();
  // The blank card goes up first, so with no viewer (Index < 0) nothing is shown. FShownText is
  // set only after DisplayText has returned.
  Cards->setCurrentWidget(FBlankCard);
  if (Index < 0) return;
  FFrames[Index].Frame->DisplayText(Title, Text);
  FShownText = {Index, Title, Text};
  Activate(Index);
}

IViewerPlugin *TframeContentViewer::FindPlugin(const QString &Extension) const {
  // Only a claiming viewer is found; the catch-all viewer that DisplayFile falls back on is not.
  const int index = FindViewerIndex(Claims(), Extension);
  return index < 0 ? nullptr : FFrames[index].Frame;
}

bool TframeContentViewer::AcceptsPartial(const QString &Extension) {
  const int index = FindViewerIndex(Claims(), Extension);
  // Returns false when no viewer claims the extension.
  return index >= 0 && FFrames[index].Params.AcceptsPartialLoad;
}

void TframeContentViewer::Clear() {
  SaveCurrentState();
  FShownText = {};
  FCurrentFileId = 0;
  hideProgress();
  pnlPartial->hide();
  FCurrentFilePath.clear();
  Cards->setCurrentWidget(FBlankCard);
}

void TframeContentViewer::ShowDashboard() {
  SaveCurrentState();
  FShownText = {};
  FCurrentFileId = 0;
  hideProgress();
  pnlPartial->hide();
  // The file buttons are hidden, and the dashboard, if set, is shown on the blank card.
  ShowFileButtons(false);
  Cards->setCurrentWidget(FBlankCard);
  if (FDashboard) FDashboard->show();
}

void TframeContentViewer::ShowMessage(const QString &Text) {
  SaveCurrentState();
  FShownText = {};
  FCurrentFileId = 0;
  FCurrentFilePath.clear();
  hideProgress();
  pnlPartial->hide();
  // The file buttons follow the selected file: Update File gives it contents.
  lblMessage->setText(Text);
  Cards->setCurrentWidget(MessageCard);
}

// The dashboard is moved into the blank card's layout. A null one only clears the pointer, so
// ShowDashboard then shows nothing.
void TframeContentViewer::SetDashboard(QWidget *Dashboard) {
  FDashboard = Dashboard;
  if (!Dashboard) return;
  Dashboard->setParent(FBlankCard);
  FBlankCard->layout()->addWidget(Dashboard);
  Dashboard->show();
}

void TframeContentViewer::ShowFileButtons(bool Visible) {
  FFileButtonsWanted = Visible;
  applyFileButtons();
}

void TframeContentViewer::OfferFileChanges(bool Offered) {
  FFileChangesOffered = Offered;
  applyFileButtons();
}

// The buttons of the selected file, away only while it is fetched or read:
// they come back when that ends, however it ends.
void TframeContentViewer::applyFileButtons() {
  // For example, with the buttons wanted, not busy and changes not offered, Open and reset show,
  // while Update File, Update Preview and Extract Values stay hidden.
  const bool visible = FFileButtonsWanted && !FBusy;
  for (QToolButton *b : {btnOpen, btnResetView}) b->setVisible(visible);
  for (QToolButton *b : {btnUpdateFile, btnUpdatePreview, btnExtractValues}) b->setVisible(visible && FFileChangesOffered);
}

void TframeContentViewer::hideProgress() {
  pnlDownload->hide();
  FBusy = false;
  applyFileButtons();
}

void TframeContentViewer::ShowDownloadProgress(const QString &FileName) {
  lblDownload->setText(DownloadCaption(FileName));
  barDownload->setRange(0, 100);
  barDownload->setValue(0);
  FBusy = true;
  applyFileButtons();
  pnlDownload->show();
  pnlDownload->raise();
}

void TframeContentViewer::ShowBusy(const QString &Text) {
  lblDownload->setText(Text);
  // A 0 to 0 range turns the bar into Qt's busy indicator with no percentage; ShowDownloadProgress
  // sets 0 to 100 again.
  barDownload->setRange(0, 0);
  FBusy = true;
  applyFileButtons();
  pnlDownload->show();
  pnlDownload->raise();
}

// While the range is 0 to 0, the value set here is not shown.
void TframeContentViewer::UpdateDownloadProgress(int Percent) { barDownload->setValue(ClampPercent(Percent)); }

// Only the card in front counts; a blank or message card, or a viewer without IPreviewProvider,
// gives a null image.
QImage TframeContentViewer::GetPreview(int MaxWidth, int MaxHeight) {
  for (const TViewerFrameRec &rec : FFrames) {
    if (rec.Tab != Cards->currentWidget()) continue;
    if (auto *preview = qobject_cast<IPreviewProvider *>(rec.Plugin.data())) return preview->GetPreview(MaxWidth, MaxHeight);
    return {};
  }
  return {};
}

QImage TframeContentViewer::PictureOfFile(qint32 FileId, int MaxWidth, int MaxHeight) {
  const int index = ActiveIndex();
  // A picture is made only for the file now shown in a viewer card: asking for file 7 while file 9
  // is shown gives a null image.
  if (FileId <= 0 || FCurrentFileId != FileId || index < 0) return {};
  const TViewerFrameRec &rec = FFrames[index];
  if (auto *preview = qobject_cast<IPreviewProvider *>(rec.Plugin.data())) {
    const QImage picture = preview->GetPreview(MaxWidth, MaxHeight);
    if (!picture.isNull()) return picture;
  }
  // A viewer without previews: what it shows of the file, and nothing around it.
  QWidget *frame = rec.Frame->GetFrame();
  if (!frame) return {};
  // The grab is scaled to fit while keeping its aspect: an 800x600 frame into 200x200 becomes
  // 200x150.
  return frame->grab().toImage().scaled(MaxWidth, MaxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

std::unique_ptr<TframeContentViewer::TViewerLoan> TframeContentViewer::Lend(IViewerPlugin *Viewer) {
  const int index = IndexOf(Viewer);
  // A viewer not recorded with a plug-in gets no loan.
  if (index < 0) return nullptr;
  std::unique_ptr<TViewerLoan> loan(new TViewerLoan);
  loan->FOwner = this;
  loan->FPlugin = FFrames[index].Plugin;
  loan->FViewer = Viewer;
  // Lent already (a dialog lends it on to the dialog it opens): the first loan gives it back.
  if (FLent.contains(Viewer)) return loan;
  // Only the first loan records the view and puts it back; later loans of the same viewer hold
  // nothing to restore.
  loan->FFirst = true;
  FLent << Viewer;
  // The file is recorded only when this viewer's card is in front with a file path; otherwise the
  // loan restores text or nothing.
  if (ActiveIndex() == index && !FCurrentFilePath.isEmpty()) {
    loan->FShownPath = FCurrentFilePath;
    // The view as the user left it, saved or not.
    if (auto *stateful = qobject_cast<IStatefulViewer *>(loan->FPlugin.data())) {
      try {
        loan->FState = stateful->SaveState();
      } catch (...) {
        qor::log::Caught(lcPreview, QStringLiteral("ViewerState save error"));
      }
    }
  }
  return loan;
}

TframeContentViewer::TViewerLoan::~TViewerLoan() {
  // Later loans do nothing. The first removes the viewer from FLent before it restores, and a gone
  // plug-in skips the restore.
  if (!FFirst) return;
  if (FOwner) FOwner->FLent.removeAll(FViewer);
  if (!FPlugin) return;
  try {
    // The note or protocol the content viewer shows in it now (a file shown
    // at the loan's start is not shown as text since).
    if (FOwner && FOwner->FShownText.Index >= 0 && FOwner->FFrames.value(FOwner->FShownText.Index).Frame == FViewer) {
      FViewer->DisplayText(FOwner->FShownText.Title, FOwner->FShownText.Text);
      return;
    }
    if (FShownPath.isEmpty()) return;
    // The file is loaded again, then the state taken at the loan's start is applied to it; errors
    // are only logged.
    FViewer->LoadFromFile(FShownPath);
    if (auto *stateful = qobject_cast<IStatefulViewer *>(FPlugin.data()); stateful && !FState.isEmpty())
      stateful->RestoreState(FState);
  } catch (const std::exception &e) {
    qCWarning(lcPreview).noquote() << "ViewerState restore error: " + QString::fromUtf8(e.what());
  } catch (...) {
    qCWarning(lcPreview).noquote() << "ViewerState restore error: unknown exception";
  }
}

QStringList TframeContentViewer::GetPluginDiagnostics() const {
  QStringList lines;
  // There is one line per record with a plug-in, giving its caption and extension.
  for (const TViewerFrameRec &rec : FFrames)
    if (rec.Plugin) lines << PluginDiagnosticsLine(rec.Frame->GetCaption(), rec.Params.Ext);
  return lines;
}

// This runs only for a stored file with a positive id and only for the card in front. A stateful
// viewer's state is stored under the file id with the viewer's caption; any other card stores
// nothing.
void TframeContentViewer::SaveCurrentState() {
  if (FCurrentFileId <= 0) return;
  for (const TViewerFrameRec &rec : FFrames) {
    if (rec.Tab != Cards->currentWidget()) continue;
    if (auto *stateful = qobject_cast<IStatefulViewer *>(rec.Plugin.data()))
      FStates.Save(FCurrentFileId, rec.Frame->GetCaption(), stateful->SaveState());
    return;
  }
}

void TframeContentViewer::ResetViewerState() {
  const qint32 fileId = FCurrentFileId;
  // The stored state is dropped only when the store has a model. The file is then shown again, and
  // DisplayFile sets FCurrentFileId back to fileId.
  if (fileId > 0 && FStates.HasModel()) FStates.Reset(fileId);
  if (FCurrentFilePath.isEmpty()) return;
  FCurrentFileId = 0;  // the reload below must not store the state being reset
  DisplayFile(FCurrentFilePath, fileId);
}

void TframeContentViewer::OpenCurrent() {
  // Only an existing regular file is opened. Handlers connected to OpenRequested take it over, and
  // without any the shell opens it.
  if (FCurrentFilePath.isEmpty() || !QFileInfo(FCurrentFilePath).isFile()) return;
  if (isSignalConnected(QMetaMethod::fromSignal(&TframeContentViewer::OpenRequested)))
    emit OpenRequested(FCurrentFilePath);
  else
    ShellOpen(FCurrentFilePath);
}
