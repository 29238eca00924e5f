/*
 * Holds the process-wide instance that every Publish call emits through.
 */
#include "mainwindow/unit_StatusMessages.h"

TStatusMessages &TStatusMessages::Instance() {
  static TStatusMessages bus;
  return bus;
}
