/*
 * Lists the deleted items TRecycleBinLogic offers and lets the user restore one, delete one for
 * good or empty the bin. Fill is the one place the list is built: it asks the logic for rows,
 * stores each item id on its row and sets the buttons from what is listed and selected. Each
 * action reads the selected id, runs the logic call through RunCommand and refills only when the
 * outcome says it was done. Purge and Empty Bin ask first and afterwards warn with the logic's
 * text when it reports store failures.
 */
#include "projecttree/dlg_RecycleBin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "shared/unit_CommandRunner.h"
#include "shared/unit_Prompter.h"
#include "projecttree/unit_RecycleBinLogic.h"

TdlgRecycleBin::TdlgRecycleBin(TRecycleBinLogic &Logic, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FLogic(Logic), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgRecycleBin"));
  setWindowTitle(QStringLiteral("Recycle Bin"));
  setFixedSize(620, 420);

  pnlTop = new QWidget(this);
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  pnlTop->setFixedHeight(24);
  lblTitle = new QLabel(QStringLiteral("Deleted items. Select an item to restore or permanently delete:"), pnlTop);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  lblTitle->setGeometry(8, 4, 500, 16);

  lvItems = new QTreeWidget(this);
  lvItems->setObjectName(QStringLiteral("lvItems"));
  lvItems->setRootIsDecorated(false);
  lvItems->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvItems->setHeaderLabels(
      {QStringLiteral("Title"), QStringLiteral("Level"), QStringLiteral("Deleted Date"), QStringLiteral("Project / Folder")});
  const int widths[] = {180, 80, 130, 180};
  for (int i = 0; i < 4; ++i) lvItems->setColumnWidth(i, widths[i]);

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  pnlBottom->setFixedHeight(40);
  auto button = [this](const char *name, const QString &text, int left, int width) {
    auto *b = new QPushButton(text, pnlBottom);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, 6, width, 25);
    // Without auto-default a focused button does not become the dialog's default, so Enter does
    // not press Delete or Empty Bin.
    b->setAutoDefault(false);
    return b;
  };
  btnRestore = button("btnRestore", QStringLiteral("Restore"), 8, 80);
  btnPurge = button("btnPurge", QStringLiteral("Delete"), 96, 80);
  btnEmpty = button("btnEmpty", QStringLiteral("Empty Bin"), 184, 90);
  // Right-aligned in the fixed 620-pixel width: 620 - 8 - 75 = 537, leaving an 8-pixel margin.
  btnClose = button("btnClose", QStringLiteral("Close"), 620 - 8 - 75, 75);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pnlTop);
  auto *middle = new QHBoxLayout;
  middle->setContentsMargins(8, 2, 8, 2);
  middle->addWidget(lvItems);
  layout->addLayout(middle, 1);
  layout->addWidget(pnlBottom);

  connect(btnRestore, &QPushButton::clicked, this, &TdlgRecycleBin::RestoreClick);
  connect(btnPurge, &QPushButton::clicked, this, &TdlgRecycleBin::PurgeClick);
  connect(btnEmpty, &QPushButton::clicked, this, &TdlgRecycleBin::EmptyClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(lvItems, &QTreeWidget::itemSelectionChanged, this, &TdlgRecycleBin::followSelection);
  Fill();
}

void TdlgRecycleBin::Fill() {
  lvItems->clear();
  std::vector<TRecycleRow> rows;
  // rows starts empty, so if the lambda never assigns it the list is shown empty.
  RunCommand(FPrompter, [&] { rows = FLogic.Rows(); });
  for (const TRecycleRow &r : rows) {
    auto *item = new QTreeWidgetItem(lvItems, {r.Title, r.Level, r.Deleted, r.Location});
    // The id rides on column 0 for selectedId to read back.
    item->setData(0, Qt::UserRole, r.ItemId);
  }
  // Empty Bin needs at least one row; Restore and Delete need a selection, which is set next.
  btnEmpty->setEnabled(lvItems->topLevelItemCount() > 0);
  followSelection();
}

void TdlgRecycleBin::followSelection() {
  // Ids of 0 or less count as no selection, matching the 0 that selectedId gives for an empty
  // selection.
  const bool selected = selectedId() > 0;
  btnRestore->setEnabled(selected);
  btnPurge->setEnabled(selected);
}

qint32 TdlgRecycleBin::selectedId() const {
  const auto items = lvItems->selectedItems();
  // Only the first selected row counts; with no selection the result is 0.
  return items.isEmpty() ? 0 : items.first()->data(0, Qt::UserRole).toInt();
}

void TdlgRecycleBin::RestoreClick() {
  const qint32 id = selectedId();
  if (id <= 0) return;
  TRecycleOutcome out;
  RunCommand(FPrompter, [&] { out = FLogic.Restore(id); });
  // Refilled only on Done, so the rows stay as shown when the logic restored nothing.
  if (out.Done) Fill();
}

void TdlgRecycleBin::PurgeClick() {
  const qint32 id = selectedId();
  if (id <= 0) return;
  // No is the default button; any answer other than Yes stops here.
  if (FPrompter.Ask(TRecycleBinLogic::PurgeQuestion(), IPrompter::Yes | IPrompter::No, IPrompter::No) != IPrompter::Yes) return;
  TRecycleOutcome out;
  RunCommand(FPrompter, [&] { out = FLogic.Purge(id); });
  if (!out.Done) return;
  // Refilled before the warning, so the list already shows the purge while the user reads about
  // the store failures.
  Fill();
  if (!out.StoreFailures.isEmpty()) FPrompter.Warn(TRecycleBinLogic::StoreFailureText(out.StoreFailures));
}

void TdlgRecycleBin::EmptyClick() {
  if (FPrompter.Ask(TRecycleBinLogic::EmptyQuestion(), IPrompter::Yes | IPrompter::No, IPrompter::No) != IPrompter::Yes) return;
  TRecycleOutcome out;
  RunCommand(FPrompter, [&] { out = FLogic.EmptyBin(); });
  if (!out.Done) return;
  Fill();
  if (!out.StoreFailures.isEmpty()) FPrompter.Warn(TRecycleBinLogic::StoreFailureText(out.StoreFailures));
}

bool TdlgRecycleBin::ShowRecycleBin(QWidget *Owner, TRecycleBinLogic &Logic, IPrompter &Prompter) {
  TdlgRecycleBin dialog(Logic, Prompter, Owner);
  dialog.exec();
  // The result comes from the logic, not from how the dialog closed, since Close only rejects.
  return Logic.Changed();
}
