/*
 * Shows a crash report modally: the error message, the report text, and where the program's log
 * is. The texts are read only but can be selected. The report can be copied to the clipboard, and
 * the crash log file can be opened through ShellOpen. The constructor keeps its own QString copies
 * of the report and the log path in FReport and FLogFile, because the button slots run long after
 * the constructor's arguments are gone. ShowCrashReportDialog builds the dialog on the stack and
 * returns once Continue or closing the window ends exec.
 */
#include "mainwindow/dlg_CrashReport.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include "shared/unit_SharedRoutines.h"

TdlgCrashReport::TdlgCrashReport(const QString &Message, const QString &Report, const QString &LogFile, const QString &ProgramLog,
                                 QWidget *Parent)
    : QDialog(Parent), FReport(Report), FLogFile(LogFile) {
  setObjectName(QStringLiteral("dlgCrashReport"));
  setWindowTitle(QStringLiteral("Unexpected Error"));
  auto *icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("imgIcon"));
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  lblTitle = new QLabel(QStringLiteral("An unexpected error occurred"), this);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  QFont f = lblTitle->font();
  f.setBold(true);
  lblTitle->setFont(f);
  lblMessage = new QLabel(this);
  lblMessage->setObjectName(QStringLiteral("lblMessage"));
  // An error's text may quote what a user typed: shown as it is.
  lblMessage->setTextFormat(Qt::PlainText);
  lblMessage->setText(Message);
  lblMessage->setWordWrap(true);
  lblMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblProgramLog = new QLabel(this);
  lblProgramLog->setObjectName(QStringLiteral("lblProgramLog"));
  // Plain text here too, so a log path that contains markup-like characters is shown literally.
  lblProgramLog->setTextFormat(Qt::PlainText);
  lblProgramLog->setWordWrap(true);
  lblProgramLog->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblProgramLog->setText(QStringLiteral("Program log: ") + ProgramLog);
  // The log line is hidden when no program log path was given, which is the header's default of an
  // empty string.
  lblProgramLog->setVisible(!ProgramLog.isEmpty());
  memoDetails = new QPlainTextEdit(Report, this);
  memoDetails->setObjectName(QStringLiteral("memoDetails"));
  memoDetails->setReadOnly(true);
  // The scroll bar is always shown, so a short report does not change the dialog's layout.
  memoDetails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  btnCopy = new QPushButton(QStringLiteral("Copy to Clipboard"), this);
  btnCopy->setObjectName(QStringLiteral("btnCopy"));
  btnOpenLog = new QPushButton(QStringLiteral("Open Log File"), this);
  btnOpenLog->setObjectName(QStringLiteral("btnOpenLog"));
  btnContinue = new QPushButton(QStringLiteral("Continue"), this);
  btnContinue->setObjectName(QStringLiteral("btnContinue"));
  btnContinue->setDefault(true);

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(btnCopy);
  buttons->addWidget(btnOpenLog);
  buttons->addStretch();
  buttons->addWidget(btnContinue);
  auto *grid = new QGridLayout(this);
  grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(lblTitle, 0, 1);
  grid->addWidget(lblMessage, 1, 1);
  grid->addWidget(memoDetails, 2, 0, 1, 2);
  grid->addWidget(lblProgramLog, 3, 0, 1, 2);
  grid->addLayout(buttons, 4, 0, 1, 2);
  resize(560, 380);

  // After one copy the button shows a confirmation and is disabled, so the report is copied at
  // most once per dialog.
  connect(btnCopy, &QPushButton::clicked, this, [this] {
    QGuiApplication::clipboard()->setText(FReport);
    btnCopy->setText(QStringLiteral("Copied!"));
    btnCopy->setEnabled(false);
  });
  connect(btnOpenLog, &QPushButton::clicked, this, [this] {
    // When the path does not exist, or names a folder rather than a file, the click does nothing,
    // so ShellOpen never receives a missing path.
    if (QFileInfo(FLogFile).isFile()) ShellOpen(FLogFile);
  });
  connect(btnContinue, &QPushButton::clicked, this, &QDialog::accept);
}

void ShowCrashReportDialog(const QString &Message, const QString &Report, const QString &LogFile, const QString &ProgramLog,
                           QWidget *Parent) {
  TdlgCrashReport dlg(Message, Report, LogFile, ProgramLog, Parent);
  dlg.exec();
}
