#pragma once
// When to check for updates and what to do with the answer: at most one
// successful automatic check a day, none while snoozed, a skipped version is
// not offered automatically again; a manual check always answers.
#include <QDate>
#include <QString>

#include <functional>

#include "shared/unit_Background.h"
#include "shared/unit_Prompter.h"
#include "mainwindow/unit_UpdateChecker.h"

class TSettings;

class IUpdateDialog {
 public:
  virtual ~IUpdateDialog() = default;
  // uaSnooze sets SnoozeDays; any other answer leaves it 0.
  virtual TUpdateAction ShowUpdate(const QString &Current, const TUpdateInfo &Info, int &SnoozeDays) = 0;
};

struct TUpdateCheckPorts {
  IPrompter *Prompter = nullptr;
  IUpdateDialog *Dialog = nullptr;
  TBackgroundRunner Runner;                      // empty: in place
  std::function<QDate()> Today;                  // empty: the system's date
  std::function<bool(const QString &)> OpenUrl;  // empty: the desktop's browser
};

// The feed's answer, fetched off the calling thread; False when the feed
// could not be read.
bool FetchUpdateInfo(const QString &UpdateUrl, const QString &CurrentVersion, TUpdateInfo &Info, const TBackgroundRunner &Runner,
                     QString *Why = nullptr);

void CheckForUpdates(TSettings &Settings, const QString &CurrentVersion, bool Manual, const TUpdateCheckPorts &Ports);
