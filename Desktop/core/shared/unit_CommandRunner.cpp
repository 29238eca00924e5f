#include "shared/unit_CommandRunner.h"

#include <QString>

#include <exception>

#include "shared/unit_Prompter.h"

bool RunCommand(IPrompter &Prompter, const std::function<void()> &Command) {
  try {
    Command();
    return true;
  } catch (const std::exception &e) {
    Prompter.Error(QString::fromUtf8(e.what()));
  } catch (...) {
    Prompter.Error(QStringLiteral("Unknown error"));
  }
  return false;
}
