#pragma once
// The settings store's logging category ("qor.settings").
#include <QLoggingCategory>

#include "log/QorLog.h"

Q_DECLARE_LOGGING_CATEGORY(lcSettings)
