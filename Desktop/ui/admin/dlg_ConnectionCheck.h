#pragma once
// "Connection Check": shown when connecting to the remote database failed;
// lists each part of the connection and lets the user retry, reconfigure or exit.
#include <QDialog>

#include <functional>

#include "admin/unit_CheckReport.h"
#include "startup/unit_ConnectionCheck.h"

class QLabel;
class QPushButton;
class TCheckList;

class TdlgConnectionCheck : public QDialog {
  Q_OBJECT
 public:
  enum { mrOK = 1, mrCancel = 2, mrExit = 3, mrReconfigure = 4 };
  // Input is read again on every run (the settings may change meanwhile).
  explicit TdlgConnectionCheck(std::function<TConnectionCheckInput()> Input, QWidget *Parent = nullptr);
  // OK at once when every check passed, else the dialog's result.
  static int RunConnectionCheck(std::function<TConnectionCheckInput()> Input, QWidget *Parent = nullptr, bool *Shown = nullptr);

  void RunChecks();
  void Retry();
  bool AllPassed() const { return FAllPassed; }
  const TCheckRows &Rows() const { return FRows; }
  QString ReportText() const;

  QLabel *lblHeader = nullptr;
  TCheckList *lvResults = nullptr;
  QPushButton *btnCopy = nullptr, *btnRetry = nullptr, *btnReconfigure = nullptr, *btnExit = nullptr;

 private:
  std::function<TConnectionCheckInput()> FInput;
  TCheckRows FRows;
  bool FAllPassed = true;
};

// The connect road's port: the dialog instead of a single question.
class TWidgetConnectionCheck : public IConnectionCheck {
 public:
  TWidgetConnectionCheck(IPrompter &Prompter, QWidget *Parent) : FPrompter(Prompter), FParent(Parent) {}
  TConnectionCheckResult Run(TSettings &Settings, const QString &Error) override;

 private:
  IPrompter &FPrompter;
  QWidget *FParent;
};
