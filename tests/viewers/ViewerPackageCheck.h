#pragma once
// Loads a built viewer package the way the hosts do and returns the plug-in
// object it registered (null when none).

#include "QorPluginManager.h"

#include <QObject>

#include <memory>

inline QObject* LoadViewerPackage(QorPluginManager& manager, const char* packageFile)
{
    if (!manager.LoadPackage(QString::fromUtf8(packageFile)) || manager.Plugins().isEmpty())
        return nullptr;
    return manager.Plugins().constFirst();
}

#include <QString>
#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
