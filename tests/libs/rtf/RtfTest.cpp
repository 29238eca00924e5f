// The note format: what the note editor produces must come back from RTF
// with its formatting, and RTF from word processors must read sensibly.
#include "rtf/unit_RTF.h"

#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <gtest/gtest.h>
#include "TreePath.h"

using namespace qor::rtf;

namespace {

struct Span {
  QString text;
  bool bold, italic, underline;
};

// The formatted runs of one block, neighbours with equal formats merged.
std::vector<Span> Spans(const QTextBlock &block) {
  std::vector<Span> out;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    const QTextCharFormat cf = f.charFormat();
    const Span s{f.text(), cf.fontWeight() >= QFont::DemiBold, cf.fontItalic(), cf.fontUnderline()};
    if (!out.empty() && out.back().bold == s.bold && out.back().italic == s.italic && out.back().underline == s.underline)
      out.back().text += s.text;
    else
      out.push_back(s);
  }
  return out;
}

QTextCharFormat Fmt(bool b, bool i, bool u) {
  QTextCharFormat f;
  f.setFontWeight(b ? QFont::Bold : QFont::Normal);
  f.setFontItalic(i);
  f.setFontUnderline(u);
  return f;
}

// What a user builds in the note editor: formatted runs, a bullet list, a
// numbered list, text outside Latin-1 and characters RTF must escape.
void BuildNote(QTextDocument &doc) {
  QTextCursor c(&doc);
  c.insertText("Plain ", Fmt(false, false, false));
  c.insertText("bold", Fmt(true, false, false));
  c.insertText(" ", Fmt(false, false, false));
  c.insertText("italic", Fmt(false, true, false));
  c.insertText(" ", Fmt(false, false, false));
  c.insertText("under", Fmt(false, false, true));
  c.insertText("all", Fmt(true, true, true));
  c.insertBlock(QTextBlockFormat(), Fmt(false, false, false));
  c.insertText(QString::fromUtf8("Ångström µm — Ψ 温度 \U0001F9EA {braces} \\back\\slash"));
  c.insertBlock(QTextBlockFormat(), Fmt(false, false, false));
  QTextListFormat bullets;
  bullets.setStyle(QTextListFormat::ListDisc);
  c.createList(bullets);
  c.insertText("first bullet");
  c.insertBlock();
  c.insertText("second bullet", Fmt(true, false, false));
  c.insertBlock(QTextBlockFormat(), Fmt(false, false, false));
  QTextListFormat numbers;
  numbers.setStyle(QTextListFormat::ListDecimal);
  c.createList(numbers);
  c.insertText("step one");
  c.insertBlock();
  c.insertText("step two");
  c.insertBlock(QTextBlockFormat(), Fmt(false, false, false));
  c.insertText("after the list");
}

}  // namespace

TEST(Rtf, NoteEditorOutputSurvivesTheRoundTrip) {
  QTextDocument original;
  BuildNote(original);
  const QByteArray rtf = WriteRtf(original);
  for (char ch : rtf) ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << "RTF must be 7-bit";

  QTextDocument back;
  ReadRtf(rtf, back);
  ASSERT_EQ(back.blockCount(), original.blockCount());
  QTextBlock a = original.begin(), b = back.begin();
  for (; a.isValid(); a = a.next(), b = b.next()) {
    SCOPED_TRACE(a.text().toStdString());
    EXPECT_EQ(b.text(), a.text());
    const auto sa = Spans(a), sb = Spans(b);
    ASSERT_EQ(sb.size(), sa.size());
    for (size_t i = 0; i < sa.size(); ++i) {
      EXPECT_EQ(sb[i].text, sa[i].text);
      EXPECT_EQ(sb[i].bold, sa[i].bold);
      EXPECT_EQ(sb[i].italic, sa[i].italic);
      EXPECT_EQ(sb[i].underline, sa[i].underline);
    }
    ASSERT_EQ(b.textList() != nullptr, a.textList() != nullptr);
    if (a.textList()) {
      EXPECT_EQ(b.textList()->format().style(), a.textList()->format().style());
      EXPECT_EQ(b.textList()->count(), a.textList()->count()) << "list items stay one list";
    }
  }
  // Writing again gives the same bytes: nothing drifts on every save.
  EXPECT_EQ(WriteRtf(back), rtf);
}

