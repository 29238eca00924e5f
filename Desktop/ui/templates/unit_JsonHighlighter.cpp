/*
 * Splits each line of JSON text into tokens and colours them by kind. Tokens scans the line left
 * to right. highlightBlock calls it for each block and applies the format the constructor prepared
 * for each kind.
 */
#include "templates/unit_JsonHighlighter.h"

namespace {

// A number starts with a digit or a minus. numberChar then accepts digits, dots, exponent letters
// and signs, so 1e-5 forms one token.
bool numberStart(QChar c) { return c.isDigit() || c == QLatin1Char('-'); }
bool numberChar(QChar c) {
  return c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('e') || c == QLatin1Char('E') || c == QLatin1Char('+') ||
         c == QLatin1Char('-');
}

}  // namespace

std::vector<TJsonHighlighter::TToken> TJsonHighlighter::Tokens(const QString &Line) {
  std::vector<TToken> out;
  const int n = int(Line.size());
  int i = 0;
  while (i < n) {
    const QChar c = Line[i];
    if (c == QLatin1Char('"')) {
      int j = i + 1;
      while (j < n && Line[j] != QLatin1Char('"')) j += Line[j] == QLatin1Char('\\') ? 2 : 1;
      j = std::min(j + 1, n);  // the closing quote, or the line's end when it has none
      // A string followed by a colon names a member.
      int k = j;
      while (k < n && Line[k].isSpace()) ++k;
      // Example: in "id" : 5 the string is followed by a space and then a colon, so it is a Key; 5
      // then becomes a Number.
      out.push_back({i, j - i, k < n && Line[k] == QLatin1Char(':') ? TKind::Key : TKind::String});
      i = j;
    } else if (numberStart(c)) {
      int j = i + 1;
      while (j < n && numberChar(Line[j])) ++j;
      out.push_back({i, j - i, TKind::Number});
      i = j;
    } else if (c.isLetter()) {
      int j = i + 1;
      while (j < n && Line[j].isLetterOrNumber()) ++j;
      const QStringView word = QStringView(Line).mid(i, j - i);
      // Other words are consumed without producing a token.
      if (word == u"true" || word == u"false" || word == u"null") out.push_back({i, j - i, TKind::Literal});
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

TJsonHighlighter::TJsonHighlighter(QTextDocument *Document, bool Dark) : QSyntaxHighlighter(Document) {
  const struct {
    TKind Kind;
    QColor Light, Dark;
    bool Bold;
  } styles[] = {
      {TKind::Key, QColor(0x1a, 0x52, 0x76), QColor(0x7f, 0xb8, 0xe6), true},
      {TKind::String, QColor(0x2e, 0x7d, 0x32), QColor(0x9c, 0xd6, 0x8a), false},
      {TKind::Number, QColor(0xb0, 0x5a, 0x00), QColor(0xf0, 0xb0, 0x60), false},
      {TKind::Literal, QColor(0x6a, 0x1b, 0x9a), QColor(0xd0, 0x9c, 0xf0), true},
  };
  for (const auto &s : styles) {
    // The kind's value indexes FFormats, which has one slot per TKind.
    QTextCharFormat &f = FFormats[int(s.Kind)];
    f.setForeground(Dark ? s.Dark : s.Light);
    if (s.Bold) f.setFontWeight(QFont::Bold);
  }
}

void TJsonHighlighter::highlightBlock(const QString &Text) {
  for (const TToken &t : Tokens(Text)) setFormat(t.Start, t.Length, FFormats[int(t.Kind)]);
}
