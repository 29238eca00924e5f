#include "unit_ProtocolPageBuilder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

#include "QorProgramFolders.h"

namespace {

// Reads the data block right before it, so the page's own ids cannot get in
// the way. A failed fill is recorded: reading such a form back would return
// an empty form in place of the stored data.
const char* const kStartupScript =
    "(function(){var d=JSON.parse(document.currentScript.previousElementSibling.textContent);"
    "function start(){try{if(d.fill)setFormData(d.formData);if(d.disable)disableAllInputs();}"
    "catch(e){window.__qorFillError=String(e);}window.__qorPage=d.page;}"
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

QString TProtocolPageBuilder::HtmlEscape(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    switch (c.unicode()) {
      case u'&':
        out += QStringLiteral("&amp;");
        break;
      case u'<':
        out += QStringLiteral("&lt;");
        break;
      case u'>':
        out += QStringLiteral("&gt;");
        break;
      case u'"':
        out += QStringLiteral("&quot;");
        break;
      case u'{':
        out += QStringLiteral("&#123;");
        break;
      default:
        out += c;
    }
  }
  return out;
}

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
                                             int pageSerial) {
  QJsonObject data{
      {QStringLiteral("page"), pageSerial}, {QStringLiteral("fill"), hasFormData}, {QStringLiteral("disable"), disable}};
  if (hasFormData) data.insert(QStringLiteral("formData"), formData);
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
  return AddFormStartup(html, false, {}, false, pageSerial);
}

QString TProtocolPageBuilder::BuildViewerTemplateHTML(const TProtocolHeader& header, const QString& formData,
                                                      const QString& templateHtml, int pageSerial) const {
  const QString headerHtml = FillHeader(LoadFile(QStringLiteral("viewer_header.html")), header);
  QString page = InjectScript(templateHtml,
                              QStringLiteral("<script>") + LoadFile(QStringLiteral("protocol.js")) + QStringLiteral("</script>"));
  const qsizetype body = page.indexOf(QStringLiteral("<body>"), 0, Qt::CaseInsensitive);
  if (body < 0)
    page.prepend(headerHtml);
  else
    page.insert(body + 6, headerHtml);
  return AddFormStartup(page, true, formData, true, pageSerial);
}

QString TProtocolPageBuilder::BuildEditorTemplateHTML(const QString& templateHtml, const QString& formData, bool disable,
                                                      int pageSerial) const {
  const QString page = InjectScript(
      templateHtml, QStringLiteral("<script>") + LoadFile(QStringLiteral("protocol.js")) + QStringLiteral("</script>"));
  return AddFormStartup(page, !formData.isEmpty(), formData, disable, pageSerial);
}

QString TProtocolPageBuilder::BuildEditorFreeTextHTML(const QString& formData, bool disable, int pageSerial) const {
  QString html = ReplaceFirst(LoadFile(QStringLiteral("editor_freetext.html")), QStringLiteral("{{JS}}"),
                              LoadFile(QStringLiteral("protocol.js")));
  // Data of a former template form goes through setFormData like a form's.
  const bool formJson = formData.startsWith(u'{');
  html = ReplaceFirst(html, QStringLiteral("{{FORMDATA}}"), formJson ? QString() : HtmlEscape(formData));
  return AddFormStartup(html, formJson, formData, disable, pageSerial);
}
