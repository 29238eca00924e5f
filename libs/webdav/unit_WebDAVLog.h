#pragma once
// The WebDAV client's logging category ("qor.webdav").
#include <QLoggingCategory>

#include "log/QorLog.h"

Q_DECLARE_LOGGING_CATEGORY(lcWebDAV)
