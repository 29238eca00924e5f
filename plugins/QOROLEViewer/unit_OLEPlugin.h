#pragma once
// The document viewer: PDF files, and Office documents shown as the PDF that
// LibreOffice makes of them. Without LibreOffice an Office document is not
// shown; the frame offers to open it with the default application.

#include "unit_OfficeConverter.h"
#include "unit_QORPluginCore.h"

#include <QPdfDocument>
#include <QPointer>
class TframeOLEViewer;

// The loaded document; owned by the plug-in.
struct TOLEDocument {
  enum TState { Empty, Shown, NotShown };
  TState State = Empty;
  QString FileName;  // the file the user opened
  QString PdfFile;   // the PDF shown: the file itself or its conversion
  QString Reason;    // why a NotShown document is not shown
  // Owned here, but a child of the application object as well: hosts that
  // leave their packages to the end of the process would otherwise destroy
  // it after Qt PDF's own globals, which aborts the process.
  QPointer<QPdfDocument> Pdf;

  TOLEDocument();
  ~TOLEDocument();
  int PageCount() const;
  void Clear();
};

class TQOROLEViewerPlugin : public TQORBaseViewerPlugin,
                            public IPreviewProvider,
                            public IKeyValueProvider,
                            public IWorkerRenderer {
  Q_OBJECT
  Q_INTERFACES(IPreviewProvider IKeyValueProvider IWorkerRenderer)
 public:
  TQOROLEViewerPlugin();

  TPluginParams GetParams() const override {
    return {ptOLE, QStringLiteral(".pdf;.xlsx;.docx;.pptx;.doc;.xls;.ppt"), false, false};
  }
  // False for a missing file. Throws std::runtime_error when the file is not
  // a readable PDF or LibreOffice fails on it; the document shown before is
  // gone then. True, with the document not shown, when no converter exists.
  bool LoadFromFile(const QString& fileName) override;
  QImage GetPreview(int maxWidth, int maxHeight) override;
  TPluginKeyValues GetKeyValues() override;
  // Converts (an Office document) and pictures the first page on the
  // calling thread, with a document of its own.
  TPluginRender RenderFile(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues) const override;
  // The conversion LoadFromFile would make, made ahead and kept; failures are
  // left for LoadFromFile to tell.
  bool NeedsPreparation(const QString& fileName) const override;
  void PrepareFile(const QString& fileName) const override;

  const TOLEDocument& Document() const { return FDoc; }
  TOfficeConverter& Converter() { return FConverter; }
  TframeOLEViewer* Frame() const;

 protected:
  QWidget* CreateViewerFrame() override;

 private:
  void LoadPdf(const QString& fileName, const QString& pdfFile);
  TOLEDocument FDoc;
  TOfficeConverter FConverter;
};
