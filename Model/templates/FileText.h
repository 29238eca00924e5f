#pragma once
// File helpers shared by the template, CSV and package readers and writers.
#include <QString>
#include <QStringList>
#include <stdexcept>

// A file that cannot be read or written, or content that cannot be used.
class EImportError : public std::runtime_error {
 public:
  explicit EImportError(const QString &m) : std::runtime_error(m.toStdString()) {}
};

namespace qor::files {

// The whole file as UTF-8 text without a leading byte-order mark;
// EImportError when it cannot be read.
QString ReadUtf8(const QString &Path);
// The text of a CSV file: by its byte-order mark when it has one, else as
// UTF-8, and as Windows-1252 when the bytes are not valid UTF-8 (spreadsheet
// programs on Western systems export in that code page); no leading mark.
QString DecodeCsvText(const QByteArray &Bytes);
// DecodeCsvText of a file's bytes; EImportError when it cannot be read.
QString ReadCsvText(const QString &Path);
// Like ReadUtf8, but false instead of raising.
bool TryReadUtf8(const QString &Path, QString &Text);
// Writes text as UTF-8 with a byte-order mark, replacing the file in one
// step; missing folders are created. EImportError when it cannot be written.
void WriteUtf8Bom(const QString &Path, const QString &Text);
// Files of Dir whose names match Pattern ("*.json"), optionally with all
// sub-folders, as full paths sorted by their path below Dir (so results do
// not depend on the directory order of the file system).
QStringList ListFiles(const QString &Dir, const QString &Pattern, bool Recursive);
// The entry of Dir named Name, compared without regard to case when no exact
// match exists (file names written on case-insensitive systems); empty when
// there is none.
QString FindEntryIgnoringCase(const QString &Dir, const QString &Name);

}  // namespace qor::files
