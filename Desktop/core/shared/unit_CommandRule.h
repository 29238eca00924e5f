#pragma once
// The answer of a command rule: whether the command may run and, when not, why.
#include <QString>

struct TRuleAnswer {
  bool Allowed = false;
  QString Reason;  // empty when allowed

  static TRuleAnswer Yes() { return {true, {}}; }
  static TRuleAnswer No(const QString &Why) { return {false, Why}; }
  explicit operator bool() const { return Allowed; }
};
