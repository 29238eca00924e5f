#pragma once
// "Unexpected Error": the exception's message and the report block that was
// written to the crash log; the program continues afterwards.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TdlgCrashReport : public QDialog {
  Q_OBJECT
 public:
  TdlgCrashReport(const QString &Message, const QString &Report, const QString &LogFile, QWidget *Parent = nullptr);

  QLabel *lblTitle = nullptr;
  QLabel *lblMessage = nullptr;
  QPlainTextEdit *memoDetails = nullptr;
  QPushButton *btnCopy = nullptr;
  QPushButton *btnOpenLog = nullptr;
  QPushButton *btnContinue = nullptr;

 private:
  QString FReport;
  QString FLogFile;
};

// Shows the dialog modally.
void ShowCrashReportDialog(const QString &Message, const QString &Report, const QString &LogFile, QWidget *Parent = nullptr);
