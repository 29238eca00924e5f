/*
 * Reads and writes the text files of the template, CSV and package code. Every failure becomes
 * EImportError, except in TryReadUtf8, which returns false instead. ReadUtf8 is built on
 * TryReadUtf8, and ReadCsvText on DecodeCsvText. WriteUtf8Bom writes through QSaveFile, so nothing
 * reaches the target until the commit succeeds. ListFiles and FindEntryIgnoringCase find files in
 * folders and return empty results, rather than raising, when the folder is missing.
 */
#include "templates/FileText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>

namespace qor::files {

bool TryReadUtf8(const QString &Path, QString &Text) {
  QFile f(Path);
  // A folder or a missing path fails here before any open, so a directory is never returned as
  // empty text.
  if (!QFileInfo(Path).isFile() || !f.open(QIODevice::ReadOnly)) return false;
  QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) return false;
  // Only a UTF-8 mark is stripped; invalid bytes do not fail the read, because fromUtf8 turns them
  // into replacement characters.
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  Text = QString::fromUtf8(bytes);
  return true;
}

QString DecodeCsvText(const QByteArray &Bytes) {
  QString text;
  // When Qt can tell the encoding from the leading bytes, such as a byte-order mark, that encoding
  // decodes the whole buffer.
  if (const auto bom = QStringConverter::encodingForData(Bytes)) {
    QStringDecoder decode(*bom, QStringConverter::Flag::Stateless);
    text = decode(Bytes);
  } else {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    text = utf8(Bytes);
    // The whole buffer is decoded at once, so one invalid sequence anywhere switches the entire
    // text to Windows-1252 rather than mixing encodings.
    if (utf8.hasError()) {
      QStringDecoder ansi("windows-1252", QStringConverter::Flag::Stateless);
      // isValid is false when this Qt build has no decoder for that code page.
      if (!ansi.isValid()) throw EImportError(QStringLiteral("The file is not UTF-8 and Windows-1252 cannot be read here."));
      text = ansi(Bytes);
    }
  }
  // Drops any U+FEFF still at the start, so the first header cell holds only its name.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return text;
}

QString ReadCsvText(const QString &Path) {
  QFile f(Path);
  if (!f.open(QIODevice::ReadOnly)) throw EImportError(QStringLiteral("Cannot read \"%1\": %2").arg(Path, f.errorString()));
  return DecodeCsvText(f.readAll());
}

QString ReadUtf8(const QString &Path) {
  QString text;
  if (!TryReadUtf8(Path, text)) throw EImportError(QStringLiteral("Cannot read file \"%1\"").arg(Path));
  return text;
}

void WriteUtf8Bom(const QString &Path, const QString &Text) {
  const QFileInfo fi(Path);
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(fi.absolutePath())) throw EImportError(QStringLiteral("Cannot create folder \"%1\"").arg(fi.absolutePath()));
  QSaveFile f(Path);
  if (!f.open(QIODevice::WriteOnly))
    throw EImportError(QStringLiteral("Cannot write file \"%1\": %2").arg(Path, f.errorString()));
  // The mark comes before the text so spreadsheet programs detect UTF-8.
  f.write("\xEF\xBB\xBF");
  f.write(Text.toUtf8());
  if (!f.commit()) throw EImportError(QStringLiteral("Cannot write file \"%1\": %2").arg(Path, f.errorString()));
}

QStringList ListFiles(const QString &Dir, const QString &Pattern, bool Recursive) {
  QStringList out;
  // A missing Dir gives an empty list rather than an error.
  if (!QFileInfo(Dir).isDir()) return out;
  QDirIterator it(Dir, {Pattern}, QDir::Files | QDir::Readable | QDir::Hidden,
                  Recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
  while (it.hasNext()) out << it.next();
  // Sorted by the path below Dir, compared by code point so the order is the
  // same on every machine and locale.
  std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseSensitive) < 0; });
  return out;
}

QString FindEntryIgnoringCase(const QString &Dir, const QString &Name) {
  const QDir d(Dir);
  if (!d.exists()) return {};
  // An exact name wins. Otherwise the first entry in name order that matches without regard to
  // case is taken, so the pick does not depend on file system order.
  if (d.exists(Name)) return d.filePath(Name);
  QStringList entries = d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString &e : entries)
    if (e.compare(Name, Qt::CaseInsensitive) == 0) return d.filePath(e);
  return {};
}

}  // namespace qor::files
