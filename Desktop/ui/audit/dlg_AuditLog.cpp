/*
 * Builds the audit log dialog over a TAuditLogVM, which is both the table model and the loader. A
 * fixed top strip holds the date, entity, operation and user filters. Refresh turns their values
 * into a filter through the model and loads it, and ShowLog refreshes once before running the
 * dialog modally. Paging goes through the view: reaching the top by scrolling, or pressing Up on
 * the first row, fetches the newer page, and Ctrl+Home or Ctrl+End asks the model for an end of
 * the range.
 */
#include "audit/dlg_AuditLog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "audit/unit_AuditLogVM.h"
#include "shared/unit_CommandRunner.h"
#include "shared/unit_Prompter.h"

TdlgAuditLog::TdlgAuditLog(TAuditLogVM &Model, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FModel(Model), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgAuditLog"));
  setWindowTitle(QStringLiteral("Audit Log"));
  resize(860, 520);

  pnlTop = new QWidget(this);
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  pnlTop->setFixedHeight(40);
  // Labels and fields are placed by fixed geometry, not by a layout. Labels are 16 high at y 12
  // and fields 24 high at y 8, so both are centred on y 20 of the 40-pixel strip.
  auto label = [this](const QString &text, int left, int width) {
    auto *l = new QLabel(text, pnlTop);
    l->setGeometry(left, 12, width, 16);
  };
  auto place = [](QWidget *w, const char *name, int left, int width) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, 8, width, 24);
  };
  const QDate today = QDate::currentDate();
  label(QStringLiteral("From:"), 8, 30);
  dtpFrom = new QDateEdit(today.addDays(-30), pnlTop);
  place(dtpFrom, "dtpFrom", 42, 100);
  label(QStringLiteral("To:"), 152, 20);
  dtpTo = new QDateEdit(today, pnlTop);
  place(dtpTo, "dtpTo", 172, 100);
  for (QDateEdit *d : {dtpFrom, dtpTo}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  }
  label(QStringLiteral("Entity:"), 284, 35);
  cmbEntityType = new QComboBox(pnlTop);
  place(cmbEntityType, "cmbEntityType", 322, 90);
  // Refresh passes the combos' current indexes to FilterFor, so each combo's items stay in the
  // order of the list the model gave for it.
  cmbEntityType->addItems(TAuditLogVM::EntityTypeChoices());
  label(QStringLiteral("Op:"), 422, 25);
  cmbOperation = new QComboBox(pnlTop);
  place(cmbOperation, "cmbOperation", 448, 80);
  cmbOperation->addItems(TAuditLogVM::OperationChoices());
  label(QStringLiteral("User:"), 538, 30);
  cmbUser = new QComboBox(pnlTop);
  place(cmbUser, "cmbUser", 572, 140);
  cmbUser->addItems(FModel.UserChoices());
  btnRefresh = new QPushButton(QStringLiteral("Refresh"), pnlTop);
  place(btnRefresh, "btnRefresh", 722, 70);
  btnRefresh->setAutoDefault(false);

  ListView = new QTableView(this);
  ListView->setObjectName(QStringLiteral("ListView"));
  ListView->setModel(&FModel);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView->setShowGrid(true);
  ListView->setWordWrap(false);
  ListView->verticalHeader()->hide();
  // Fixed row heights: the view then never measures the rows it has not shown.
  ListView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ListView->verticalHeader()->setDefaultSectionSize(ListView->fontMetrics().height() + 6);
  ListView->horizontalHeader()->setStretchLastSection(true);
  // There is one width per column, and the loop reads colCount entries, so this array must hold at
  // least that many.
  const int widths[] = {130, 80, 60, 70, 120, 340};
  for (int i = 0; i < TAuditLogVM::colCount; ++i) ListView->setColumnWidth(i, widths[i]);

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  pnlBottom->setFixedHeight(40);
  btnClose = new QPushButton(QStringLiteral("Close"), pnlBottom);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setFixedSize(80, 26);
  auto *bottom = new QHBoxLayout(pnlBottom);
  bottom->setContentsMargins(8, 7, 20, 7);
  bottom->addStretch();
  bottom->addWidget(btnClose);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnlTop);
  layout->addWidget(ListView, 1);
  layout->addWidget(pnlBottom);

  connect(btnRefresh, &QPushButton::clicked, this, &TdlgAuditLog::Refresh);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(&FModel, &TAuditLogVM::FetchFailed, this, [this](const QString &Message) { FPrompter.Error(Message); });
  // The filter sees the view's key presses before the view does, so the paging keys are decided in
  // eventFilter.
  ListView->installEventFilter(this);
  // Scrolled by the user to the top of rows read from the end: the newer page
  // comes in above, once the scroll bar has taken its new place.
  QScrollBar *bar = ListView->verticalScrollBar();
  // The slider check accepts only actions that end at the minimum. Quick actions can queue the
  // call several times, and fetchNewer checks CanFetchNewer again each time.
  connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int) {
    if (bar->sliderPosition() <= bar->minimum() && FModel.CanFetchNewer())
      QMetaObject::invokeMethod(
          this, [this] { fetchNewer(); }, Qt::QueuedConnection);
  });
}

void TdlgAuditLog::fetchNewer() {
  if (!FModel.CanFetchNewer()) return;
  // FetchNewer returns the number of rows inserted at the top: with 50 added, the row that was
  // first is now row 50, and scrolling it to the top keeps the same rows in sight.
  const int added = FModel.FetchNewer();
  // The rows seen stay where they were.
  if (added > 0) ListView->scrollTo(FModel.index(added, 0), QAbstractItemView::PositionAtTop);
}

// Ctrl+Home and Ctrl+End are consumed, so the view never moves on its own over the old rows. Up
// and PageUp at the first row, or with no current row (-1), fetch first and are then passed on, so
// the view moves into the new rows.
bool TdlgAuditLog::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == ListView && Event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(Event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (ctrl && (key->key() == Qt::Key_End || key->key() == Qt::Key_Home)) {
      const bool end = key->key() == Qt::Key_End;
      // The list is newest first, so End means the oldest records and Home the newest.
      RunCommand(FPrompter, [&] { end ? FModel.ShowOldest() : FModel.ShowNewest(); });
      // The rows may be new: the view is told where to go, not left to move from a row it no longer has.
      if (FModel.rowCount() > 0) {
        const QModelIndex to = FModel.index(end ? FModel.rowCount() - 1 : 0, 0);
        ListView->selectionModel()->setCurrentIndex(to, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ListView->scrollTo(to);
      }
      return true;
    }
    // Up at the top: the page above comes in first, then the view moves.
    if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_PageUp) && ListView->currentIndex().row() <= 0) fetchNewer();
  }
  return QDialog::eventFilter(Watched, Event);
}

void TdlgAuditLog::Refresh() {
  RunCommand(FPrompter, [this] {
    FModel.Load(FModel.FilterFor(dtpFrom->date(), dtpTo->date(), cmbEntityType->currentIndex(), cmbOperation->currentIndex(),
                                 cmbUser->currentIndex()));
  });
}

// Refresh runs before exec so the dialog opens with rows; the dialog lives on this stack frame
// until exec returns.
void TdlgAuditLog::ShowLog(QWidget *Owner, TAuditLogVM &Model, IPrompter &Prompter) {
  TdlgAuditLog dialog(Model, Prompter, Owner);
  dialog.Refresh();
  dialog.exec();
}
