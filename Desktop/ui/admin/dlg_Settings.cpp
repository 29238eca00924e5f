/*
 * Edits a TSettingsPaths record on a Paths tab, a Behavior tab and, in remote mode only, a
 * Connection tab. The constructor builds every control in both modes, fills them from the record
 * and installs default file and password choosers. Form copies FPaths and overwrites each field
 * from the controls, so fields that have no control keep their values. accept checks the folders,
 * runs AcceptSettings and ConfirmWebDAVSettings, and only then stores FResult, which Execute
 * copies back into the caller's record. ReloadFromFile refreshes only the connection controls from
 * an encrypted config file.
 */
#include "admin/dlg_Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "admin/unit_SettingsDialogLogic.h"

namespace {
// Creates a line edit with an object name, masked as a password field when Masked is true.
QLineEdit *edit(const char *Name, QWidget *Parent, bool Masked = false) {
  auto *e = new QLineEdit(Parent);
  e->setObjectName(QString::fromLatin1(Name));
  if (Masked) e->setEchoMode(QLineEdit::Password);
  return e;
}

// A CA file field with its "Browse..." button.
QHBoxLayout *caRow(QWidget *Parent, QLineEdit *Edit, const char *ButtonName) {
  // The edit gets stretch factor 1, so it takes the spare width and the button keeps its natural
  // size.
  auto *row = new QHBoxLayout;
  row->addWidget(Edit, 1);
  auto *browse = new QPushButton(QStringLiteral("Browse..."), Parent);
  browse->setObjectName(QString::fromLatin1(ButtonName));
  row->addWidget(browse);
  // Edit is the connection's context object, so the slot is dropped if the edit is destroyed. A
  // cancelled file dialog returns an empty string and leaves the field as it was.
  QObject::connect(browse, &QPushButton::clicked, Edit, [Parent, Edit] {
    const QString file = QFileDialog::getOpenFileName(Parent, QStringLiteral("Select CA certificate"), Edit->text(),
                                                      QStringLiteral("Certificates (*.pem *.crt);;All files (*)"));
    if (!file.isEmpty()) Edit->setText(file);
  });
  return row;
}
}  // namespace

