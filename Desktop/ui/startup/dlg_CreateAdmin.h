/*
 * Declares the administrator account dialog and TWidgetAdminAccountDialog, which runs it through
 * the IAdminAccountDialog interface.
 */
#pragma once
// "Create Administrator Account": shown when the notebook has no active
// account; the program cannot go on without one.
#include <QDialog>

#include "startup/unit_CreateAdminLogic.h"
#include "shared/unit_Prompter.h"

class QLineEdit;
class QPushButton;

class TdlgCreateAdmin : public QDialog {
  Q_OBJECT
 public:
  TdlgCreateAdmin(TCreateAdminLogic &Logic, IPrompter &Prompter, QWidget *Parent = nullptr);
  // True when an account was created.
  static bool Execute(TCreateAdminLogic &Logic, IPrompter &Prompter, QWidget *Parent = nullptr);

  bool Created() const { return FCreated; }
  bool ExitConfirmed() const { return FExitConfirmed; }

  QLineEdit *edtUsername = nullptr;
  QLineEdit *edtFirstName = nullptr;
  QLineEdit *edtLastName = nullptr;
  QLineEdit *edtPassword = nullptr;
  QLineEdit *edtConfirm = nullptr;
  QPushButton *btnCreate = nullptr;
  QPushButton *btnExit = nullptr;

  void btnCreateClick();
  void btnExitClick();

 public slots:
  void reject() override;

 private:
  bool ConfirmExit();

  // Held by reference: the logic and prompter passed in must outlive the dialog.
  TCreateAdminLogic &FLogic;
  IPrompter &FPrompter;
  // Set only after TCreateAdminLogic::Create passed its check.
  bool FCreated = false;
  // True once the user agreed to exit without an account.
  bool FExitConfirmed = false;
};

class TWidgetAdminAccountDialog : public IAdminAccountDialog {
 public:
  TWidgetAdminAccountDialog(IPrompter &Prompter, QWidget *Parent = nullptr) : FPrompter(Prompter), FParent(Parent) {}
  // Returns true only when the dialog created an account; Exit and Escape give false.
  bool Run(TCreateAdminLogic &Logic) override { return TdlgCreateAdmin::Execute(Logic, FPrompter, FParent); }

 private:
  IPrompter &FPrompter;
  QWidget *FParent;
};
