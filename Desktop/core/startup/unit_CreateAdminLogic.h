#pragma once
// The create-administrator dialog's rules: the checks of "Create Account" in
// their order, and the account creation itself.
#include <QString>

class TUserModel;

struct TAdminAccountInput {
  QString Username;
  QString FirstName;
  QString LastName;
  QString Password;
  QString Confirm;
};

enum class TAdminField { None, Username, FirstName, LastName, Password, Confirm };

struct TAdminCheck {
  QString Message;  // empty: passed
  TAdminField Focus = TAdminField::None;
  bool Passed() const { return Message.isEmpty(); }
};

class TCreateAdminLogic {
 public:
  static constexpr const char *ExitQuestion = "Without an Admin account the application cannot start.\r\nExit the application?";

  explicit TCreateAdminLogic(TUserModel &Users) : FUsers(Users) {}

  // Stops at the first failure.
  static TAdminCheck Validate(const TAdminAccountInput &Input);
  // Validate, then adds the account (role Admin) with the trimmed names;
  // a refusal of the user model comes back as a failed check.
  TAdminCheck Create(const TAdminAccountInput &Input);
  bool Created() const { return FCreated; }
  // The notebook holds demo data whose administrator has this start's
  // password only: the dialog says so, not that there is no administrator.
  void SetDemoNotebook(bool Demo) { FDemo = Demo; }
  QString Explanation() const;

 private:
  TUserModel &FUsers;
  bool FCreated = false;
  bool FDemo = false;
};

class IAdminAccountDialog {
 public:
  virtual ~IAdminAccountDialog() = default;
  // True when an account was created; False when the user chose to exit.
  virtual bool Run(TCreateAdminLogic &Logic) = 0;
};
