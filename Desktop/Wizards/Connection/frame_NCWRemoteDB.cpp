/*
 * Edits the MySQL server settings and the WebDAV storage settings, each in its own group box, and
 * runs a connection test from the page. While the page is shown, the values live in the controls:
 * LoadControls fills them from the logic's fields and StoreControls copies them back.
 * TestConnection stores the controls first, so the test uses what is on screen.
 */
#include "frame_NCWRemoteDB.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "unit_StatusLabel.h"

namespace {

// Makes a named line edit; Masked hides the typed characters. The object name lets the base page
// find this control and focus it when the logic refuses to leave and names it.
QLineEdit *field(QWidget *Parent, const char *Name, bool Masked = false) {
  auto *e = new QLineEdit(Parent);
  e->setObjectName(Name);
  if (Masked) e->setEchoMode(QLineEdit::Password);
  return e;
}

// A CA file field with its "Browse..." button.
QHBoxLayout *caRow(QWidget *Parent, QLineEdit *Edit, const char *ButtonName) {
  // The row has no parent yet; the caller's addRow takes it over.
  auto *row = new QHBoxLayout;
  row->addWidget(Edit, 1);
  auto *browse = new QPushButton(QObject::tr("Browse..."), Parent);
  browse->setObjectName(ButtonName);
  row->addWidget(browse);
  // The edit is the connection's context, so the connection ends when the edit is destroyed; a
  // cancelled dialog leaves the field unchanged.
  QObject::connect(browse, &QPushButton::clicked, Edit, [Parent, Edit] {
    const QString file = QFileDialog::getOpenFileName(Parent, QObject::tr("Select CA certificate"), Edit->text(),
                                                      QObject::tr("Certificates (*.pem *.crt);;All files (*)"));
    if (!file.isEmpty()) Edit->setText(file);
  });
  return row;
}

}  // namespace

TframeNCWRemoteDB::TframeNCWRemoteDB(TNCWRemoteDBLogic &Logic, QWidget *Parent)
    : TInteriorPageBase(Logic, Parent), FLogic(Logic) {
  setObjectName("pageRemoteDB");
  SetTitle(tr("Remote connection settings"));
  SetSubTitle(tr("Enter connection settings for the MySQL database server"));

  auto *gbServer = new QGroupBox(tr("DB Server"), Body());
  gbServer->setObjectName("gbServer");
  edServer = field(gbServer, "edServer");
  edPort = field(gbServer, "edPort");
  // This is only an initial value; LoadControls replaces it with the logic's Port.
  edPort->setText("3306");
  edDatabase = field(gbServer, "edDatabase");
  edUser = field(gbServer, "edUser");
  edPassword = field(gbServer, "edPassword", true);
  edRemoteCAFile = field(gbServer, "edRemoteCAFile");
  edRemoteCAFile->setPlaceholderText(tr("none: the server's certificate is shown once to be accepted"));
  btnTestConnection = new QPushButton(tr("Test Connection"), gbServer);
  btnTestConnection->setObjectName("btnTestConnection");
  lblTestResult = new QLabel(gbServer);
  lblTestResult->setObjectName("lblTestResult");
  lblTestResult->setWordWrap(true);
  // The label is selectable so that an error message can be copied.
  lblTestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto *serverForm = new QFormLayout(gbServer);
  serverForm->addRow(tr("Server"), edServer);
  serverForm->addRow(tr("Port"), edPort);
  serverForm->addRow(tr("Database"), edDatabase);
  serverForm->addRow(tr("User"), edUser);
  serverForm->addRow(tr("Password"), edPassword);
  serverForm->addRow(tr("CA file"), caRow(gbServer, edRemoteCAFile, "btnBrowseRemoteCA"));
  auto *testRow = new QHBoxLayout;
  testRow->addWidget(btnTestConnection);
  testRow->addWidget(lblTestResult, 1);
  serverForm->addRow(testRow);

  auto *gbStorage = new QGroupBox(tr("File Storage"), Body());
  gbStorage->setObjectName("gbStorage");
  edWebDAVUrl = field(gbStorage, "edWebDAVUrl");
  edWebDAVUser = field(gbStorage, "edWebDAVUser");
  edWebDAVPassword = field(gbStorage, "edWebDAVPassword", true);
  edWebDAVCAFile = field(gbStorage, "edWebDAVCAFile");
  edWebDAVCAFile->setPlaceholderText(tr("none: the system's certificate authorities"));
  auto *storageForm = new QFormLayout(gbStorage);
  storageForm->addRow(tr("WebDAV URL"), edWebDAVUrl);
  storageForm->addRow(tr("User"), edWebDAVUser);
  storageForm->addRow(tr("Password"), edWebDAVPassword);
  storageForm->addRow(tr("CA file"), caRow(gbStorage, edWebDAVCAFile, "btnBrowseWebDAVCA"));

  auto *layout = new QVBoxLayout(Body());
  layout->addWidget(gbServer);
  layout->addWidget(gbStorage);
  layout->addStretch(1);

  connect(btnTestConnection, &QPushButton::clicked, this, &TframeNCWRemoteDB::TestConnection);
}

void TframeNCWRemoteDB::TestConnection() {
  StoreControls();
  // BeginTest decides whether a test runs, and whatever it leaves in TestResult is shown either
  // way.
  const bool run = FLogic.BeginTest();
  ShowTestResult();
  if (!run) return;
  // repaint draws the label at once, before RunTest runs on this thread; update would only queue a
  // paint that arrives after the test.
  lblTestResult->repaint();
  FLogic.RunTest();
  ShowTestResult();
}

// Both test steps and LoadControls use this.
void TframeNCWRemoteDB::ShowTestResult() { ShowStatus(lblTestResult, FLogic.TestResult, FLogic.TestTone); }

void TframeNCWRemoteDB::LoadControls() {
  edServer->setText(FLogic.Server);
  edPort->setText(FLogic.Port);
  edDatabase->setText(FLogic.Database);
  edUser->setText(FLogic.User);
  edPassword->setText(FLogic.Password);
  edRemoteCAFile->setText(FLogic.CAFile);
  edWebDAVCAFile->setText(FLogic.WebDAVCAFile);
  edWebDAVUrl->setText(FLogic.WebDAVUrl);
  edWebDAVUser->setText(FLogic.WebDAVUser);
  edWebDAVPassword->setText(FLogic.WebDAVPassword);
  ShowTestResult();
}

void TframeNCWRemoteDB::StoreControls() {
  FLogic.Server = edServer->text();
  FLogic.Port = edPort->text();
  FLogic.Database = edDatabase->text();
  FLogic.User = edUser->text();
  FLogic.Password = edPassword->text();
  FLogic.CAFile = edRemoteCAFile->text();
  FLogic.WebDAVCAFile = edWebDAVCAFile->text();
  FLogic.WebDAVUrl = edWebDAVUrl->text();
  FLogic.WebDAVUser = edWebDAVUser->text();
  FLogic.WebDAVPassword = edWebDAVPassword->text();
}
