#include "templates/unit_TemplateHtmlGenerator.h"

#include <gumbo.h>

#include <array>

#include "templates/JsonText.h"

using namespace qor::json;

namespace {

const std::array<const char *, 8> kFieldTypes = {"text",   "number",   "date",           "textarea",
                                                 "select", "checkbox", "checkbox-group", "richtext"};

const char *const kStylesheet =
    "body{font-family:'Segoe UI',Arial,sans-serif;margin:20px;color:#222;font-size:13px;background:#fff;}"
    "h2{margin:0 0 4px 0;font-size:18px;font-weight:600;color:{{ACCENT}};}"
    ".subtitle{color:#777;font-size:11px;margin-bottom:16px;border-bottom:2px solid {{ACCENT}};padding-bottom:8px;}"
    "fieldset{border:1px solid #ddd;border-radius:4px;padding:12px 16px;margin-bottom:14px;}"
    "legend{font-weight:600;font-size:13px;color:{{ACCENT}};padding:0 6px;}"
    "label{display:block;margin:8px 0 3px 0;font-weight:600;font-size:12px;color:#555;}"
    "input,select,textarea{width:100%;padding:5px 8px;border:1px solid #ccc;border-radius:3px;font-size:13px;"
    "box-sizing:border-box;font-family:inherit;}"
    "input:focus,select:focus,textarea:focus{border-color:{{ACCENT}};outline:none;box-shadow:0 0 3px rgba(0,0,0,0.15);}"
    ".row{display:flex;gap:12px;}"
    ".col{flex:1;}"
    ".cb-group{display:flex;flex-wrap:wrap;gap:8px 18px;margin-top:4px;}"
    ".cb-group label{display:inline-flex;align-items:center;gap:4px;font-weight:normal;margin:0;}"
    ".cb-group input[type=checkbox]{width:auto;}"
    "input[type=checkbox]:not(.cb-group input){width:auto;margin-right:6px;}"
    ".rt-wrap{border:1px solid #ccc;border-radius:3px;margin-top:2px;}"
    ".rt-bar{display:flex;gap:2px;padding:3px 4px;border-bottom:1px solid #ccc;background:#f7f7f7;flex-wrap:wrap;}"
    ".rt-bar button{border:1px solid #bbb;background:#fff;border-radius:2px;width:26px;height:24px;cursor:pointer;"
    "font-size:12px;font-family:inherit;padding:0;line-height:24px;}"
    ".rt-bar button:hover{background:#e8e8e8;}"
    ".rt-editor{min-height:80px;padding:6px 8px;outline:none;font-size:13px;font-family:inherit;}"
    ".rt-editor:focus{box-shadow:0 0 3px rgba(0,0,0,0.15);}"
    ".rt-disabled .rt-bar{display:none;}"
    ".rt-disabled .rt-editor{background:#f5f5f5;cursor:default;}";

const char *const kToolbar =
    "<button type=\"button\" onclick=\"execCmd('bold')\" title=\"Bold\"><b>B</b></button>"
    "<button type=\"button\" onclick=\"execCmd('italic')\" title=\"Italic\"><i>I</i></button>"
    "<button type=\"button\" onclick=\"execCmd('underline')\" title=\"Underline\"><u>U</u></button>"
    "<button type=\"button\" onclick=\"execCmd('strikeThrough')\" title=\"Strikethrough\"><s>S</s></button>"
    "<button type=\"button\" onclick=\"execCmd('subscript')\" title=\"Subscript\">X<sub>2</sub></button>"
    "<button type=\"button\" onclick=\"execCmd('superscript')\" title=\"Superscript\">X<sup>2</sup></button>"
    "<button type=\"button\" onclick=\"execCmd('insertUnorderedList')\" title=\"Bullet list\">&#8226;</button>"
    "<button type=\"button\" onclick=\"execCmd('insertOrderedList')\" title=\"Numbered list\">1.</button>"
    "<button type=\"button\" onclick=\"execCmd('removeFormat')\" title=\"Clear formatting\">&#10005;</button>";

const char *const kDefaultAccent = "#4a90d9";

// The accent colour lands inside the stylesheet: anything that could end a
// declaration or the style element falls back to the default.
QString safeAccent(const QString &accent) {
  for (QChar c : accent)
    if (c == u';' || c == u'{' || c == u'}' || c == u'<' || c == u'>' || c == u'"' || c == u'\'' || c == u'\\' || c == u'/' ||
        c.unicode() < 32)
      return QString::fromLatin1(kDefaultAccent);
  return accent;
}

QString typeText(const json &v) { return v.is_string() ? textOf(v) : q(v.dump()); }

QString validate(const json &root) {
  if (!root.is_object()) return QStringLiteral("Root must be a JSON object");
  auto sit = root.find("sections");
  if (sit == root.end()) return QStringLiteral("Missing \"sections\" array");
  if (!sit->is_array()) return QStringLiteral("\"sections\" must be an array");
  for (size_t i = 0; i < sit->size(); ++i) {
    const json &sec = (*sit)[i];
    if (!sec.is_object()) return QStringLiteral("sections[%1] must be an object").arg(i);
    auto rit = sec.find("rows");
    if (rit == sec.end()) return QStringLiteral("sections[%1]: missing \"rows\"").arg(i);
    if (!rit->is_array()) return QStringLiteral("sections[%1]: \"rows\" must be an array").arg(i);
    for (size_t j = 0; j < rit->size(); ++j) {
      const json &row = (*rit)[j];
      const QString rp = QStringLiteral("sections[%1].rows[%2]").arg(i).arg(j);
      if (!row.is_object()) return rp + QStringLiteral(" must be an object");
      auto fit = row.find("fields");
      if (fit == row.end()) return rp + QStringLiteral(": missing \"fields\"");
      if (!fit->is_array()) return rp + QStringLiteral(": \"fields\" must be an array");
      for (size_t k = 0; k < fit->size(); ++k) {
        const json &f = (*fit)[k];
        const QString fp = rp + QStringLiteral(".fields[%1]").arg(k);
        if (!f.is_object()) return fp + QStringLiteral(" must be an object");
        if (!f.contains("name")) return fp + QStringLiteral(": missing \"name\"");
        auto t = f.find("type");
        if (t == f.end()) return fp + QStringLiteral(": missing \"type\"");
        bool known = false;
        if (t->is_string())
          for (const char *ft : kFieldTypes) known = known || *t == ft;
        if (!known) return fp + QStringLiteral(": unknown type \"%1\"").arg(typeText(*t));
      }
    }
  }
  return {};
}

class PageWriter {
 public:
  QString out;

