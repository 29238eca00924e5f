#pragma once
// One running program per user: the first start holds a lock file and
// listens on a local socket, both in the user's runtime folder; a second
// start finds the lock taken, asks the first over the socket to raise its
// window, and ends. Other users have their own folder, so their starts never
// meet.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  // Folder empty: the user's runtime folder.
  explicit TSingleInstance(const QString &Name, const QString &Folder = {}, QObject *Parent = nullptr);
  ~TSingleInstance() override;

  // True for the first start (the lock is held from now on, and raise
  // requests are listened for). A lock that cannot be made for another
  // reason than a running holder lets this start run.
  bool TryAcquire();
  // Second start: asks the first to raise its window. False when it could
  // not be reached within TimeoutMs.
  bool NotifyFirst(int TimeoutMs = 3000);

  QString LockPath() const { return FFolder + QLatin1Char('/') + FName + QStringLiteral(".lock"); }
  QString SocketPath() const { return FFolder + QLatin1Char('/') + FName + QStringLiteral(".sock"); }

 signals:
  void RaiseRequested();

 private:
  void Listen();

  QString FName;
  QString FFolder;
  std::unique_ptr<QLockFile> FLock;
  std::unique_ptr<QLocalServer> FServer;
};
