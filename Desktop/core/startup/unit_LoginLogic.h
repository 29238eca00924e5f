#pragma once
// The login form's rules: what a press of "Login" does with the typed name
// and password, counting attempts; and what the form is given and returns.
// A failed check always reads "Invalid username or password.", whether the
// name is unknown or the password wrong.
#include <QString>

#include <functional>

using TLoginValidator = std::function<bool(const QString &User, const QString &Password)>;

enum class TLoginOutcome {
  Accepted,         // close with OK
  MissingUser,      // stay; focus the user field
  MissingPassword,  // stay; focus the password field
  Rejected,         // stay; select the password
  Failed,           // the check itself failed (e.g. the database): stay
  TooManyAttempts,  // close with Cancel
};

struct TLoginStep {
  TLoginOutcome Outcome = TLoginOutcome::Rejected;
  QString Message;  // for the error label; empty when accepted
};

class TLoginAttempts {
 public:
  static constexpr int MaxAttempts = 3;

  explicit TLoginAttempts(TLoginValidator Validator) : FValidator(std::move(Validator)) {}
  // User is trimmed, Password taken as typed. Without a validator every
  // complete entry is accepted.
  TLoginStep Submit(const QString &User, const QString &Password);
  int AttemptCount() const { return FAttemptCount; }

 private:
  TLoginValidator FValidator;
  int FAttemptCount = 0;
};

// What the login form shows and how it checks.
struct TLoginRequest {
  QString LastUsername;  // put into the user field
  QString Hint;          // shown above the fields when not empty
  bool AllowRemember = true;
  TLoginValidator Validate;
};

// What the form returns on OK.
struct TLoginResult {
  QString User;  // trimmed
  QString Password;
  bool Remember = false;
};

class ILoginDialog {
 public:
  virtual ~ILoginDialog() = default;
  // True when the form closed with OK (the validator accepted).
  virtual bool Run(const TLoginRequest &Request, TLoginResult &Result) = 0;
};
