/*
 * Document plug-in built on one shared TOLEDocument: LoadFromFile clears it, loads a PDF directly
 * or through the Office converter, and then tells the frame. Previews and key values read the
 * loaded QPdfDocument, while RenderFile and PrepareFile work from the file alone, with a local
 * document or the converter, and leave FDoc alone. The state is Shown only after a successful
 * load; a missing converter gives NotShown with a reason.
 */
#include "unit_OLEPlugin.h"

#include "frame_OLEViewer.h"

#include <QFileInfo>
#include <QPdfDocument>

#include <stdexcept>

#include <QCoreApplication>
#include "QorViewerLog.h"

TOLEDocument::TOLEDocument() : Pdf(new QPdfDocument(QCoreApplication::instance())) {}
// If the application object has already destroyed the document, the QPointer holds null and this
// delete does nothing.
TOLEDocument::~TOLEDocument() { delete Pdf.data(); }

// Empty and NotShown documents report zero pages, which also guards every use of Pdf behind it.
int TOLEDocument::PageCount() const { return State == Shown && Pdf ? Pdf->pageCount() : 0; }

void TOLEDocument::Clear() {
  // Closing unloads the pages, so the frame's view shows nothing once DocumentLoaded is called.
  if (Pdf) Pdf->close();
  State = Empty;
  FileName.clear();
  PdfFile.clear();
  Reason.clear();
}

namespace {
// Gives the reason text used in the exception messages of both LoadFromFile and RenderFile.
std::string PdfError(QPdfDocument::Error error) {
  switch (error) {
    case QPdfDocument::Error::FileNotFound:
      return "file not found";
    case QPdfDocument::Error::InvalidFileFormat:
      return "not a PDF file";
    case QPdfDocument::Error::IncorrectPassword:
      return "the document is protected by a password";
    case QPdfDocument::Error::UnsupportedSecurityScheme:
      return "unsupported security scheme";
    default:
      return "unreadable PDF file";
  }
}
}  // namespace

TQOROLEViewerPlugin::TQOROLEViewerPlugin()
    : TQORBaseViewerPlugin({QStringLiteral("7007"), QStringLiteral("OLE Viewer"), QStringLiteral("OLE Document Viewer"),
                            QStringLiteral("6.13.0")}) {}

QWidget* TQOROLEViewerPlugin::CreateViewerFrame() { return new TframeOLEViewer(&FDoc); }

TframeOLEViewer* TQOROLEViewerPlugin::Frame() const { return static_cast<TframeOLEViewer*>(ExistingFrame()); }

bool TQOROLEViewerPlugin::LoadFromFile(const QString& fileName) {
  const QFileInfo info(fileName);
  // A missing file or a directory returns false before Clear, so the document shown before stays.
  if (!info.exists() || !info.isFile()) return false;
  FDoc.Clear();
  FDoc.FileName = info.absoluteFilePath();
  try {
    // Any file not taken as an Office document goes straight to the PDF reader, whatever its
    // extension.
    if (!TOfficeConverter::IsOfficeDocument(fileName)) {
      LoadPdf(fileName, FDoc.FileName);
    } else if (!FConverter.Available()) {
      FDoc.State = TOLEDocument::NotShown;
      // Still returns true: the frame shows this reason and the button to open the file
      // externally.
      FDoc.Reason = tr("This document cannot be shown here: LibreOffice is not installed.");
    } else {
      LoadPdf(fileName, FConverter.ToPdf(FDoc.FileName));
    }
  } catch (...) {
    // Clearing before rethrowing leaves no half-loaded state, and the frame switches to the empty
    // view.
    FDoc.Clear();
    if (auto* frame = Frame()) frame->DocumentLoaded();
    throw;
  }
  if (auto* frame = Frame()) frame->DocumentLoaded();
  return true;
}

