#pragma once
// Protocol form schemas: validation before a schema is stored, and the one
// self-contained HTML page the protocol form frame shows and fills in.
#include <QString>

class TTemplateHtmlGenerator {
 public:
  TTemplateHtmlGenerator() = delete;

  // Empty when the schema is acceptable, otherwise one English message
  // naming the first fault found.
  static QString ValidateSchema(const QString &FormSchemaJson);
  // The complete page; empty when the text is not a JSON object.
  static QString GenerateHtml(const QString &FormSchemaJson);

  // Text safe inside a double-quoted HTML attribute.
  static QString EscapeAttribute(const QString &Text);
};
