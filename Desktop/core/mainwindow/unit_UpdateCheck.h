#pragma once
// When to check for updates and what to do with the answer: at most one
// successful automatic check a day, none while snoozed, a skipped version is
// not offered automatically again; a manual check always answers.
#include <QDate>
#include <QString>

#include <functional>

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
  std::function<QDate()> Today;                  // empty: the system's date
  std::function<bool(const QString &)> OpenUrl;  // empty: the desktop's browser
};

// What the feed said; Ok false when it could not be read.
struct TFeedAnswer {
  bool Ok = false;
  TUpdateInfo Info;
  QString Why;  // when not Ok: what went wrong
};
// Reads the feed (on any thread).
TFeedAnswer ReadUpdateFeed(const QString &UpdateUrl, const QString &CurrentVersion);

// Whether a check is to be made now; a manual one always is, but without an
// update server it only says so.
bool UpdateCheckDue(TSettings &Settings, bool Manual, const TUpdateCheckPorts &Ports);
// What the user hears of the feed's answer, and what the settings keep of it.
void AnswerUpdateCheck(TSettings &Settings, const QString &CurrentVersion, bool Manual, const TFeedAnswer &Answer,
                       const TUpdateCheckPorts &Ports);
// The three in a row, the feed read on the calling thread.
void CheckForUpdates(TSettings &Settings, const QString &CurrentVersion, bool Manual, const TUpdateCheckPorts &Ports);
