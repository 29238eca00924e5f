#pragma once
// Converts Office documents to PDF with LibreOffice in headless mode. Results
// are cached in the private temporary folder under the hash of the document's
// bytes, so a document converts once however often it is opened.

#include <QString>

class TOfficeConverter {
 public:
  // Finds "soffice" on the search path; an empty Program means none.
  TOfficeConverter();

  QString Program;
  int TimeoutMs = 120000;
  // Where converted files are kept; the private temporary folder's
  // "office-pdf" when empty.
  QString CacheFolder;

  bool Available() const { return !Program.isEmpty(); }
  // The PDF file of the document. Throws std::runtime_error with the cause
  // when the document cannot be read or converted. Safe on any thread;
  // conversions run one at a time.
  QString ToPdf(const QString& fileName) const;

  static bool IsOfficeDocument(const QString& fileName);
};
