/*
 * Writes the current remote settings, together with the credentials of a target user, to an
 * encrypted file. The constructor shows the infrastructure lines read-only and builds plain and
 * masked edits. It ties the WebDAV fields' enabled state to the "same credentials" box and fills
 * the DB user from the current connection. Export runs in order: the source settings are checked
 * first, then the form is validated, ChooseFile supplies a path and TManagedConfig saves the
 * record. Only a completed save accepts the dialog, so Execute returns true just in that case.
 */
#include "admin/dlg_ExportConfig.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/unit_ExportConfigLogic.h"
#include "settings/unit_ManagedConfig.h"
#include "shared/unit_DesktopLog.h"

TdlgExportConfig::TdlgExportConfig(const TNCWParams &Params, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FParams(Params), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgExportConfig"));
  setWindowTitle(QStringLiteral("Export Configuration"));
  auto *root = new QVBoxLayout(this);
  root->addWidget(new QLabel(QStringLiteral("Infrastructure settings (read-only):"), this));
  memoInfra = new QPlainTextEdit(this);
  memoInfra->setObjectName(QStringLiteral("memoInfra"));
  memoInfra->setReadOnly(true);
  // One infrastructure line per text line. The box is read-only, so these values cannot be changed
  // here.
  memoInfra->setPlainText(ExportInfraLines(Params).join(QLatin1Char('\n')));
  memoInfra->setMaximumHeight(90);
  root->addWidget(memoInfra);
  // Creates a line edit with the given object name, masked when asked. Export later finds the
  // failing field by that name.
  auto edit = [this](const char *Name, bool Masked) {
    auto *e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(Name));
    if (Masked) e->setEchoMode(QLineEdit::Password);
    return e;
  };
  root->addWidget(new QLabel(QStringLiteral("Credentials for target user:"), this));
  auto *cf = new QFormLayout;
  edDBUser = edit("edDBUser", false);
  edDBPass = edit("edDBPass", true);
  edDBPassConfirm = edit("edDBPassConfirm", true);
  cf->addRow(QStringLiteral("DB Username:"), edDBUser);
  cf->addRow(QStringLiteral("DB Password:"), edDBPass);
  cf->addRow(QStringLiteral("Confirm:"), edDBPassConfirm);
  chkSameWebDAV = new QCheckBox(QStringLiteral("Use same credentials for WebDAV"), this);
  chkSameWebDAV->setObjectName(QStringLiteral("chkSameWebDAV"));
  // Starts checked, so the separate WebDAV fields begin disabled once sameChanged has run below.
  chkSameWebDAV->setChecked(true);
  cf->addRow(chkSameWebDAV);
  edWebDAVUser = edit("edWebDAVUser", false);
  edWebDAVPass = edit("edWebDAVPass", true);
  FWebDAVUserLabel = new QLabel(QStringLiteral("WebDAV Username:"), this);
  FWebDAVPassLabel = new QLabel(QStringLiteral("WebDAV Password:"), this);
  cf->addRow(FWebDAVUserLabel, edWebDAVUser);
  cf->addRow(FWebDAVPassLabel, edWebDAVPass);
  root->addLayout(cf);
  root->addWidget(new QLabel(QStringLiteral("File encryption password:"), this));
  auto *ef = new QFormLayout;
  edEncPass = edit("edEncPass", true);
  edEncPassConfirm = edit("edEncPassConfirm", true);
  ef->addRow(QStringLiteral("Password:"), edEncPass);
  ef->addRow(QStringLiteral("Confirm:"), edEncPassConfirm);
  root->addLayout(ef);
  lblStatus = new QLabel(this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  root->addWidget(lblStatus);
  auto *row = new QHBoxLayout;
  row->addStretch();
  btnExport = new QPushButton(QStringLiteral("Export..."), this);
  btnExport->setObjectName(QStringLiteral("btnExport"));
  btnClose = new QPushButton(QStringLiteral("Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  row->addWidget(btnExport);
  row->addWidget(btnClose);
  root->addLayout(row);

  // Enables the WebDAV user and password edits and their labels only when the "same credentials"
  // box is cleared.
  auto sameChanged = [this] {
    const bool own = !chkSameWebDAV->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(edWebDAVUser), static_cast<QWidget *>(edWebDAVPass),
                       static_cast<QWidget *>(FWebDAVUserLabel), static_cast<QWidget *>(FWebDAVPassLabel)})
      w->setEnabled(own);
  };
  connect(chkSameWebDAV, &QCheckBox::toggled, this, sameChanged);
  // toggled fires only on a change, so the handler is called once here to apply the initial
  // checked state.
  sameChanged();
  connect(btnExport, &QPushButton::clicked, this, &TdlgExportConfig::Export);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // The DB user is prefilled from the current connection. The password fields start empty.
  edDBUser->setText(Params.Connection.User);

  // Default chooser: a save dialog limited to .qorconfig files, which adds that suffix when it is
  // left off. It returns an empty string when the user cancels or no file is selected.
  ChooseFile = [this] {
    QFileDialog d(this);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setNameFilter(QStringLiteral("QOR Config Files (*.qorconfig)"));
    d.setDefaultSuffix(QStringLiteral("qorconfig"));
    d.selectFile(QStringLiteral("qor3_connection.qorconfig"));
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
  };
}

