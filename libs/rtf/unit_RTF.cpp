#include "unit_RTF.h"

#include <QHash>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iconv.h>
#include <utility>
#include <vector>

namespace qor::rtf {
namespace {

// ---------------------------------------------------------------- writing

void AppendEscaped(QByteArray &out, const QString &text) {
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

// The only three character attributes the writer and reader carry; every other aspect of a
// character's look is ignored in both directions.
struct CharState {
  bool bold = false, italic = false, underline = false;
};

// Emits only the attributes that differ, then one space so the following text is not read as part
// of the last control word. Example: cur bold, want italic gives "\b0\i ". cur is updated, so the
// next fragment is compared with what is now in effect.
void AppendCharChanges(QByteArray &out, CharState &cur, const CharState &want) {
  QByteArray words;
  if (cur.bold != want.bold) words += want.bold ? "\\b" : "\\b0";
  if (cur.italic != want.italic) words += want.italic ? "\\i" : "\\i0";
  if (cur.underline != want.underline) words += want.underline ? "\\ul" : "\\ulnone";
  if (!words.isEmpty()) out += words + ' ';
  cur = want;
}

// Styles the writer treats as numbered; every other list style is written as a bullet list.
bool IsNumbered(QTextListFormat::Style s) {
  return s == QTextListFormat::ListDecimal || s == QTextListFormat::ListLowerAlpha || s == QTextListFormat::ListUpperAlpha ||
         s == QTextListFormat::ListLowerRoman || s == QTextListFormat::ListUpperRoman;
}

// ---------------------------------------------------------------- reading

enum class ListKind { None, Bullet, Numbered };

// A stretch of text in one format; AppendRun merges adjacent text of equal format into one Run.
struct Run {
  QString text;
  CharState fmt;
};

// One read paragraph; list and level are copied from the parser's paragraph state when the
// paragraph ends.
struct Paragraph {
  std::vector<Run> runs;
  ListKind list = ListKind::None;
  int level = 0;
};

// What the current group's content is: body Text, something ignored (Skip), or one of the tables
// read for fonts and lists. PnGroup marks the group of a \pn paragraph-numbering description.
enum class Dest { Text, Skip, FontTable, ListTable, List, ListLevel, ListOverrides, ListOverride, PnGroup };

struct GroupState {
  CharState fmt;
  Dest dest = Dest::Text;
  int uc = 1;
  int font = -1;  // \fN; -1: the document's default font
};

// A font table entry: what its bytes are written in.
struct FontDef {
  int charset = 0;
  int codePage = 0;  // \cpgN; 0: from the charset
};

// The iconv name of a Windows code page number.
QByteArray IconvName(int codePage) {
  // Example: 10000 gives "MACINTOSH", 1251 gives "CP1251"; the name is only tried by iconv_open,
  // which may not know it.
  switch (codePage) {
    case 10000:
      return "MACINTOSH";
    case 65001:
      return "UTF-8";
    default:
      return "CP" + QByteArray::number(codePage);
  }
}

// The code page of a font's \fcharsetN; 0 for ANSI, default and symbol
// fonts, whose bytes follow the document's code page.
int CodePageOfCharset(int charset) {
  switch (charset) {
    case 77:
      return 10000;
    case 128:
      return 932;
    case 129:
      return 949;
    case 130:
      return 1361;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 254:
      return 437;
    case 255:
      return 850;
    default:
      return 0;
  }
}

// Turns code-page bytes into text through the C library's converters, one
// converter per code page, opened on first use. A code page the library does
// not know is read as Windows-1252.
class CodePageDecoder {
 public:
  CodePageDecoder() = default;
  CodePageDecoder(const CodePageDecoder &) = delete;
  CodePageDecoder &operator=(const CodePageDecoder &) = delete;
  // Failed opens are cached as kNone too, so only converters that really opened are closed.
  ~CodePageDecoder() {
    for (iconv_t cd : std::as_const(open_))
      if (cd != kNone) iconv_close(cd);
  }

  // The whole buffer is converted at once, so a double-byte character split over two \'hh escapes
  // decodes as one character.
  QString Decode(int codePage, const QByteArray &bytes) {
    iconv_t cd = Converter(codePage);
    // An unknown code page falls back to Windows-1252; if even that cannot be opened, the bytes
    // are read as Latin-1.
    if (cd == kNone) cd = Converter(1252);
    if (cd == kNone) return QString::fromLatin1(bytes);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    QByteArray out(bytes.size() * 4 + 16, Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *dst = out.data();
    size_t outLeft = size_t(out.size());
    auto replacement = [&] {
      // U+FFFD in UTF-8; the buffer keeps 16 spare bytes for it.
      if (outLeft < 3) return;
      *dst++ = char(0xEF);
      *dst++ = char(0xBF);
      *dst++ = char(0xBD);
      outLeft -= 3;
    };
    while (inLeft > 0) {
      // iconv returns a non-error count only after consuming all input; on an error it stops at
      // the offending byte, and the loop resumes after handling it.
      if (iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1)) break;
      if (errno == EILSEQ) {
        replacement();  // a byte the code page does not define
        ++in;
        --inLeft;
      } else if (errno == EINVAL) {
        replacement();  // a lead byte without its trail byte
        break;
      } else {
        break;  // E2BIG cannot happen: four output bytes per input byte suffice
      }
    }
    iconv(cd, nullptr, nullptr, &dst, &outLeft);  // characters a stateful converter still holds
    // Only what was written is kept; the rest of out is uninitialized.
    out.truncate(dst - out.data());
    return QString::fromUtf8(out);
  }

 private:
  // iconv_open's failure value; it is stored in open_ as well, so a code page that cannot be
  // opened is not tried again.
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

  iconv_t Converter(int codePage) {
    const auto it = open_.constFind(codePage);
    if (it != open_.constEnd()) return *it;
    // Converts to UTF-8 so the result can go through QString::fromUtf8; a failed open is inserted
    // too.
    const iconv_t cd = iconv_open("UTF-8", IconvName(codePage).constData());
    open_.insert(codePage, cd);
    return cd;
  }

  QHash<int, iconv_t> open_;
};

// Reads RTF in one pass: pos_ walks s_, braces push and pop GroupState, control words go through
// ControlWord and Word, and plain bytes go through Byte into bytes_. Parse moves paras_ out, so it
// yields its result once.
class Parser {
 public:
  // s_ keeps a reference to src, so src must outlive the Parser; ReadRtf and RtfToPlainText create
  // and use it within one statement.
  explicit Parser(const QByteArray &src) : s_(src) {}

  std::vector<Paragraph> Parse() {
    stack_.push_back(GroupState{});
    while (pos_ < s_.size()) {
      const char c = s_.at(pos_);
      if (c == '{') {
        ++pos_;
        // Pending bytes are flushed before the group changes, so they are appended with the
        // formatting of the group they were read in.
        FlushBytes();
        stack_.push_back(stack_.back());
        // Groups nested in a \pn description (such as \pntxtb) are skipped whole; only the \pn
        // group's own words set the list state.
        if (stack_.back().dest == Dest::PnGroup) stack_.back().dest = Dest::Skip;
      } else if (c == '}') {
        ++pos_;
        // Same flush as for '{': text before '}' keeps the closing group's formatting, not the
        // outer one's.
        FlushBytes();
        CloseGroup();
      } else if (c == '\\') {
        ControlWord();
      } else if (c == '\r' || c == '\n') {
        // Raw line breaks are not text; a paragraph ends only at \par or a backslash before the
        // newline.
        ++pos_;
      } else {
        ++pos_;
        Byte(static_cast<unsigned char>(c));
      }
    }
    FlushBytes();
    // Keeps trailing text that has no final \par; an empty tail adds nothing.
    FlushParagraph(false);
    return std::move(paras_);
  }

 private:
  GroupState &Top() { return stack_.back(); }

  void CloseGroup() {
    if (stack_.size() <= 1) return;  // unbalanced '}': ignore it
    const Dest closing = Top().dest;
    stack_.pop_back();
    // A list or override is stored only when the group whose parent has another destination
    // closes. Example: {\list\listid7{\listlevel\levelnfc23}} stores listKinds_[7] = [Bullet] when
    // the outer group closes, not the \listlevel one.
    if (closing == Dest::List && stack_.back().dest != Dest::List && curListId_ >= 0) listKinds_[curListId_] = curListLevels_;
    if (closing == Dest::ListOverride && stack_.back().dest != Dest::ListOverride && overrideLs_ >= 0)
      overrides_[overrideLs_] = overrideListId_;
  }

  // A byte of the text, written as it is or as \'hh: collected until
  // something else comes, then decoded in the code page of the font in use
  // (a lead byte and its trail byte decode together).
  void Byte(unsigned char b) {
    if (skipChars_ > 0) {
      --skipChars_;
      return;
    }
    // Bytes in font tables, list tables and skipped groups never become text.
    if (Top().dest != Dest::Text) return;
    const int codePage = CurrentCodePage();
    // A change of code page ends the current batch, so each batch decodes in a single code page.
    if (!bytes_.isEmpty() && codePage != bytesCodePage_) FlushBytes();
    bytesCodePage_ = codePage;
    bytes_ += static_cast<char>(b);
  }

  void FlushBytes() {
    if (bytes_.isEmpty()) return;
    const QByteArray bytes = std::exchange(bytes_, QByteArray());
    Append(decoder_.Decode(bytesCodePage_, bytes));
  }

  // A character given by a control symbol (\~, \_, \-).
  void Char(QChar ch) {
    if (skipChars_ > 0) {
      --skipChars_;
      return;
    }
    if (Top().dest != Dest::Text) return;
    Append(QString(ch));
  }

  int CurrentCodePage() const {
    // The group's \fN, else \deffN; with neither, no font entry is looked up. An explicit \cpgN
    // wins over the charset. Example: a font with \fcharset0 in a document with \ansicpg1251
    // decodes in 1251.
    const int font = stack_.back().font >= 0 ? stack_.back().font : deff_;
    const auto it = font < 0 ? fonts_.constEnd() : fonts_.constFind(font);
    if (it != fonts_.constEnd()) {
      if (it->codePage > 0) return it->codePage;
      if (const int cp = CodePageOfCharset(it->charset)) return cp;
    }
    return ansiCodePage_;
  }

  void Append(const QString &text) {
    skipChars_ = 0;
    if (Top().dest != Dest::Text) return;
    // Cells closed since the last text: one tab each between the cells.
    const QString cells(pendingCells_, QLatin1Char('\t'));
    pendingCells_ = 0;
    // Example: "A\cell B\cell\row" gives "A\tB": the first \cell leaves one pending tab before B,
    // and \row drops the second in FlushParagraph.
    if (!cells.isEmpty()) AppendRun(cells);
    AppendRun(text);
  }

  void AppendRun(const QString &text) {
    // Formatting comes from the current group when text is appended, which is why bytes are
    // flushed before every control word and brace.
    const CharState f = Top().fmt;
    if (!cur_.runs.empty()) {
      Run &last = cur_.runs.back();
      // Adjacent text in the same format joins the last run, so a paragraph holds no two
      // neighbouring runs of equal format.
      if (last.fmt.bold == f.bold && last.fmt.italic == f.italic && last.fmt.underline == f.underline) {
        last.text += text;
        return;
      }
    }
    cur_.runs.push_back(Run{text, f});
  }

  void FlushParagraph(bool explicitEnd) {
    pendingCells_ = 0;  // the last cell of a row has no separator after it
    if (!explicitEnd && cur_.runs.empty()) return;  // nothing after the last \par
    Paragraph p = cur_;
    // \par does not reset the list state: it carries to the following paragraphs until \pard.
    p.list = paraList_;
    p.level = paraLevel_;
    paras_.push_back(std::move(p));
    cur_.runs.clear();
  }

  void ResetParagraph() {
    paraList_ = ListKind::None;
    paraLevel_ = 0;
  }

  // Level number formats 23 and 255 are read as bullets; every other number as numbered.
  ListKind KindOfNfc(int nfc) const {
    if (nfc == 23 || nfc == 255) return ListKind::Bullet;
    return ListKind::Numbered;
  }

  void ControlWord() {
    ++pos_;  // the backslash
    // A backslash at the very end of the input is ignored.
    if (pos_ >= s_.size()) return;
    const char c = s_.at(pos_);
    // Control symbols: a backslash followed by one non-letter.
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      switch (c) {
        case '\\':
        case '{':
        case '}':
          Byte(static_cast<unsigned char>(c));  // may be the trail byte of a double-byte character
          break;
        case '\'': {
          // \' needs two hex digits; otherwise the backslash and quote are dropped and whatever
          // follows is read as plain text.
          const bool ok = pos_ + 2 <= s_.size() && std::isxdigit(static_cast<unsigned char>(s_.at(pos_))) &&
                          std::isxdigit(static_cast<unsigned char>(s_.at(pos_ + 1)));
          if (ok) {
            // Example: \'e9 gives byte 0xE9, which the font's code page then decodes.
            const int b = s_.mid(pos_, 2).toInt(nullptr, 16);
            pos_ += 2;
            Byte(static_cast<unsigned char>(b));
          }
          break;
        }
        case '~':
          FlushBytes();
          Char(QChar(0x00A0));
          break;
        case '_':
          FlushBytes();
          Char(QChar(0x2011));
          break;
        case '-':
          FlushBytes();
          Char(QChar(0x00AD));  // optional hyphen: shown only where the line breaks
          break;
        case '*':
          // Marks the next control word as an optional destination; ControlWord hands the flag on
          // and clears it.
          star_ = true;
          break;
        case '\r':
        case '\n':
          FlushBytes();
          EndParagraph();
          break;  // "\<newline>" is \par
        default:
          break;
      }
      return;
    }
    // Pending text is appended before the word, so a formatting change applies only after it.
    FlushBytes();
    const qsizetype start = pos_;
    while (pos_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_.at(pos_)))) ++pos_;
    const QByteArray word = s_.mid(start, pos_ - start);
    bool hasParam = false;
    int param = 0;
    const qsizetype numStart = pos_;
    // A parameter is an optional '-' and digits. A lone '-' fails toInt, so hasParam stays false
    // and param 0; digits beyond int range fail the same way.
    if (pos_ < s_.size() && (s_.at(pos_) == '-' || std::isdigit(static_cast<unsigned char>(s_.at(pos_))))) {
      ++pos_;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_.at(pos_)))) ++pos_;
      param = s_.mid(numStart, pos_ - numStart).toInt(&hasParam);
    }
    if (pos_ < s_.size() && s_.at(pos_) == ' ') ++pos_;  // the delimiter belongs to the word
    // Example: \bin5 skips the next five bytes as they are, clamped at the end of the input;
    // without a positive parameter nothing is skipped.
    if (word == "bin") {
      // Raw bytes (embedded pictures): they may hold any byte, braces included.
      if (hasParam && param > 0) pos_ = std::min<qsizetype>(s_.size(), pos_ + param);
      return;
    }
    const bool starred = star_;
    // star_ applies to this one word only, whatever it is.
    star_ = false;
    Word(word, hasParam, param, starred);
  }

  void Word(const QByteArray &w, bool hasParam, int param, bool starred) {
    GroupState &g = Top();
    // No parameter or a nonzero one turns an attribute on: \b on, \b0 off.
    const bool on = !hasParam || param != 0;
    // Skip is copied into every nested group, so nothing under a skipped destination is read.
    if (g.dest == Dest::Skip) return;
    // Destinations: groups whose content is not body text.
    static const QSet<QByteArray> skipped = {"colortbl",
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
    // \pn is checked before the PnGroup branch: it makes this group the list description and marks
    // the paragraph as a bullet until a numbering word says otherwise.
    if (w == "pn") {
      g.dest = Dest::PnGroup;
      paraList_ = ListKind::Bullet;
      return;
    }
    if (g.dest == Dest::PnGroup) {
      if (w == "pnlvlblt")
        paraList_ = ListKind::Bullet;
      else if (w == "pnlvlbody" || w == "pnlvl" || w == "pndec" || w == "pnlcltr" || w == "pnucltr" || w == "pnlcrm" ||
               w == "pnucrm")
        paraList_ = ListKind::Numbered;
      // \pnlvlN counts from 1, paraLevel_ from 0: \pnlvl3 gives level 2.
      if (w == "pnlvl" && hasParam) paraLevel_ = std::max(0, param - 1);
      return;
    }
    if (w == "fonttbl") {
      g.dest = Dest::FontTable;
      return;
    }
    // In the font table, \fN selects the entry that later \fcharset and \cpg fill; fonts_ creates
    // an entry on first use.
    if (g.dest == Dest::FontTable) {
      if (starred)
        g.dest = Dest::Skip;  // \panose, \falt and the like
      else if (w == "f" && hasParam)
        fontDef_ = param;
      else if (w == "fcharset" && hasParam)
        fonts_[fontDef_].charset = param;
      else if (w == "cpg" && hasParam)
        fonts_[fontDef_].codePage = param;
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
    // Each \list starts a fresh record; each \listlevel adds a level that is numbered unless its
    // \levelnfc says bullet; CloseGroup stores the record under its \listid.
    if (g.dest == Dest::ListTable || g.dest == Dest::List || g.dest == Dest::ListLevel) {
      if (w == "list" && g.dest == Dest::ListTable) {
        g.dest = Dest::List;
        curListId_ = -1;
        curListLevels_.clear();
      } else if (w == "listlevel" && g.dest == Dest::List) {
        g.dest = Dest::ListLevel;
        curListLevels_.push_back(ListKind::Numbered);
      } else if ((w == "levelnfc" || w == "levelnfcn") && g.dest == Dest::ListLevel && hasParam && !curListLevels_.empty()) {
        curListLevels_.back() = KindOfNfc(param);
      } else if (w == "listid" && g.dest == Dest::List && hasParam) {
        curListId_ = param;
      }
      return;
    }
    // Each \listoverride pairs its \lsN with a \listidN; CloseGroup stores the pair in overrides_.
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
    // Any starred word that got this far, and every listed destination, turns the rest of the
    // group into Skip; an unknown unstarred word is just ignored.
    if (starred || skipped.contains(w)) {
      g.dest = Dest::Skip;
      return;
    }

    // \row and \nestrow end a paragraph too, so each table row becomes one line with cells
    // separated by tabs.
    if (w == "par" || w == "sect" || w == "page" || w == "row" || w == "nestrow")
      EndParagraph();
    else if (w == "pard")
      ResetParagraph();
    else if (w == "plain") {
      // \plain resets character formatting and the font, not the paragraph's list state.
      g.fmt = CharState{};
      g.font = -1;
    } else if (w == "f" && hasParam)
      g.font = param;
    else if (w == "deff" && hasParam)
      deff_ = param;
    else if (w == "ansicpg" && hasParam && param > 0)
      ansiCodePage_ = param;
    else if (w == "mac")
      ansiCodePage_ = 10000;
    else if (w == "pc")
      ansiCodePage_ = 437;
    else if (w == "pca")
      ansiCodePage_ = 850;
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
    else if (w == "tab")
      Append(QStringLiteral("\t"));
    else if (w == "cell" || w == "nestcell")
      ++pendingCells_;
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
      // Maps \lsN through overrides_ to a list id and its kinds per level; an unknown \ls gives no
      // levels and a bullet. The level is clamped to the last defined one: level 3 in a two-level
      // list uses level 1's kind.
      const int id = overrides_.value(param, -1);
      const auto levels = listKinds_.value(id);
      lsKinds_ = levels;
      paraList_ = levels.isEmpty() ? ListKind::Bullet : levels.value(std::min<int>(paraLevel_, levels.size() - 1));
    } else if (w == "ilvl" && hasParam) {
      paraLevel_ = std::max(0, param);
      if (paraList_ != ListKind::None && !lsKinds_.isEmpty())
        paraList_ = lsKinds_.value(std::min<int>(paraLevel_, lsKinds_.size() - 1));
    }
  }

  void EndParagraph() { FlushParagraph(true); }

  // A reference to the input, not a copy; see the constructor.
  const QByteArray &s_;
  qsizetype pos_ = 0;
  std::vector<GroupState> stack_;
  std::vector<Paragraph> paras_;
  Paragraph cur_;
  // List kind and level of the paragraph being read: set by \pn, \ls, \ilvl and \pnlvl, cleared by
  // \pard.
  ListKind paraList_ = ListKind::None;
  int paraLevel_ = 0;
  bool star_ = false;
  int skipChars_ = 0;
  // Cells ended since the last text; turned into tabs by Append or dropped at the paragraph's end.
  int pendingCells_ = 0;
  // Code pages: the document's, the fonts', and the bytes not yet decoded.
  int ansiCodePage_ = 1252;
  int deff_ = -1;
  // The font-table entry that the next \fcharset or \cpg applies to.
  int fontDef_ = -1;
  QHash<int, FontDef> fonts_;
  QByteArray bytes_;
  int bytesCodePage_ = 1252;
  CodePageDecoder decoder_;
  // Word-processor lists: \lsN -> list id -> kind per level.
  QHash<int, QList<ListKind>> listKinds_;
  // \lsN to list id, read from the list override table.
  QHash<int, int> overrides_;
  // The levels of the last \ls seen, used by a later \ilvl.
  QList<ListKind> lsKinds_;
  int curListId_ = -1;
  QList<ListKind> curListLevels_;
  int overrideLs_ = -1;
  int overrideListId_ = -1;
};

