#pragma once
// The viewers' logging category ("qor.viewer"), shared by the plug-in
// contract and every viewer package.
#include <QLoggingCategory>

#include "log/QorLog.h"
#include "qorplugincore_global.h"

QORPLUGINCORE_EXPORT const QLoggingCategory &lcViewer();
