#include "unit_HtmlCleaner.h"

#include <gumbo.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unordered_set>
#include <vector>

namespace {

// Gumbo frees its tree recursively, and a value nested a few hundred
// thousand levels deep would exhaust the stack there. Its blocks are tracked
// here instead: freed when gumbo lets go of them, the rest in one go.
class TGumboArena {
 public:
  TGumboArena() = default;
  TGumboArena(const TGumboArena &) = delete;
  TGumboArena &operator=(const TGumboArena &) = delete;
  ~TGumboArena() {
    for (void *p : FBlocks) std::free(p);
  }
  static void *Allocate(void *self, size_t size) {
    void *p = std::malloc(size ? size : 1);
    if (p) static_cast<TGumboArena *>(self)->FBlocks.insert(p);
    return p;
  }
  static void Release(void *self, void *p) {
    if (p && static_cast<TGumboArena *>(self)->FBlocks.erase(p)) std::free(p);
  }

 private:
  std::unordered_set<void *> FBlocks;
};

enum class TKeep { Element, Content, Nothing };

bool heading(GumboTag tag) { return tag >= GUMBO_TAG_H1 && tag <= GUMBO_TAG_H6; }

TKeep keepOf(const GumboElement &e) {
  // SVG and MathML parse by other rules (and carry their own scripts).
  if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return TKeep::Nothing;
  if (heading(e.tag)) return TKeep::Element;
  switch (e.tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_ABBR:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BDI:
    case GUMBO_TAG_BDO:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_CITE:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_DFN:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_I:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INS:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_MARK:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_Q:
    case GUMBO_TAG_RP:
    case GUMBO_TAG_RT:
    case GUMBO_TAG_RUBY:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TIME:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_VAR:
    case GUMBO_TAG_WBR:
      return TKeep::Element;
    // Code, styles, other documents, media, form controls and text that is
    // not markup: their content is no text of the value.
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_MAP:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_SVG:
      return TKeep::Nothing;
    default:
      return TKeep::Content;
  }
}

bool voidElement(GumboTag tag) {
  return tag == GUMBO_TAG_BR || tag == GUMBO_TAG_COL || tag == GUMBO_TAG_HR || tag == GUMBO_TAG_IMG || tag == GUMBO_TAG_WBR;
}

bool oneOf(const char *name, std::initializer_list<const char *> names) {
  for (const char *n : names)
    if (std::strcmp(name, n) == 0) return true;
  return false;
}

bool elementAttribute(GumboTag tag, const char *name) {
  if (heading(tag)) return oneOf(name, {"align"});
  switch (tag) {
    case GUMBO_TAG_A:
      return oneOf(name, {"href"});
    case GUMBO_TAG_IMG:
      return oneOf(name, {"src", "alt", "width", "height"});
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      return oneOf(name, {"colspan", "rowspan", "width", "align", "valign"});
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
      return oneOf(name, {"span", "width"});
    case GUMBO_TAG_TABLE:
      return oneOf(name, {"border", "cellpadding", "cellspacing", "width"});
    case GUMBO_TAG_OL:
      return oneOf(name, {"start", "type", "reversed"});
    case GUMBO_TAG_UL:
      return oneOf(name, {"type"});
    case GUMBO_TAG_LI:
      return oneOf(name, {"value"});
    case GUMBO_TAG_FONT:
      return oneOf(name, {"color", "face", "size"});
    case GUMBO_TAG_TIME:
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_INS:
      return oneOf(name, {"datetime"});
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
      return oneOf(name, {"align"});
    default:
      return false;
  }
}

// The URL as a browser's URL parser reads it: C0 controls and spaces
// trimmed at both ends, tabs and line breaks removed everywhere.
QString urlText(const QString &value) {
  auto c0OrSpace = [](QChar c) { return c.unicode() <= 0x20; };
  qsizetype b = 0, e = value.size();
  while (b < e && c0OrSpace(value[b])) ++b;
  while (e > b && c0OrSpace(value[e - 1])) --e;
  QString url;
  url.reserve(e - b);
  for (qsizetype i = b; i < e; ++i)
    if (value[i] != u'\t' && value[i] != u'\n' && value[i] != u'\r') url += value[i];
  return url;
}

// The scheme in lower case; empty for a relative URL.
QString schemeOf(const QString &url) {
  for (qsizetype i = 0; i < url.size(); ++i) {
    const QChar c = url[i];
    const bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (alpha || (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))) continue;
    return c == u':' && i > 0 ? url.left(i).toLower() : QString();
  }
  return {};
}

