#pragma once
// Token scanner of recipe scripts for the editor's highlighter: "//"
// comments, the keywords VAR, START and FINISH (any case), identifiers of
// letters, digits, "_" and "$", numbers, double-quoted strings and symbols.
#include <string_view>

#include "HighlightAttr.h"

class TDSCScriptScanner {
 public:
  enum TTokenKind : int { tkComment = 1, tkKeyword, tkIdentifier, tkNumber, tkString, tkSymbol, tkSpace };

  TDSCScriptScanner();
  void SetLine(std::string_view lineText);
  // Scans the next token; false at the end of the line.
  bool Next();
  int GetTokenPos() const { return static_cast<int>(FTokenPos); }
  int GetTokenLen() const { return static_cast<int>(FTokenLen); }
  std::string_view GetToken() const { return FLine.substr(FTokenPos, FTokenLen); }
  int GetTokenKind() const { return FTokenID; }
  const qortext::THighlightAttr &GetTokenAttribute() const;
  static bool IsKeyword(std::string_view word);

 private:
  std::string_view FLine;
  std::size_t FRun = 0, FTokenPos = 0, FTokenLen = 0;
  int FTokenID = tkSpace;
  qortext::THighlightAttr FCommentAttr, FKeywordAttr, FIdentAttr, FNumberAttr, FStringAttr, FSymbolAttr, FSpaceAttr;
};
