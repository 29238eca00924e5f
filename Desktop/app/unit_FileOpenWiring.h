#pragma once
// Connects the item tree's file messages to the file-open road and the
// content viewer of the main window, and, in remote mode, keeps the tracker
// of the copies opened in other programs.
#include <QObject>
#include <QString>

#include <memory>

class IPrompter;
class IProgress;
class TFileOpenRoad;
class TframeItemTree;
class TfrmMain;
class TMainController;
class TRemoteFileTracker;
class TOwedBytes;

class TFileOpenWiring : public QObject {
  Q_OBJECT
 public:
  TFileOpenWiring(TfrmMain &Main, TframeItemTree *Tree, TMainController &Controller, IPrompter &Prompter);
  ~TFileOpenWiring() override;

  TFileOpenRoad &Road() { return *FRoad; }
  TRemoteFileTracker *Tracker() const { return FTracker.get(); }
  // What the store still owes the program of the user logged in (shared by
  // Reupload, Update File and the tracker, kept on this computer for the
  // notebook and user); null while nobody is.
  const std::shared_ptr<TOwedBytes> &Owed() const { return FOwed; }
  // Where the list of the notebook connected now is kept for a user.
  static QString OwedBytesFile(const QString &NotebookKey, qint32 UserId);
  // Puts the changes of edited copies on the server (with progress), warns
  // about those that could not be put there, then lets the tracker go
  // (logout, quit, a closed session lock, new WebDAV settings).
  void ReleaseTracker();
  // New WebDAV settings: later downloads and a new tracker use them.
  void WebDAVSettingsChanged();

 private:
  void Bind();
  // Takes up the copies handed to the user in an earlier session.
  void AdoptCopiesLetGo();

  TfrmMain &FMain;
  TMainController &FController;
  IPrompter &FPrompter;
  std::unique_ptr<TFileOpenRoad> FRoad;
  std::shared_ptr<TOwedBytes> FOwed;
  std::unique_ptr<TRemoteFileTracker> FTracker;
  std::unique_ptr<IProgress> FProgress;
};

TFileOpenWiring *WireFileOpen(TfrmMain &Main, TframeItemTree *Tree, TMainController &Controller, IPrompter &Prompter);
