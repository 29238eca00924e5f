/*
 * Checks a JSON form schema before it is stored and turns one into a single HTML page.
 * ValidateSchema parses the text and walks sections, rows and fields, and stops at the first fault
 * with a path-style message. GenerateHtml parses again but never calls validate, so it skips
 * anything that is not an object or array where one is expected. PageWriter collects the body
 * markup in its out string: row wraps two or more fields in flex columns, and field writes the
 * markup for each type. Attribute values go through EscapeAttribute, visible texts through
 * CleanHtmlFragment, and the accent colour is filtered before it enters the stylesheet.
 */
#include "templates/unit_TemplateHtmlGenerator.h"

#include <array>

#include "html/unit_HtmlCleaner.h"
#include "templates/JsonText.h"
#include "unit_DataLog.h"

using namespace qor::json;

namespace {

// The type names validate accepts; "text", "number" and "date" have no branch of their own in
// PageWriter::field and become an input whose type attribute is the name itself.
const std::array<const char *, 8> kFieldTypes = {"text",   "number",   "date",           "textarea",
                                                 "select", "checkbox", "checkbox-group", "richtext"};

// GenerateHtml replaces every {{ACCENT}} with the filtered accent colour; the rt- classes style
// the richtext editor and its toolbar, and .rt-disabled hides the toolbar.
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

// Placed above every richtext editor; each button calls the execCmd script that GenerateHtml puts
// in the page head, which hands the command name to document.execCommand.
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

// Used both when the schema has no accentColor and when safeAccent rejects the one given.
const char *const kDefaultAccent = "#4a90d9";

// The accent colour lands inside the stylesheet: anything that could end a
// declaration or the style element falls back to the default.
QString safeAccent(const QString &accent) {
  // The whole value is rejected rather than stripped of characters: "red;}body{" holds ';' and
  // becomes the default, while "#c00" passes unchanged; control characters below 32 are refused
  // too.
  for (QChar c : accent)
    if (c == u';' || c == u'{' || c == u'}' || c == u'<' || c == u'>' || c == u'"' || c == u'\'' || c == u'\\' || c == u'/' ||
        c.unicode() < 32)
      return QString::fromLatin1(kDefaultAccent);
  return accent;
}

// For the unknown-type message: a string is shown as it is, and any other JSON value in its
// serialised form, so the number 5 shows as 5.
QString typeText(const json &v) { return v.is_string() ? textOf(v) : q(v.dump()); }

// Only structure, the presence of "name" and the value of "type" are checked; keys such as label,
// options or rows are never looked at, and the first fault in document order wins.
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
        // A type counts as known only when it is a string equal to one of kFieldTypes, so a
        // numeric type such as 3 is reported as unknown.
        if (t->is_string())
          for (const char *ft : kFieldTypes) known = known || *t == ft;
        if (!known) return fp + QStringLiteral(": unknown type \"%1\"").arg(typeText(*t));
      }
    }
  }
  // An empty string tells the caller the schema is acceptable.
  return {};
}

// Writes only the body markup for rows and fields; GenerateHtml supplies the head, the section
// fieldsets and the closing tags around it.
class PageWriter {
 public:
  QString out;

  // The name is escaped once and used by every branch; the label falls back to the name and the
  // type to "text" when absent.
  void field(const json &f) {
    const QString name = textAt(f, "name");
    const QString type = textAt(f, "type", QStringLiteral("text"));
    const QString label = CleanHtmlFragment(textAt(f, "label", name));
    const QString placeholder = textAt(f, "placeholder");
    const QString aName = attr(name);
    auto labelBlock = [&] { out += QStringLiteral("<label>") + label + QStringLiteral("</label>"); };

    // The textarea height in rows falls back to 3 when "rows" is not given.
    if (type == u"textarea") {
      labelBlock();
      out += QStringLiteral("<textarea name=\"%1\" rows=\"%2\" placeholder=\"%3\"></textarea>")
                 .arg(aName)
                 .arg(intAt(f, "rows", 3))
                 .arg(attr(placeholder));
    } else if (type == u"select") {
      // Options that are not objects are skipped; each value is escaped as an attribute, and each
      // visible label is cleaned as an HTML fragment.
      labelBlock();
      out += QStringLiteral("<select name=\"%1\">").arg(aName);
      if (auto opts = arrayAt(f, "options"))
        for (const json &o : *opts)
          if (o.is_object())
            out += QStringLiteral("<option value=\"%1\">%2</option>")
                       .arg(attr(textAt(o, "value")), CleanHtmlFragment(textAt(o, "label")));
      out += QStringLiteral("</select>");
    } else if (type == u"checkbox") {
      // A single checkbox gets no separate label block: its label text sits beside the box inside
      // one label element.
      out += QStringLiteral("<label><input type=\"checkbox\" name=\"%1\"> %2</label>").arg(aName, label);
    } else if (type == u"richtext") {
      labelBlock();
      // 24 pixels per row with a floor of 80: rows 5 gives 120px, rows 2 gives 48 and is raised to
      // 80, and a missing or non-numeric rows gives 80.
      qint64 height = f.contains("rows") && f["rows"].is_number() ? 24 * intAt(f, "rows", 0) : 0;
      if (height < 80) height = 80;
      // The editor is a contenteditable div that carries the field name in data-name, not a form
      // input.
      out +=
          QStringLiteral("<div class=\"rt-wrap\"><div class=\"rt-bar\">") + QString::fromLatin1(kToolbar) +
          QStringLiteral(
              "</div><div class=\"rt-editor\" contenteditable=\"true\" data-name=\"%1\" style=\"min-height:%2px\"></div></div>")
              .arg(aName)
              .arg(height);
    } else if (type == u"checkbox-group") {
      // Each option becomes its own checkbox named by the option's "name", not by the field's
      // name.
      labelBlock();
      out += QStringLiteral("<div class=\"cb-group\">");
      if (auto opts = arrayAt(f, "options"))
        for (const json &o : *opts)
          if (o.is_object())
            out += QStringLiteral("<label><input type=\"checkbox\" name=\"%1\"> %2</label>")
                       .arg(attr(textAt(o, "name")), CleanHtmlFragment(textAt(o, "label")));
      out += QStringLiteral("</div>");
    } else {
      // Covers text, number, date and any type string not matched above; the type itself is
      // escaped into the type attribute.
      labelBlock();
      out += QStringLiteral("<input type=\"%1\" name=\"%2\" placeholder=\"%3\">").arg(attr(type), aName, attr(placeholder));
    }
  }

