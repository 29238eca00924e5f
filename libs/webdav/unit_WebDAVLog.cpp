/*
 * Defines the WebDAV log category; debug messages are off by default.
 */
#include "unit_WebDAVLog.h"

Q_LOGGING_CATEGORY(lcWebDAV, "qor.webdav", QtInfoMsg)
