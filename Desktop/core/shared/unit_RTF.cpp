/*
 * Converts between a QTextDocument and RTF limited to paragraphs, bold, italic, underline, line
 * breaks, tabs and bullet or numbered lists. WriteRtf walks the document's blocks and fragments,
 * writing only changes of character format and an old-style \pn group for each list item. Reading
 * goes through Parser, which scans the bytes once with a stack of GroupState (one per open brace)
 * that decides whether text counts. It collects Runs into Paragraphs and turns word-processor list
 * tables into list kinds at each \ls. ReadRtf rebuilds blocks and QTextLists from those
 * Paragraphs, and RtfToPlainText joins their text; input not starting with "{\rtf" is read as
 * UTF-8 plain text.
 */
#include "shared/unit_RTF.h"

#include <QHash>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <cctype>
#include <vector>

namespace qor::rtf {
namespace {

// ---------------------------------------------------------------- writing

void AppendEscaped(QByteArray &out, const QString &text) {
  // Works per UTF-16 unit, so a character outside the BMP arrives as its two surrogates.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    switch (c) {
      case u'\\':
        out += "\\\\";
        break;
      case u'{':
        out += "\\{";
        break;
      case u'}':
        out += "\\}";
        break;
      case u'\t':
        // The trailing space ends the control word, so a following letter is not read as part of
        // it; the same holds for \line.
        out += "\\tab ";
        break;
      case 0x2028:  // line break inside a paragraph (Shift+Enter)
      case u'\n':
        out += "\\line ";
        break;
      case 0x00A0:
        out += "\\~";
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else if (c >= 0x80) {
          // \uN takes a signed 16-bit number; "?" is the fallback for readers
          // without Unicode. Surrogate pairs are written as two escapes.
          out += "\\u" + QByteArray::number(static_cast<qint16>(c)) + '?';
        }
    }
  }
}

// The only character formatting the reader and writer track; fonts, sizes and colours are dropped.
struct CharState {
  bool bold = false, italic = false, underline = false;
};

// Writes only the toggles that differ, then makes cur equal want. For example, cur bold and want
// italic gives "\b0\i ", where the single space closes the last control word before the text that
// follows. Nothing is written when the states match.
void AppendCharChanges(QByteArray &out, CharState &cur, const CharState &want) {
  QByteArray words;
  if (cur.bold != want.bold) words += want.bold ? "\\b" : "\\b0";
  if (cur.italic != want.italic) words += want.italic ? "\\i" : "\\i0";
  if (cur.underline != want.underline) words += want.underline ? "\\ul" : "\\ulnone";
  if (!words.isEmpty()) out += words + ' ';
  cur = want;
}

// Any other list style, such as disc, circle or square, is written as a bullet list.
bool IsNumbered(QTextListFormat::Style s) {
  return s == QTextListFormat::ListDecimal || s == QTextListFormat::ListLowerAlpha || s == QTextListFormat::ListUpperAlpha ||
         s == QTextListFormat::ListLowerRoman || s == QTextListFormat::ListUpperRoman;
}

// ---------------------------------------------------------------- reading

enum class ListKind { None, Bullet, Numbered };

// A stretch of text in one character format; Append merges adjacent text of equal format into one
// Run.
struct Run {
  QString text;
  CharState fmt;
};

// List and level are copied from the parser's paragraph state when the paragraph is flushed, not
// when it starts.
struct Paragraph {
  std::vector<Run> runs;
  ListKind list = ListKind::None;
  int level = 0;
};

// Text is body text, Skip drops everything including nested groups, the List ones collect
// list-table data, and PnGroup reads an old-style \pn paragraph-numbering group.
enum class Dest { Text, Skip, ListTable, List, ListLevel, ListOverrides, ListOverride, PnGroup };

struct GroupState {
  CharState fmt;
  Dest dest = Dest::Text;
  int uc = 1;
};

// Decodes "\'hh" bytes of the default code page; Windows-1252 differs from
// Latin-1 only in 0x80..0x9F.
QChar DecodeCp1252(unsigned char b) {
  static const char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  if (b >= 0x80 && b < 0xA0) return QChar(high[b - 0x80]);
  return QChar(static_cast<char16_t>(b));
}

// Made for one Parse call per instance, since pos_ and paras_ are not reset.
class Parser {
 public:
  explicit Parser(const QByteArray &src) : s_(src) {}

