#pragma once
// Builds the pages of the protocol frame from the page templates kept beside
// the program ("viewer.html", "viewer_header.html", "protocol.css",
// "protocol.js", "editor_freetext.html"). Plain text work, no web view, so
// the pages can be checked without a browser.
//
// Form data never becomes script text: every page carries it in a JSON data
// block that a fixed start-up script reads and hands to setFormData; the same
// block names the page (its serial) so the frame knows which page answers.
// Markup in the data reaches a form page only as the model's cleaner left it
// (the block's "richText"); the page writes everything else as text.
//
// Every page carries a Content-Security-Policy: only the page's own scripts
// (the bridge and the start-up script, by hash) run; inline event handlers,
// script URLs and any other script element do not, and nothing loads from
// anywhere but data URLs.

#include <QString>
#include <QStringList>

// What a protocol shows besides its form.
struct TProtocolHeader {
  QString Title, ProtocolType, Status, CreatedDate, ModifiedDate;
  QString EquipModel, EquipManufacturer, EquipLocation;
};

class TProtocolPageBuilder {
 public:
  // TemplatesPath: the folder of the page templates, with or without a
  // trailing "/".
  explicit TProtocolPageBuilder(QString templatesPath);

  // "Plugins/Templates/" in the programs' data folder.
  static QString DefaultTemplatesPath();
  const QString& TemplatesPath() const { return FTemplatesPath; }

  // Read-only page of a protocol without template. Throws std::runtime_error
  // naming the file when a page template cannot be read.
  QString BuildViewerHTML(const TProtocolHeader& header, const QString& formData, int pageSerial) const;
  // Read-only page of a protocol with its template form filled in.
  QString BuildViewerTemplateHTML(const TProtocolHeader& header, const QString& formData, const QString& templateHtml,
                                  int pageSerial) const;
  // Editable template form; Disable makes every input read-only once filled.
  QString BuildEditorTemplateHTML(const QString& templateHtml, const QString& formData, bool disable, int pageSerial) const;
  // Editable free text (or the data of a former template form as its text).
  QString BuildEditorFreeTextHTML(const QString& formData, bool disable, int pageSerial) const;

  // "&", "<", ">", double quote and "{" as references: a value can neither
  // open markup nor look like a placeholder of a later fill step.
  static QString HtmlEscape(const QString& text);
  // The section NAME ("{{?NAME}}" ... "{{/NAME}}"): kept with its placeholder
  // filled when the value is not empty, removed otherwise.
  static QString ApplySection(const QString& html, const QString& name, const QString& value);
  // Before the first "</head>", else the first "</body>", else at the end.
  static QString InjectScript(const QString& html, const QString& script);
  // A generated form without the generator's own toolbar script.
  static QString WithoutToolbarScript(QString templateHtml);
  // The data block and start-up script, before the first "</body>" (or at the
  // end of a page without one). HasFormData false: setFormData is not called.
  // RichText: the block also carries the cleaned markup of the data's text
  // members, which a form page shows in its rich-text fields.
  static QString AddFormStartup(const QString& html, bool hasFormData, const QString& formData, bool disable, int pageSerial,
                                bool richText = false);
  // The policy that lets exactly these inline scripts run and nothing else.
  static QString ContentSecurityPolicy(const QStringList& scripts);
  // The policy as the page's first element (after its doctype).
  static QString AddContentSecurityPolicy(const QString& html, const QStringList& scripts);

  QString LoadFile(const QString& name) const;

 private:
  QString FillHeader(QString html, const TProtocolHeader& header) const;
  // "protocol.js" as the page will hold it.
  QString Bridge() const;
  QString FTemplatesPath;
};
