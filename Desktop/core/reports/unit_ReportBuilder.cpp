/*
 * Writes one self-contained HTML report for a list of items: a style sheet sized to the chosen
 * paper, an optional logo, a table of contents when more than one entry is given, one section per
 * item and a footer stamped with the generation time. A private Writer appends everything into a
 * single string and, per TReportOptions, emits metadata, protocols with their form data, values,
 * files with embedded preview pictures, tags, comments and the signature block. User text is
 * HTML-escaped, stored free-text HTML passes through the HTML cleaner, and RTF notes are rebuilt
 * from a QTextDocument. Pictures and the logo are embedded as Base64 data URIs, and a file that
 * cannot be read throws std::runtime_error out of BuildReport.
 */
#include "reports/unit_ReportBuilder.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <stdexcept>

#include "entities/Entities.h"
#include "templates/JsonText.h"
#include "html/unit_HtmlCleaner.h"
#include "unit_FileStore.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "rtf/unit_RTF.h"

using namespace qor::json;

namespace {

// The colour a tag gets when its stored value is not in the six-digit "#" form.
const char *const kDefaultTagColor = "#607d8b";

QString esc(const QString &t) { return TReportBuilder::EscapeHtml(t); }

// Dates use a fixed year-first form, independent of the locale.
QString dateText(TDateTime d) { return d.ToQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

// The words the value dialog uses, not the program's names of the values.
QString recTypeName(TRecType r) { return r == TRecType::TEST_RESULT ? QStringLiteral("Result") : QStringLiteral("Condition"); }

// "0.####": at most four decimals, no grouping, the user's decimal separator.
QString valueText(double v) {
  // Fixed notation with four decimals, then trailing zeros are trimmed. Examples: 1.5 gives
  // "1.5000" and then "1.5"; 2.0 gives "2.0000", then "2.", then "2".
  QString s = QString::number(v, 'f', 4);
  if (s.contains(u'.')) {
    while (s.endsWith(u'0')) s.chop(1);
    if (s.endsWith(u'.')) s.chop(1);
  }
  // Tiny negatives such as -0.00001 round to "-0.0000" and trim to "-0", which is shown as "0".
  if (s == u"-0") s = QStringLiteral("0");
  // The separator is swapped only after trimming, because the trimming looks for '.'. With a comma
  // locale, 1.25 shows as "1,25".
  return s.replace(u'.', QLocale().decimalPoint());
}

// Only "true" in any case or "1" counts as checked; an empty or missing value is unchecked.
bool isTrueText(const QString &v) { return v.compare(u"true", Qt::CaseInsensitive) == 0 || v == u"1"; }

// Appends the file's bytes as Base64 text.
void appendBase64(QString &out, const QString &path) {
  QFile f(path);
  // The exception leaves the report unfinished; BuildReport does not catch it.
  if (!f.open(QIODevice::ReadOnly))
    throw std::runtime_error("Cannot read " + path.toStdString() + ": " + f.errorString().toStdString());
  out += QLatin1String(TReportBuilder::Base64Lines(f.readAll()));
}

// The pieces are appended with nothing between them, so each entry must be complete CSS on its
// own.
const char *const kStyleSheet[] = {
    "* { box-sizing: border-box; }",
    "body { font-family: 'Segoe UI', Arial, sans-serif; margin: 0; padding: 24px; color: #222; font-size: 13px; background: "
    "#fff; }",
    "h1 { margin: 0 0 4px 0; font-size: 22px; font-weight: 600; color: #1a5276; }",
    "h2 { font-size: 17px; font-weight: 600; color: #1a5276; margin: 24px 0 8px 0; padding-top: 8px; border-top: 1px solid #eee; "
    "}",
    "h3 { font-size: 14px; font-weight: 600; color: #2c3e50; margin: 14px 0 6px 0; }",
    ".subtitle { color: #777; font-size: 11px; margin-bottom: 16px; border-bottom: 2px solid #1a5276; padding-bottom: 8px; }",
    "table { width: 100%; border-collapse: collapse; margin-bottom: 14px; }",
    "th { text-align: left; font-size: 11px; font-weight: 600; color: #555; text-transform: uppercase; letter-spacing: 0.4px; "
    "border-bottom: 2px solid #ddd; padding: 4px 8px 5px 8px; }",
    "td { padding: 4px 8px; border-bottom: 1px solid #eee; vertical-align: top; font-size: 13px; }",
    "tr:last-child td { border-bottom: none; }",
    ".meta-table td:first-child { font-weight: 600; color: #555; width: 160px; }",
    "fieldset { border: 1px solid #ddd; border-radius: 4px; padding: 10px 14px; margin-bottom: 12px; }",
    "legend { font-weight: 600; font-size: 13px; color: #1a5276; padding: 0 6px; }",
    ".field-row { display: flex; gap: 12px; margin-bottom: 6px; }",
    ".field-col { flex: 1; }",
    ".field-label { font-weight: 600; font-size: 11px; color: #555; margin-bottom: 2px; }",
    ".field-value { font-size: 13px; padding: 4px 6px; background: #f9f9f9; border: 1px solid #eee; border-radius: 3px; "
    "min-height: "
    "22px; }",
    ".badge { display: inline-block; font-size: 11px; font-weight: 600; padding: 2px 8px; border-radius: 3px; margin-right: 4px; "
    "}",
    ".badge-draft { background: #fff3cd; color: #856404; }",
    ".badge-inreview { background: #cce5ff; color: #004085; }",
    ".badge-approved { background: #d4edda; color: #155724; }",
    ".badge-rejected { background: #f8d7da; color: #721c24; }",
    ".badge-type { background: #e3f2fd; color: #1565c0; }",
    ".tag { display: inline-block; font-size: 11px; font-weight: 600; padding: 2px 10px; border-radius: 12px; margin: 2px 4px "
    "2px 0; "
    "color: #fff; }",
    ".comment { background: #f7f9fb; border-left: 3px solid #1a5276; padding: 8px 12px; margin-bottom: 8px; }",
    ".comment-meta { font-size: 11px; color: #777; margin-bottom: 3px; }",
    ".sig-block { background: #f0f4f8; border: 1px solid #d0d8e0; border-radius: 4px; padding: 12px 16px; margin: 8px 0; }",
    ".sig-ok { color: #155724; font-weight: 600; }",
    ".sig-fail { color: #721c24; font-weight: 600; }",
    ".item-section { page-break-inside: avoid; }",
    ".page-break { page-break-before: always; }",
    ".report-footer { margin-top: 24px; padding-top: 8px; border-top: 1px solid #ddd; font-size: 10px; color: #999; text-align: "
    "center; "
    "}",
    ".report-logo { margin-bottom: 16px; }",
    ".report-logo img { max-height: 60px; }",
    ".toc { page-break-after: always; }",
    ".toc-list { font-size: 14px; line-height: 2; }",
    ".toc-list a { color: #1a5276; text-decoration: none; }",
    ".toc-list a:hover { text-decoration: underline; }",
    ".thumbnail-grid { display: flex; flex-wrap: wrap; gap: 12px; margin-top: 12px; }",
    ".thumbnail-item { text-align: center; max-width: 200px; }",
    ".thumbnail-item img { max-width: 200px; max-height: 150px; border: 1px solid #ddd; border-radius: 3px; }",
    ".thumbnail-caption { font-size: 11px; color: #555; margin-top: 4px; word-break: break-word; }",
    "@media print { body { padding: 0; } .page-break { page-break-before: always; } }",
};

// Holds references to the output string and the options, so it must not outlive the BuildReport
// call that made it.
class Writer {
 public:
  Writer(QString &out, const TReportOptions &o) : h(out), opt(o) {}

  void styleSheet() {
    // The @page rule comes first in the style element; only letter paper is named, and every other
    // paper size falls back to A4.
    h += QStringLiteral("@page { size: ") + (opt.PaperSize == psLetter ? QStringLiteral("letter") : QStringLiteral("A4")) +
         QStringLiteral("; margin: 15mm 20mm; }");
    for (const char *piece : kStyleSheet) h += QLatin1String(piece);
  }

  void logo() {
    // A missing logo file or an unsupported extension skips the logo silently. The extension alone
    // picks the MIME type; the file's content is not inspected.
    if (opt.LogoPath.isEmpty() || !QFileInfo::exists(opt.LogoPath)) return;
    const QString ext = QFileInfo(opt.LogoPath).suffix().toLower();
    QString mime;
    if (ext == u"png")
      mime = QStringLiteral("image/png");
    else if (ext == u"jpg" || ext == u"jpeg")
      mime = QStringLiteral("image/jpeg");
    else if (ext == u"bmp")
      mime = QStringLiteral("image/bmp");
    else
      return;
    h += QStringLiteral("<div class=\"report-logo\"><img src=\"data:") + mime + QStringLiteral(";base64,");
    appendBase64(h, opt.LogoPath);
    h += QStringLiteral("\"></div>");
  }

  void toc(const std::vector<TReportItemData> &items) {
    h += QStringLiteral("<div class=\"toc\"><h1>Table of Contents</h1><ol class=\"toc-list\">");
    for (size_t n = 0; n < items.size(); ++n) {
      if (!items[n].Item) continue;
      const TItem &it = *items[n].Item;
      // Anchors use the index in Items, the same index item() puts in the section id, so links
      // match even when null entries are skipped.
      h += QStringLiteral("<li><a href=\"#item-") + QString::number(n) + QStringLiteral("\">") + esc(it.Title) +
           QStringLiteral("</a> <span class=\"badge badge-type\">") + esc(ItemLevelDisplayName(it.Level)) + QStringLiteral(" &middot; ") +
           esc(ItemTypeName(it.Type_)) + QStringLiteral("</span></li>");
    }
    h += QStringLiteral("</ol></div><div class=\"page-break\"></div>");
  }

  void item(const TReportItemData &d, size_t n) {
    // Requires a non-null item; BuildReport skips null entries before calling this.
    const TItem &it = *d.Item;
    h += QStringLiteral("<div class=\"item-section\" id=\"item-") + QString::number(n) + QStringLiteral("\">");
    h += QStringLiteral("<h1>") + esc(it.Title) + QStringLiteral("</h1>");
    h += QStringLiteral("<div class=\"subtitle\">") + esc(ItemLevelDisplayName(it.Level)) + QStringLiteral(" &middot; ") +
         esc(ItemTypeName(it.Type_)) + QStringLiteral(" &middot; ID: ") + QString::number(it.Id) + QStringLiteral("</div>");
    // The sections always appear in this order, each only when its option is on.
    if (opt.IncludeMetadata) metadata(it);
    if (opt.IncludeProtocols) protocols(d);
    if (opt.IncludeValues) values(it);
    if (opt.IncludeFiles) files(d);
    if (opt.IncludeTags) tags(d);
    if (opt.IncludeComments) comments(d);
    if (opt.IncludeSignatures) signature(d);
    h += QStringLiteral("</div>");
  }

 private:
  // The opening markup is trusted literal text; only the value is escaped.
  void row(const char *opening, const QString &value) { h += QLatin1String(opening) + esc(value) + QStringLiteral("</td></tr>"); }

  void metadata(const TItem &it) {
    h += QStringLiteral("<h2>Metadata</h2><table class=\"meta-table\">");
    row("<tr><td>Title</td><td>", it.Title);
    row("<tr><td>Level</td><td>", ItemLevelDisplayName(it.Level));
    row("<tr><td>Type</td><td>", ItemTypeName(it.Type_));
    if (!it.Description.isEmpty()) row("<tr><td>Description</td><td>", it.Description);
    row("<tr><td>Created</td><td>", dateText(it.CreatedDate));
    if (it.ModifiedDate) row("<tr><td>Modified</td><td>", dateText(*it.ModifiedDate));
    // Members as written: a string's content, numbers, true, false and null
    // in their JSON form; a nested object or array gives an empty cell.
    if (auto props = tryParse<ordered_json>(it.Properties); props && props->is_object())
      for (auto m = props->begin(); m != props->end(); ++m)
        h += QStringLiteral("<tr><td>") + esc(q(m.key())) + QStringLiteral("</td><td>") +
             esc(m.value().is_null() ? QStringLiteral("null") : textOf(m.value())) + QStringLiteral("</td></tr>");
    h += QStringLiteral("</table>");
  }

  void protocols(const TReportItemData &d) {
    std::vector<std::shared_ptr<TProtocol>> list;
    // Only entries that are protocols are listed, and the heading is left out when there are none.
    for (const auto &e : d.Item->Entries.Items())
      if (auto p = std::dynamic_pointer_cast<TProtocol>(e)) list.push_back(std::move(p));
    if (list.empty()) return;
    h += QStringLiteral("<h2>Protocols</h2>");
    for (const auto &p : list) protocol(*p, d.Templates);
  }

  void protocol(const TProtocol &p, const TReportTemplates *templates) {
    static const char *const statusClass[] = {"badge-draft", "badge-inreview", "badge-approved", "badge-rejected"};
    h += QStringLiteral("<div style=\"margin-bottom: 14px;\">");
    h += QStringLiteral("<h3>") + esc(p.Title) + QStringLiteral("</h3>");
    if (p.ProtocolType)
      h += QStringLiteral("<span class=\"badge badge-type\">") + esc(ProtocolTypeName(*p.ProtocolType)) +
           QStringLiteral("</span>");
    // A status outside 0 to 3 is shown with the style and name of status 0, which keeps the index
    // inside statusClass.
    const int s = int(p.ValidationStatus) >= 0 && int(p.ValidationStatus) < 4 ? int(p.ValidationStatus) : 0;
    h += QStringLiteral("<span class=\"badge ") + QLatin1String(statusClass[s]) + QStringLiteral("\">") +
         ValidationStatusName(TValidationStatus(s)) + QStringLiteral("</span>");
    if (!p.EquipModel.isEmpty() || !p.EquipManufacturer.isEmpty() || !p.EquipLocation.isEmpty()) {
      h += QStringLiteral("<div style=\"font-size:12px; color:#555; margin-top:4px;\">");
      if (!p.EquipModel.isEmpty()) h += QStringLiteral("Model: ") + esc(p.EquipModel) + QStringLiteral(" &middot; ");
      if (!p.EquipManufacturer.isEmpty())
        h += QStringLiteral("Manufacturer: ") + esc(p.EquipManufacturer) + QStringLiteral(" &middot; ");
      if (!p.EquipLocation.isEmpty()) h += QStringLiteral("Location: ") + esc(p.EquipLocation);
      h += QStringLiteral("</div>");
    }
    h += QStringLiteral("<div style=\"font-size:11px; color:#999; margin-top:2px;\">Created: ") + esc(dateText(p.CreatedDate));
    if (p.ModifiedDate) h += QStringLiteral(" &middot; Modified: ") + esc(dateText(*p.ModifiedDate));
    h += QStringLiteral("</div>");
    if (!p.FormData.isEmpty()) formData(p, templates);
    h += QStringLiteral("</div>");
  }

  void formData(const TProtocol &p, const TReportTemplates *templates) {
    // Form data tied to a template is rendered through that template's schema when the template
    // was supplied and has one; otherwise the raw data is shown escaped in a pre block.
    if (const auto templateId = p.FormTemplateId()) {
      std::shared_ptr<TTemplate> t;
      if (templates)
        if (auto found = templates->find(*templateId); found != templates->end()) t = found->second;
      if (t && !t->FormSchema.isEmpty()) {
        form(t->FormSchema, p.FormData);
        return;
      }
      h += QStringLiteral(
               "<div style=\"margin-top:8px;\"><pre style=\"background:#f5f5f5; padding:8px; border-radius:3px; font-size:12px; "
               "overflow:auto;\">") +
           esc(p.FormData) + QStringLiteral("</pre></div>");
      return;
    }
    // Free text is stored HTML and a note is RTF: neither goes into the
    // report as it stands, so nothing stored can run script in the report.
    const bool note = (p.ProtocolType && *p.ProtocolType == ptNote) || p.FormData.trimmed().startsWith(u"{\\rtf");
    h += QStringLiteral(
             "<div style=\"margin-top:8px; padding:8px; background:#f9f9f9; border:1px solid #eee; border-radius:3px;\">") +
         (note ? TReportBuilder::NoteHtml(p.FormData) : CleanHtmlFragment(p.FormData)) +
         QStringLiteral("</div>");
  }

  void form(const QString &schemaText, const QString &dataText) {
    const auto schema = tryParse<ordered_json>(schemaText);
    const auto data = tryParse<ordered_json>(dataText);
    // Unparsable or non-object schema or data writes nothing at all, not even the raw pre block.
    if (!schema || !schema->is_object() || !data || !data->is_object()) return;
    const auto *sections = arrayAt(*schema, "sections");
    if (!sections) return;
    for (const auto &sec : *sections) {
      if (!sec.is_object()) continue;
      h += QStringLiteral("<fieldset>");
      if (sec.contains("title")) h += QStringLiteral("<legend>") + esc(textAt(sec, "title")) + QStringLiteral("</legend>");
      if (const auto *rows = arrayAt(sec, "rows"))
        for (const auto &r : *rows) {
          if (!r.is_object()) continue;
          const auto *fields = arrayAt(r, "fields");
          if (!fields) continue;
          // Fields are wrapped in a flex row only when a row has more than one, so a single field
          // spans the full width.
          const bool wrap = fields->size() > 1;
          if (wrap) h += QStringLiteral("<div class=\"field-row\">");
          for (const auto &f : *fields) {
            if (!f.is_object()) continue;
            if (wrap) h += QStringLiteral("<div class=\"field-col\">");
            field(f, *data);
            if (wrap) h += QStringLiteral("</div>");
          }
          if (wrap) h += QStringLiteral("</div>");
        }
      h += QStringLiteral("</fieldset>");
    }
  }

  void field(const ordered_json &f, const ordered_json &data) {
    // The type defaults to "text", the label defaults to the name, and the value is looked up in
    // the data under the field's name.
    const QString name = textAt(f, "name");
    const QString kind = textAt(f, "type", QStringLiteral("text"));
    const QString label = textAt(f, "label", name);
    const QString value = textAt(data, name.toUtf8().constData());
    h += QStringLiteral("<div class=\"field-label\">") + esc(label) + QStringLiteral("</div><div class=\"field-value\">");
    if (kind == u"checkbox") {
      // Checkboxes print a ballot-box character with Yes or No rather than the stored value.
      h += isTrueText(value) ? QStringLiteral("&#9745; Yes") : QStringLiteral("&#9744; No");
    } else if (kind == u"checkbox-group") {
      if (const auto *options = arrayAt(f, "options"))
        for (const auto &o : *options) {
          if (!o.is_object()) continue;
          const QString oName = textAt(o, "name");
          const QString oLabel = textAt(o, "label", oName);
          // Each option is looked up in the data by its own name, not the field's, and shows a
          // checked or empty box before its label.
          h += (isTrueText(textAt(data, oName.toUtf8().constData())) ? QStringLiteral("&#9745; ") : QStringLiteral("&#9744; ")) +
               esc(oLabel) + QStringLiteral("&nbsp;&nbsp; ");
        }
    } else if (kind == u"richtext") {
      // Rich text is markup, so it is cleaned instead of escaped.
      h += CleanHtmlFragment(value);
    } else if (kind == u"select") {
      // A select shows the label of the first option whose value equals the stored value; with no
      // match, the stored value itself is shown.
      QString shown = value;
      if (const auto *options = arrayAt(f, "options"))
        for (const auto &o : *options)
          if (o.is_object() && o.contains("value") && textAt(o, "value") == value && o.contains("label")) {
            shown = textAt(o, "label");
            break;
          }
      h += esc(shown);
    } else {
      h += esc(value);
    }
    h += QStringLiteral("</div>");
  }

  void values(const TItem &it) {
    const auto list = it.Values.Items();
    if (list.empty()) return;
    h += QStringLiteral(
        "<h2>Values</h2><table><tr><th>Symbol</th><th>Value</th><th>Units</th><th>Type</th><th>Description</th><th>Date</th></"
        "tr>");
    for (const auto &v : list) {
      const auto type = v->ValueType.Get();
      QString number = valueText(v->Value);
      // The tolerance is added only when it is non-zero. Example: value 1.5 with tol 0.25 shows
      // "1.5 ± 0.25".
      if (v->Tol != 0) number += QStringLiteral(" &plusmn; ") + valueText(v->Tol);
      h += QStringLiteral("<tr>");
      // The number and the record-type word are built here, the number holding the ± entity, so
      // they go in unescaped; the other cells are escaped.
      for (const QString &cell : {esc(type ? type->Symbol : QString()), number, esc(type ? type->Units : QString()),
                                  recTypeName(v->RecType), esc(v->Description), esc(dateText(v->CreatedDate))})
        h += QStringLiteral("<td>") + cell + QStringLiteral("</td>");
      h += QStringLiteral("</tr>");
    }
    h += QStringLiteral("</table>");
  }

  void files(const TReportItemData &d) {
    const auto list = d.Item->Files.Items();
    if (list.empty()) return;
    h += QStringLiteral("<h2>Files</h2><table><tr><th>Title</th><th>Extension</th><th>Hash (MD5)</th><th>Date</th></tr>");
    for (const auto &f : list) {
      const auto type = f->FileType.Get();
      h += QStringLiteral("<tr><td>") + esc(f->Title) + QStringLiteral("</td><td>") + esc(type ? type->Ext : QString()) +
           QStringLiteral("</td><td style=\"font-family:Consolas,monospace; font-size:11px;\">") + esc(f->Hash) +
           QStringLiteral("</td><td>") + esc(dateText(f->CreatedDate)) + QStringLiteral("</td></tr>");
    }
    h += QStringLiteral("</table>");
    // With no storage root, only the table is written and no pictures.
    if (d.StorageRoot.isEmpty()) return;
    QString root = d.StorageRoot;
    if (!root.endsWith(u'/')) root += u'/';
    // Pictures go straight into the document: they are most of its size.
    bool any = false, leftOut = false;
    for (const auto &f : list) {
      // Without a checked list, the preview is looked for at its local-layout path under the
      // storage root.
      QString path = root + StoredPreviewPath(TStoreLayout::Local, d.Item->Id, f->Id);
      // For checked pictures only the paths in the map are used; a file absent from the map, or
      // mapped to an empty path, is skipped and sets leftOut, which adds one note after the grid.
      if (d.PicturesChecked) {
        const auto checked = d.Pictures.find(f->Id);
        path = checked == d.Pictures.end() ? QString() : checked->second;
        leftOut = leftOut || path.isEmpty();
      }
      // A preview file that does not exist is skipped without any note.
      if (path.isEmpty() || !QFileInfo::exists(path)) continue;
      // The grid opens at the first picture that is written, so an item with no pictures gets no
      // empty grid.
      if (!any) h += QStringLiteral("<div class=\"thumbnail-grid\">");
      any = true;
      h += QStringLiteral("<div class=\"thumbnail-item\"><img src=\"data:image/png;base64,");
      // Every preview is labelled image/png whatever the file holds.
      appendBase64(h, path);
      h += QStringLiteral("\"><div class=\"thumbnail-caption\">") + esc(f->Title) + QStringLiteral("</div></div>");
    }
    if (any) h += QStringLiteral("</div>");
    if (leftOut)
      h += QStringLiteral("<p class=\"meta\">Pictures of this signed item's files are shown only when they were made from the "
                          "signed bytes; view the item first to have them made.</p>");
  }

  void tags(const TReportItemData &d) {
    if (d.Tags.empty()) return;
    h += QStringLiteral("<h2>Tags</h2><div style=\"margin-bottom: 12px;\">");
    for (const auto &t : d.Tags)
      h += QStringLiteral("<span class=\"tag\" style=\"background:") + TReportBuilder::TagCssColor(t->Color) +
           QStringLiteral(";\">") + esc(t->Name) + QStringLiteral("</span>");
    h += QStringLiteral("</div>");
  }

  void comments(const TReportItemData &d) {
    if (d.Comments.empty()) return;
    h += QStringLiteral("<h2>Comments</h2>");
    for (const auto &c : d.Comments)
      h += QStringLiteral("<div class=\"comment\"><div class=\"comment-meta\">") + esc(c->UserName) +
           QStringLiteral(" &middot; ") + esc(dateText(c->CreatedDate)) + QStringLiteral("</div><div>") + esc(c->Text) +
           QStringLiteral("</div></div>");
  }

  void signature(const TReportItemData &d) {
    // Both the flag and the signature data must be present; otherwise nothing is written.
    if (!d.HasSignature || !d.Signature) return;
    const TSignature &s = *d.Signature;
    h += QStringLiteral("<h2>Electronic Signature</h2><div class=\"sig-block\"><table class=\"meta-table\" style=\"margin:0;\">");
    row("<tr><td>Signed by</td><td>", s.UserName);
    row("<tr><td>Date</td><td>", dateText(s.SignedDate));
    row("<tr><td>Meaning</td><td>", s.Meaning);
    if (!s.Comment.isEmpty()) row("<tr><td>Comment</td><td>", s.Comment);
    row("<tr><td>Content Hash</td><td style=\"font-family:Consolas,monospace; font-size:11px;\">", s.ContentHash);
    if (!d.SignatureCovers.isEmpty()) row("<tr><td>Covers</td><td>", d.SignatureCovers);
    // A passed check adds the remark only when the item has stored files, since their bytes were
    // not read here.
    h += QStringLiteral("<tr><td>Integrity</td><td>") +
         (d.IntegrityOk ? QStringLiteral("<span class=\"sig-ok\">&#10003; Verified</span>") +
                              // The report reads rows only: it says so where the item has stored files.
                              (d.Item && !d.Item->Files.Items().empty()
                                   ? QStringLiteral(" (the signed record; the stored files' bytes were not read: "
                                                    "Verify Integrity reads them)")
                                   : QString())
                        : QStringLiteral("<span class=\"sig-fail\">&#10007; Failed</span>")) +
         QStringLiteral("</td></tr></table></div>");
  }

  QString &h;
  const TReportOptions &opt;
};

// Character formats of a run as opening and closing tags.
QString runHtml(const QTextFragment &frag) {
  const QTextCharFormat f = frag.charFormat();
  // Escaping comes before the U+2028 line separators become <br>, so the inserted tags are not
  // escaped.
  QString text = esc(frag.text());
  text.replace(QChar(0x2028), QStringLiteral("<br>"));
  // Underline wraps innermost and bold outermost, and any weight of DemiBold or heavier counts as
  // bold.
  if (f.fontUnderline()) text = QStringLiteral("<u>") + text + QStringLiteral("</u>");
  if (f.fontItalic()) text = QStringLiteral("<i>") + text + QStringLiteral("</i>");
  if (f.fontWeight() >= QFont::DemiBold) text = QStringLiteral("<b>") + text + QStringLiteral("</b>");
  return text;
}

}  // namespace

// Qt's toHtmlEscaped replaces <, >, & and ".
QString TReportBuilder::EscapeHtml(const QString &Text) { return Text.toHtmlEscaped(); }

QString TReportBuilder::TagCssColor(const QString &Stored) {
  static const QRegularExpression form(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
  const QString s = Stored.trimmed();
  // The value is trimmed before the anchored match. Example: " #a1b2c3 " passes, while "#abc" or
  // "red" gets the default colour.
  if (!form.match(s).hasMatch()) return QString::fromLatin1(kDefaultTagColor);
  // Tags are stored blue byte first; the tree reads them the same way.
  return TagColor(s).name(QColor::HexRgb);
}

QString TReportBuilder::NoteHtml(const QString &FormData) {
  // RTF is a byte format kept as text; characters beyond ASCII go to the
  // reader as \u escapes so they arrive unchanged.
  QByteArray bytes;
  // One byte per character is reserved; escapes grow the array beyond that.
  bytes.reserve(FormData.size());
  for (const QChar c : FormData) {
    // ASCII passes through as the raw RTF source.
    if (c.unicode() < 0x80)
      bytes += char(c.unicode());
    else
      bytes += "{\\uc1\\u" + QByteArray::number(qint16(c.unicode())) + "?}";
  }
  QTextDocument doc;
  qor::rtf::ReadRtf(bytes, doc);
  QString out;
  QTextList *open = nullptr;
  // Closes the list now open, using ol for decimal lists and ul for every other style.
  auto closeList = [&] {
    if (!open) return;
    out += open->format().style() == QTextListFormat::ListDecimal ? QStringLiteral("</ol>") : QStringLiteral("</ul>");
    open = nullptr;
  };
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    QTextList *list = b.textList();
    // Consecutive blocks of the same list share one open tag; a change of list, or leaving a list,
    // closes the old one first.
    if (list != open) {
      closeList();
      if (list) out += list->format().style() == QTextListFormat::ListDecimal ? QStringLiteral("<ol>") : QStringLiteral("<ul>");
      open = list;
    }
    QString line;
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().isValid()) line += runHtml(it.fragment());
    // Hard line breaks inside a block become <br>, after the runs are escaped.
    line.replace(u'\n', QStringLiteral("<br>"));
    // List blocks become items, and other blocks become paragraphs with a small bottom margin.
    out += list ? QStringLiteral("<li>") + line + QStringLiteral("</li>")
                : QStringLiteral("<p style=\"margin:0 0 4px 0;\">") + line + QStringLiteral("</p>");
  }
  // A list still open at the end of the document is closed here.
  closeList();
  return out;
}

