/*
 * Defines the viewers' logging category with info messages and above enabled by default.
 */
#include "QorViewerLog.h"

Q_LOGGING_CATEGORY(lcViewer, "qor.viewer", QtInfoMsg)
