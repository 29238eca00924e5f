#include "QorViewerPool.h"

#include <QThread>
#include <QThreadPool>

QThreadPool &QorViewerPool() {
  // Never destroyed: a static destructor could run after a package's task
  // was handed over; the host waits for the pool itself when it unloads.
  static QThreadPool *pool = [] {
    auto *p = new QThreadPool;
    p->setMaxThreadCount(QThread::idealThreadCount());
    return p;
  }();
  return *pool;
}