  void field(const json &f) {
    const QString name = textAt(f, "name");
    const QString type = textAt(f, "type", QStringLiteral("text"));
    const QString label = TTemplateHtmlGenerator::StripActiveMarkup(textAt(f, "label", name));
    const QString placeholder = textAt(f, "placeholder");
    const QString aName = attr(name);
    auto labelBlock = [&] { out += QStringLiteral("<label>") + label + QStringLiteral("</label>"); };

    if (type == u"textarea") {
      labelBlock();
      out += QStringLiteral("<textarea name=\"%1\" rows=\"%2\" placeholder=\"%3\"></textarea>")
                 .arg(aName)
                 .arg(intAt(f, "rows", 3))
                 .arg(attr(placeholder));
    } else if (type == u"select") {
      labelBlock();
      out += QStringLiteral("<select name=\"%1\">").arg(aName);
      if (auto opts = arrayAt(f, "options"))
        for (const json &o : *opts)
          if (o.is_object())
            out += QStringLiteral("<option value=\"%1\">%2</option>")
                       .arg(attr(textAt(o, "value")), TTemplateHtmlGenerator::StripActiveMarkup(textAt(o, "label")));
      out += QStringLiteral("</select>");
    } else if (type == u"checkbox") {
      out += QStringLiteral("<label><input type=\"checkbox\" name=\"%1\"> %2</label>").arg(aName, label);
    } else if (type == u"richtext") {
      labelBlock();
      qint64 height = f.contains("rows") && f["rows"].is_number() ? 24 * intAt(f, "rows", 0) : 0;
      if (height < 80) height = 80;
      out +=
          QStringLiteral("<div class=\"rt-wrap\"><div class=\"rt-bar\">") + QString::fromLatin1(kToolbar) +
          QStringLiteral(
              "</div><div class=\"rt-editor\" contenteditable=\"true\" data-name=\"%1\" style=\"min-height:%2px\"></div></div>")
              .arg(aName)
              .arg(height);
    } else if (type == u"checkbox-group") {
      labelBlock();
      out += QStringLiteral("<div class=\"cb-group\">");
      if (auto opts = arrayAt(f, "options"))
        for (const json &o : *opts)
          if (o.is_object())
            out += QStringLiteral("<label><input type=\"checkbox\" name=\"%1\"> %2</label>")
                       .arg(attr(textAt(o, "name")), TTemplateHtmlGenerator::StripActiveMarkup(textAt(o, "label")));
      out += QStringLiteral("</div>");
    } else {
      labelBlock();
      out += QStringLiteral("<input type=\"%1\" name=\"%2\" placeholder=\"%3\">").arg(attr(type), aName, attr(placeholder));
    }
  }

