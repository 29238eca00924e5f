/*
 * Turns a failed connection into a single three-way question and maps the answer to retry,
 * reconfigure or exit.
 */
#include "startup/unit_ConnectionCheck.h"

TConnectionCheckResult TPromptConnectionCheck::Run(TSettings &, const QString &Error) {
  const QString question = QStringLiteral(
                               "Cannot connect to the database server:\n\n%1\n\n"
                               "Yes: try again.\nNo: change the connection settings.\nCancel: exit the program.")
                               .arg(Error);
  switch (FPrompter.Ask(question, IPrompter::Yes | IPrompter::No | IPrompter::Cancel, IPrompter::Yes,
                        QStringLiteral("Connection failed"))) {
    case IPrompter::Yes:
      return TConnectionCheckResult::Retry;
    case IPrompter::No:
      return TConnectionCheckResult::Reconfigure;
    // Cancel, closing and any other answer end the program; this check never returns Passed.
    default:
      return TConnectionCheckResult::Exit;
  }
}