QByteArray TReportBuilder::Base64Lines(const QByteArray &Bytes) {
  const QByteArray flat = Bytes.toBase64();
  QByteArray out;
  // CRLF adds two bytes per 76 characters, which is size/38. Example: 100 bytes give 136 Base64
  // characters, written as a 76-character line, CRLF and 60 characters, 138 bytes in all.
  out.reserve(flat.size() + flat.size() / 38 + 2);
  for (qsizetype i = 0; i < flat.size(); i += 76) {
    if (i) out += "\r\n";
    out += flat.mid(i, 76);
  }
  return out;
}

QString TReportBuilder::BuildReport(const std::vector<TReportItemData> &Items, const TReportOptions &Options) {
  // This overload stamps the current time; the other takes the time from the caller, so the output
  // can be reproduced.
  return BuildReport(Items, Options, QDateTime::currentDateTime());
}

QString TReportBuilder::BuildReport(const std::vector<TReportItemData> &Items, const TReportOptions &Options,
                                    const QDateTime &GeneratedAt) {
  QString h;
  // Reserving up front avoids early reallocations; embedded pictures still grow the string.
  h.reserve(16384);
  Writer w(h, Options);
  h += QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>QOR Report</title><style>");
  w.styleSheet();
  h += QStringLiteral("</style></head><body>");
  w.logo();
  // The count includes null entries, so two entries with one of them null still get a contents
  // list.
  if (Items.size() > 1) w.toc(Items);
  for (size_t n = 0; n < Items.size(); ++n) {
    if (!Items[n].Item) continue;
    // A page break goes before each written item whose index is not 0, so the break depends on the
    // position in Items.
    if (n) h += QStringLiteral("<div class=\"page-break\"></div>");
    w.item(Items[n], n);
  }
  // The footer carries the generation time to the second.
  h += QStringLiteral("<div class=\"report-footer\">Generated by Orvelta &middot; ") +
       GeneratedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("</div></body></html>");
  return h;
}
