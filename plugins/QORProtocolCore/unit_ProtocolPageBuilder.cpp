#include "unit_ProtocolPageBuilder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

#include "folders/QorProgramFolders.h"
#include "html/unit_HtmlCleaner.h"

namespace {

// Reads the data block right before it, so the page's own ids cannot get in
// the way. Filling and the read-only switch are separate steps: a form whose
// data cannot be read still becomes read-only. A failed fill is recorded:
// reading such a form back would return an empty form in place of the stored
// data. Once filled, the page tells the frame's form mirror (when the frame
// injected one) that it is ready.
const char* const kStartupScript =
    "(function(){var d=JSON.parse(document.currentScript.previousElementSibling.textContent);"
    "function start(){"
    "if(d.fill){try{setFormData(d.formData,d.richText);}catch(e){window.__qorFillError=String(e);}}"
    "if(d.disable){try{disableAllInputs();}catch(e){window.__qorDisableError=String(e);}}"
    "window.__qorPage=d.page;document.dispatchEvent(new Event('qorformready'));}"
    "if(document.readyState==='loading')document.addEventListener('DOMContentLoaded',start);else start();})();";

// JSON text safe inside a script element: "<", ">" and "&" cannot end the
// element or open a comment, and the line separators stay escapes.
QString ScriptSafeJson(const QJsonObject& object) {
  QString json = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
  QString out;
  out.reserve(json.size() + 16);
  for (QChar c : json) {
    switch (c.unicode()) {
      case u'<':
        out += QStringLiteral("\\u003c");
        break;
      case u'>':
        out += QStringLiteral("\\u003e");
        break;
      case u'&':
        out += QStringLiteral("\\u0026");
        break;
      case 0x2028:
        out += QStringLiteral("\\u2028");
        break;
      case 0x2029:
        out += QStringLiteral("\\u2029");
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The cleaned markup of every text member that may hold markup, by member;
// the page writes rich text only from here. Empty when the data is not a
// JSON object.
QJsonObject CleanedRichText(const QString& formData) {
  QJsonObject cleaned;
  const QJsonObject data = QJsonDocument::fromJson(formData.toUtf8()).object();
  for (auto it = data.begin(); it != data.end(); ++it) {
    if (!it.value().isString()) continue;
    const QString text = it.value().toString();
    // Without "<" or "&" the text is its own markup; the page shows it as text.
    if (text.contains(u'<') || text.contains(u'&')) cleaned.insert(it.key(), CleanHtmlFragment(text));
  }
  return cleaned;
}

// Script text as the parser hands it to the page (line breaks as LF), which
// is the text its hash must be taken of.
QString ScriptText(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  return text;
}

QString ScriptHash(const QString& script) {
  return QStringLiteral("'sha256-") +
         QString::fromLatin1(QCryptographicHash::hash(script.toUtf8(), QCryptographicHash::Sha256).toBase64()) +
         QLatin1Char('\'');
}

QString ReplaceFirst(QString html, const QString& placeholder, const QString& value) {
  const qsizetype at = html.indexOf(placeholder);
  if (at >= 0) html.replace(at, placeholder.size(), value);
  return html;
}

}  // namespace

TProtocolPageBuilder::TProtocolPageBuilder(QString templatesPath) : FTemplatesPath(std::move(templatesPath)) {
  if (!FTemplatesPath.isEmpty() && !FTemplatesPath.endsWith(u'/')) FTemplatesPath += u'/';
}

QString TProtocolPageBuilder::DefaultTemplatesPath() {
  return qor::folders::DataFolder() + QStringLiteral("/Plugins/Templates/");
}

QString TProtocolPageBuilder::LoadFile(const QString& name) const {
  QFile file(FTemplatesPath + name);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(
        QStringLiteral("Cannot read page template %1: %2").arg(file.fileName(), file.errorString()).toStdString());
  return QString::fromUtf8(file.readAll());
}

QString TProtocolPageBuilder::HtmlEscape(const QString& text) { return EscapeHtml(text, u"\"{"); }

QString TProtocolPageBuilder::ApplySection(const QString& html, const QString& name, const QString& value) {
  const QString open = QStringLiteral("{{?") + name + QStringLiteral("}}");
  const QString close = QStringLiteral("{{/") + name + QStringLiteral("}}");
  const qsizetype start = html.indexOf(open);
  const qsizetype end = html.indexOf(close);
  if (start < 0 || end < 0 || start >= end) return html;
  QString out = html;
  if (value.isEmpty()) {
    out.remove(start, end + close.size() - start);
    return out;
  }
  out.remove(end, close.size());
  out.remove(start, open.size());
  return ReplaceFirst(out, QStringLiteral("{{") + name + QStringLiteral("}}"), value);
}

QString TProtocolPageBuilder::InjectScript(const QString& html, const QString& script) {
  QString out = html;
  qsizetype at = out.indexOf(QStringLiteral("</head>"), 0, Qt::CaseInsensitive);
  if (at < 0) at = out.indexOf(QStringLiteral("</body>"), 0, Qt::CaseInsensitive);
  if (at < 0) return out + script;
  out.insert(at, script);
  return out;
}

QString TProtocolPageBuilder::AddFormStartup(const QString& html, bool hasFormData, const QString& formData, bool disable,
                                             int pageSerial, bool richText) {
  QJsonObject data{
      {QStringLiteral("page"), pageSerial}, {QStringLiteral("fill"), hasFormData}, {QStringLiteral("disable"), disable}};
  if (hasFormData) data.insert(QStringLiteral("formData"), formData);
  if (hasFormData && richText) data.insert(QStringLiteral("richText"), CleanedRichText(formData));
  const QString startup = QStringLiteral("<script type=\"application/json\">") + ScriptSafeJson(data) +
                          QStringLiteral("</script><script>") + QString::fromLatin1(kStartupScript) + QStringLiteral("</script>");
  // A page without "</body>" still gets its data: left out, the form would
  // read back empty and a save would wipe the stored data.
  QString out = html;
  const qsizetype at = out.indexOf(QStringLiteral("</body>"), 0, Qt::CaseInsensitive);
  if (at < 0) return out + startup;
  out.insert(at, startup);
  return out;
}

QString TProtocolPageBuilder::ContentSecurityPolicy(const QStringList& scripts) {
  QString hashes;
  for (const QString& script : scripts) hashes += QLatin1Char(' ') + ScriptHash(script);
  return QStringLiteral("default-src 'none'; script-src") + hashes +
         QStringLiteral("; style-src 'unsafe-inline'; img-src data:; font-src data:; base-uri 'none'; form-action 'none'");
}

QString TProtocolPageBuilder::AddContentSecurityPolicy(const QString& html, const QStringList& scripts) {
  const QString meta = QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"") +
                       ContentSecurityPolicy(scripts) + QStringLiteral("\">");
  // First in the page, so it holds before anything of the page is read; the
  // parser puts it into the head. After a doctype, which must stay first.
  qsizetype at = 0;
  while (at < html.size() && (html[at].isSpace() || html[at] == QChar(0xFEFF))) ++at;
  if (html.mid(at, 9).compare(QStringLiteral("<!doctype"), Qt::CaseInsensitive) == 0) {
    const qsizetype end = html.indexOf(u'>', at);
    at = end < 0 ? html.size() : end + 1;
  } else {
    at = 0;
  }
  QString out = html;
  out.insert(at, meta);
  return out;
}

QString TProtocolPageBuilder::Bridge() const { return ScriptText(LoadFile(QStringLiteral("protocol.js"))); }

QString TProtocolPageBuilder::FillHeader(QString html, const TProtocolHeader& header) const {
  html = ReplaceFirst(html, QStringLiteral("{{TITLE}}"), HtmlEscape(header.Title));
  html = ReplaceFirst(html, QStringLiteral("{{TYPE}}"), HtmlEscape(header.ProtocolType));
  html = ReplaceFirst(html, QStringLiteral("{{STATUS}}"), HtmlEscape(header.Status));
  html = ReplaceFirst(html, QStringLiteral("{{CREATED}}"), HtmlEscape(header.CreatedDate));
  html = ApplySection(html, QStringLiteral("MODIFIED"), HtmlEscape(header.ModifiedDate));
  html.replace(QStringLiteral("{{EQUIP_MODEL}}"), HtmlEscape(header.EquipModel));
  html.replace(QStringLiteral("{{EQUIP_MANUFACTURER}}"), HtmlEscape(header.EquipManufacturer));
  html = ApplySection(html, QStringLiteral("EQUIP_LOCATION"), HtmlEscape(header.EquipLocation));
  // The equipment block shows only with a model.
  return ApplySection(html, QStringLiteral("EQUIPMENT"), header.EquipModel.isEmpty() ? QString() : QStringLiteral("yes"));
}

QString TProtocolPageBuilder::BuildViewerHTML(const TProtocolHeader& header, const QString& formData, int pageSerial) const {
  QString html =
      ReplaceFirst(LoadFile(QStringLiteral("viewer.html")), QStringLiteral("{{CSS}}"), LoadFile(QStringLiteral("protocol.css")));
  html = FillHeader(html, header);
  html = ApplySection(html, QStringLiteral("FORMDATA"), formData.trimmed().isEmpty() ? QString() : HtmlEscape(formData));
  html = AddFormStartup(html, false, {}, false, pageSerial);
  return AddContentSecurityPolicy(html, {QString::fromLatin1(kStartupScript)});
}

QString TProtocolPageBuilder::WithoutToolbarScript(QString templateHtml) {
  // The form generator's toolbar helper: the policy would refuse it (an error
  // in the page's log each time), and the bridge wires the toolbar itself.
  return templateHtml.remove(QStringLiteral("<script>function execCmd(c){document.execCommand(c,false,null);}</script>"));
}

QString TProtocolPageBuilder::BuildViewerTemplateHTML(const TProtocolHeader& header, const QString& formData,
                                                      const QString& templateHtml, int pageSerial) const {
  const QString headerHtml = FillHeader(LoadFile(QStringLiteral("viewer_header.html")), header);
  const QString bridge = Bridge();
  QString page =
      InjectScript(WithoutToolbarScript(templateHtml), QStringLiteral("<script>") + bridge + QStringLiteral("</script>"));
  const qsizetype body = page.indexOf(QStringLiteral("<body>"), 0, Qt::CaseInsensitive);
  if (body < 0)
    page.prepend(headerHtml);
  else
    page.insert(body + 6, headerHtml);
  page = AddFormStartup(page, true, formData, true, pageSerial, true);
  return AddContentSecurityPolicy(page, {bridge, QString::fromLatin1(kStartupScript)});
}

QString TProtocolPageBuilder::BuildEditorTemplateHTML(const QString& templateHtml, const QString& formData, bool disable,
                                                      int pageSerial) const {
  const QString bridge = Bridge();
  QString page =
      InjectScript(WithoutToolbarScript(templateHtml), QStringLiteral("<script>") + bridge + QStringLiteral("</script>"));
  page = AddFormStartup(page, !formData.isEmpty(), formData, disable, pageSerial, true);
  return AddContentSecurityPolicy(page, {bridge, QString::fromLatin1(kStartupScript)});
}

QString TProtocolPageBuilder::BuildEditorFreeTextHTML(const QString& formData, bool disable, int pageSerial) const {
  // "{{JS}}" is the whole text of its script element: that text is what
  // the page's policy lets run.
  QString html = LoadFile(QStringLiteral("editor_freetext.html"));
  const QString bridge = Bridge();
  html = ReplaceFirst(html, QStringLiteral("{{JS}}"), bridge);
  // Data of a former template form goes through setFormData like a form's,
  // into the text box as text.
  const bool formJson = formData.startsWith(u'{');
  html = ReplaceFirst(html, QStringLiteral("{{FORMDATA}}"), formJson ? QString() : HtmlEscape(formData));
  html = AddFormStartup(html, formJson, formData, disable, pageSerial);
  return AddContentSecurityPolicy(html, {bridge, QString::fromLatin1(kStartupScript)});
}
