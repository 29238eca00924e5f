#include "unit_SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include "util/unit_TempFolder.h"

namespace {

const QByteArray kRaise = QByteArrayLiteral("raise\n");

}  // namespace

TSingleInstance::TSingleInstance(const QString &Name, const QString &Folder, QObject *Parent)
    : QObject(Parent), FName(Name), FFolder(Folder) {
  if (FFolder.isEmpty()) FFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  // No usable runtime folder: this user's private temporary folder.
  if (FFolder.isEmpty()) FFolder = PrivateTempFolder();
}

TSingleInstance::~TSingleInstance() {
  if (FServer) FServer->close();
}

bool TSingleInstance::TryAcquire() {
  QDir().mkpath(FFolder);
  FLock = std::make_unique<QLockFile>(LockPath());
  // Never stale by age: a long-running first start keeps its lock. A lock
  // left by a process that has ended is still taken over.
  FLock->setStaleLockTime(0);
  if (FLock->tryLock(0)) {
    Listen();
    return true;
  }
  if (FLock->error() == QLockFile::LockFailedError) return false;
  qWarning("Single instance: cannot create %s; starting without the guard", qPrintable(LockPath()));
  return true;
}

void TSingleInstance::Listen() {
  FServer = std::make_unique<QLocalServer>();
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left by a crashed start: ours now, as we hold the lock.
  QLocalServer::removeServer(SocketPath());
  if (!FServer->listen(SocketPath())) {
    qWarning("Single instance: cannot listen on %s: %s", qPrintable(SocketPath()), qPrintable(FServer->errorString()));
    return;
  }
  connect(FServer.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->canReadLine() && socket->readLine() == kRaise) emit RaiseRequested();
        socket->disconnectFromServer();
      });
    }
  });
}

bool TSingleInstance::NotifyFirst(int TimeoutMs) {
  // The first start may be between taking the lock and listening: try again
  // for a moment.
  const QDeadlineTimer deadline(TimeoutMs);
  do {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (socket.waitForConnected(qMax<qint64>(1, qMin<qint64>(500, deadline.remainingTime())))) {
      socket.write(kRaise);
      const bool sent = socket.waitForBytesWritten(qMax<qint64>(1, deadline.remainingTime())) || socket.bytesToWrite() == 0;
      socket.disconnectFromServer();
      return sent;
    }
    QThread::msleep(50);
  } while (!deadline.hasExpired());
  return false;
}
