/*
 * Adapts a scanner that reports tokens by UTF-8 byte position to QSyntaxHighlighter. Each block is
 * encoded to UTF-8 and given to the scanner. Each reported byte span is mapped to UTF-16 offsets
 * before it is formatted with the attribute's colour, bold and italic.
 */
#include "QorTokenHighlighter.h"

#include <vector>

QorTokenHighlighter::QorTokenHighlighter(QTextDocument* document, Scanner scanner)
    : QSyntaxHighlighter(document), FScanner(std::move(scanner)) {}

QTextCharFormat QorTokenHighlighter::FormatOf(const qortext::THighlightAttr& attr) {
  QTextCharFormat format;
  if (attr.Color) format.setForeground(QColor(attr.Color->R, attr.Color->G, attr.Color->B));
  if (attr.Bold) format.setFontWeight(QFont::Bold);
  if (attr.Italic) format.setFontItalic(true);
  return format;
}

void QorTokenHighlighter::highlightBlock(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // Byte offset -> character (UTF-16) offset, needed only beyond ASCII.
  std::vector<int> charAt;
  // Equal sizes mean pure ASCII, where byte and character offsets coincide, so no table is built.
  if (utf8.size() != text.size()) {
    charAt.assign(size_t(utf8.size()) + 1, 0);
    int ch = 0;
    for (int b = 0; b < utf8.size(); ++b) {
      const auto c = static_cast<unsigned char>(utf8[b]);
      if ((c & 0xC0) != 0x80) {
        charAt[size_t(b)] = ch;
        ch += c >= 0xF0 ? 2 : 1;  // four-byte forms are surrogate pairs
      } else {
        // A continuation byte maps to its lead byte's character, so a span that ends inside a
        // character maps to that character's start.
        charAt[size_t(b)] = charAt[size_t(b - 1)];
      }
    }
    // The end entry lets pos + len equal the byte length of the line.
    charAt[size_t(utf8.size())] = int(text.size());
  }
  auto toChar = [&](int byte) { return charAt.empty() ? byte : charAt[size_t(byte)]; };
  FScanner(std::string_view(utf8.constData(), size_t(utf8.size())), [&](int pos, int len, const qortext::THighlightAttr& attr) {
    const int from = toChar(pos), to = toChar(pos + len);
    // Spans that map to no characters are skipped.
    if (to > from) setFormat(from, to - from, FormatOf(attr));
  });
}