  std::vector<Paragraph> Parse() {
    // CloseGroup never pops this bottom state, so Top() always has an element even with unbalanced
    // braces.
    stack_.push_back(GroupState{});
    while (pos_ < s_.size()) {
      const char c = s_.at(pos_);
      if (c == '{') {
        ++pos_;
        stack_.push_back(stack_.back());
        // Groups nested inside a \pn group, such as {\pntxta.}, are skipped entirely, while words
        // directly in the \pn group still set the list kind.
        if (stack_.back().dest == Dest::PnGroup) stack_.back().dest = Dest::Skip;
      } else if (c == '}') {
        ++pos_;
        CloseGroup();
      } else if (c == '\\') {
        ControlWord();
      } else if (c == '\r' || c == '\n') {
        // Raw line breaks in RTF are not content; paragraphs end only at \par and the other
        // paragraph-ending words, or at a backslash before a newline.
        ++pos_;
      } else {
        ++pos_;
        // Any other byte is literal text; bytes from 0x80 up are decoded as Windows-1252 in Text.
        Text(QChar(static_cast<char16_t>(static_cast<unsigned char>(c))), true);
      }
    }
    // Text after the last \par still forms a paragraph, but an empty tail adds none.
    FlushParagraph(false);
    return std::move(paras_);
  }

 private:
  GroupState &Top() { return stack_.back(); }

  void CloseGroup() {
    if (stack_.size() <= 1) return;  // unbalanced '}': ignore it
    const Dest closing = Top().dest;
    stack_.pop_back();
    // Child groups of a \list, like {\listname ;}, inherit dest List. Only the group whose parent
    // is not List, the \list group itself, records its levels under its \listid.
    if (closing == Dest::List && stack_.back().dest != Dest::List && curListId_ >= 0) listKinds_[curListId_] = curListLevels_;
    // Likewise a \listoverride group records its ls-to-listid pair when it closes; without an \ls
    // number nothing is recorded.
    if (closing == Dest::ListOverride && stack_.back().dest != Dest::ListOverride && overrideLs_ >= 0)
      overrides_[overrideLs_] = overrideListId_;
  }

  // rawByte marks single bytes from the input (literal or \'hh), which need code-page decoding;
  // control symbols pass false.
  void Text(QChar ch, bool rawByte) {
    if (skipChars_ > 0) {
      --skipChars_;
      return;
    }
    if (Top().dest != Dest::Text) return;
    if (rawByte && ch.unicode() >= 0x80) ch = DecodeCp1252(static_cast<unsigned char>(ch.unicode()));
    Append(QString(ch));
  }

  void Append(const QString &text) {
    skipChars_ = 0;
    if (Top().dest != Dest::Text) return;
    const CharState f = Top().fmt;
    if (!cur_.runs.empty()) {
      Run &last = cur_.runs.back();
      if (last.fmt.bold == f.bold && last.fmt.italic == f.italic && last.fmt.underline == f.underline) {
        last.text += text;
        return;
      }
    }
    cur_.runs.push_back(Run{text, f});
  }

  void FlushParagraph(bool explicitEnd) {
    // explicitEnd comes from \par and the other paragraph-ending words and keeps empty paragraphs
    // as blank lines; the end-of-input call passes false.
    if (!explicitEnd && cur_.runs.empty()) return;  // nothing after the last \par
    Paragraph p = cur_;
    // The paragraph state is reset only by \pard, not here, so following paragraphs without \pard
    // stay in the same list.
    p.list = paraList_;
    p.level = paraLevel_;
    paras_.push_back(std::move(p));
    cur_.runs.clear();
  }

  void ResetParagraph() {
    paraList_ = ListKind::None;
    paraLevel_ = 0;
  }

  // levelnfc values 23 and 255 give Bullet; every other value counts as Numbered.
  ListKind KindOfNfc(int nfc) const {
    if (nfc == 23 || nfc == 255) return ListKind::Bullet;
    return ListKind::Numbered;
  }