  void row(const json &r) {
    const json *fields = arrayAt(r, "fields");
    // A row without a fields array writes nothing.
    if (!fields) return;
    // A lone field takes the full width with no wrapper; two or more sit side by side in .col
    // divs.
    const bool wrap = fields->size() >= 2;
    if (wrap) out += QStringLiteral("<div class=\"row\">");
    for (const json &f : *fields) {
      if (!f.is_object()) continue;
      if (wrap) {
        out += QStringLiteral("<div class=\"col\"");
        // Flex falls back to 1, and only values above 1 get an inline style, so flex 3 next to a
        // default field takes three quarters of the row.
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
  // Routes every attribute value that field writes through the same escaping.
  static QString attr(const QString &s) { return TTemplateHtmlGenerator::EscapeAttribute(s); }
};

}  // namespace

QString TTemplateHtmlGenerator::EscapeAttribute(const QString &Text) { return EscapeHtml(Text, u"\"'"); }

QString TTemplateHtmlGenerator::ValidateSchema(const QString &FormSchemaJson) {
  // Text that is only whitespace counts as empty and is reported before any parse.
  if (FormSchemaJson.trimmed().isEmpty()) return QStringLiteral("Schema is empty");
  json root;
  try {
    root = json::parse(s(FormSchemaJson));
  } catch (const json::exception &e) {
    // Met while a schema is typed: the editor shows it, the log only on request.
    qCDebug(lcData, "Form schema does not parse: %s", e.what());
    return QStringLiteral("Invalid JSON: ") + QString::fromUtf8(e.what());
  }
  // Covers a parse that hands back a discarded value instead of raising.
  if (root.is_discarded()) return QStringLiteral("Invalid JSON");
  return validate(root);
}

QString TTemplateHtmlGenerator::GenerateHtml(const QString &FormSchemaJson) {
  // A schema that fails validation still yields a page from its well-formed parts; only a failed
  // parse or a root that is not an object gives an empty result.
  auto parsed = tryParse(FormSchemaJson);
  if (!parsed || !parsed->is_object()) return {};
  const json &root = *parsed;
  const QString title = CleanHtmlFragment(textAt(root, "title"));
  const QString accent = safeAccent(textAt(root, "accentColor", QString::fromLatin1(kDefaultAccent)));

  PageWriter w;
  // Reserving space up front spares reallocations as the page grows.
  w.out.reserve(8192);
  w.out += QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><style>");
  w.out += QString::fromLatin1(kStylesheet).replace(QStringLiteral("{{ACCENT}}"), accent);
  w.out += QStringLiteral("</style><script>function execCmd(c){document.execCommand(c,false,null);}</script></head><body>");
  // A title that is empty after cleaning writes no heading.
  if (!title.isEmpty()) w.out += QStringLiteral("<h2>") + title + QStringLiteral("</h2>");
  if (auto sections = arrayAt(root, "sections")) {
    for (const json &sec : *sections) {
      if (!sec.is_object()) continue;
      w.out += QStringLiteral("<fieldset>");
      // The legend depends on the key being present, so an empty title still writes an empty
      // legend.
      if (sec.contains("title"))
        w.out += QStringLiteral("<legend>") + CleanHtmlFragment(textAt(sec, "title")) + QStringLiteral("</legend>");
      if (auto rows = arrayAt(sec, "rows"))
        for (const json &r : *rows) w.row(r);
      w.out += QStringLiteral("</fieldset>");
    }
  }
  w.out += QStringLiteral("</body></html>");
  return w.out;
}
