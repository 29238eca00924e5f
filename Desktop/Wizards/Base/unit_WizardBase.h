#pragma once
// A wizard form: one page shown at a time above a row of buttons
// (pnButtons: btnBackward, btnForward and a right-hand btnCancel that reads
// "Cancel" or "Finish"). What may be shown next is decided by a TWizardFlow.
#include <QDialog>
#include <QList>

#include "startup/unit_WizardFlow.h"

class QFrame;
class QPushButton;
class QStackedWidget;
class TWizardPageBase;

class TWizardBase : public QDialog {
  Q_OBJECT
 public:
  explicit TWizardBase(QWidget *Parent = nullptr);

  int CurrentPage() const { return FFlow ? FFlow->CurrentPage() : -1; }
  void GoForward();
  void GoBackward();

 protected:
  // Called once by the descendant after building its pages (in the flow's
  // order): hands them to the flow and shows the first page.
  void SetupWizard(TWizardFlow &Flow, const QList<TWizardPageBase *> &Pages);

  virtual void AfterShowPage() {}
  virtual bool CanCloseWizard() { return true; }
  // The right-hand button: closes with the result the current page gives it.
  virtual void CancelWizard();

  void reject() override;

 private:
  void ShowPage(int Index);

  TWizardFlow *FFlow = nullptr;
  QList<TWizardPageBase *> FPages;
  int FModalResult = QDialog::Rejected;
  QStackedWidget *FStack;
  QFrame *pnButtons;
  QPushButton *btnBackward;
  QPushButton *btnForward;
  QPushButton *btnCancel;
};