  // Reads one control symbol or control word at pos_. Example: "\li-360 x" yields word "li" with
  // param -360, and the space is consumed so "x" is the next text; "\b0" gives param 0, which Word
  // treats as off.
  void ControlWord() {
    ++pos_;  // the backslash
    if (pos_ >= s_.size()) return;
    const char c = s_.at(pos_);
    // A backslash followed by a non-letter is a one-character control symbol with no parameter.
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      switch (c) {
        case '\\':
        case '{':
        case '}':
          Text(QChar(c), false);
          break;
        case '~':
          Text(QChar(0x00A0), false);
          break;
        case '_':
          Text(QChar(0x2011), false);
          break;
        case '-':
          break;  // optional hyphen
        case '*':
          // \* marks the next control word's group as an optional destination; star_ holds until
          // that word is read.
          star_ = true;
          break;
        case '\r':
        case '\n':
          EndParagraph();
          break;  // "\<newline>" is \par
        case '\'': {
          // Needs two characters after the quote: "\'e9" gives byte 0xE9, which Text decodes to é.
          const bool ok = pos_ + 2 <= s_.size();
          const int b = ok ? s_.mid(pos_, 2).toInt(nullptr, 16) : 0;
          pos_ += ok ? 2 : 0;
          Text(QChar(static_cast<char16_t>(b)), true);
          break;
        }
        default:
          break;
      }
      return;
    }
    const qsizetype start = pos_;
    while (pos_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_.at(pos_)))) ++pos_;
    const QByteArray word = s_.mid(start, pos_ - start);
    bool hasParam = false;
    int param = 0;
    const qsizetype numStart = pos_;
    // A parameter is an optional '-' followed by digits; a lone '-' fails toInt and leaves
    // hasParam false.
    if (pos_ < s_.size() && (s_.at(pos_) == '-' || std::isdigit(static_cast<unsigned char>(s_.at(pos_))))) {
      ++pos_;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_.at(pos_)))) ++pos_;
      param = s_.mid(numStart, pos_ - numStart).toInt(&hasParam);
    }
    if (pos_ < s_.size() && s_.at(pos_) == ' ') ++pos_;  // the delimiter belongs to the word
    // The star belongs only to the word right after it, so it is cleared before Word runs.
    const bool starred = star_;
    star_ = false;
    Word(word, hasParam, param, starred);
  }

  // The checks run in order. Skip groups ignore everything. \pn, \listtable and \listoverridetable
  // are tested before the starred test, so their usual {\*\...} form is still read. Inside list
  // groups only list words matter. Then starred words or known destinations turn the group to
  // Skip, and anything else is a body word; unknown body words are ignored.
  void Word(const QByteArray &w, bool hasParam, int param, bool starred) {
    GroupState &g = Top();
    // \b and \b1 switch on, \b0 switches off.
    const bool on = !hasParam || param != 0;
    if (g.dest == Dest::Skip) return;
    // Destinations: groups whose content is not body text.
    static const QSet<QByteArray> skipped = {"fonttbl",      "colortbl",
                                             "stylesheet",   "info",
                                             "pict",         "header",
                                             "headerl",      "headerr",
                                             "headerf",      "footer",
                                             "footerl",      "footerr",
                                             "footerf",      "pntext",
                                             "listtext",     "object",
                                             "footnote",     "annotation",
                                             "xe",           "tc",
                                             "themedata",    "colorschememapping",
                                             "latentstyles", "datastore",
                                             "xmlnstbl",     "rsidtbl",
                                             "generator",    "fldinst",
                                             "bkmkstart",    "bkmkend",
                                             "revtbl",       "filetbl",
                                             "shp",          "nonshppict"};
    if (w == "pn") {
      g.dest = Dest::PnGroup;
      // A \pn group alone makes the paragraph a bullet item until its words say otherwise.
      paraList_ = ListKind::Bullet;
      return;
    }
    if (g.dest == Dest::PnGroup) {
      if (w == "pnlvlblt")
        paraList_ = ListKind::Bullet;
      else if (w == "pnlvlbody" || w == "pnlvl" || w == "pndec" || w == "pnlcltr" || w == "pnucltr" || w == "pnlcrm" ||
               w == "pnucrm")
        paraList_ = ListKind::Numbered;
      // \pnlvlN counts from 1: \pnlvl3 gives level 2, and 0 or negative values clamp to 0.
      if (w == "pnlvl" && hasParam) paraLevel_ = std::max(0, param - 1);
      return;
    }
    if (w == "listtable") {
      g.dest = Dest::ListTable;
      return;
    }
    if (w == "listoverridetable") {
      g.dest = Dest::ListOverrides;
      return;
    }
    if (g.dest == Dest::ListTable || g.dest == Dest::List || g.dest == Dest::ListLevel) {
      if (w == "list" && g.dest == Dest::ListTable) {
        g.dest = Dest::List;
        curListId_ = -1;
        curListLevels_.clear();
      } else if (w == "listlevel" && g.dest == Dest::List) {
        g.dest = Dest::ListLevel;
        // Each \listlevel starts as Numbered until its \levelnfc says otherwise; the position in
        // curListLevels_ is the level number.
        curListLevels_.push_back(ListKind::Numbered);
      } else if ((w == "levelnfc" || w == "levelnfcn") && g.dest == Dest::ListLevel && hasParam && !curListLevels_.empty()) {
        curListLevels_.back() = KindOfNfc(param);
      } else if (w == "listid" && g.dest == Dest::List && hasParam) {
        curListId_ = param;
      }
      return;
    }
    if (g.dest == Dest::ListOverrides || g.dest == Dest::ListOverride) {
      if (w == "listoverride" && g.dest == Dest::ListOverrides) {
        g.dest = Dest::ListOverride;
        overrideLs_ = -1;
        overrideListId_ = -1;
      } else if (w == "listid" && hasParam)
        overrideListId_ = param;
      else if (w == "ls" && hasParam)
        overrideLs_ = param;
      return;
    }
    if (starred || skipped.contains(w)) {
      g.dest = Dest::Skip;
      return;
    }

    // \row ends a paragraph too, and \cell further down adds a tab.
    if (w == "par" || w == "sect" || w == "page" || w == "row")
      EndParagraph();
    else if (w == "pard")
      ResetParagraph();
    else if (w == "plain")
      g.fmt = CharState{};
    else if (w == "b")
      g.fmt.bold = on;
    else if (w == "i")
      g.fmt.italic = on;
    else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "ulth" || w == "uldash" || w == "ulwave")
      g.fmt.underline = on;
    else if (w == "ulnone")
      g.fmt.underline = false;
    else if (w == "uc" && hasParam)
      g.uc = std::max(0, param);
    else if (w == "u" && hasParam) {
      Append(QString(QChar(static_cast<char16_t>(param < 0 ? param + 65536 : param))));
      skipChars_ = g.uc;
    } else if (w == "line")
      Append(QString(QChar(0x2028)));
    else if (w == "tab" || w == "cell")
      Append(QStringLiteral("\t"));
    else if (w == "emdash")
      Append(QString(QChar(0x2014)));
    else if (w == "endash")
      Append(QString(QChar(0x2013)));
    else if (w == "bullet")
      Append(QString(QChar(0x2022)));
    else if (w == "lquote")
      Append(QString(QChar(0x2018)));
    else if (w == "rquote")
      Append(QString(QChar(0x2019)));
    else if (w == "ldblquote")
      Append(QString(QChar(0x201C)));
    else if (w == "rdblquote")
      Append(QString(QChar(0x201D)));
    else if (w == "ls" && hasParam) {
      // The \ls number leads through the override table to a list id, then to per-level kinds. An
      // unknown ls gives id -1 and no levels, so the paragraph counts as a bullet. Example: levels
      // [Numbered, Bullet] with paraLevel_ 3 clamp to index 1, which is Bullet.
      const int id = overrides_.value(param, -1);
      const auto levels = listKinds_.value(id);
      // Kept so that a later \ilvl in the same paragraph can pick its level's kind.
      lsKinds_ = levels;
      paraList_ = levels.isEmpty() ? ListKind::Bullet : levels.value(std::min<int>(paraLevel_, levels.size() - 1));
    } else if (w == "ilvl" && hasParam) {
      // \ilvl before \ls only records the level, which \ls then uses; after \ls it also picks the
      // kind again. lsKinds_ survives \pard but paraList_ does not, so \ilvl alone makes no list.
      paraLevel_ = std::max(0, param);
      if (paraList_ != ListKind::None && !lsKinds_.isEmpty())
        paraList_ = lsKinds_.value(std::min<int>(paraLevel_, lsKinds_.size() - 1));
    }
  }

  void EndParagraph() { FlushParagraph(true); }

  // Held by reference: the source bytes must outlive the parser.
  const QByteArray &s_;
  qsizetype pos_ = 0;
  std::vector<GroupState> stack_;
  std::vector<Paragraph> paras_;
  Paragraph cur_;
  ListKind paraList_ = ListKind::None;
  int paraLevel_ = 0;
  bool star_ = false;
  int skipChars_ = 0;
  // Word-processor lists: \lsN -> list id -> kind per level.
  QHash<int, QList<ListKind>> listKinds_;
  QHash<int, int> overrides_;
  QList<ListKind> lsKinds_;
  // Scratch values for the \list group being read, stored into listKinds_ when it closes.
  int curListId_ = -1;
  QList<ListKind> curListLevels_;
  // Scratch values for the \listoverride group being read.
  int overrideLs_ = -1;
  int overrideListId_ = -1;
};

