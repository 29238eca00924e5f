#pragma once
// The one check of a title a tool writes (project, folder, item, file): text
// that shows as it is, with no control character (NUL included) and no
// character that reorders how the text around it is shown.
#include <QString>

#include <string>

namespace qormcp {

// Throws EToolError naming what (e.g. "title", "file title") when text holds
// a control or bidirectional formatting character.
void CheckTitleText(const QString &text, const std::string &what);

}  // namespace qormcp
