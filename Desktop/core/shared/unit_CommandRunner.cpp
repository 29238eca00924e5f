#include "shared/unit_CommandRunner.h"

#include <QString>

#include <exception>

#include "shared/unit_Prompter.h"
#include "shared/unit_DesktopLog.h"

bool RunCommand(IPrompter &Prompter, const std::function<void()> &Command) {
  try {
    Command();
    return true;
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("A dialog's command"));
    Prompter.Error(QString::fromUtf8(e.what()));
  } catch (...) {
    qor::log::Caught(lcDesktop, QStringLiteral("A dialog's command"));
    Prompter.Error(QStringLiteral("Unknown error"));
  }
  return false;
}
