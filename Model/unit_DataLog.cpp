/*
 * Defines lcData, which logs info messages and above by default.
 */
#include "unit_DataLog.h"

Q_LOGGING_CATEGORY(lcData, "qor.data", QtInfoMsg)