// Leading whitespace is allowed before "{\rtf".
bool LooksLikeRtf(const QByteArray &text) { return text.trimmed().startsWith("{\\rtf"); }

}  // namespace

QByteArray WriteRtf(const QTextDocument &doc) {
  QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Sans;}}\n";
  CharState cur;
  bool first = true;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    if (!first) out += "\\par\n";
    first = false;
    out += "\\pard";
    if (QTextList *list = block.textList()) {
      const QTextListFormat lf = list->format();
      // Indent in twips, 360 per level, at least one level: indent 2 gives \li720 with a first
      // line hanging by 360.
      const int level = std::max(1, lf.indent());
      const QByteArray indent = QByteArray::number(360 * level);
      if (IsNumbered(lf.style())) {
        // itemNumber counts from 0, so the third item is written as "3.". \pntext holds the
        // visible marker for readers without \pn support; this reader skips it as a destination.
        const int n = list->itemNumber(block) + 1;
        out += "{\\pntext " + QByteArray::number(n) +
               ".\\tab}{\\*\\pn\\pnlvlbody\\pnindent360\\pnstart1\\pndec"
               "{\\pntxta.}}";
      } else {
        out += "{\\pntext \\u8226?\\tab}{\\*\\pn\\pnlvlblt\\pnindent360{\\pntxtb\\u8226?}}";
      }
      out += "\\fi-360\\li" + indent;
    }
    // Ends the last paragraph control word so the following text is not taken as part of it.
    out += ' ';
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid()) continue;
      const QTextCharFormat f = frag.charFormat();
      CharState want;
      // DemiBold and heavier are written as bold, and the reader gives them back as Bold.
      want.bold = f.fontWeight() >= QFont::DemiBold;
      want.italic = f.fontItalic();
      want.underline = f.fontUnderline();
      AppendCharChanges(out, cur, want);
      AppendEscaped(out, frag.text());
    }
  }
  // The last block gets \par too, so every block has an explicit end for the reader.
  out += "\\par\n}";
  return out;
}

