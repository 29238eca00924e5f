/*
 * Sets the wait cursor only under a GUI application; FSet makes the destructor restore only a
 * cursor it set.
 */
#include "shared/unit_WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

TWaitCursor::TWaitCursor() {
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  FSet = true;
}

TWaitCursor::~TWaitCursor() {
  if (FSet) QGuiApplication::restoreOverrideCursor();
}
