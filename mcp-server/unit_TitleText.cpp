#include "unit_TitleText.h"

#include <cstdio>

#include "unit_MCPTools.h"

namespace qormcp {

namespace {

// Controls of C0 and C1, DEL, and the embeddings, overrides and isolates
// that can show a title other than what is stored.
bool Refused(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

void CheckTitleText(const QString &text, const std::string &what) {
  for (const char32_t c : text.toUcs4())
    if (Refused(c)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      throw EToolError("Invalid " + what + ": it holds the character " + code +
                       " (control and bidirectional formatting characters are not allowed)");
    }
}

}  // namespace qormcp
