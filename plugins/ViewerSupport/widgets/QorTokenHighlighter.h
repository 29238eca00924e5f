#pragma once
// A syntax highlighter driven by a plain token scanner: the scanner reports
// tokens of a UTF-8 line by byte position, this class maps them onto the
// block's characters and formats.

#include "HighlightAttr.h"

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <functional>
#include <string_view>

class QorTokenHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  using TokenSink = std::function<void(int bytePos, int byteLen, const qortext::THighlightAttr& attr)>;
  using Scanner = std::function<void(std::string_view line, const TokenSink& sink)>;

  QorTokenHighlighter(QTextDocument* document, Scanner scanner);
  static QTextCharFormat FormatOf(const qortext::THighlightAttr& attr);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  Scanner FScanner;
};
