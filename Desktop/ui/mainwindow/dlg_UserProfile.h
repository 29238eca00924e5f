#pragma once
// "My Profile": name and e-mail address, and a password change with the
// current password. The checks and the saving are the profile logic's.
#include <QDialog>

#include "shared/unit_Prompter.h"
#include "mainwindow/unit_UserProfileLogic.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TdlgUserProfile : public QDialog {
  Q_OBJECT
 public:
  TdlgUserProfile(TUserProfileLogic &Logic, IPrompter &Prompter, QWidget *Parent = nullptr);
  // True when saved.
  static bool Execute(TUserProfileLogic &Logic, IPrompter &Prompter, QWidget *Parent = nullptr);

  TUserProfileInput Input() const;
  void btnSaveClick();

  QLabel *lblUsername = nullptr;
  QLabel *lblRole = nullptr;
  QLineEdit *edtFirstName = nullptr;
  QLineEdit *edtLastName = nullptr;
  QLineEdit *edtEmail = nullptr;
  QLineEdit *edtCurrentPassword = nullptr;
  QLineEdit *edtNewPassword = nullptr;
  QLineEdit *edtConfirmPassword = nullptr;
  QPushButton *btnSave = nullptr;
  QPushButton *btnCancel = nullptr;

 private:
  QLineEdit *FieldOf(TProfileField Field) const;

  TUserProfileLogic &FLogic;
  IPrompter &FPrompter;
};
