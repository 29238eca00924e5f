/*
 * Splits one line of a LAMMPS input script into highlighting tokens. SetLine points the scanner at
 * a line and rewinds it; each Next call scans one token starting at FRun, records its kind, start
 * and length, and moves FRun past it. GetEol turns true only after a Next call finds FRun already
 * at the line end, because that call pushes FRun one past the length. The seven token kinds map to
 * fixed attributes built in the constructor, and words become keywords by a lookup in a set filled
 * from a fixed table.
 */
#include "unit_SynLAMMPSSyn.h"

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

// Every entry is lower case, so the lookup in IsLAMMPSKeyword can only match a word after
// ToLowerAscii has mapped it into that form.
constexpr const char *kKeywords[] = {
    "units",        "dimension",  "boundary",     "timestep",    "region",      "create_box",     "create_atoms",
    "read_data",    "read_dump",  "mass",         "pair_style",  "pair_coeff",  "compute",        "variable",
    "dump",         "fix",        "unfix",        "run",         "minimize",    "velocity",       "thermo",
    "thermo_style", "neighbor",   "neigh_modify", "group",       "undump",      "reset_timestep", "reset_atoms",
    "min_style",    "atom_style", "lattice",      "set",         "print",       "write_data",     "write_restart",
    "atom_modify",  "bond_style", "bond_coeff",   "angle_style", "angle_coeff", "dihedral_style", "special_bonds",
    "read_restart"};

}  // namespace

// The space attribute is the only one built without a colour (std::nullopt).
TSynLAMMPSSyn::TSynLAMMPSSyn()
    : FCommentAttr{"Comment", qortext::TRgbColor{0, 128, 0}, false, true},
      FKeywordAttr{"Keyword", qortext::TRgbColor{0, 0, 128}, true, false},
      FVariableAttr{"Variable", qortext::TRgbColor{128, 0, 128}, false, false},
      FNumberAttr{"Number", qortext::TRgbColor{128, 0, 0}, false, false},
      FStringAttr{"String", qortext::TRgbColor{0, 128, 128}, false, false},
      FIdentAttr{"Identifier", qortext::TRgbColor{0, 0, 0}, false, false},
      FSpaceAttr{"Space", std::nullopt, false, false} {
  InitKeywords();
}

void TSynLAMMPSSyn::InitKeywords() {
  FKeywords.clear();
  for (const char *k : kKeywords) FKeywords.insert(k);
}

bool TSynLAMMPSSyn::IsLAMMPSKeyword(std::string_view word) const { return FKeywords.count(qortext::ToLowerAscii(word)) != 0; }

// The line number is ignored. FLine holds only a view, so the caller's text must stay alive for as
// long as Next and GetToken run on it.
void TSynLAMMPSSyn::SetLine(std::string_view lineText, int) {
  FLine = lineText;
  FLineLen = lineText.size();
  FRun = 0;
  FTokenPos = 0;
  FTokenLen = 0;
  FTokenID = tkSpace;
}

void TSynLAMMPSSyn::Next() {
  FTokenPos = FRun;
  // Past the end this returns '\0', which is no digit, '.', 'e', sign or '{'. The look-ahead below
  // therefore needs no bounds checks of its own.
  const auto at = [&](std::size_t i) { return i < FLineLen ? FLine[i] : '\0'; };
  std::size_t r = FRun;
  // The end of the line yields a zero-length space token at FLineLen. Setting FRun to FLineLen + 1
  // is what makes GetEol true, so an empty line reports its end on the first Next call.
  if (r >= FLineLen) {
    FTokenID = tkSpace;
    FTokenLen = 0;
    FRun = FLineLen + 1;
    FTokenPos = FLineLen;
    return;
  }
  const char c = FLine[r];
  // '#' at any token start takes the rest of the line, so in "run 100 # steps" everything from '#'
  // on is a single comment token.
  if (c == '#') {
    FTokenID = tkComment;
    r = FLineLen;
  } else if (c == ' ' || c == '\t') {
    FTokenID = tkSpace;
    while (r < FLineLen && (FLine[r] == ' ' || FLine[r] == '\t')) ++r;
  } else if (c == '"') {
    // An unterminated string runs to the line end, and no escape sequences are recognised.
    FTokenID = tkString;
    ++r;
    while (r < FLineLen && FLine[r] != '"') ++r;
    if (r < FLineLen) ++r;
  } else if (c == '$') {
    FTokenID = tkVariable;
    ++r;
    // "${name}" is consumed through its closing brace, or to the line end if there is none.
    // "$name" takes word characters only, and a lone "$" gives a one-character token.
    if (at(r) == '{') {
      while (r < FLineLen && FLine[r] != '}') ++r;
      if (r < FLineLen) ++r;
    } else {
      while (r < FLineLen && IsWordChar(FLine[r])) ++r;
    }
  } else if (IsDigit(c) || (c == '-' && (IsDigit(at(r + 1)) || at(r + 1) == '.'))) {
    FTokenID = tkNumber;
    if (c == '-') ++r;
    while (IsDigit(at(r))) ++r;
    if (at(r) == '.') {
      ++r;
      while (IsDigit(at(r))) ++r;
    }
    if (at(r) == 'e' || at(r) == 'E') {
      ++r;
      if (at(r) == '+' || at(r) == '-') ++r;
      while (IsDigit(at(r))) ++r;
    }
  } else if (IsLetter(c) || c == '_') {
    while (r < FLineLen && IsWordChar(FLine[r])) ++r;
    // The word is classified from the line itself: keyword if it is in the table, identifier
    // otherwise.
    FTokenID = IsLAMMPSKeyword(FLine.substr(FRun, r - FRun)) ? tkKeyword : tkIdentifier;
  } else {
    // Any other byte becomes a one-character identifier. UTF-8 continuation bytes (10xxxxxx) are
    // absorbed into it, so a two-byte "é" stays one token.
    FTokenID = tkIdentifier;
    ++r;
    // Keep a multi-byte UTF-8 character in one token.
    while (r < FLineLen && (static_cast<unsigned char>(FLine[r]) & 0xC0) == 0x80) ++r;
  }
  FTokenLen = r - FRun;
  FRun = r;
}

// tkIdentifier and any unexpected id both fall to the identifier attribute.
const qortext::THighlightAttr &TSynLAMMPSSyn::GetTokenAttribute() const {
  switch (FTokenID) {
    case tkComment:
      return FCommentAttr;
    case tkKeyword:
      return FKeywordAttr;
    case tkVariable:
      return FVariableAttr;
    case tkNumber:
      return FNumberAttr;
    case tkString:
      return FStringAttr;
    case tkSpace:
      return FSpaceAttr;
    default:
      return FIdentAttr;
  }
}

// This index order is not the enum order, and the variable and number attributes have no index.
const qortext::THighlightAttr *TSynLAMMPSSyn::GetDefaultAttribute(int index) const {
  switch (index) {
    case 0:
      return &FCommentAttr;
    case 1:
      return &FIdentAttr;
    case 2:
      return &FKeywordAttr;
    case 3:
      return &FStringAttr;
    case 4:
      return &FSpaceAttr;
    default:
      return nullptr;
  }
}