TdlgSettings::TdlgSettings(const TSettingsPaths &Paths, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FPaths(Paths), FResult(Paths), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgSettings"));
  setWindowTitle(QStringLiteral("Settings"));
  auto *root = new QVBoxLayout(this);
  pcSettings = new QTabWidget(this);
  pcSettings->setObjectName(QStringLiteral("pcSettings"));
  root->addWidget(pcSettings);

  // Paths.
  auto *paths = new QWidget;
  auto *pf = new QFormLayout(paths);
  // Assigns the new edit through the reference to the member pointer. The button name drops the
  // edit name's first three characters, so "edtStorageRoot" gives "btnBrowseStorageRoot".
  auto folderRow = [&](const char *Label, const char *Name, const char *Title, QLineEdit *&Edit) {
    Edit = edit(Name, paths);
    auto *row = new QHBoxLayout;
    row->addWidget(Edit);
    auto *b = new QPushButton(QStringLiteral("Browse..."), paths);
    b->setObjectName(QStringLiteral("btnBrowse") + QString::fromLatin1(Name).mid(3));
    row->addWidget(b);
    // The pointer is copied into a local so the slot captures the edit by value rather than
    // through the reference parameter.
    QLineEdit *e = Edit;
    const QString title = QString::fromLatin1(Title);
    connect(b, &QPushButton::clicked, this, [this, e, title] {
      const QString d = QFileDialog::getExistingDirectory(this, title, e->text());
      if (!d.isEmpty()) e->setText(d);
    });
    pf->addRow(QString::fromLatin1(Label), row);
  };
  folderRow("Storage Root:", "edtStorageRoot", "Select Storage Root Folder", edtStorageRoot);
  folderRow("Templates Dir:", "edtTemplatesDir", "Select Templates Folder", edtTemplatesDir);
  folderRow("Plugins Dir:", "edtPluginsDir", "Select Plugins Folder", edtPluginsDir);
  pcSettings->addTab(paths, QStringLiteral("Paths"));

  // Behavior.
  const bool remote = Paths.DBMode == ctRemote;
  auto *behavior = new QWidget;
  auto *bf = new QFormLayout(behavior);
  chkShowDashboard = new QCheckBox(QStringLiteral("Show Dashboard on startup"), behavior);
  chkShowDashboard->setObjectName(QStringLiteral("chkShowDashboard"));
  bf->addRow(chkShowDashboard);
  chkDarkCharts = new QCheckBox(QStringLiteral("Adapt charts and text viewers to dark theme"), behavior);
  chkDarkCharts->setObjectName(QStringLiteral("DarkCharts"));
  bf->addRow(chkDarkCharts);
  cbPreviewScope = new QComboBox(behavior);
  cbPreviewScope->setObjectName(QStringLiteral("cbPreviewScope"));
  // The item order must match TPreviewScope, because the enum value is cast to and from the combo
  // index below and in Form.
  cbPreviewScope->addItems({QStringLiteral("Current item"), QStringLiteral("Item and children"),
                            QStringLiteral("Entire procedure"), QStringLiteral("Sibling files only")});
  bf->addRow(QStringLiteral("File preview scope:"), cbPreviewScope);
  cbRemotePreview = new QComboBox(behavior);
  cbRemotePreview->setObjectName(QStringLiteral("cbRemotePreview"));
  // The item order must match TRemotePreviewMode for the same index casts.
  cbRemotePreview->addItems({QStringLiteral("Preview (512 KB)"), QStringLiteral("Extended (2 MB)"), QStringLiteral("Full file")});
  bf->addRow(QStringLiteral("Remote file preview:"), cbRemotePreview);
  seSessionTimeout = new QSpinBox(behavior);
  seSessionTimeout->setObjectName(QStringLiteral("seSessionTimeout"));
  // setValue clamps a stored value outside 0 to 480 into that range.
  seSessionTimeout->setRange(0, 480);
  bf->addRow(QStringLiteral("Session timeout (minutes, 0 = off):"), seSessionTimeout);
  // In local mode these rows are hidden but still filled, and Form still reads them.
  bf->setRowVisible(cbRemotePreview, remote);
  bf->setRowVisible(seSessionTimeout, remote);
  FLogoEdit = edit("FLogoEdit", behavior);
  auto *logoRow = new QHBoxLayout;
  logoRow->addWidget(FLogoEdit);
  auto *logoBtn = new QPushButton(QStringLiteral("Browse..."), behavior);
  logoBtn->setObjectName(QStringLiteral("btnBrowseLogo"));
  logoRow->addWidget(logoBtn);
  connect(logoBtn, &QPushButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, QString(), FLogoEdit->text(),
                                                   QStringLiteral("Image files (*.png *.jpg *.jpeg *.bmp);;All files (*)"));
    if (!f.isEmpty()) FLogoEdit->setText(f);
  });
  bf->addRow(QStringLiteral("Report logo image:"), logoRow);
  edtUpdateUrl = edit("edtUpdateUrl", behavior);
  bf->addRow(QStringLiteral("Update server URL:"), edtUpdateUrl);
  pcSettings->addTab(behavior, QStringLiteral("Behavior"));

  // Connection (remote mode only).
  tsConnection = new QWidget;
  tsConnection->setObjectName(QStringLiteral("tsConnection"));
  auto *cl = new QVBoxLayout(tsConnection);
  auto *dav = new QGroupBox(QStringLiteral("WebDAV"), tsConnection);
  auto *df = new QFormLayout(dav);
  edtWebDAVUrl = edit("edtWebDAVUrl", dav);
  edtWebDAVUser = edit("edtWebDAVUser", dav);
  edtWebDAVPassword = edit("edtWebDAVPassword", dav, true);
  df->addRow(QStringLiteral("WebDAV URL"), edtWebDAVUrl);
  df->addRow(QStringLiteral("WebDAV User"), edtWebDAVUser);
  df->addRow(QStringLiteral("WebDAV Password"), edtWebDAVPassword);
  edtWebDAVCAFile = edit("edtWebDAVCAFile", dav);
  df->addRow(QStringLiteral("WebDAV CA file"), caRow(dav, edtWebDAVCAFile, "btnBrowseWebDAVCA"));
  cl->addWidget(dav);
  auto *db = new QGroupBox(QStringLiteral("Database Connection"), tsConnection);
  auto *dbf = new QFormLayout(db);
  edtServer = edit("edtServer", db);
  edtPort = edit("edtPort", db);
  edtDatabase = edit("edtDatabase", db);
  edtUser = edit("edtUser", db);
  edtPassword = edit("edtPassword", db, true);
  dbf->addRow(QStringLiteral("Server"), edtServer);
  dbf->addRow(QStringLiteral("Port"), edtPort);
  dbf->addRow(QStringLiteral("Database"), edtDatabase);
  dbf->addRow(QStringLiteral("User"), edtUser);
  dbf->addRow(QStringLiteral("Password"), edtPassword);
  edtRemoteCAFile = edit("edtRemoteCAFile", db);
  dbf->addRow(QStringLiteral("CA file"), caRow(db, edtRemoteCAFile, "btnBrowseRemoteCA"));
  cl->addWidget(db);
  auto *reload = new QPushButton(QStringLiteral("Reload from file..."), tsConnection);
  reload->setObjectName(QStringLiteral("btnReloadFromFile"));
  connect(reload, &QPushButton::clicked, this, &TdlgSettings::ReloadFromFile);
  cl->addWidget(reload);
  // In local mode the Connection tab is not added. Parenting it to the dialog keeps it owned and
  // hidden, and its edits still exist for ShowConnection and Form.
  if (remote)
    pcSettings->addTab(tsConnection, QStringLiteral("Connection"));
  else
    tsConnection->setParent(this), tsConnection->hide();

  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  // OK goes through the overridden accept, so validation runs before the dialog closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &TdlgSettings::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TdlgSettings::reject);
  root->addWidget(buttons);

  // Every control starts with the record's value.
  edtStorageRoot->setText(Paths.StorageRoot);
  edtTemplatesDir->setText(Paths.TemplatesDir);
  edtPluginsDir->setText(Paths.PluginsDir);
  chkShowDashboard->setChecked(Paths.ShowDashboard);
  chkDarkCharts->setChecked(Paths.DarkCharts);
  // The stored enum is cast straight to a combo index, relying on the item order set above.
  cbPreviewScope->setCurrentIndex(int(Paths.PreviewScope));
  cbRemotePreview->setCurrentIndex(int(Paths.RemotePreviewMode));
  seSessionTimeout->setValue(Paths.SessionTimeout);
  FLogoEdit->setText(Paths.ReportLogoPath);
  edtUpdateUrl->setText(Paths.UpdateUrl);
  // The same routine fills the connection fields after a reload from file.
  ShowConnection(Paths);

  // Default chooser for a config file to reload. It returns an empty string on cancel.
  ChooseConfigFile = [this] {
    return QFileDialog::getOpenFileName(this, QString(), QString(),
                                        QStringLiteral("QOR Config Files (*.qorconfig);;All Files (*)"));
  };
  // Default password prompt. It writes the typed text into Password and returns false when
  // cancelled.
  AskPassword = [this](QString &Password) {
    bool ok = false;
    Password = QInputDialog::getText(this, QStringLiteral("Configuration Password"), QStringLiteral("Enter password:"),
                                     QLineEdit::Password, QString(), &ok);
    return ok;
  };
}

