/*
 * Lets the user choose which candidate items go into a package, where it is written and whether
 * files and status history come along. Each candidate becomes a checkable row, all ticked, at the
 * same index as in FItems. Choice walks both lists in step to collect the ticked items.
 * ExportClick has TPackageExportLogic::Check vet the path and the count before accepting. Execute
 * returns a choice only on accept with at least one item, and ExportPackage then runs the export
 * under RunCommand.
 */
#include "itemtree/dlg_PackageExport.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "entities/Entities.h"
#include "shared/unit_CommandRunner.h"
#include "shared/unit_Prompter.h"

namespace {
// The file-type filter is built once from PackageFilter and used by the save dialog.
const QString kFilter = QString::fromLatin1(PackageFilter);
}

TdlgPackageExport::TdlgPackageExport(IPrompter &Prompter, const std::vector<std::shared_ptr<TItem>> &Items, QWidget *Parent)
    : QDialog(Parent), FPrompter(Prompter), FItems(Items) {
  setObjectName(QStringLiteral("dlgPackageExport"));
  setWindowTitle(QStringLiteral("Export Package"));
  setFixedSize(350, 300);
  (new QLabel(QStringLiteral("Items to export:"), this))->move(12, 8);
  clbItems = new QListWidget(this);
  clbItems->setObjectName(QStringLiteral("clbItems"));
  clbItems->setGeometry(12, 26, 326, 130);
  for (const auto &item : FItems) {
    // A null item still gets a row, with an empty title, so row i keeps matching FItems[i].
    auto *row = new QListWidgetItem(item ? item->Title : QString(), clbItems);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(Qt::Checked);
  }
  (new QLabel(QStringLiteral("Export path:"), this))->move(12, 164);
  edtPath = new QLineEdit(this);
  edtPath->setObjectName(QStringLiteral("edtPath"));
  edtPath->setGeometry(12, 182, 246, 23);
  btnBrowse = new QPushButton(QStringLiteral("Browse..."), this);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  btnBrowse->setGeometry(264, 181, 74, 25);
  btnBrowse->setAutoDefault(false);
  chkIncludeFiles = new QCheckBox(QStringLiteral("  Include files"), this);
  chkIncludeFiles->setObjectName(QStringLiteral("chkIncludeFiles"));
  chkIncludeFiles->setGeometry(12, 212, 200, 20);
  chkIncludeFiles->setChecked(true);
  chkIncludeHistory = new QCheckBox(QStringLiteral("  Include status history"), this);
  chkIncludeHistory->setObjectName(QStringLiteral("chkIncludeHistory"));
  chkIncludeHistory->setGeometry(12, 234, 200, 20);
  chkIncludeHistory->setChecked(true);
  btnExport = new QPushButton(QStringLiteral("Export"), this);
  btnExport->setObjectName(QStringLiteral("btnExport"));
  btnExport->setGeometry(182, 264, 75, 25);
  btnExport->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(263, 264, 75, 25);
  btnCancel->setAutoDefault(false);
  connect(btnBrowse, &QPushButton::clicked, this, &TdlgPackageExport::BrowseClick);
  connect(btnExport, &QPushButton::clicked, this, &TdlgPackageExport::ExportClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgPackageExport::BrowseClick() {
  // The dialog opens on the logic's default file name, which selectFile also preselects.
  QFileDialog dialog(this, QStringLiteral("Export Package"), TPackageExportLogic::DefaultFileName(), kFilter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // A name typed without an extension gets "qorpkg" appended.
  dialog.setDefaultSuffix(QStringLiteral("qorpkg"));
  dialog.selectFile(TPackageExportLogic::DefaultFileName());
  // Only the first chosen file is used; on cancel the typed path stays as it was.
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) edtPath->setText(dialog.selectedFiles().first());
}

TPackageExportChoice TdlgPackageExport::Choice() const {
  TPackageExportChoice c;
  // Bounded by both counts, so rows and items beyond the shorter list are ignored.
  for (int i = 0; i < clbItems->count() && i < int(FItems.size()); ++i)
    if (clbItems->item(i)->checkState() == Qt::Checked) c.Items.push_back(FItems[size_t(i)]);
  // Taken as typed, with no trimming.
  c.Path = edtPath->text();
  c.IncludeFiles = chkIncludeFiles->isChecked();
  c.IncludeHistory = chkIncludeHistory->isChecked();
  return c;
}

void TdlgPackageExport::ExportClick() {
  // Check gets the path and the number of ticked items; the dialog closes only when it agrees.
  if (TPackageExportLogic::Check(edtPath->text(), int(Choice().Items.size()), FPrompter)) accept();
}

std::optional<TPackageExportChoice> TdlgPackageExport::Execute(QWidget *Owner, IPrompter &Prompter,
                                                               const std::vector<std::shared_ptr<TItem>> &Items) {
  TdlgPackageExport dialog(Prompter, Items, Owner);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  auto c = dialog.Choice();
  // A package with nothing ticked yields no choice at all.
  if (c.Items.empty()) return std::nullopt;
  return c;
}

bool TdlgPackageExport::ExportPackage(QWidget *Owner, TDataModel &DataModel, IPrompter &Prompter,
                                      const std::vector<std::shared_ptr<TItem>> &Items) {
  const auto choice = Execute(Owner, Prompter, Items);
  if (!choice) return false;
  bool done = false;
  // done becomes true only when Export itself returns true inside RunCommand.
  RunCommand(Prompter, [&] { done = TPackageExportLogic::Export(DataModel, *choice, Prompter); });
  return done;
}
