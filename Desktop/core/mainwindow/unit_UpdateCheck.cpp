/*
 * Runs the update check in three steps. UpdateCheckDue decides from the settings whether a check
 * is due. ReadUpdateFeed fetches the feed and turns exceptions into a failed answer.
 * AnswerUpdateCheck tells the user and stores the last check, a snooze or a skipped version. The
 * ports supply the prompter, the dialog, the date and the URL opener, so each can be replaced.
 */
#include "mainwindow/unit_UpdateCheck.h"

#include "settings/unit_Settings.h"
#include "shared/unit_SharedRoutines.h"
#include "shared/unit_DesktopLog.h"

// Makes the answer consistent: on failure Info is emptied, and on success Why is cleared, so a
// caller reads only one of the two.
TFeedAnswer ReadUpdateFeed(const QString &UpdateUrl, const QString &CurrentVersion) {
  TFeedAnswer answer;
  try {
    answer.Ok = TUpdateChecker(UpdateUrl).Check(CurrentVersion, answer.Info, &answer.Why);
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Update check"));
    answer.Ok = false;
    answer.Why = QString::fromUtf8(e.what());
  }
  if (!answer.Ok) answer.Info = TUpdateInfo{};
  if (answer.Ok) answer.Why.clear();
  return answer;
}

namespace {
QDate today(const TUpdateCheckPorts &Ports) { return Ports.Today ? Ports.Today() : QDate::currentDate(); }
}  // namespace

bool UpdateCheckDue(TSettings &Settings, bool Manual, const TUpdateCheckPorts &Ports) {
  if (Settings.UpdateUrl().trimmed().isEmpty()) {
    if (Manual)
      Ports.Prompter->Inform(QStringLiteral("No update server is configured. The update URL can be set in Settings."));
    return false;
  }
  if (Manual) return true;
  const QDate last = Settings.LastUpdateCheck();
  // A check that succeeded today, or a stored date later than today, stops another automatic
  // check. An invalid date counts as no check yet.
  if (last.isValid() && last >= today(Ports)) return false;
  const QDate snooze = Settings.UpdateSnoozeUntil();
  // Example: snoozed until the 10th, nothing is checked on the 9th, and the 10th checks again.
  return !(snooze.isValid() && today(Ports) < snooze);
}

void CheckForUpdates(TSettings &Settings, const QString &CurrentVersion, bool Manual, const TUpdateCheckPorts &Ports) {
  if (!UpdateCheckDue(Settings, Manual, Ports)) return;
  AnswerUpdateCheck(Settings, CurrentVersion, Manual, ReadUpdateFeed(Settings.UpdateUrl().trimmed(), CurrentVersion), Ports);
}

void AnswerUpdateCheck(TSettings &Settings, const QString &CurrentVersion, bool Manual, const TFeedAnswer &Answer,
                       const TUpdateCheckPorts &Ports) {
  IPrompter &prompter = *Ports.Prompter;
  if (!Answer.Ok) {
    if (Manual) prompter.WarnWithDetails(QStringLiteral("Could not connect to the update server. Please try again later."), Answer.Why);
    return;
  }
  const QDate today = ::today(Ports);
  // Stored only when the feed was read, so a failed automatic check is tried again on the same
  // day.
  Settings.SetLastUpdateCheck(today);
  const TUpdateInfo &info = Answer.Info;

  if (!info.IsNewer) {
    if (Manual) prompter.Inform(QStringLiteral("You are running the latest version."));
    return;
  }
  // Automatic checks do not offer the version the user chose to skip (compared ignoring case); a
  // manual check still does.
  if (!Manual && info.Version.compare(Settings.UpdateSkipVersion(), Qt::CaseInsensitive) == 0) return;

  int days = 0;
  switch (Ports.Dialog->ShowUpdate(CurrentVersion, info, days)) {
    case uaSnooze:
      // Example: 7 days chosen on the 1st stores the 8th, and UpdateCheckDue waits until then.
      Settings.SetUpdateSnoozeUntil(today.addDays(days));
      break;
    case uaSkip:
      Settings.SetUpdateSkipVersion(info.Version);
      break;
    case uaDownload:
      if (info.DownloadUrl.trimmed().isEmpty()) break;
      // Only a web address is handed to the desktop: a feed must not start local programs or files.
      if (!IsWebDownloadUrl(info.DownloadUrl)) {
        prompter.Warn(QStringLiteral("The update server gave no web address to download from."));
        break;
      }
      // Ports.OpenUrl replaces the desktop's default opener, ShellOpen, when it is set.
      if (Ports.OpenUrl)
        Ports.OpenUrl(info.DownloadUrl.trimmed());
      else
        ShellOpen(info.DownloadUrl.trimmed());
      break;
    case uaClose:
      break;
  }
}
