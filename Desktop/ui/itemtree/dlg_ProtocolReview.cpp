/*
 * Shows the reviewer's queue of protocols and acts on the selected one. LoadList asks
 * TProtocolReviewLogic for the rows that match the filter combo, and SelectionChanged enables the
 * buttons the logic allows and previews the row in the viewer plugin's frame, which the
 * constructor borrows into the right pane. Approve and Reject go through the logic and reload the
 * list only when it reports success; Edit hands the protocol to EditProtocol and always reloads.
 * The constructor leaves the list empty, so ShowQueue calls LoadList before exec. The destructor
 * saves the list width and then returns the frame.
 */
#include "itemtree/dlg_ProtocolReview.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSplitter>
#include <QStackedLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "entities/Entities.h"
#include "shared/unit_CommandRunner.h"
#include "shared/unit_Prompter.h"
#include "unit_QORPluginCore.h"
#include "settings/unit_Settings.h"

namespace {
// Settings section and key under which the list panel's width is kept between sessions.
const QString kSection = QStringLiteral("dlgProtocolReview");
const QString kLeftKey = QStringLiteral("pnlLeft");
}  // namespace

TdlgProtocolReview::TdlgProtocolReview(TProtocolReviewLogic &Logic, IPrompter &Prompter, QObject *Plugin, TSettings *Settings,
                                       QWidget *Parent)
    : QDialog(Parent), FLogic(Logic), FPrompter(Prompter), FSettings(Settings) {
  setObjectName(QStringLiteral("dlgProtocolReview"));
  setWindowTitle(QStringLiteral("Protocol Review Queue"));
  resize(1100, 600);
  // Default reason box, which tests may replace. Cancel yields nullopt, while OK with an empty box
  // yields an empty string, so RejectClick can tell the two apart.
  AskReason = [this]() -> std::optional<QString> {
    bool ok = false;
    const QString reason = QInputDialog::getText(this, QStringLiteral("Reject Protocol"), QStringLiteral("Reason for rejection:"),
                                                 QLineEdit::Normal, QString(), &ok);
    if (!ok) return std::nullopt;
    return reason;
  };

  pnlTop = new QWidget(this);
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  pnlTop->setFixedHeight(41);
  (new QLabel(QStringLiteral("Filter:"), pnlTop))->move(12, 12);
  cmbFilter = new QComboBox(pnlTop);
  cmbFilter->setObjectName(QStringLiteral("cmbFilter"));
  cmbFilter->setGeometry(52, 8, 160, 23);
  cmbFilter->addItems(TProtocolReviewLogic::FilterNames());
  cmbFilter->setCurrentIndex(0);
  btnRefresh = new QPushButton(QStringLiteral("Refresh"), pnlTop);
  btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
  btnRefresh->setGeometry(224, 7, 75, 25);
  btnRefresh->setAutoDefault(false);

  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setHandleWidth(5);
  pnlLeft = new QWidget(Splitter);
  pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
  ListView = new QTreeWidget(pnlLeft);
  ListView->setObjectName(QStringLiteral("ListView"));
  ListView->setRootIsDecorated(false);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setHeaderLabels({QStringLiteral("Protocol Title"), QStringLiteral("Item Title"), QStringLiteral("Created By")});
  ListView->setColumnWidth(0, 200);
  ListView->setColumnWidth(1, 120);
  ListView->setColumnWidth(2, 80);
  auto *left = new QVBoxLayout(pnlLeft);
  left->setContentsMargins(0, 0, 0, 0);
  left->addWidget(ListView);
  pnlPreview = new QWidget(Splitter);
  pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
  auto *preview = new QVBoxLayout(pnlPreview);
  preview->setContentsMargins(0, 0, 0, 0);
  // Only the preview pane stretches: widening the dialog grows the preview, and the list keeps its
  // width.
  Splitter->setStretchFactor(1, 1);
  // Falls back to 400 px without settings. With 400 the sizes are 400 and 1100 - 400 - 5 = 695,
  // where 5 is the handle width set above.
  const int width = FSettings ? FSettings->LoadUIValue(kSection, kLeftKey, 400) : 400;
  Splitter->setSizes({width, 1100 - width - 5});

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  pnlBottom->setFixedHeight(45);
  auto button = [this](const char *name, const QString &text, int left) {
    auto *b = new QPushButton(text, pnlBottom);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, 8, 90, 29);
    b->setAutoDefault(false);
    // Every bottom button starts disabled; SelectionChanged enables the ones the logic allows for
    // the selected row. Close is enabled again just below.
    b->setEnabled(false);
    return b;
  };
  btnApprove = button("btnApprove", QStringLiteral("Approve"), 700);
  btnReject = button("btnReject", QStringLiteral("Reject"), 800);
  btnView = button("btnView", QStringLiteral("Edit..."), 900);
  btnClose = button("btnClose", QStringLiteral("Close"), 1000);
  btnClose->setEnabled(true);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnlTop);
  layout->addWidget(Splitter, 1);
  layout->addWidget(pnlBottom);

  // Borrow the viewer's frame; it goes back in the destructor.
  FPluginObject = Plugin;
  // FPlugin stays null when no plugin is given or it is not an IViewerPlugin; the dialog then
  // works without a preview and borrows nothing.
  FPlugin = Plugin ? qobject_cast<IViewerPlugin *>(Plugin) : nullptr;
  if (FPlugin) {
    // The editor is prepared before its frame changes parent; giveFrameBack does the same before
    // the frame goes back.
    if (auto *editor = qobject_cast<IProtocolEditor *>(Plugin)) editor->PrepareForReparent();
    FBorrowed.Borrow(FPlugin->GetFrame(), preview);
  }

  // A new filter reloads at once, the same as Refresh.
  connect(cmbFilter, &QComboBox::currentIndexChanged, this, &TdlgProtocolReview::LoadList);
  connect(btnRefresh, &QPushButton::clicked, this, &TdlgProtocolReview::LoadList);
  connect(ListView, &QTreeWidget::itemSelectionChanged, this, &TdlgProtocolReview::SelectionChanged);
  connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] { EditClick(); });
  connect(btnApprove, &QPushButton::clicked, this, &TdlgProtocolReview::ApproveClick);
  connect(btnReject, &QPushButton::clicked, this, &TdlgProtocolReview::RejectClick);
  connect(btnView, &QPushButton::clicked, this, &TdlgProtocolReview::EditClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TdlgProtocolReview::~TdlgProtocolReview() {
  // The width is read from the live panel before the frame is given back, so a splitter the user
  // dragged is remembered.
  if (FSettings) FSettings->SaveUIValue(kSection, kLeftKey, pnlLeft->width());
  giveFrameBack();
}

void TdlgProtocolReview::giveFrameBack() {
  // FPluginObject is a QPointer, so it turns null if the plugin object was destroyed while the
  // dialog was open, and then nothing is handed back. A null Frame() means nothing was borrowed.
  if (!FPlugin || !FPluginObject || !FBorrowed.Frame()) return;
  if (auto *editor = qobject_cast<IProtocolEditor *>(FPluginObject.data())) editor->PrepareForReparent();
  FBorrowed.GiveBack();
}

void TdlgProtocolReview::LoadList() {
  // The row number of the selection is taken before the list is cleared, so RowAfterReload can
  // choose a row at the same place afterwards; -1 means nothing was selected.
  int index = -1;
  if (const auto sel = ListView->selectedItems(); !sel.isEmpty()) index = ListView->indexOfTopLevelItem(sel.first());
  ListView->clear();
  FProtocols.clear();
  // currentIndex is -1 for an empty combo; qMax turns that into the first filter rather than
  // casting -1.
  const auto filter = static_cast<TProtocolReviewLogic::TFilter>(qMax(0, cmbFilter->currentIndex()));
  // FProtocols was cleared just above, so if the load does not complete the list stays empty.
  RunCommand(FPrompter, [&] { FProtocols = FLogic.Load(filter); });
  for (size_t i = 0; i < FProtocols.size(); ++i) {
    const TReviewRow &r = FProtocols[i];
    auto *item = new QTreeWidgetItem(ListView, {r.Title, r.ItemTitle, r.CreatedBy});
    // Each tree item keeps its index into FProtocols, and SelectedRow maps the selection back
    // through it.
    item->setData(0, Qt::UserRole, int(i));
  }
  // With nothing to select, SelectionChanged is called directly so the buttons follow the emptied
  // list.
  const int select = TProtocolReviewLogic::RowAfterReload(index, int(FProtocols.size()));
  if (select >= 0)
    ListView->setCurrentItem(ListView->topLevelItem(select));
  else
    SelectionChanged();
}

const TReviewRow *TdlgProtocolReview::SelectedRow() const {
  const auto sel = ListView->selectedItems();
  if (sel.isEmpty()) return nullptr;
  const int i = sel.first()->data(0, Qt::UserRole).toInt();
  // An index outside FProtocols gives null, as does an empty selection.
  return i >= 0 && i < int(FProtocols.size()) ? &FProtocols[size_t(i)] : nullptr;
}

void TdlgProtocolReview::SelectionChanged() {
  const TReviewRow *row = SelectedRow();
  // The logic decides the buttons even for no selection, where it receives null.
  const auto b = FLogic.Buttons(row ? row->Protocol.get() : nullptr);
  btnView->setEnabled(b.Edit);
  btnApprove->setEnabled(b.Approve);
  btnReject->setEnabled(b.Reject);
  // Only the buttons change when there is no row or no borrowed frame; the preview text is built
  // only when it can be shown.
  if (!row || !FPlugin || !FBorrowed.Frame()) return;
  TReviewPreview d;
  RunCommand(FPrompter, [&] { d = FLogic.Display(*row->Protocol); });
  FPlugin->DisplayText(row->Title, d.Text());
}

void TdlgProtocolReview::ApproveClick() {
  const TReviewRow *row = SelectedRow();
  if (!row) return;
  // The shared pointer is copied before the logic runs, because LoadList clears FProtocols and row
  // points into it.
  const auto protocol = row->Protocol;
  bool done = false;
  // The list is reloaded only when the logic reports the approval done.
  RunCommand(FPrompter, [&] { done = FLogic.Approve(protocol, FPrompter); });
  if (done) LoadList();
}

void TdlgProtocolReview::RejectClick() {
  const TReviewRow *row = SelectedRow();
  // The logic is asked again here, so an unallowed reject does nothing even when called directly.
  if (!row || !FLogic.Buttons(row->Protocol.get()).Reject) return;
  const auto protocol = row->Protocol;
  // The reason is asked outside RunCommand; a cancelled box passes nullopt on to the logic.
  const auto reason = AskReason();
  bool done = false;
  RunCommand(FPrompter, [&] { done = FLogic.Reject(protocol, reason); });
  if (done) LoadList();
}

void TdlgProtocolReview::EditClick() {
  const TReviewRow *row = SelectedRow();
  // EditProtocol may be empty, as it is by default in ShowQueue, and the command then does
  // nothing.
  if (!row || !EditProtocol) return;
  const auto protocol = row->Protocol;
  EditProtocol(protocol);
  // The list is reloaded after every edit, since the edit may change which rows match the filter.
  LoadList();
}

void TdlgProtocolReview::ShowQueue(QWidget *Owner, TDataModel &DataModel, qint32 UserId, TDBRole Role, IPrompter &Prompter,
                                   QObject *Plugin, TSettings *Settings,
                                   const std::function<void(const std::shared_ptr<TProtocol> &)> &EditProtocol) {
  // The logic and the dialog live on this stack frame; the dialog holds a reference to the logic,
  // so both end together when ShowQueue returns.
  TProtocolReviewLogic logic(DataModel, UserId, Role);
  TdlgProtocolReview dialog(logic, Prompter, Plugin, Settings, Owner);
  dialog.EditProtocol = EditProtocol;
  dialog.LoadList();
  dialog.exec();
}
