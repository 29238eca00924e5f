#pragma once
// The desktop's logging categories: "qor.desktop" for the program's own
// work, "qor.preview" for previews and the file-open road.
#include <QLoggingCategory>

#include "log/QorLog.h"

Q_DECLARE_LOGGING_CATEGORY(lcDesktop)
Q_DECLARE_LOGGING_CATEGORY(lcPreview)
