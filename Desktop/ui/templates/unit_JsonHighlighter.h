#pragma once
// Colours for the schema editor's JSON text: member names, strings, numbers
// and the literals true, false and null. Each line is read on its own (JSON
// strings never span lines), so an edit recolours only its own line.
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <vector>

class TJsonHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  enum class TKind { Key, String, Number, Literal };
  struct TToken {
    int Start = 0, Length = 0;
    TKind Kind = TKind::String;
    friend bool operator==(const TToken &, const TToken &) = default;
  };
  // The tokens of one line, in order; punctuation and blanks are none.
  static std::vector<TToken> Tokens(const QString &Line);

  // Dark: colours that read on a dark background.
  explicit TJsonHighlighter(QTextDocument *Document, bool Dark = false);
  QTextCharFormat Format(TKind Kind) const { return FFormats[int(Kind)]; }

 protected:
  void highlightBlock(const QString &Text) override;

 private:
  QTextCharFormat FFormats[4];
};