// Leading whitespace is allowed.
bool LooksLikeRtf(const QByteArray &text) { return text.trimmed().startsWith("{\\rtf"); }

}  // namespace

QByteArray WriteRtf(const QTextDocument &doc) {
  QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Sans;}}\n";
  CharState cur;
  bool first = true;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    // \par goes between blocks and once after the last, so N blocks read back as N paragraphs; an
    // empty document still has one block and writes one empty paragraph.
    if (!first) out += "\\par\n";
    first = false;
    // \pard resets paragraph properties only, not character formatting, so cur carries across
    // blocks and only changes are written.
    out += "\\pard";
    if (QTextList *list = block.textList()) {
      const QTextListFormat lf = list->format();
      // An indent below 1 is written as level 1. Each level indents 360 twips, with a first line
      // hanging by 360.
      const int level = std::max(1, lf.indent());
      const QByteArray indent = QByteArray::number(360 * level);
      if (IsNumbered(lf.style())) {
        // itemNumber counts from zero, so the first item shows "1.". This file's reader skips the
        // \pntext copy and uses the \pn group.
        const int n = list->itemNumber(block) + 1;
        out += "{\\pntext " + QByteArray::number(n) +
               ".\\tab}{\\*\\pn\\pnlvlbody\\pnindent360\\pnstart1\\pndec"
               "{\\pntxta.}}";
      } else {
        out += "{\\pntext \\u8226?\\tab}{\\*\\pn\\pnlvlblt\\pnindent360{\\pntxtb\\u8226?}}";
      }
      out += "\\fi-360\\li" + indent;
    }
    out += ' ';
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid()) continue;
      const QTextCharFormat f = frag.charFormat();
      CharState want;
      // Any weight from DemiBold up counts as bold, and it reads back as Bold.
      want.bold = f.fontWeight() >= QFont::DemiBold;
      want.italic = f.fontItalic();
      want.underline = f.fontUnderline();
      AppendCharChanges(out, cur, want);
      AppendEscaped(out, frag.text());
    }
  }
  // Closes the last paragraph and the document group.
  out += "\\par\n}";
  return out;
}

