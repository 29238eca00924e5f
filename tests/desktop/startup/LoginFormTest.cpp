// The login form and the create-administrator dialog, driven through their
// controls without a modal loop.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Bcrypt.h"
#include "ConnectionModule.h"
#include "QtTestHelpers.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "startup/dlg_CreateAdmin.h"
#include "startup/frm_Login.h"
#include "models/unit_UserModel.h"
#include "unit_DataModel.h"

namespace {

// Builds a request whose validator accepts only "ann" with "secret" and whose last user is "ann".
// An empty hint leaves the hint label hidden, and allowRemember=false disables the remember box,
// as the tests below check.
TLoginRequest request(const QString &hint = {}, bool allowRemember = true) {
  TLoginRequest r;
  r.LastUsername = "ann";
  r.Hint = hint;
  r.AllowRemember = allowRemember;
  r.Validate = [](const QString &u, const QString &p) { return u == "ann" && p == "secret"; };
  return r;
}

// Fills both edits and clicks the login button, so each call runs one submission through the
// form's own click handling.
void typeAndLogin(TfrmLogin &f, const QString &user, const QString &password) {
  f.edUser->setText(user);
  f.edPassword->setText(password);
  f.btnLogin->click();
}

// Checks the fixed texts and the echo toggle, which gives Password, Normal, Password over two
// clicks. It also checks that every named child control can be found by object name.
TEST(LoginForm, ControlsAndTheirTexts) {
  TfrmLogin f(request());
  EXPECT_EQ(f.windowTitle(), "Orvelta Login");
  EXPECT_EQ(f.edUser->text(), "ann");
  EXPECT_EQ(f.edUser->placeholderText(), "Username");
  EXPECT_EQ(f.edPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(f.lblAppName->text(), "Orvelta 3");
  EXPECT_EQ(f.cbRemember->text(), "Remember credentials");
  EXPECT_TRUE(f.lblHint->isHidden());
  f.btnTogglePassword->click();
  EXPECT_EQ(f.edPassword->echoMode(), QLineEdit::Normal);
  f.btnTogglePassword->click();
  EXPECT_EQ(f.edPassword->echoMode(), QLineEdit::Password);
  // findChild matches on objectName, so renaming a control's object name fails here; the streamed
  // name tells which one.
  for (const char *name : {"edUser", "edPassword", "btnTogglePassword", "cbRemember", "btnLogin", "lblError", "lblHint",
                           "lblCapsLock", "lblAppName"})
    EXPECT_NE(f.findChild<QWidget *>(name), nullptr) << name;
}

// Blank-name and empty-password submissions only set the error text and keep the dialog open. The
// padded " ann " then succeeds, so the name is trimmed before validation and in the result.
TEST(LoginForm, MissingEntriesThenSuccess) {
  TfrmLogin f(request("Demo credentials: ann / secret"));
  EXPECT_FALSE(f.lblHint->isHidden());
  typeAndLogin(f, "  ", "secret");
  EXPECT_EQ(f.lblError->text(), "Please enter a username.");
  typeAndLogin(f, "ann", "");
  EXPECT_EQ(f.lblError->text(), "Please enter a password.");
  // A result() of 0 is neither Accepted nor Rejected: neither incomplete entry closed the dialog.
  EXPECT_EQ(f.result(), 0);
  f.cbRemember->setChecked(true);
  typeAndLogin(f, " ann ", "secret");
  EXPECT_EQ(f.result(), QDialog::Accepted);
  // Result() is the form's own login record, separate from QDialog::result().
  const TLoginResult r = f.Result();
  EXPECT_EQ(r.User, "ann");
  EXPECT_EQ(r.Password, "secret");
  EXPECT_TRUE(r.Remember);
}

// Two failed submissions keep the form open, and the third closes it with Rejected. A failed
// password is left selected ("x"), so typing again replaces it.
TEST(LoginForm, ThirdFailureClosesWithCancel) {
  TfrmLogin f(request());
  typeAndLogin(f, "ann", "x");
  EXPECT_EQ(f.lblError->text(), "Invalid username or password.");
  EXPECT_EQ(f.edPassword->selectedText(), "x");
  typeAndLogin(f, "bob", "secret");
  EXPECT_EQ(f.lblError->text(), "Invalid username or password.");
  EXPECT_EQ(f.result(), 0);
  typeAndLogin(f, "ann", "y");
  EXPECT_EQ(f.lblError->text(), "Too many failed attempts.");
  EXPECT_EQ(f.result(), QDialog::Rejected);
  EXPECT_EQ(f.AttemptCount(), 3);
}

// With remembering barred, the box is disabled, and checking it from code still yields Remember
// false.
TEST(LoginForm, RememberingCanBeBarred) {
  TfrmLogin f(request("Demo credentials: ann / secret", false));
  EXPECT_FALSE(f.cbRemember->isEnabled());
  f.cbRemember->setChecked(true);
  typeAndLogin(f, "ann", "secret");
  EXPECT_FALSE(f.Result().Remember);
}

// Each test gets a fresh SQLite file in a temporary directory and a data model over it. The bcrypt
// cost is set to 4 for the test and back to 0 in TearDown.
class CreateAdminDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    TBCrypt::CostOverride = 4;
    FConnection.ConnectSQLite(QString::fromStdString(FDir.file("n.db").string()));
    // The data model is built on FConnection, so the connection must be opened first.
    FData = std::make_unique<TDataModel>(FConnection);
  }
  void TearDown() override {
    // Fails the test if any scripted prompt was expected but never shown.
    FPrompter.VerifyDone();
    TBCrypt::CostOverride = 0;
  }
  // Copies each input field into its edit verbatim, so any trimming observed is done by the
  // dialog.
  void fill(TdlgCreateAdmin &d, const TAdminAccountInput &in) {
    d.edtUsername->setText(in.Username);
    d.edtFirstName->setText(in.FirstName);
    d.edtLastName->setText(in.LastName);
    d.edtPassword->setText(in.Password);
    d.edtConfirm->setText(in.Confirm);
  }
  // Members are destroyed in reverse order, so the temporary directory outlives the connection and
  // data model that use its database file.
  qortest::TempDir FDir;
  TConnectionModule FConnection;
  std::unique_ptr<TDataModel> FData;
  TScriptedPrompter FPrompter;
};

