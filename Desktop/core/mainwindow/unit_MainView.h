#pragma once
// The main window's widget side as start-up, binding and shutdown drive it.
#include <QString>

#include "entities/unit_Types.h"

class TDashboard;
class TSettings;

// What the window shows of the logged-in user and the connection.
struct TBoundUser {
  QString UserName;
  QString DisplayName;
  TDBRole Role = dbGuest;
  QString ConnectionText;  // "Local: file.db" or "Remote: host:port/db"
};

class IMainView {
 public:
  virtual ~IMainView() = default;
  virtual void ShowVersion(const QString &Version) = 0;
  // Sets the charts' theme flag, loads the viewer packages of Folder and
  // keeps the protocol viewer; returns the number of viewers registered.
  virtual int LoadPlugins(const QString &Folder, bool DarkCharts) = 0;
  virtual void BuildThemeMenu() = 0;
  virtual void ScaleForDPI() = 0;
  virtual void RestoreLayout(TSettings &Settings) = 0;
  virtual void SaveLayout(TSettings &Settings) = 0;
  // Role gates, user and connection text.
  virtual void BindToUser(const TBoundUser &User) = 0;
  virtual void ClearTrees() = 0;
  // Both trees read again what is stored, keeping the selection (after a
  // reconnect: what they hold may be older than the database).
  virtual void RefreshTrees() = 0;
  virtual void ReleasePlugins() = 0;
  // The dashboard for the content viewer's blank card; null when the
  // dashboard is off (no home button, no Dashboard command).
  virtual void AttachDashboard(TDashboard *Dashboard) = 0;
  virtual void ShowDashboard() = 0;
  // The charts' theme flag of the viewer packages.
  virtual void SetDarkCharts(bool Dark) = 0;
  // Closes the window, which ends the program.
  virtual void CloseWindow() = 0;
};
