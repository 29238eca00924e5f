#pragma once
// "My Profile": the logged-in user's name and e-mail address, and a password
// change that needs the current password. Everything is written through the
// user model, which hashes the new password.
#include <QString>

#include <memory>

class TUserModel;
class TSession;

struct TUserProfileView {
  QString Username;
  QString RoleName;
  QString FirstName;
  QString LastName;
  QString Email;
};

struct TUserProfileInput {
  QString FirstName;
  QString LastName;
  QString Email;
  QString CurrentPassword;
  QString NewPassword;
  QString ConfirmPassword;
};

enum class TProfileField { None, FirstName, CurrentPassword, NewPassword, ConfirmPassword };

struct TProfileOutcome {
  bool Saved = false;
  QString Error;  // shown as an error message; the dialog stays open
  TProfileField Focus = TProfileField::None;
  bool SelectAll = false;  // select the focused field's text
};

class TUserProfileLogic {
 public:
  explicit TUserProfileLogic(TUserModel &Users) : FUsers(Users) {}
  TUserProfileView Prepare() const;
  // Checks in order, then changes the password (when any password field is
  // filled) and saves the name and e-mail address.
  TProfileOutcome Save(const TUserProfileInput &Input);

 private:
  TUserModel &FUsers;
};

// The profile logic for the session's logged-in user; null without one.
std::unique_ptr<TUserProfileLogic> MakeUserProfileLogic(TSession &Session);
