/*
 * Defines both desktop logging categories, enabled from info messages upward.
 */
#include "shared/unit_DesktopLog.h"

Q_LOGGING_CATEGORY(lcDesktop, "qor.desktop", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPreview, "qor.preview", QtInfoMsg)
