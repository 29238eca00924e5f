/*
 * Marks the library's exported symbols: exported while the library itself is built, imported by
 * code that uses it.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(QORPLUGINCORE_LIBRARY)
#define QORPLUGINCORE_EXPORT Q_DECL_EXPORT
#else
#define QORPLUGINCORE_EXPORT Q_DECL_IMPORT
#endif
