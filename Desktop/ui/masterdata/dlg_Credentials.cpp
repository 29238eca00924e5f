/*
 * Shows credential lines in a read-only, unwrapped text box and saves them to a file on request.
 * The box shows the lines as CredentialsText formats them, while saving hands the unchanged FLines
 * to SaveCredentials. The file name comes from AskFileName, which the constructor sets to a save
 * dialog and which can be replaced afterwards. Execute builds the dialog on the stack and runs it
 * modally.
 */
#include "masterdata/dlg_Credentials.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/unit_Prompter.h"
#include "masterdata/unit_UserEditorLogic.h"

TdlgCredentials::TdlgCredentials(const QStringList &Credentials, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FLines(Credentials), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgCredentials"));
  setWindowTitle(QStringLiteral("Imported User Credentials"));
  resize(800, 645);
  auto *l = new QVBoxLayout(this);
  l->addWidget(new QLabel(
      QStringLiteral("Distribute these credentials securely. Users should change their passwords after first login."), this));
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setPlainText(CredentialsText(FLines).join(QLatin1Char('\n')));
  l->addWidget(Memo, 1);
  auto *b = new QHBoxLayout;
  btnSaveToFile = new QPushButton(QStringLiteral("Save to File"), this);
  btnSaveToFile->setObjectName(QStringLiteral("btnSaveToFile"));
  btnClose = new QPushButton(QStringLiteral("Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  b->addWidget(btnSaveToFile);
  b->addStretch();
  b->addWidget(btnClose);
  l->addLayout(b);
  // The click handler calls AskFileName when the button is clicked, so a replacement set after
  // construction is the one used; an empty result counts as cancelled.
  AskFileName = [this] {
    QFileDialog d(this, QStringLiteral("Save to File"), QStringLiteral("user_credentials.txt"),
                  QStringLiteral("Text files (*.txt);;All files (*)"));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix(QStringLiteral("txt"));
    // A dialog accepted with no selected file also yields an empty name, which skips the save.
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
  };
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnSaveToFile, &QPushButton::clicked, this, [this] {
    const QString path = AskFileName();
    if (path.isEmpty()) return;
    QString error;
    // The failure text from SaveCredentials goes to the prompter and the dialog stays open for
    // another try.
    if (!SaveCredentials(path, FLines, &error)) FPrompter.Error(QStringLiteral("Cannot save \"%1\": %2").arg(path, error));
  });
}

TdlgCredentials::~TdlgCredentials() = default;

// Blocks until Close or Escape ends the dialog; nothing is returned.
void TdlgCredentials::Execute(const QStringList &Credentials, IPrompter &Prompter, QWidget *Parent) {
  TdlgCredentials d(Credentials, Prompter, Parent);
  d.exec();
}