// A picture pasted into rich text is a data URL; only raster images, which
// carry no script, are kept.
bool rasterImageData(const QString &url) {
  qsizetype end = 5;  // after "data:"
  while (end < url.size() && url[end] != u';' && url[end] != u',') ++end;
  if (end >= url.size()) return false;
  const QString type = url.mid(5, end - 5).trimmed().toLower();
  for (const char *t : {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"})
    if (type == QLatin1String(t)) return true;
  return false;
}

bool urlAllowed(GumboTag tag, const QString &value) {
  const QString url = urlText(value);
  const QString scheme = schemeOf(url);
  if (scheme.isEmpty() || scheme == u"http" || scheme == u"https") return true;
  if (tag == GUMBO_TAG_A) return scheme == u"mailto";
  return scheme == u"data" && rasterImageData(url);
}

// Styles may lay text out; nothing in them may load, run or hide a spelling
// behind an escape.
bool styleAllowed(const QString &value) {
  const QString css = value.toLower();
  for (const char *needle :
       {"url(", "image-set", "image(", "src(", "expression", "javascript:", "vbscript:", "\\", "@", "behavior", "binding"})
    if (css.contains(QLatin1String(needle))) return false;
  return true;
}

bool attributeAllowed(GumboTag tag, const GumboAttribute &a) {
  if (a.attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) return false;
  const char *name = a.name;
  if (oneOf(name, {"title", "lang", "dir", "class"})) return true;
  const QString value = QString::fromUtf8(a.value);
  if (std::strcmp(name, "style") == 0) return styleAllowed(value);
  if (!elementAttribute(tag, name)) return false;
  if (std::strcmp(name, "href") == 0 || std::strcmp(name, "src") == 0) return urlAllowed(tag, value);
  return true;
}

// Escaping as the browser serialises (innerHTML); "<" and ">" are escaped
// in attribute values too.
constexpr QStringView kTextEscapes = u"\u00A0";
constexpr QStringView kAttributeEscapes = u"\u00A0\"";

const GumboNode *firstChild(const GumboElement &e) {
  return e.children.length ? static_cast<const GumboNode *>(e.children.data[0]) : nullptr;
}

// Writes the kept part of the tree below Root, without recursion.
void writeChildren(const GumboNode *root, QString &out) {
  struct Frame {
    const GumboVector *children;
    unsigned next;
    const char *endTag;  // null: the element itself was not written
  };
  std::vector<Frame> stack{{&root->v.element.children, 0, nullptr}};
  while (!stack.empty()) {
    Frame &top = stack.back();
    if (top.next >= top.children->length) {
      if (top.endTag) out += QStringLiteral("</") + QLatin1String(top.endTag) + QLatin1Char('>');
      stack.pop_back();
      continue;
    }
    const auto *node = static_cast<const GumboNode *>(top.children->data[top.next++]);
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
      out += EscapeHtml(QString::fromUtf8(node->v.text.text), kTextEscapes);
      continue;
    }
    // Comments go; CDATA exists only inside SVG and MathML, which go whole;
    // template contents go with their element.
    if (node->type != GUMBO_NODE_ELEMENT) continue;
    const GumboElement &e = node->v.element;
    const TKeep keep = keepOf(e);
    if (keep == TKeep::Nothing) continue;
    if (keep == TKeep::Content) {
      stack.push_back({&e.children, 0, nullptr});
      continue;
    }
    const char *tag = gumbo_normalized_tagname(e.tag);
    out += QLatin1Char('<') + QLatin1String(tag);
    for (unsigned i = 0; i < e.attributes.length; ++i) {
      const auto *a = static_cast<const GumboAttribute *>(e.attributes.data[i]);
      if (!attributeAllowed(e.tag, *a)) continue;
      out += QLatin1Char(' ') + QString::fromUtf8(a->name) + QStringLiteral("=\"");
      out += EscapeHtml(QString::fromUtf8(a->value), kAttributeEscapes);
      out += QLatin1Char('"');
    }
    out += QLatin1Char('>');
    if (voidElement(e.tag)) continue;
    // The parser drops a line break right after <pre>: one more keeps the
    // text's own.
    if (const GumboNode *first = firstChild(e);
        e.tag == GUMBO_TAG_PRE && first && (first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) &&
        first->v.text.text[0] == '\n')
      out += QLatin1Char('\n');
    stack.push_back({&e.children, 0, tag});
  }
}

bool nameChar(QChar c) { return c.isLetterOrNumber() || c == u'-' || c == u':' || c == u'_'; }

bool voidName(QStringView name) {
  for (const char *v : {"area", "base", "br", "col", "embed", "hr", "img", "input", "keygen", "link", "meta", "param", "source",
                        "track", "wbr"})
    if (name.compare(QLatin1String(v), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Gumbo checks scopes by walking its stack of open elements, so each start
// tag costs as much as the nesting around it: a value nested some ten
// thousand levels deep takes minutes. The tags are read roughly here (end
// tags close the nearest open element of their name; anything the parser
// closes by itself counts as still open, so the estimate errs high) and the
// nesting summed over all start tags. Markup the editor wrote (the browser
// builds no tree deeper than 512 levels) stays far below the bound.
constexpr qint64 kMaxNestingWork = 4'000'000;

bool tooDeeplyNested(const QString &html) {
  std::vector<QStringView> open;
  qint64 work = 0;
  const qsizetype n = html.size();
  for (qsizetype i = 0; i + 1 < n; ++i) {
    if (html[i] != u'<') continue;
    const bool end = html[i + 1] == u'/';
    const qsizetype start = i + (end ? 2 : 1);
    if (start >= n || !html[start].isLetter()) continue;
    qsizetype stop = start;
    while (stop < n && nameChar(html[stop])) ++stop;
    const QStringView name = QStringView(html).mid(start, stop - start);
    i = stop - 1;
    if (end) {
      for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (it->compare(name, Qt::CaseInsensitive) == 0) {
          open.erase(std::next(it).base(), open.end());
          break;
        }
      continue;
    }
    if (voidName(name)) continue;
    work += qint64(open.size());
    if (work > kMaxNestingWork) return true;
    open.push_back(name);
  }
  return false;
}

}  // namespace

QString CleanHtmlFragment(const QString &Html) {
  if (Html.isEmpty()) return {};
  // Nested beyond reason: shown as text, which is safe and keeps it visible.
  if (tooDeeplyNested(Html)) return EscapeHtml(Html, kTextEscapes);
  TGumboArena arena;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &TGumboArena::Allocate;
  options.deallocator = &TGumboArena::Release;
  options.userdata = &arena;
  options.max_errors = 0;
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  const QByteArray utf8 = Html.toUtf8();
  GumboOutput *parsed = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
  QString out;
  out.reserve(Html.size());
  if (parsed && parsed->root && parsed->root->type == GUMBO_NODE_ELEMENT) writeChildren(parsed->root, out);
  // The tree is freed with the arena (see there), not by gumbo.
  return out;
}

QString EscapeHtml(QStringView Text, QStringView Also) {
  QString out;
  out.reserve(Text.size() + Text.size() / 8);
  for (QChar c : Text) {
    if (c == u'&')
      out += QStringLiteral("&amp;");
    else if (c == u'<')
      out += QStringLiteral("&lt;");
    else if (c == u'>')
      out += QStringLiteral("&gt;");
    else if (!Also.contains(c))
      out += c;
    else if (c == u'"')
      out += QStringLiteral("&quot;");
    else if (c == QChar(0x00A0))
      out += QStringLiteral("&nbsp;");
    else
      out += QStringLiteral("&#%1;").arg(c.unicode());
  }
  return out;
}