void ReadRtf(const QByteArray &rtf, QTextDocument &doc) {
  // Cleared first, so the result never mixes with earlier content.
  doc.clear();
  if (!LooksLikeRtf(rtf)) {
    // Anything that does not start like RTF is shown as UTF-8 plain text.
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
    // doc.clear leaves one empty block: the first paragraph reuses it and resets its format; every
    // later one inserts a block with default formats.
    if (!first)
      cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    else
      cursor.setBlockFormat(QTextBlockFormat());
    first = false;
    // A non-list paragraph ends the open list, so a later list paragraph starts a new list even
    // with the same kind and level.
    if (p.list == ListKind::None) {
      openList = nullptr;
    } else if (openList && openKind == p.list && openLevel == p.level) {
      openList->add(cursor.block());
    } else {
      QTextListFormat lf;
      lf.setStyle(p.list == ListKind::Numbered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
      // Parser level 0 becomes indent 1, matching the writer's minimum of one level.
      lf.setIndent(p.level + 1);
      openList = cursor.createList(lf);
      openKind = p.list;
      openLevel = p.level;
    }
    for (const Run &r : p.runs) {
      QTextCharFormat f;
      // All three attributes are set on each run, so a run never inherits formatting from the text
      // inserted before it.
      f.setFontWeight(r.fmt.bold ? QFont::Bold : QFont::Normal);
      f.setFontItalic(r.fmt.italic);
      f.setFontUnderline(r.fmt.underline);
      cursor.insertText(r.text, f);
    }
  }
}

QString RtfToPlainText(const QByteArray &rtf) {
  // Non-RTF input passes through as UTF-8.
  if (!LooksLikeRtf(rtf)) return QString::fromUtf8(rtf);
  QStringList lines;
  for (const Paragraph &p : Parser(rtf).Parse()) {
    QString line;
    for (const Run &r : p.runs) line += r.text;
    // Line breaks within a paragraph become '\n' as well, so they look like paragraph ends; list
    // markers do not appear, since \pntext and \listtext are skipped.
    lines << line.replace(QChar(0x2028), QLatin1Char('\n'));
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace qor::rtf
