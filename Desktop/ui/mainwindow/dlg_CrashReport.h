#pragma once
// "Unexpected Error": the exception's message and the report block that was
// written to the crash log, and where the program's log is; the program
// continues afterwards.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TdlgCrashReport : public QDialog {
  Q_OBJECT
 public:
  TdlgCrashReport(const QString &Message, const QString &Report, const QString &LogFile, const QString &ProgramLog = {},
                  QWidget *Parent = nullptr);

  QLabel *lblTitle = nullptr;
  QLabel *lblMessage = nullptr;
  QLabel *lblProgramLog = nullptr;
  QPlainTextEdit *memoDetails = nullptr;
  QPushButton *btnCopy = nullptr;
  QPushButton *btnOpenLog = nullptr;
  QPushButton *btnContinue = nullptr;

 private:
  QString FReport;
  QString FLogFile;
};

// Shows the dialog modally.
// ProgramLog: the program's log file (what led to the error), named when given.
void ShowCrashReportDialog(const QString &Message, const QString &Report, const QString &LogFile, const QString &ProgramLog,
                           QWidget *Parent = nullptr);
