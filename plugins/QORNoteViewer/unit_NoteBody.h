#pragma once
// How a note body becomes a document: the one place that knows the desktop's
// RTF reader.

#include <QString>

class QTextDocument;

// True when the body is RTF: it begins with "{\rtf" exactly (case and leading
// blanks matter).
bool IsRtfText(const QString& text);
// Replaces the document's content with the RTF text, formatted.
void LoadRtfBody(QTextDocument& document, const QString& rtf);
