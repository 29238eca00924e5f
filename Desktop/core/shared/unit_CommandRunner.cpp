/*
 * Runs a dialog's command and turns any exception into one of three outcomes: a conflict notice, a
 * reconnect offer or an error box, using the installed crash reporter where it applies.
 * WindowPause waits in a nested event loop.
 */
#include "shared/unit_CommandRunner.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <exception>

#include "shared/unit_Prompter.h"
#include "shared/unit_DesktopLog.h"
#include "ConnectionModule.h"
#include "shared/unit_CrashReporter.h"

bool RunCommand(IPrompter &Prompter, const std::function<void()> &Command, bool *ConnectionLost) {
  // Reset first, so on success the caller sees false.
  if (ConnectionLost) *ConnectionLost = false;
  try {
    Command();
    return true;
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("A dialog's command"));
    // Another session's write won: told as a conflict, the record read again.
    if (TCrashReporter *reporter = TCrashReporter::Installed(); reporter && reporter->TellConflict(e)) return false;
    // A lost database connection gets the program's reconnect offer here too.
    if (TConnectionModule::IsConnectionLostError(e)) {
      if (ConnectionLost) *ConnectionLost = true;
      // An accepted reconnect shows no error box. Otherwise the message falls through to
      // Prompter.Error while ConnectionLost stays true.
      if (TCrashReporter *reporter = TCrashReporter::Installed(); reporter && reporter->OfferRecovery(e)) return false;
    }
    Prompter.Error(QString::fromUtf8(e.what()));
  } catch (...) {
    qor::log::Caught(lcDesktop, QStringLiteral("A dialog's command"));
    Prompter.Error(QStringLiteral("Unknown error"));
  }
  return false;
}

void WindowPause(int Milliseconds) {
  QEventLoop wait;
  QTimer::singleShot(Milliseconds, &wait, &QEventLoop::quit);
  // Paint and timer events go on being processed, while user input is held back until the pause
  // ends.
  wait.exec(QEventLoop::ExcludeUserInputEvents);
}