// Each refused entry must show exactly its message through the prompter and leave the dialog open.
// The " ab " case shows the username is trimmed before the length check.
TEST_F(CreateAdminDialog, RefusesWithTheFirstFailureAndCreatesAnAdministrator) {
  TCreateAdminLogic logic(FData->Users());
  TdlgCreateAdmin d(logic, FPrompter);
  EXPECT_EQ(d.windowTitle(), "Create Administrator Account");
  EXPECT_EQ(d.edtPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.edtConfirm->echoMode(), QLineEdit::Password);
  const std::pair<TAdminAccountInput, const char *> refused[] = {
      {{"ab", "A", "B", "secret1", "secret1"}, "Username must be at least 3 characters."},
      {{" ab ", "A", "B", "secret1", "secret1"}, "Username must be at least 3 characters."},
      {{"admin", "A", "B", "12345", "12345"}, "Password must be at least 6 characters."},
      {{"admin", "A", "B", "123456", "123457"}, "Passwords do not match."},
  };
  // The same dialog is reused, and fill overwrites every field for each case.
  for (const auto &[in, message] : refused) {
    fill(d, in);
    // The expectation is set before the click because the error is shown during the click's
    // handling.
    FPrompter.ExpectError(message);
    d.btnCreate->click();
    EXPECT_EQ(d.result(), 0) << message;
  }
  // No refused entry wrote a user.
  EXPECT_FALSE(FData->Users().HasUsers());

  // The blanks around each name are trimmed before storing, so the login uses "boss" and the names
  // read back bare.
  fill(d, {"  boss ", " Ada ", " Lovelace ", "secret1", "secret1"});
  d.btnCreate->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_TRUE(d.Created());
  ASSERT_TRUE(FData->Login("boss", "secret1"));
  EXPECT_EQ(FData->User()->Role, dbAdmin);
  EXPECT_EQ(FData->User()->FirstName, "Ada");
  EXPECT_EQ(FData->User()->LastName, "Lovelace");
}

// Both Exit and reject() ask before closing. No keeps result() at 0; only Yes closes with Rejected
// and sets ExitConfirmed, and nothing is created.
TEST_F(CreateAdminDialog, LeavingAsksFirst) {
  TCreateAdminLogic logic(FData->Users());
  TdlgCreateAdmin d(logic, FPrompter);
  FPrompter.ExpectAsk("Without an Admin account the application cannot start.", IPrompter::No);
  d.btnExit->click();
  EXPECT_EQ(d.result(), 0);
  // Escape or the close button ask the same.
  FPrompter.ExpectAsk("Exit the application?", IPrompter::No);
  d.reject();
  EXPECT_EQ(d.result(), 0);
  FPrompter.ExpectAsk("Exit the application?", IPrompter::Yes);
  d.btnExit->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_TRUE(d.ExitConfirmed());
  EXPECT_FALSE(d.Created());
}

}  // namespace
