// Protocol form schemas arrive in templates and packages from elsewhere: the
// validator and the page generator must take any text.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "html/unit_HtmlCleaner.h"
#include "templates/unit_TemplateHtmlGenerator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString schema = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  (void)TTemplateHtmlGenerator::ValidateSchema(schema);
  const QString html = TTemplateHtmlGenerator::GenerateHtml(schema);
  (void)CleanHtmlFragment(schema);
  (void)CleanHtmlFragment(html);
  return 0;
}
