/*
 * Defines the settings log category, with info messages and above enabled by default.
 */
#include "unit_SettingsLog.h"

Q_LOGGING_CATEGORY(lcSettings, "qor.settings", QtInfoMsg)
