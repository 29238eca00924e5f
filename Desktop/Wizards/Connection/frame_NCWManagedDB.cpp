/*
 * Collects a .qorconfig file and its password and asks the logic to load it, showing the logic's
 * Status and StatusTone in the status label after each step. The file field is read-only, so a
 * path only arrives through Browse, which also tells the logic through ChooseFile. Load first
 * copies both fields into the logic, because the password edit is not tied to it otherwise.
 */
#include "frame_NCWManagedDB.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "unit_QORStaticTip.h"
#include "unit_StatusLabel.h"
#include "shared/unit_WaitCursor.h"

TframeNCWManagedDB::TframeNCWManagedDB(TNCWManagedDBLogic &Logic, QWidget *Parent)
    : TInteriorPageBase(Logic, Parent), FLogic(Logic) {
  setObjectName("pageManagedDB");
  SetTitle(tr("Managed Installation"));
  SetSubTitle(tr("Load connection settings from an encrypted config file"));

  pageHint = new TQORStaticTip(Body());
  pageHint->setObjectName("pageHint");
  pageHint->setText(
      tr("Select the .qorconfig file you received from your administrator, enter the password, then click Load to "
         "verify the settings."));
  edFilePath = new QLineEdit(Body());
  edFilePath->setObjectName("edFilePath");
  edFilePath->setReadOnly(true);
  btnBrowse = new QPushButton(tr("Browse..."), Body());
  btnBrowse->setObjectName("btnBrowse");
  edPassword = new QLineEdit(Body());
  edPassword->setObjectName("edPassword");
  edPassword->setEchoMode(QLineEdit::Password);
  btnLoad = new QPushButton(tr("Load"), Body());
  btnLoad->setObjectName("btnLoad");
  lblStatus = new QLabel(Body());
  lblStatus->setObjectName("lblStatus");
  lblStatus->setWordWrap(true);

  auto *grid = new QGridLayout(Body());
  grid->addWidget(pageHint, 0, 0, 1, 2);
  grid->addWidget(new QLabel(tr("Configuration file (.qorconfig)"), Body()), 1, 0, 1, 2);
  grid->addWidget(edFilePath, 2, 0);
  grid->addWidget(btnBrowse, 2, 1);
  grid->addWidget(new QLabel(tr("Password"), Body()), 3, 0, 1, 2);
  grid->addWidget(edPassword, 4, 0);
  grid->addWidget(btnLoad, 4, 1);
  grid->addWidget(lblStatus, 5, 0, 1, 2);
  grid->setRowStretch(6, 1);

  connect(btnBrowse, &QPushButton::clicked, this, &TframeNCWManagedDB::Browse);
  connect(btnLoad, &QPushButton::clicked, this, &TframeNCWManagedDB::Load);
}

void TframeNCWManagedDB::Browse() {
  const QString f = QFileDialog::getOpenFileName(this, tr("Configuration file"), edFilePath->text(),
                                                 tr("QOR Config Files (*.qorconfig);;All Files (*)"));
  // A cancelled dialog leaves the path, the logic and the status as they were.
  if (f.isEmpty()) return;
  edFilePath->setText(f);
  FLogic.ChooseFile(f);
  ShowLogicStatus();
}

void TframeNCWManagedDB::Load() {
  StoreControls();
  // The key derivation takes a noticeable moment.
  {
    // The cursor is scoped to the load alone and is restored when this object goes out of scope,
    // before the status is shown.
    const TWaitCursor wait;
    FLogic.Load();
  }
  ShowLogicStatus();
}

// Browse, Load and LoadControls all use this, so the label follows the logic's latest status.
void TframeNCWManagedDB::ShowLogicStatus() { ShowStatus(lblStatus, FLogic.Status, FLogic.StatusTone); }

void TframeNCWManagedDB::LoadControls() {
  edFilePath->setText(FLogic.FilePath);
  edPassword->setText(FLogic.Password);
  ShowLogicStatus();
}

void TframeNCWManagedDB::StoreControls() {
  FLogic.FilePath = edFilePath->text();
  FLogic.Password = edPassword->text();
}
