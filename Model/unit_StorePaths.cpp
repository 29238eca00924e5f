/*
 * Turns free text into file and folder names that are valid on Windows and cannot leave or vanish
 * from their place in the store.
 */
#include "unit_StorePaths.h"

#include "unit_FileStore.h"

QString SanitizeFileName(const QString &Text) {
  QString out = Text;
  for (QChar &c : out)
    if (c.unicode() < 32 || QStringLiteral("\"*/:<>?\\|").contains(c)) c = QLatin1Char('-');
  return out;
}

QString StorePathPart(const QString &text) {
  QString s = SanitizeFileName(text);
  for (QChar &c : s)
    if (c.unicode() == 0x7f) c = QLatin1Char('-');
  // Text that is empty, or made only of dots, becomes dashes: "" gives "-" and ".." gives "--".
  if (s.isEmpty()) return QStringLiteral("-");
  if (s.count(QLatin1Char('.')) == s.size()) s.fill(QLatin1Char('-'));
  return s;
}

QString FilePathDAV(const QString &ProjectFolder, const QString &ItemFolder, const QString &FileName) {
  return StoredFilePath(TStoreLayout::WebDAV, ProjectFolder, ItemFolder, FileName);
}
