#pragma once
// Writing CSV text that spreadsheet programs and CSV readers take back
// unchanged: fields holding the separator, a quote or a line break are
// quoted, with their quotes doubled; records end with CR LF.
#include <QString>
#include <QStringList>
#include <vector>

namespace qor::csv {

// The value in double quotes, its quotes doubled (for columns always quoted).
QString Quoted(const QString &Value);
QString Field(const QString &Value, QChar Separator);
// One record without its line end.
QString Record(const QStringList &Fields, QChar Separator);
// Every record followed by CR LF.
QString Text(const std::vector<QStringList> &Records, QChar Separator);

}  // namespace qor::csv
