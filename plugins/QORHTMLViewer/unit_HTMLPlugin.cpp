/*
 * Keeps the latest page, a file path or HTML text, in FSource, so a load before any frame exists
 * is replayed by CreateViewerFrame and a later one is passed by Show to the existing frame.
 * Previews draw the page with QTextDocument on a fixed 800x600 white canvas instead of the web
 * view, with every resource request answered empty.
 */
#include "unit_HTMLPlugin.h"

#include "frame_HTMLViewer.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTextDocument>

#include "QorWorkerRender.h"
#include "unit_QORPreviewUtils.h"

namespace {

// A page's own resources are not read for a thumbnail: nothing outside the
// page's text is opened.
class TNoResourceDocument : public QTextDocument {
 protected:
  // An empty answer for every resource, so pictures and style sheets are never opened.
  QVariant loadResource(int, const QUrl &) override { return {}; }
};

}  // namespace

TQORHTMLViewerPlugin::TQORHTMLViewerPlugin()
    : TQORBaseViewerPlugin({QStringLiteral("7005"), QStringLiteral("HTML Viewer"), QStringLiteral("HTML File Viewer"),
                            QStringLiteral("6.13.0")}) {}

QWidget* TQORHTMLViewerPlugin::CreateViewerFrame() {
  auto* frame = new TframeHTMLViewer;
  // With kind None nothing is loaded and the web view is not created.
  if (FSource.Kind == THTMLSource::File) frame->LoadFile(FSource.Text);
  if (FSource.Kind == THTMLSource::Html) frame->LoadHTML(FSource.Text);
  return frame;
}

TframeHTMLViewer* TQORHTMLViewerPlugin::Frame() const { return static_cast<TframeHTMLViewer*>(ExistingFrame()); }

bool TQORHTMLViewerPlugin::LoadFromFile(const QString& fileName) {
  const QFileInfo info(fileName);
  // Failure leaves FSource untouched, so the page shown stays.
  if (!info.exists() || !info.isFile()) return false;
  Show({THTMLSource::File, info.absoluteFilePath()});
  return true;
}

bool TQORHTMLViewerPlugin::LoadFromStream(const QByteArray& data) {
  // A null array is refused, but an empty one is accepted and shows an empty page.
  if (data.isNull()) return false;
  Show({THTMLSource::Html, QString::fromUtf8(data)});
  return true;
}

void TQORHTMLViewerPlugin::DisplayText(const QString&, const QString& text) { Show({THTMLSource::Html, text}); }

void TQORHTMLViewerPlugin::Show(THTMLSource source) {
  // Stored before the frame is updated, so a frame created later shows the same page.
  FSource = std::move(source);
  if (auto* frame = Frame()) {
    if (FSource.Kind == THTMLSource::File) frame->LoadFile(FSource.Text);
    if (FSource.Kind == THTMLSource::Html) frame->LoadHTML(FSource.Text);
  }
}

QImage TQORHTMLViewerPlugin::GetPreview(int maxWidth, int maxHeight) {
  QString html;
  if (FSource.Kind == THTMLSource::Html) {
    html = FSource.Text;
  } else if (FSource.Kind == THTMLSource::File) {
    QFile file(FSource.Text);
    // The top of a page is what a thumbnail shows.
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Only the first 2 MiB are read.
    html = QString::fromUtf8(file.read(2 * 1024 * 1024));
  }
  // Whitespace-only text, or kind None, gives no preview.
  if (html.trimmed().isEmpty()) return {};
  TNoResourceDocument document;
  document.setHtml(html);
  // 784 is the canvas width less 8 pixels on each side, matching the translate below.
  document.setTextWidth(800 - 16);
  QImage canvas(800, 600, QImage::Format_ARGB32);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    painter.translate(8, 8);
    // Clipped to 784x584, so only the top of a long page appears before scaling.
    document.drawContents(&painter, QRectF(0, 0, 800 - 16, 600 - 16));
  }
  return CreateScaledPreview(canvas, maxWidth, maxHeight);
}

TPluginRender TQORHTMLViewerPlugin::RenderFile(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues) const {
  return RenderWithOwnViewer<TQORHTMLViewerPlugin>(fileName, maxWidth, maxHeight, wantKeyValues);
}
