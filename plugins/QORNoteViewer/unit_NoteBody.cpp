#include "unit_NoteBody.h"

#include "rtf/unit_RTF.h"

#include <QTextDocument>

bool IsRtfText(const QString& text) { return text.startsWith(QLatin1String("{\\rtf")); }

void LoadRtfBody(QTextDocument& document, const QString& rtf) {
  // RTF is a byte format; the body comes as text. Characters beyond ASCII
  // (in a body not written as 7-bit RTF) go to the reader as \u escapes, so
  // they arrive unchanged rather than being taken for Windows-1252 bytes.
  QByteArray bytes;
  bytes.reserve(rtf.size());
  for (const QChar c : rtf) {
    if (c.unicode() < 0x80)
      bytes += static_cast<char>(c.unicode());
    else
      bytes += "{\\uc1\\u" + QByteArray::number(static_cast<qint16>(c.unicode())) + "?}";
  }
  qor::rtf::ReadRtf(bytes, document);
}
