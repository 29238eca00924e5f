#pragma once
// A count with its noun as people write it: "1 item", "2 items".
#include <QString>

inline QString Counted(qint64 Count, const QString &One, const QString &Many = QString()) {
  return QString::number(Count) + QLatin1Char(' ') +
         (Count == 1 ? One : Many.isEmpty() ? One + QLatin1Char('s') : Many);
}