TEST(Rtf, EmptyAndBlankLinesKeepTheirParagraphs) {
  for (const QString &text : {QString(), QStringLiteral("a\n\nb"), QStringLiteral("line\n")}) {
    QTextDocument doc;
    doc.setPlainText(text);
    QTextDocument back;
    ReadRtf(WriteRtf(doc), back);
    EXPECT_EQ(back.toPlainText(), text);
    EXPECT_EQ(back.blockCount(), doc.blockCount());
  }
}

TEST(Rtf, PlainTextExtraction) {
  QTextDocument doc;
  BuildNote(doc);
  EXPECT_EQ(RtfToPlainText(WriteRtf(doc)), QString::fromUtf8("Plain bold italic underall\n"
                                                             "Ångström µm — Ψ 温度 \U0001F9EA {braces} \\back\\slash\n"
                                                             "first bullet\nsecond bullet\nstep one\nstep two\nafter the list"));
  // Text stored before notes were RTF is shown as it is.
  EXPECT_EQ(RtfToPlainText("just text"), "just text");
}

// Shapes of RTF written by word processors: code-page bytes (single and
// double-byte, by the document and by the font), \uN with other fallback
// lengths, destinations to skip.
TEST(Rtf, ReadsWordProcessorOutput) {
  struct Case {
    const char *name;
    QByteArray rtf;
    QString text;
  };
  const Case cases[] = {
      {"code page bytes and skipped tables",
       R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss Arial;}}{\colortbl;\red0\green0\blue0;})"
       R"({\*\generator Writer 1.0;}{\info{\title Secret}}\viewkind4\uc1\pard\f0\fs20 Caf\'e9 \'80 5\par})",
       QString::fromUtf8("Café € 5")},
      {"unicode with a two-byte fallback", R"({\rtf1\ansi\uc2 \u28201\'b7\'c8\u24230\'b6\'c8 ok\par})",
       QString::fromUtf8("温度 ok")},
      {"negative unicode numbers and a field result",
       R"({\rtf1 a\u-4064?b {\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}}\par})", QString::fromUtf8("a\uF020b link")},
      {"symbols, line break and tab", R"({\rtf1 x\emdash y\line z\tab w \ldblquote q\rdblquote\par})",
       QString::fromUtf8("x—y\nz\tw “q”")},
      {"unbalanced closing brace", "{\\rtf1 a}} b\\par}", QStringLiteral("a b")},
      // Double-byte code pages: a trail byte may be written as a plain
      // character (an escaped backslash too), a lead byte cut off by a group
      // end is not glued to what follows, a \uN fallback of two bytes is
      // skipped whole.
      {"trail bytes as characters", R"({\rtf1\ansi\ansicpg932 \'95\\\'8e\'a6 \'83\'5c\'83t\'83g\par})",
       QString::fromUtf8("表示 ソフト")},
      {"lead byte cut off by a group", R"({\rtf1\ansi\ansicpg936 {\'b2}\'ca\'d4\par})", QString::fromUtf8("\uFFFD试")},
      {"unicode with a double-byte fallback", R"({\rtf1\ansi\ansicpg936\uc2 \u27979\'b2\'e2\'ca\'d4\par})",
       QString::fromUtf8("测试")},
      {"font of another code page inside the text",
       R"({\rtf1\ansi\ansicpg936{\fonttbl{\f0\fcharset134 A;}{\f1\fcharset204 B;}}\f0\'b2\'e2\f1\'c4\'e0\f0\'ca\'d4\par})",
       QString::fromUtf8("测Да试")},
      {"code page named by the font", R"({\rtf1\ansi{\fonttbl{\f0\cpg1253 Greek;}}\f0 \'e1\'e2\'e3\par})",
       QString::fromUtf8("αβγ")},
      {"unknown code page reads as Windows-1252", R"({\rtf1\ansi\ansicpg99999 caf\'e9 \'80\par})", QString::fromUtf8("café €")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RtfToPlainText(c.rtf), c.text);
  }
}

