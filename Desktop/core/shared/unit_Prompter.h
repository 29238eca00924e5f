#pragma once
// Every message box and question of the desktop goes through an IPrompter, so
// logic in Desktop/core can ask the user without knowing about widgets, and a
// test can answer in its place (a scripted prompter that fails on surprises).
#include <QFlags>
#include <QString>

class IPrompter {
 public:
  enum Button {
    NoButton = 0x0,
    Ok = 0x1,
    Cancel = 0x2,
    Yes = 0x4,
    No = 0x8,
    Retry = 0x10,
    Abort = 0x20,
    Ignore = 0x40,
    Close = 0x80,
  };
  Q_DECLARE_FLAGS(Buttons, Button)

  enum class Kind { Information, Warning, Error, Question };

  virtual ~IPrompter() = default;

  virtual void Inform(const QString& text, const QString& title = {}) = 0;
  virtual void Warn(const QString& text, const QString& title = {}) = 0;
  virtual void Error(const QString& text, const QString& title = {}) = 0;
  // An error with its cause (a server's status and message) for the box's
  // details; a prompter without details shows them after the text.
  virtual void ErrorWithDetails(const QString& text, const QString& details, const QString& title = {}) {
    Error(details.isEmpty() ? text : text + QStringLiteral("\n\n") + details, title);
  }
  virtual void WarnWithDetails(const QString& text, const QString& details, const QString& title = {}) {
    Warn(details.isEmpty() ? text : text + QStringLiteral("\n\n") + details, title);
  }
  // Returns the button chosen; closing the box counts as Cancel when offered,
  // else as No, else as the default.
  virtual Button Ask(const QString& question, Buttons buttons, Button defaultButton, const QString& title = {}) = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(IPrompter::Buttons)