  void row(const json &r) {
    const json *fields = arrayAt(r, "fields");
    if (!fields) return;
    const bool wrap = fields->size() >= 2;
    if (wrap) out += QStringLiteral("<div class=\"row\">");
    for (const json &f : *fields) {
      if (!f.is_object()) continue;
      if (wrap) {
        out += QStringLiteral("<div class=\"col\"");
        const qint64 flex = intAt(f, "flex", 1);
        if (flex > 1) out += QStringLiteral(" style=\"flex:%1\"").arg(flex);
        out += QLatin1Char('>');
      }
      field(f);
      if (wrap) out += QStringLiteral("</div>");
    }
    if (wrap) out += QStringLiteral("</div>");
  }

 private:
  static QString attr(const QString &s) { return TTemplateHtmlGenerator::EscapeAttribute(s); }
};

// Active-content filter: elements that run or load code go with their
// content; "on..." attributes and script URLs go; the rest stays markup.
bool isNameStart(QChar c) { return c.isLetter(); }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'-' || c == u':' || c == u'_' || c == u'.'; }

bool droppedElement(const QString &lname) {
  static const char *const names[] = {"script", "style", "iframe", "frame", "frameset", "object",   "embed",
                                      "applet", "base",  "meta",   "link",  "noscript", "template", "svg:script"};
  for (const char *n : names)
    if (lname == QLatin1String(n)) return true;
  return false;
}
bool hasContent(const QString &lname) {
  return lname == u"script" || lname == u"style" || lname == u"iframe" || lname == u"object" || lname == u"applet" ||
         lname == u"frameset" || lname == u"noscript" || lname == u"template" || lname == u"svg:script";
}

// An attribute value as the browser will hold it. The character references
// are decoded by an HTML5 parser rather than by hand: browsers accept numeric
// references without ";", the legacy names without ";" and a long list of
// names (&colon;, &Tab;, &NewLine;, ...), and any gap is a way past the check.
const GumboNode *firstAnchor(const GumboNode *node) {
  if (node->type != GUMBO_NODE_ELEMENT) return nullptr;
  if (node->v.element.tag == GUMBO_TAG_A) return node;
  const GumboVector &children = node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i)
    if (const GumboNode *a = firstAnchor(static_cast<const GumboNode *>(children.data[i]))) return a;
  return nullptr;
}
QString decodedAttribute(const QString &quotedValue) {
  // The parser turns raw control characters into U+FFFD where a browser keeps
  // them (and its URL parser then skips them); as references they come
  // through unchanged, and a reference ends at "&" as it would at them.
  QString text;
  text.reserve(quotedValue.size());
  for (QChar c : quotedValue) {
    const char16_t u = c.unicode();
    if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\f' && u != u'\r')
      text += QStringLiteral("&#%1;").arg(int(u));
    else
      text += c;
  }
  const QByteArray html = QByteArrayLiteral("<a href=\"") + text.toUtf8() + QByteArrayLiteral("\">");
  GumboOutput *doc = gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(), size_t(html.size()));
  QString value;
  if (const GumboNode *a = firstAnchor(doc->root))
    if (const GumboAttribute *href = gumbo_get_attribute(&a->v.element.attributes, "href"))
      value = QString::fromUtf8(href->value);
  gumbo_destroy_output(&kGumboDefaultOptions, doc);
  return value;
}