TEST(Rtf, ReadsListsOfWordProcessors) {
  // Legacy paragraph numbering with a marker group old readers show.
  const QByteArray legacy = R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1 Symbol;}})"
                            R"(\pard{\pntext\f1\'B7\tab}{\*\pn\pnlvlblt\pnf1\pnindent0{\pntxtb\'B7}}\fi-200\li200 one\par)"
                            R"({\pntext\f1\'B7\tab}two\par)"
                            R"(\pard after\par})";
  // List table with a bullet list (nfc 23) and a decimal one (nfc 0).
  const QByteArray table =
      R"({\rtf1\ansi{\*\listtable{\list\listtemplateid1{\listlevel\levelnfc23{\leveltext\'01\u8226 ?;}}\listid11})"
      R"({\list{\listlevel\levelnfc0{\leveltext\'02\'00.;}{\levelnumbers\'01;}}\listid22}})"
      R"({\*\listoverridetable{\listoverride\listid22\listoverridecount0\ls1}{\listoverride\listid11\ls2}})"
      R"(\pard\ls1\ilvl0{\listtext 1.\tab}first\par\pard\ls1\ilvl0{\listtext 2.\tab}second\par)"
      R"(\pard\ls2\ilvl0{\listtext \'95\tab}dot\par})";
  QTextDocument doc;
  ReadRtf(legacy, doc);
  ASSERT_EQ(doc.blockCount(), 3);
  ASSERT_NE(doc.begin().textList(), nullptr);
  EXPECT_EQ(doc.begin().textList()->count(), 2);
  EXPECT_EQ(doc.begin().textList()->format().style(), QTextListFormat::ListDisc);
  EXPECT_EQ(doc.begin().text(), "one");
  EXPECT_EQ(doc.lastBlock().textList(), nullptr);

  ReadRtf(table, doc);
  ASSERT_EQ(doc.blockCount(), 3);
  QTextBlock b = doc.begin();
  ASSERT_NE(b.textList(), nullptr);
  EXPECT_EQ(b.textList()->format().style(), QTextListFormat::ListDecimal);
  EXPECT_EQ(b.textList()->count(), 2);
  EXPECT_EQ(b.text(), "first");
  b = doc.lastBlock();
  ASSERT_NE(b.textList(), nullptr);
  EXPECT_EQ(b.textList()->format().style(), QTextListFormat::ListDisc);
  EXPECT_EQ(b.text(), "dot");
}

TEST(Rtf, FormattingWordsAndGroupsScopeLikeRtf) {
  QTextDocument doc;
  ReadRtf(R"({\rtf1 a{\b b{\i c}}\ul d\ul0 e\b f\b0\plain g\par})", doc);
  const auto s = Spans(doc.begin());
  const std::vector<std::tuple<QString, bool, bool, bool>> want = {
      {"a", false, false, false}, {"b", true, false, false}, {"c", true, true, false},  {"d", false, false, true},
      {"e", false, false, false}, {"f", true, false, false}, {"g", false, false, false}};
  ASSERT_EQ(s.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(s[i].text, std::get<0>(want[i]));
    EXPECT_EQ(s[i].bold, std::get<1>(want[i]));
    EXPECT_EQ(s[i].italic, std::get<2>(want[i]));
    EXPECT_EQ(s[i].underline, std::get<3>(want[i]));
  }
}

TEST(Rtf, NonRtfTextIsReadAsPlainText) {
  QTextDocument doc;
  ReadRtf("old note\nsecond line", doc);
  EXPECT_EQ(doc.toPlainText(), "old note\nsecond line");
}

namespace {

QByteArray Sample(const char *name) {
  QFile f(qortest::TreePath(QOR_RTF_SAMPLES_DIR "/") + QLatin1String(name));
  if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing sample " << name;
  return f.readAll();
}

}  // namespace

// Notes written on other machines: the bytes of \'hh follow the document's
// code page and the code page of the font in use; raw picture data and table
// cells must not spill into or run together in the text.
TEST(Rtf, ReadsNotesWrittenInOtherCodePages) {
  struct Case {
    const char *file;
    QString text;
  };
  const Case cases[] = {
      {"polish-1250.rtf", QString::fromUtf8("Proszę o poniższą próbkę.\nZażółć gęślą jaźń – Łódź, 12 µm.")},
      {"russian-fcharset204.rtf", QString::fromUtf8("Ref: УХВАЛА суду (café)\nУкраїнська: ґ, є, і, ї – ok")},
      {"chinese-936.rtf", QString::fromUtf8("测试样品：温度 25 度\nSample结果")},
      {"picture-bin.rtf", QStringLiteral("Before the picture.\nAfter the picture.\nThe end.")},
      {"table.rtf", QString::fromUtf8("Coronararterie\tCalcium-Score\nLAD\t12\n\tleer\nUnter\u00ADsuchung")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const QByteArray rtf = Sample(c.file);
    EXPECT_EQ(RtfToPlainText(rtf), c.text);
    // The note viewer and the note editor read the same way.
    QTextDocument doc;
    ReadRtf(rtf, doc);
    EXPECT_EQ(doc.toPlainText(), c.text);
  }
}

