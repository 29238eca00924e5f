/*
 * Declares the login form and an ILoginDialog adapter for it. TWidgetLoginDialog::Run passes its
 * stored owner to ShowLoginDialog, so start-up logic that only knows ILoginDialog can open the
 * form modally. The form keeps its attempt tally in FAttempts and reports it through AttemptCount.
 */
#pragma once
// The login form: user name, password (with a "Show" toggle), "Remember
// credentials", and at most three attempts.
#include <QDialog>

#include "startup/unit_LoginLogic.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmLogin : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmLogin(const TLoginRequest &Request, QWidget *Parent = nullptr);

  TLoginResult Result() const;
  // Reads the tally straight from FAttempts; the form keeps no separate counter.
  int AttemptCount() const { return FAttempts.AttemptCount(); }

  QLabel *lblAppName = nullptr;
  QLabel *lblHint = nullptr;
  QLineEdit *edUser = nullptr;
  QLineEdit *edPassword = nullptr;
  QPushButton *btnTogglePassword = nullptr;
  QCheckBox *cbRemember = nullptr;
  QLabel *lblCapsLock = nullptr;
  QLabel *lblError = nullptr;
  QPushButton *btnLogin = nullptr;

  void btnLoginClick();

 protected:
  void showEvent(QShowEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

 private:
  void UpdateCapsLock(bool On);

  TLoginAttempts FAttempts;
  QString FUser;
  QString FPassword;
};

// Shows the form modally; True when it closed with OK.
bool ShowLoginDialog(QWidget *Owner, const TLoginRequest &Request, TLoginResult &Result);

class TWidgetLoginDialog : public ILoginDialog {
 public:
  explicit TWidgetLoginDialog(QWidget *Owner = nullptr) : FOwner(Owner) {}
  void SetOwner(QWidget *Owner) { FOwner = Owner; }
  // Uses whatever owner is stored at the moment of the call.
  bool Run(const TLoginRequest &Request, TLoginResult &Result) override { return ShowLoginDialog(FOwner, Request, Result); }

 private:
  // Null unless it was given to the constructor or to SetOwner. It is read on every Run, so a
  // later SetOwner changes the parent of every later dialog.
  QWidget *FOwner;
};