// Empty text also clears the style sheet. Otherwise the text is coloured green for success and red
// for a problem.
void TdlgExportConfig::SetStatus(const QString &Text, bool Good) {
  lblStatus->setText(Text);
  lblStatus->setStyleSheet(Text.isEmpty() ? QString() : Good ? QStringLiteral("color: green;") : QStringLiteral("color: red;"));
}

void TdlgExportConfig::Export() {
  // The status is cleared first, so a message from an earlier attempt does not stay beside a new
  // result.
  SetStatus(QString(), true);
  // A file the loader refuses would be worse than none.
  if (const QString refusal = CheckExportSource(FParams); !refusal.isEmpty()) {
    SetStatus(refusal, false);
    return;
  }
  TExportConfigForm f;
  f.DBUser = edDBUser->text();
  f.DBPass = edDBPass->text();
  f.DBPassConfirm = edDBPassConfirm->text();
  f.SameWebDAV = chkSameWebDAV->isChecked();
  f.WebDAVUser = edWebDAVUser->text();
  f.WebDAVPass = edWebDAVPass->text();
  f.EncPass = edEncPass->text();
  f.EncPassConfirm = edEncPassConfirm->text();
  const TExportConfigCheck check = CheckExportConfig(f);
  if (!check.Error.isEmpty()) {
    SetStatus(check.Error, false);
    // check.Field is an object name. findChild moves focus to the matching edit, and if no widget
    // has that name, focus stays where it was.
    if (auto *w = findChild<QWidget *>(check.Field)) w->setFocus();
    return;
  }
  // An empty path means the user cancelled or there is no chooser. The method then ends quietly
  // with the status still cleared.
  const QString file = ChooseFile ? ChooseFile() : QString();
  if (file.isEmpty()) return;
  try {
    // The saved record is built from the stored parameters and the form, and the file is encrypted
    // with f.EncPass.
    TManagedConfig::SaveToFile(ExportRecord(FParams, f), file, f.EncPass);
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Exporting the configuration to ") + file);
    // A failed save keeps the dialog open with the error shown, so the user can pick another file
    // and try again.
    SetStatus(QStringLiteral("Export failed: ") + QString::fromUtf8(e.what()), false);
    return;
  }
  SetStatus(QStringLiteral("Exported successfully."), true);
  FPrompter.Inform(QStringLiteral("Configuration exported to:\r\n") + file);
  // Accepting after the message makes Execute return true.
  accept();
}

bool TdlgExportConfig::Execute(const TNCWParams &Params, IPrompter &Prompter, QWidget *Parent) {
  TdlgExportConfig d(Params, Prompter, Parent);
  return d.exec() == QDialog::Accepted;
}