// The scheme a browser's URL parser finds, lower case; empty for a relative
// URL. Leading and trailing C0 controls and spaces are dropped, tabs and line
// breaks removed anywhere, as the parser does before it reads the scheme.
QString urlScheme(const QString &url) {
  auto c0OrSpace = [](QChar c) { return c.unicode() <= 0x20; };
  qsizetype b = 0, e = url.size();
  while (b < e && c0OrSpace(url[b])) ++b;
  while (e > b && c0OrSpace(url[e - 1])) --e;
  QString scheme;
  for (qsizetype i = b; i < e; ++i) {
    const QChar c = url[i];
    if (c == u'\t' || c == u'\n' || c == u'\r') continue;
    const bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (scheme.isEmpty() ? alpha : alpha || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.') {
      scheme += c.toLower();
      continue;
    }
    return c == u':' && !scheme.isEmpty() ? scheme : QString();
  }
  return {};
}

bool urlAttribute(const QString &lname) {
  return lname == u"href" || lname == u"src" || lname == u"action" || lname == u"formaction" || lname == u"xlink:href";
}

// Links may only lead to web pages, mail or somewhere relative; no other
// attribute may hold a URL that runs or embeds code.
bool attributeAllowed(const QString &lname, const QString &quotedValue) {
  const QString scheme = urlScheme(decodedAttribute(quotedValue));
  if (urlAttribute(lname)) return scheme.isEmpty() || scheme == u"http" || scheme == u"https" || scheme == u"mailto";
  return scheme != u"javascript" && scheme != u"vbscript" && scheme != u"data" && scheme != u"livescript";
}

}  // namespace

QString TTemplateHtmlGenerator::EscapeAttribute(const QString &Text) {
  QString out;
  out.reserve(Text.size());
  for (QChar c : Text) {
    switch (c.unicode()) {
      case '&':
        out += QStringLiteral("&amp;");
        break;
      case '"':
        out += QStringLiteral("&quot;");
        break;
      case '\'':
        out += QStringLiteral("&#39;");
        break;
      case '<':
        out += QStringLiteral("&lt;");
        break;
      case '>':
        out += QStringLiteral("&gt;");
        break;
      default:
        out += c;
    }
  }
  return out;
}

