#pragma once
// Connects the item tree's file messages to the file-open road and the
// content viewer of the main window, and, in remote mode, keeps the tracker
// of the copies opened in other programs.
#include <QObject>

#include <memory>

class IPrompter;
class IProgress;
class TFileOpenRoad;
class TframeItemTree;
class TfrmMain;
class TMainController;
class TRemoteFileTracker;
class TSetAsideBytes;

class TFileOpenWiring : public QObject {
  Q_OBJECT
 public:
  TFileOpenWiring(TfrmMain &Main, TframeItemTree *Tree, TMainController &Controller, IPrompter &Prompter);
  ~TFileOpenWiring() override;

  TFileOpenRoad &Road() { return *FRoad; }
  TRemoteFileTracker *Tracker() const { return FTracker.get(); }
  // Set-aside bytes still to remove from the store: shared by Update File and
  // each tracker of this window, so that a logout in an outage does not forget them.
  const std::shared_ptr<TSetAsideBytes> &SetAside() const { return FSetAside; }
  // Puts the changes of edited copies on the server (with progress), warns
  // about those that could not be put there, then lets the tracker go
  // (logout, quit, a closed session lock, new WebDAV settings).
  void ReleaseTracker();
  // New WebDAV settings: later downloads and a new tracker use them.
  void WebDAVSettingsChanged();

 private:
  void Bind();

  TfrmMain &FMain;
  TMainController &FController;
  IPrompter &FPrompter;
  std::unique_ptr<TFileOpenRoad> FRoad;
  std::shared_ptr<TSetAsideBytes> FSetAside;
  std::unique_ptr<TRemoteFileTracker> FTracker;
  std::unique_ptr<IProgress> FProgress;
};

TFileOpenWiring *WireFileOpen(TfrmMain &Main, TframeItemTree *Tree, TMainController &Controller, IPrompter &Prompter);
