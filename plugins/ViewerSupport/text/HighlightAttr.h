#pragma once
// How a highlighter draws one kind of token; widget code maps it to a format.
#include <optional>
#include <string>

#include "ViewerText.h"

namespace qortext {

struct THighlightAttr {
  std::string Name;
  std::optional<TRgbColor> Color;  // unset: the editor's own text colour
  bool Bold = false;
  bool Italic = false;
};

}  // namespace qortext
