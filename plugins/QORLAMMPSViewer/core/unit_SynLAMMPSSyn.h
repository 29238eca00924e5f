#pragma once
// Token scanner of LAMMPS input scripts, one line at a time. The editor's
// highlighter asks it for tokens and draws them with its attributes.
#include <string>
#include <string_view>
#include <unordered_set>

#include "HighlightAttr.h"

class TSynLAMMPSSyn {
 public:
  enum TTokenKind : int { tkComment = 1, tkKeyword, tkVariable, tkNumber, tkString, tkIdentifier, tkSpace };

  TSynLAMMPSSyn();

  void SetLine(std::string_view lineText, int lineNumber);
  void Next();
  bool GetEol() const { return FRun > FLineLen; }
  std::string_view GetToken() const { return FLine.substr(FTokenPos, FTokenLen); }
  int GetTokenPos() const { return static_cast<int>(FTokenPos); }
  int GetTokenLen() const { return static_cast<int>(FTokenLen); }
  int GetTokenKind() const { return FTokenID; }
  const qortext::THighlightAttr &GetTokenAttribute() const;
  // 0 comment, 1 identifier, 2 keyword, 3 string, 4 space; nullptr otherwise.
  const qortext::THighlightAttr *GetDefaultAttribute(int index) const;
  static std::string GetLanguageName() { return "LAMMPS"; }
  static std::string GetFriendlyLanguageName() { return "LAMMPS Input Script"; }
  bool IsLAMMPSKeyword(std::string_view word) const;

 private:
  void InitKeywords();

  std::string_view FLine;
  std::size_t FLineLen = 0;
  std::size_t FRun = 0;
  std::size_t FTokenPos = 0;
  std::size_t FTokenLen = 0;
  int FTokenID = tkSpace;
  qortext::THighlightAttr FCommentAttr, FKeywordAttr, FVariableAttr, FNumberAttr, FStringAttr, FIdentAttr, FSpaceAttr;
  std::unordered_set<std::string> FKeywords;
};
