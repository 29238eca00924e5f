#pragma once
// Builds the pages of the protocol frame from the page templates kept beside
// the program ("viewer.html", "viewer_header.html", "protocol.css",
// "protocol.js", "editor_freetext.html"). Plain text work, no web view, so
// the pages can be checked without a browser.
//
// Form data never becomes script text: every page carries it in a JSON data
// block that a fixed start-up script reads and hands to setFormData; the same
// block names the page (its serial) so the frame knows which page answers.

#include <QString>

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
  // The data block and start-up script, before the first "</body>" (or at the
  // end of a page without one). HasFormData false: setFormData is not called.
  static QString AddFormStartup(const QString& html, bool hasFormData, const QString& formData, bool disable, int pageSerial);

  QString LoadFile(const QString& name) const;

 private:
  QString FillHeader(QString html, const TProtocolHeader& header) const;
  QString FTemplatesPath;
};
