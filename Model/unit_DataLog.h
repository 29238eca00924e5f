#pragma once
// The data layer's logging category ("qor.data").
#include <QLoggingCategory>

#include "log/QorLog.h"

Q_DECLARE_LOGGING_CATEGORY(lcData)