void TdlgSettings::ShowConnection(const TSettingsPaths &P) {
  edtWebDAVUrl->setText(P.WebDAVUrl);
  edtWebDAVUser->setText(P.WebDAVUser);
  edtWebDAVPassword->setText(P.WebDAVPassword);
  edtServer->setText(P.Connection.Server);
  // An empty stored port is shown as 3306, so Form returns 3306 unless the user changes it.
  edtPort->setText(P.Connection.Port.isEmpty() ? QStringLiteral("3306") : P.Connection.Port);
  edtDatabase->setText(P.Connection.Database);
  edtUser->setText(P.Connection.User);
  edtPassword->setText(P.Connection.Password);
  edtRemoteCAFile->setText(P.Connection.CAFile);
  edtWebDAVCAFile->setText(P.WebDAVCAFile);
}

TSettingsPaths TdlgSettings::Form() const {
  TSettingsPaths f = FPaths;
  f.StorageRoot = edtStorageRoot->text();
  f.TemplatesDir = edtTemplatesDir->text();
  f.PluginsDir = edtPluginsDir->text();
  f.ShowDashboard = chkShowDashboard->isChecked();
  f.DarkCharts = chkDarkCharts->isChecked();
  // currentIndex is -1 when no item is selected, and the value from FPaths is then kept.
  if (cbPreviewScope->currentIndex() >= 0) f.PreviewScope = TPreviewScope(cbPreviewScope->currentIndex());
  if (cbRemotePreview->currentIndex() >= 0) f.RemotePreviewMode = TRemotePreviewMode(cbRemotePreview->currentIndex());
  f.SessionTimeout = seSessionTimeout->value();
  f.ReportLogoPath = FLogoEdit->text();
  f.UpdateUrl = edtUpdateUrl->text();
  f.WebDAVUrl = edtWebDAVUrl->text();
  f.WebDAVUser = edtWebDAVUser->text();
  f.WebDAVPassword = edtWebDAVPassword->text();
  f.Connection.Server = edtServer->text();
  f.Connection.Port = edtPort->text();
  f.Connection.Database = edtDatabase->text();
  f.Connection.User = edtUser->text();
  f.Connection.Password = edtPassword->text();
  f.Connection.CAFile = edtRemoteCAFile->text();
  f.WebDAVCAFile = edtWebDAVCAFile->text();
  return f;
}