void TQOROLEViewerPlugin::LoadPdf(const QString& fileName, const QString& pdfFile) {
  // Null once the application object has destroyed the document during shutdown.
  if (!FDoc.Pdf) throw std::runtime_error("The application is closing");
  const QPdfDocument::Error error = FDoc.Pdf->load(pdfFile);
  if (error != QPdfDocument::Error::None)
    throw std::runtime_error("Cannot show " + QFileInfo(fileName).fileName().toStdString() + ": " + PdfError(error));
  // The file and state are set only after a successful load, so a throw leaves State as Clear set
  // it.
  FDoc.PdfFile = pdfFile;
  FDoc.State = TOLEDocument::Shown;
}

namespace {
// The first page rendered straight at the size of the box, not scaled down
// from a larger picture.
QImage FirstPage(QPdfDocument& pdf, int maxWidth, int maxHeight) {
  if (pdf.pageCount() == 0 || maxWidth <= 0 || maxHeight <= 0) return {};
  const QSizeF page = pdf.pagePointSize(0);
  if (page.isEmpty()) return {};
  // Fits the page inside the box keeping its proportions: a 612 x 792 pt page in a 200 x 200 box
  // gives 155 x 200; expandedTo keeps a very thin page from giving a zero size.
  const QSize size = page.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
  return pdf.render(0, size);
}

TPluginKeyValues PageKeyValues(int pageCount) {
  TPluginKeyValue pages;
  pages.Name = QStringLiteral("Pages");
  pages.Value = pageCount;
  pages.Description = QStringLiteral("Number of pages");
  pages.IsKey = true;
  return {pages};
}
}  // namespace

QImage TQOROLEViewerPlugin::GetPreview(int maxWidth, int maxHeight) {
  // Zero pages also covers Empty and NotShown, so Pdf is only used when it holds a loaded
  // document.
  if (FDoc.PageCount() == 0) return {};
  return FirstPage(*FDoc.Pdf, maxWidth, maxHeight);
}

TPluginKeyValues TQOROLEViewerPlugin::GetKeyValues() {
  if (FDoc.State != TOLEDocument::Shown) return {};
  return PageKeyValues(FDoc.PageCount());
}

TPluginRender TQOROLEViewerPlugin::RenderFile(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues) const {
  TPluginRender render;
  const QFileInfo info(fileName);
  // A missing file or a directory gives a render with Loaded unset; no exception.
  if (!info.isFile()) return render;
  QString pdfFile = info.absoluteFilePath();
  if (TOfficeConverter::IsOfficeDocument(fileName)) {
    // An Office document without a converter is also left unloaded rather than reported as an
    // error.
    if (!FConverter.Available()) return render;
    pdfFile = FConverter.ToPdf(pdfFile);
  }
  QPdfDocument pdf;
  const QPdfDocument::Error error = pdf.load(pdfFile);
  if (error != QPdfDocument::Error::None)
    throw std::runtime_error("Cannot show " + info.fileName().toStdString() + ": " + PdfError(error));
  // Set only after the load succeeds; a PDF with zero pages still counts as loaded but gives an
  // empty picture.
  render.Loaded = true;
  if (wantKeyValues) render.KeyValues = PageKeyValues(pdf.pageCount());
  render.Picture = FirstPage(pdf, maxWidth, maxHeight);
  pdf.close();
  return render;
}

bool TQOROLEViewerPlugin::NeedsPreparation(const QString& fileName) const {
  return TOfficeConverter::IsOfficeDocument(fileName) && FConverter.Available();
}

void TQOROLEViewerPlugin::PrepareFile(const QString& fileName) const {
  if (!NeedsPreparation(fileName) || !QFileInfo(fileName).isFile()) return;
  try {
    // Only the side effect is wanted; the path returned is discarded.
    FConverter.ToPdf(QFileInfo(fileName).absoluteFilePath());
  } catch (const std::exception&) {
    // Converted again, with the error shown, when the document is opened.
    qor::log::Caught(lcViewer, QStringLiteral("Converting ") + fileName + QStringLiteral(" to PDF ahead of showing it"));
  }
}
