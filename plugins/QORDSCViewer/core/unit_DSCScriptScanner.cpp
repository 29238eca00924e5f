/*
 * Splits one line of recipe script into highlighted tokens. SetLine must be called first. Each
 * Next then moves over one token, records its position, length and kind, and returns false at the
 * end of the line. GetTokenAttribute maps the current kind to one of the style attributes fixed in
 * the constructor, and the keywords are var, start and finish in any case.
 */
#include "unit_DSCScriptScanner.h"

#include "ViewerText.h"

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '$'; }

}  // namespace

TDSCScriptScanner::TDSCScriptScanner()
    : FCommentAttr{"Comment", qortext::TRgbColor{0, 128, 0}, false, true},
      FKeywordAttr{"Reserved Word", std::nullopt, true, false},
      FIdentAttr{"Identifier", qortext::TRgbColor{0, 0, 255}, false, false},
      FNumberAttr{"Number", qortext::TRgbColor{128, 0, 0}, false, false},
      FStringAttr{"String", qortext::TRgbColor{0, 128, 128}, false, true},
      FSymbolAttr{"Symbol", qortext::TRgbColor{0, 0, 128}, false, true},
      FSpaceAttr{"Space", std::nullopt, false, false} {}

bool TDSCScriptScanner::IsKeyword(std::string_view word) {
  const std::string lower = qortext::ToLowerAscii(word);
  return lower == "var" || lower == "start" || lower == "finish";
}

void TDSCScriptScanner::SetLine(std::string_view lineText) {
  FLine = lineText;
  FRun = FTokenPos = FTokenLen = 0;
  FTokenID = tkSpace;
}

bool TDSCScriptScanner::Next() {
  const std::size_t n = FLine.size();
  FTokenPos = FRun;
  if (FRun >= n) {
    FTokenLen = 0;
    return false;
  }
  std::size_t r = FRun;
  const char c = FLine[r];
  // "//" turns the rest of the line into a single comment token.
  if (c == '/' && r + 1 < n && FLine[r + 1] == '/') {
    FTokenID = tkComment;
    r = n;
  } else if (c == ' ' || c == '\t') {
    FTokenID = tkSpace;
    while (r < n && (FLine[r] == ' ' || FLine[r] == '\t')) ++r;
  } else if (c == '"') {
    FTokenID = tkString;
    ++r;
    while (r < n && FLine[r] != '"') ++r;
    // The closing quote is part of the token; an unterminated string runs to the end of the line.
    if (r < n) ++r;
  } else if (IsDigit(c)) {
    FTokenID = tkNumber;
    while (r < n && (IsDigit(FLine[r]) || FLine[r] == '.')) ++r;
    // The exponent joins the number only when a digit follows the "e" and an optional sign: "1e5"
    // is one token, but in "1e" the "e" becomes a separate identifier. Dots are taken freely, so
    // "1.2.3" is one number.
    if (r < n && (FLine[r] == 'e' || FLine[r] == 'E')) {
      std::size_t e = r + 1;
      if (e < n && (FLine[e] == '+' || FLine[e] == '-')) ++e;
      if (e < n && IsDigit(FLine[e])) {
        r = e;
        while (r < n && IsDigit(FLine[r])) ++r;
      }
    }
  } else if (IsLetter(c) || c == '_' || c == '$') {
    while (r < n && IsIdentChar(FLine[r])) ++r;
    FTokenID = IsKeyword(FLine.substr(FRun, r - FRun)) ? tkKeyword : tkIdentifier;
  } else {
    FTokenID = tkSymbol;
    ++r;
    while (r < n && (static_cast<unsigned char>(FLine[r]) & 0xC0) == 0x80) ++r;
  }
  FTokenLen = r - FRun;
  FRun = r;
  return true;
}

const qortext::THighlightAttr &TDSCScriptScanner::GetTokenAttribute() const {
  switch (FTokenID) {
    case tkComment:
      return FCommentAttr;
    case tkKeyword:
      return FKeywordAttr;
    case tkNumber:
      return FNumberAttr;
    case tkString:
      return FStringAttr;
    case tkSymbol:
      return FSymbolAttr;
    case tkSpace:
      return FSpaceAttr;
    // The default branch serves tkIdentifier.
    default:
      return FIdentAttr;
  }
}