void TdlgSettings::accept() {
  // fields[stopped] expects the returned index to follow the argument order: storage root,
  // templates, plugins. A negative result means no folder stopped the accept.
  QLineEdit *fields[] = {edtStorageRoot, edtTemplatesDir, edtPluginsDir};
  const int stopped = CheckSettingsFolders(edtStorageRoot->text(), edtTemplatesDir->text(), edtPluginsDir->text(), FPrompter);
  if (stopped >= 0) {
    // Index 0 is the Paths tab, which holds the three folder fields.
    pcSettings->setCurrentIndex(0);
    fields[stopped]->setFocus();
    return;
  }
  // AcceptSettings gets both the original record and the form, so the WebDAV confirmation can
  // compare old against new.
  const TSettingsPaths result = AcceptSettings(FPaths, Form());
  if (!ConfirmWebDAVSettings(FPaths, result, FPrompter)) {
    pcSettings->setCurrentWidget(tsConnection);
    edtWebDAVUrl->setFocus();
    return;
  }
  // FResult is set only after every check passes, so a refused or cancelled dialog leaves it as
  // the starting copy.
  FResult = result;
  QDialog::accept();
}

void TdlgSettings::ReloadFromFile() {
  const QString file = ChooseConfigFile ? ChooseConfigFile() : QString();
  if (file.isEmpty()) return;
  QString password;
  // A missing or cancelled password prompt ends the reload without a message.
  if (!AskPassword || !AskPassword(password)) return;
  if (password.isEmpty()) {
    FPrompter.Warn(QStringLiteral("Password cannot be empty."));
    return;
  }
  // Starting from Form keeps unsaved edits on the other tabs. Only the connection controls are
  // refreshed afterwards.
  TSettingsPaths f = Form();
  QString error;
  // On failure the error is shown and no control changes.
  if (!ReloadConnectionFromFile(file, password, f, error)) {
    FPrompter.Error(error);
    return;
  }
  ShowConnection(f);
}

bool TdlgSettings::Execute(TSettingsPaths &Paths, IPrompter &Prompter, QWidget *Parent) {
  TdlgSettings d(Paths, Prompter, Parent);
  // The caller's record is overwritten only when the dialog ends with OK.
  if (d.exec() != QDialog::Accepted) return false;
  Paths = d.Result();
  return true;
}
