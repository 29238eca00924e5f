#pragma once
// The threads viewer packages hand work to (bands of a large picture). The
// pool belongs to this library, that is to the host program, not to Qt's
// global instance: the host waits for it before it unloads a package, since
// a task of a package that still ran on a pool thread after the unload would
// run code that is gone.
#include "qorplugincore_global.h"

class QThreadPool;

QORPLUGINCORE_EXPORT QThreadPool &QorViewerPool();