QString TTemplateHtmlGenerator::StripActiveMarkup(const QString &Html) {
  QString out;
  const int n = Html.size();
  int i = 0;
  while (i < n) {
    const QChar c = Html[i];
    if (c != u'<') {
      out += c;
      ++i;
      continue;
    }
    // Comments, declarations and processing instructions carry nothing a
    // label needs; they go whole.
    if (Html.mid(i, 4) == u"<!--") {
      const int end = Html.indexOf(QStringLiteral("-->"), i + 4);
      i = end < 0 ? n : end + 3;
      continue;
    }
    int j = i + 1;
    if (j < n && (Html[j] == u'!' || Html[j] == u'?')) {
      const int end = Html.indexOf(u'>', j);
      i = end < 0 ? n : end + 1;
      continue;
    }
    const bool closing = j < n && Html[j] == u'/';
    if (closing) ++j;
    if (j >= n || !isNameStart(Html[j])) {  // a plain "<" in text
      out += c;
      ++i;
      continue;
    }
    const int nameStart = j;
    while (j < n && isNameChar(Html[j])) ++j;
    const QString name = Html.mid(nameStart, j - nameStart);
    const QString lname = name.toLower();

    // Attributes up to the closing ">", quotes respected.
    struct Attr {
      QString name, value;
      bool hasValue = false;
    };
    std::vector<Attr> attrs;
    bool selfClosing = false, terminated = false;
    while (j < n) {
      const QChar a = Html[j];
      if (a == u'>') {
        terminated = true;
        ++j;
        break;
      }
      if (a.isSpace()) {
        ++j;
        continue;
      }
      if (a == u'/') {
        selfClosing = true;
        ++j;
        continue;
      }
      selfClosing = false;
      Attr at;
      const int an = j;
      while (j < n && !Html[j].isSpace() && Html[j] != u'=' && Html[j] != u'>' && Html[j] != u'/') ++j;
      if (j == an) ++j;  // a stray character: skip it
      at.name = Html.mid(an, j - an);
      int k = j;
      while (k < n && Html[k].isSpace()) ++k;
      if (k < n && Html[k] == u'=') {
        ++k;
        while (k < n && Html[k].isSpace()) ++k;
        at.hasValue = true;
        if (k < n && (Html[k] == u'"' || Html[k] == u'\'')) {
          const QChar quote = Html[k];
          const int end = Html.indexOf(quote, k + 1);
          if (end < 0) {
            j = n;
            break;
          }
          at.value = Html.mid(k + 1, end - k - 1);
          j = end + 1;
        } else {
          const int vs = k;
          while (k < n && !Html[k].isSpace() && Html[k] != u'>') ++k;
          at.value = Html.mid(vs, k - vs);
          j = k;
        }
      }
      if (!at.name.isEmpty()) attrs.push_back(at);
    }
    if (!terminated) break;  // an unfinished tag is dropped with the rest

    if (droppedElement(lname)) {
      i = j;
      if (!closing && !selfClosing && hasContent(lname)) {
        // Skip to the element's end tag (or the end of the text).
        const int end = Html.indexOf(QStringLiteral("</") + lname, i, Qt::CaseInsensitive);
        if (end < 0) {
          i = n;
        } else {
          const int gt = Html.indexOf(u'>', end);
          i = gt < 0 ? n : gt + 1;
        }
      }
      continue;
    }
    out += u'<';
    if (closing) out += u'/';
    out += name;
    if (!closing) {
      for (const Attr &at : attrs) {
        const QString ln = at.name.toLower();
        if (ln.startsWith(u"on") || ln == u"srcdoc") continue;
        // The check reads the value exactly as it is written out below.
        QString v = at.value;
        v.replace(u'"', QStringLiteral("&quot;"));
        if (!attributeAllowed(ln, v)) continue;
        out += u' ';
        out += at.name;
        if (at.hasValue) out += QStringLiteral("=\"") + v + u'"';
      }
      if (selfClosing) out += u'/';
    }
    out += u'>';
    i = j;
  }
  return out;
}

QString TTemplateHtmlGenerator::ValidateSchema(const QString &FormSchemaJson) {
  if (FormSchemaJson.trimmed().isEmpty()) return QStringLiteral("Schema is empty");
  json root;
  try {
    root = json::parse(s(FormSchemaJson));
  } catch (const json::exception &e) {
    return QStringLiteral("Invalid JSON: ") + QString::fromUtf8(e.what());
  }
  if (root.is_discarded()) return QStringLiteral("Invalid JSON");
  return validate(root);
}

QString TTemplateHtmlGenerator::GenerateHtml(const QString &FormSchemaJson) {
  auto parsed = tryParse(FormSchemaJson);
  if (!parsed || !parsed->is_object()) return {};
  const json &root = *parsed;
  const QString title = StripActiveMarkup(textAt(root, "title"));
  const QString accent = safeAccent(textAt(root, "accentColor", QString::fromLatin1(kDefaultAccent)));

  PageWriter w;
  w.out.reserve(8192);
  w.out += QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><style>");
  w.out += QString::fromLatin1(kStylesheet).replace(QStringLiteral("{{ACCENT}}"), accent);
  w.out += QStringLiteral("</style><script>function execCmd(c){document.execCommand(c,false,null);}</script></head><body>");
  if (!title.isEmpty()) w.out += QStringLiteral("<h2>") + title + QStringLiteral("</h2>");
  if (auto sections = arrayAt(root, "sections")) {
    for (const json &sec : *sections) {
      if (!sec.is_object()) continue;
      w.out += QStringLiteral("<fieldset>");
      if (sec.contains("title"))
        w.out += QStringLiteral("<legend>") + StripActiveMarkup(textAt(sec, "title")) + QStringLiteral("</legend>");
      if (auto rows = arrayAt(sec, "rows"))
        for (const json &r : *rows) w.row(r);
      w.out += QStringLiteral("</fieldset>");
    }
  }
  w.out += QStringLiteral("</body></html>");
  return w.out;
}
