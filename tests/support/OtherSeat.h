#pragma once
// The notebook file as another program sees it: qor_other_seat (beside the
// tests) run on it, a process of its own with a connection of its own.
#include <QProcess>
#include <QString>
#include <QStringList>

#include "folders/QorProgramFolders.h"

namespace qortest {

struct TSeatAnswer {
  bool Ok = false;
  QString Rows;   // one line per row, columns joined by "|"
  QString Error;  // SQLite's message
};

inline TSeatAnswer OtherSeat(const QString &File, const QStringList &Sql) {
  QProcess seat;
  seat.start(qor::folders::ProgramFolder() + QStringLiteral("/qor_other_seat"), QStringList{File} + Sql);
  TSeatAnswer a;
  if (!seat.waitForFinished(30000)) {
    a.Error = QStringLiteral("qor_other_seat did not finish: ") + seat.errorString();
    return a;
  }
  a.Ok = seat.exitStatus() == QProcess::NormalExit && seat.exitCode() == 0;
  a.Rows = QString::fromUtf8(seat.readAllStandardOutput()).trimmed();
  a.Error = QString::fromUtf8(seat.readAllStandardError()).trimmed();
  return a;
}

// Whether another program may write now: it begins a write and gives it up.
inline bool OtherSeatCanWrite(const QString &File) {
  return OtherSeat(File, {QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("ROLLBACK")}).Ok;
}

}  // namespace qortest
