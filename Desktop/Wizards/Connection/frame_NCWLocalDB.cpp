/*
 * Edits the local database file path, the storage folder and the demo-data option, and writes the
 * two paths into the logic as they are typed. After each path change and in LoadControls, the demo
 * checkbox is shown or hidden according to the logic's DemoVisible. Its checked state reaches the
 * logic only in StoreControls, when the page is left. The browse buttons only set the fields'
 * text, so their choices reach the logic through the same textChanged handlers.
 */
#include "frame_NCWLocalDB.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "unit_QORStaticTip.h"

TframeNCWLocalDB::TframeNCWLocalDB(TNCWLocalDBLogic &Logic, QWidget *Parent) : TInteriorPageBase(Logic, Parent), FLogic(Logic) {
  setObjectName("pageLocalDB");
  SetTitle(tr("Local DB Settings"));
  SetSubTitle(tr("Select the location for the local database file"));

  pageHint = new TQORStaticTip(Body());
  pageHint->setObjectName("pageHint");
  pageHint->setText(
      tr("Leave blank to use the default location (Documents/QOR3/). The storage folder holds file attachments "
         "and export previews."));
  edDBFilePath = new QLineEdit(Body());
  edDBFilePath->setObjectName("edDBFilePath");
  edDBFilePath->setPlaceholderText("*.sqlite");
  btnBrowseDBFile = new QPushButton(tr("Browse..."), Body());
  btnBrowseDBFile->setObjectName("btnBrowseDBFile");
  edStoragePath = new QLineEdit(Body());
  edStoragePath->setObjectName("edStoragePath");
  btnBrowseStorage = new QPushButton(tr("Browse..."), Body());
  btnBrowseStorage->setObjectName("btnBrowseStorage");
  chkDemoData = new QCheckBox(tr("Populate with demo data for evaluation"), Body());
  chkDemoData->setObjectName("chkDemoData");

  auto *grid = new QGridLayout(Body());
  grid->addWidget(pageHint, 0, 0, 1, 2);
  grid->addWidget(new QLabel(tr("Database file"), Body()), 1, 0, 1, 2);
  grid->addWidget(edDBFilePath, 2, 0);
  grid->addWidget(btnBrowseDBFile, 2, 1);
  grid->addWidget(new QLabel(tr("Storage folder (for file attachments and previews)"), Body()), 3, 0, 1, 2);
  grid->addWidget(edStoragePath, 4, 0);
  grid->addWidget(btnBrowseStorage, 4, 1);
  grid->addWidget(chkDemoData, 5, 0, 1, 2);
  grid->setRowStretch(6, 1);

  // Demo data is offered for the file the fields name as they are typed
  // (an empty path: the default file in the storage folder), never for one
  // that exists.
  connect(edDBFilePath, &QLineEdit::textChanged, this, [this](const QString &t) {
    // The path is assigned first, so DemoVisible sees the text just typed.
    FLogic.DBFilePath = t;
    chkDemoData->setVisible(FLogic.DemoVisible());
  });
  connect(edStoragePath, &QLineEdit::textChanged, this, [this](const QString &t) {
    FLogic.StoragePath = t;
    chkDemoData->setVisible(FLogic.DemoVisible());
  });
  connect(btnBrowseDBFile, &QPushButton::clicked, this, &TframeNCWLocalDB::BrowseDBFile);
  connect(btnBrowseStorage, &QPushButton::clicked, this, &TframeNCWLocalDB::BrowseStorage);
}

void TframeNCWLocalDB::BrowseDBFile() {
  // A new file or an existing one: no overwrite question, nothing is replaced.
  const QString f =
      QFileDialog::getSaveFileName(this, tr("Database file"), edDBFilePath->text(),
                                   tr("SQLite database (*.sqlite);;All files (*)"), nullptr, QFileDialog::DontConfirmOverwrite);
  // A cancelled dialog returns an empty string, and the field then keeps its text instead of being
  // cleared.
  if (!f.isEmpty()) edDBFilePath->setText(f);
}

void TframeNCWLocalDB::BrowseStorage() {
  // The dialog starts in the folder typed so far; on cancel the field is left as it was.
  const QString d = QFileDialog::getExistingDirectory(this, tr("Select storage folder"), edStoragePath->text());
  if (!d.isEmpty()) edStoragePath->setText(d);
}

void TframeNCWLocalDB::LoadControls() {
  // When the text differs, setText fires textChanged, which writes the same value back to the
  // logic.
  edDBFilePath->setText(FLogic.DBFilePath);
  edStoragePath->setText(FLogic.StoragePath);
  // Visibility is set here too, because an unchanged text raises no signal.
  chkDemoData->setVisible(FLogic.DemoVisible());
  chkDemoData->setChecked(FLogic.DemoChecked);
}

void TframeNCWLocalDB::StoreControls() {
  FLogic.DBFilePath = edDBFilePath->text();
  FLogic.StoragePath = edStoragePath->text();
  FLogic.DemoChecked = chkDemoData->isChecked();
}
