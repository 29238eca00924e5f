// A small RTF reader and writer for notes. The writer covers what the note
// editor produces (paragraphs, bold, italic, underline, bullet and numbered
// lists, any Unicode text); the reader accepts that and the basic output of
// common word processors, skipping destinations and control words it does
// not know instead of failing.
#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace qor::rtf {

// The document as RTF text (7-bit ASCII; other characters as \uN escapes).
QByteArray WriteRtf(const QTextDocument &doc);

// Replaces the document's content with the RTF text. Text that does not start
// with "{\rtf" is taken as plain text, so notes saved by hand still show.
void ReadRtf(const QByteArray &rtf, QTextDocument &doc);

// The visible text of an RTF note, paragraphs separated by '\n'.
QString RtfToPlainText(const QByteArray &rtf);

}  // namespace qor::rtf