void ReadRtf(const QByteArray &rtf, QTextDocument &doc) {
  // The previous content is dropped in both branches.
  doc.clear();
  if (!LooksLikeRtf(rtf)) {
    doc.setPlainText(QString::fromUtf8(rtf));
    return;
  }
  const std::vector<Paragraph> paras = Parser(rtf).Parse();
  QTextCursor cursor(&doc);
  QTextList *openList = nullptr;
  ListKind openKind = ListKind::None;
  int openLevel = 0;
  bool first = true;
  for (const Paragraph &p : paras) {
    // The first paragraph reuses the document's existing block. Later ones get fresh blocks with
    // empty formats, so neither list membership nor character format carries over from the block
    // before.
    if (!first)
      cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    else
      cursor.setBlockFormat(QTextBlockFormat());
    first = false;
    if (p.list == ListKind::None) {
      // A paragraph outside any list ends the open list, so the next list item starts a new
      // QTextList.
      openList = nullptr;
    } else if (openList && openKind == p.list && openLevel == p.level) {
      // Consecutive items of the same kind and level join one QTextList, so numbering continues. A
      // change of kind or level, even back to an earlier one, starts a new list.
      openList->add(cursor.block());
    } else {
      QTextListFormat lf;
      lf.setStyle(p.list == ListKind::Numbered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
      // Parser levels count from 0, Qt indents from 1.
      lf.setIndent(p.level + 1);
      openList = cursor.createList(lf);
      openKind = p.list;
      openLevel = p.level;
    }
    for (const Run &r : p.runs) {
      // Every run gets its full format, Normal weight included, so it does not inherit the format
      // of the text before it.
      QTextCharFormat f;
      f.setFontWeight(r.fmt.bold ? QFont::Bold : QFont::Normal);
      f.setFontItalic(r.fmt.italic);
      f.setFontUnderline(r.fmt.underline);
      cursor.insertText(r.text, f);
    }
  }
}

// Paragraphs become lines joined by '\n', and line breaks inside a paragraph become '\n' too; list
// kinds and formatting are dropped. Paragraphs "a" and "" give "a\n".
QString RtfToPlainText(const QByteArray &rtf) {
  if (!LooksLikeRtf(rtf)) return QString::fromUtf8(rtf);
  QStringList lines;
  for (const Paragraph &p : Parser(rtf).Parse()) {
    QString line;
    for (const Run &r : p.runs) line += r.text;
    lines << line.replace(QChar(0x2028), QLatin1Char('\n'));
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace qor::rtf
