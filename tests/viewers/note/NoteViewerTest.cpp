/*
 * Tests for the note viewer plug-in. DisplayText takes a title and a body, decides from the body
 * whether it is RTF, and stores the result in the plug-in's document. The tests read that document
 * directly, and also through the frame's title label and read-only text edit. A body counts as RTF
 * only when it starts exactly with the RTF opening, and each call replaces whatever the previous
 * one showed.
 */
#include <gtest/gtest.h>

#include "QtTestHelpers.h"
#include "ViewerPackageCheck.h"
#include "frame_NoteViewer.h"
#include "unit_NotePlugin.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextEdit>

namespace {
// The text of the first run drawn in bold, or empty.
QString FirstBoldRun(const QTextDocument& document) {
  // Walks every block and each fragment inside it in order, and returns the first fragment whose
  // weight is Bold or heavier.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().fontWeight() >= QFont::Bold) return it.fragment().text();
  return {};
}

// Only "pH 7.4" is bold, and the converted plain text reads "Buffer pH 7.4 checked".
const QString Rtf = QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Buffer {\\b pH 7.4} checked\\par}");
}  // namespace

TEST(NoteViewerPackage, RegistersAsTheTextViewer) {
  ExpectPackageRegisters(PACKAGE_FILE, {"Note Viewer", "", false, false, false, false});
  TQORNoteViewerPlugin plugin;
  EXPECT_EQ(plugin.GetParams().PType, ptText);
  EXPECT_TRUE(plugin.GetParams().IntOpen);
}

TEST(NoteViewer, RtfBodyIsShownFormatted) {
  TQORNoteViewerPlugin plugin;
  plugin.DisplayText(QStringLiteral("Calibration"), Rtf);
  ASSERT_TRUE(plugin.Document().IsRtf);
  const QString text = plugin.Document().Body.toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("Buffer pH 7.4 checked"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("\\rtf"))) << text.toStdString();
  EXPECT_EQ(FirstBoldRun(plugin.Document().Body), QStringLiteral("pH 7.4"));
}

TEST(NoteViewer, CharactersBeyondAsciiInAnRtfBodyArriveUnchanged) {
  TQORNoteViewerPlugin plugin;
  // Literal characters beyond ASCII, including one outside the Basic Multilingual Plane, must come
  // through as the same text.
  plugin.DisplayText({}, QStringLiteral("{\\rtf1\\ansi\\uc0 Grüße — 25 µL 🧪\\par}"));
  EXPECT_EQ(plugin.Document().Body.toPlainText(), QStringLiteral("Grüße — 25 µL 🧪"));
}

TEST(NoteViewer, OnlyAnExactRtfStartIsReadAsRtf) {
  const QString notRtf[] = {
      QStringLiteral("{\\RTF1\\ansi {\\b loud} text\\par}"),    // capitals
      QStringLiteral(" {\\rtf1\\ansi {\\b late} start\\par}"),  // a blank before the brace
      QStringLiteral("rtf1 plain words"),
      QString(),
  };
  TQORNoteViewerPlugin plugin;
  for (const QString& body : notRtf) {
    plugin.DisplayText(QStringLiteral("t"), Rtf);  // formatted text before must not linger
    plugin.DisplayText(QStringLiteral("t"), body);
    EXPECT_FALSE(plugin.Document().IsRtf) << body.toStdString();
    // A body that is not RTF is shown verbatim, and a null body gives empty text.
    EXPECT_EQ(plugin.Document().Body.toPlainText(), body);
    EXPECT_TRUE(FirstBoldRun(plugin.Document().Body).isEmpty()) << body.toStdString();
  }
}

TEST(NoteViewer, FrameShowsTitleAndBodyReadOnly) {
  TQORNoteViewerPlugin plugin;
  plugin.DisplayText(QStringLiteral("Before the frame"), Rtf);
  auto* frame = static_cast<TfrmNoteViewer*>(plugin.GetFrame());
  EXPECT_EQ(frame->findChild<QLabel*>(QStringLiteral("lblLogTitle"))->text(), QStringLiteral("Before the frame"));
  auto* edit = frame->findChild<QTextEdit*>(QStringLiteral("RichEdit"));
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_TRUE(edit->toPlainText().contains(QStringLiteral("pH 7.4")));

  // A title with markup is shown as text; a note without a title keeps the
  // label's own text.
  plugin.DisplayText(QStringLiteral("<b>x</b>"), QStringLiteral("plain"));
  // The title label is set to plain text, so the markup shows as literal characters.
  EXPECT_EQ(frame->Title()->textFormat(), Qt::PlainText);
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("plain"));
  plugin.DisplayText(QString(), QStringLiteral("plain"));
  EXPECT_EQ(frame->Title()->text(), QStringLiteral("Note title"));
}
