/*
 * Lists several chosen files with their source name, display name and type, and lets the user name
 * them all either by their original names or by a prefix. FFiles is built once from the paths, the
 * known file types and the fallback type; row i of the list always mirrors FFiles[i]. ApplyNames
 * renames the entries and then rewrites the list, and Save accepts only when every file has a
 * display name. After acceptance, the caller reads Files().
 */
#include "itemtree/dlg_FileMulti.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "entities/Entities.h"

TdlgFileMulti::TdlgFileMulti(const QStringList &Paths, const std::vector<std::shared_ptr<TFileType>> &AllFileTypes,
                             const std::shared_ptr<TFileType> &Fallback, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FPrompter(Prompter), FFiles(MultiFileInfos(Paths, AllFileTypes, Fallback)) {
  setObjectName(QStringLiteral("dlgFileMulti"));
  // The count in the title comes from the built entries, not from Paths.
  setWindowTitle(QStringLiteral("Files to Add (%1 files)").arg(FFiles.size()));
  resize(560, 420);
  auto *root = new QVBoxLayout(this);
  lvFiles = new QTreeWidget(this);
  lvFiles->setObjectName(QStringLiteral("lvFiles"));
  lvFiles->setHeaderLabels(
      {QStringLiteral("#"), QStringLiteral("Original Name"), QStringLiteral("Display Name"), QStringLiteral("Type")});
  lvFiles->setRootIsDecorated(false);
  lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const int widths[] = {30, 180, 180, 140};
  for (int c = 0; c < 4; ++c) lvFiles->setColumnWidth(c, widths[c]);
  // Numbering is one-based: the entry at index 0 shows as "1".
  for (size_t i = 0; i < FFiles.size(); ++i) {
    const auto &f = FFiles[i];
    lvFiles->addTopLevelItem(new QTreeWidgetItem({QString::number(i + 1), QFileInfo(f.SourcePath).fileName(), f.Name,
                                                  f.FileType ? f.FileType->Description : QStringLiteral("(unknown)")}));
  }
  root->addWidget(lvFiles, 1);

  auto *naming = new QHBoxLayout;
  rbOriginal = new QRadioButton(QStringLiteral("Use original file names"), this);
  rbOriginal->setObjectName(QStringLiteral("rbOriginal"));
  // Original names are the starting choice. ApplyNames is not called here, so the names shown
  // first are those the entries were built with.
  rbOriginal->setChecked(true);
  rbPrefix = new QRadioButton(QStringLiteral("Use prefix:"), this);
  rbPrefix->setObjectName(QStringLiteral("rbPrefix"));
  edPrefix = new QLineEdit(QStringLiteral("Sample"), this);
  edPrefix->setObjectName(QStringLiteral("edPrefix"));
  // The prefix can be typed only while prefix naming is chosen.
  edPrefix->setEnabled(false);
  lblPreview = new QLabel(this);
  lblPreview->setObjectName(QStringLiteral("lblPreview"));
  naming->addWidget(rbOriginal);
  naming->addWidget(rbPrefix);
  naming->addWidget(edPrefix);
  naming->addWidget(lblPreview, 1);
  root->addLayout(naming);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  btnBack = new QPushButton(QStringLiteral("Back"), this);
  btnBack->setObjectName(QStringLiteral("btnBack"));
  btnSave = new QPushButton(QStringLiteral("Save"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setDefault(true);
  buttons->addWidget(btnBack);
  buttons->addWidget(btnSave);
  root->addLayout(buttons);

  connect(rbOriginal, &QRadioButton::toggled, this, [this](bool on) {
    // Switching fires toggled on both radio buttons; the one turning off returns here, so the
    // names are applied once.
    if (!on) return;
    edPrefix->setEnabled(false);
    ApplyNames();
  });
  connect(rbPrefix, &QRadioButton::toggled, this, [this](bool on) {
    if (!on) return;
    edPrefix->setEnabled(true);
    edPrefix->setFocus();
    ApplyNames();
  });
  connect(edPrefix, &QLineEdit::textChanged, this, [this] {
    // Typing a prefix renames the files only while prefix naming is on.
    if (rbPrefix->isChecked()) ApplyNames();
  });
  // Back rejects, so the caller sees no accepted result and keeps nothing from this dialog.
  connect(btnBack, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnSave, &QPushButton::clicked, this, &TdlgFileMulti::btnSaveClick);
}

void TdlgFileMulti::ApplyNames() {
  const bool prefix = rbPrefix->isChecked();
  NameFiles(FFiles, prefix, edPrefix->text());
  lblPreview->setText(NamePreview(FFiles, prefix));
  // Row i is written from FFiles[i]; this holds because rows are added once in the constructor and
  // never removed. Column 2 is the display name.
  for (size_t i = 0; i < FFiles.size(); ++i) lvFiles->topLevelItem(int(i))->setText(2, FFiles[i].Name);
}

void TdlgFileMulti::btnSaveClick() {
  // On a missing name the error is shown and the dialog stays open for another try.
  if (!AllFilesNamed(FFiles)) {
    FPrompter.Error(QStringLiteral("All files must have a display name."));
    return;
  }
  accept();
}
