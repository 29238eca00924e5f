#include "mainwindow/unit_UpdateCheck.h"

#include "unit_Settings.h"
#include "shared/unit_SharedRoutines.h"
#include "shared/unit_DesktopLog.h"

bool FetchUpdateInfo(const QString &UpdateUrl, const QString &CurrentVersion, TUpdateInfo &Info,
                     const TBackgroundRunner &Runner, QString *Why) {
  bool ok = false;
  TUpdateInfo info;
  QString why;
  const auto work = [&] { ok = TUpdateChecker(UpdateUrl).Check(CurrentVersion, info, &why); };
  try {
    if (Runner)
      Runner(work, {});
    else
      work();
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Update check"));
    why = QString::fromUtf8(e.what());
    ok = false;
  }
  Info = ok ? info : TUpdateInfo{};
  if (Why) *Why = ok ? QString() : why;
  return ok;
}

void CheckForUpdates(TSettings &Settings, const QString &CurrentVersion, bool Manual, const TUpdateCheckPorts &Ports) {
  IPrompter &prompter = *Ports.Prompter;
  const QString url = Settings.UpdateUrl().trimmed();
  if (url.isEmpty()) {
    if (Manual) prompter.Inform(QStringLiteral("No update server is configured. The update URL can be set in Settings."));
    return;
  }
  const QDate today = Ports.Today ? Ports.Today() : QDate::currentDate();
  if (!Manual) {
    const QDate last = Settings.LastUpdateCheck();
    if (last.isValid() && last >= today) return;
    const QDate snooze = Settings.UpdateSnoozeUntil();
    if (snooze.isValid() && today < snooze) return;
  }

  TUpdateInfo info;
  QString why;
  if (!FetchUpdateInfo(url, CurrentVersion, info, Ports.Runner, &why)) {
    if (Manual) prompter.WarnWithDetails(QStringLiteral("Could not connect to the update server. Please try again later."), why);
    return;
  }
  Settings.SetLastUpdateCheck(today);

  if (!info.IsNewer) {
    if (Manual) prompter.Inform(QStringLiteral("You are running the latest version."));
    return;
  }
  if (!Manual && info.Version.compare(Settings.UpdateSkipVersion(), Qt::CaseInsensitive) == 0) return;

  int days = 0;
  switch (Ports.Dialog->ShowUpdate(CurrentVersion, info, days)) {
    case uaSnooze:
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
      if (Ports.OpenUrl)
        Ports.OpenUrl(info.DownloadUrl.trimmed());
      else
        ShellOpen(info.DownloadUrl.trimmed());
      break;
    case uaClose:
      break;
  }
}
