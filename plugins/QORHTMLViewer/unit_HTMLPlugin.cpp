#include "unit_HTMLPlugin.h"

#include "frame_HTMLViewer.h"

#include <QFileInfo>

TQORHTMLViewerPlugin::TQORHTMLViewerPlugin()
    : TQORBaseViewerPlugin({QStringLiteral("7005"), QStringLiteral("HTML Viewer"), QStringLiteral("HTML File Viewer"),
                            QStringLiteral("6.13.0")}) {}

QWidget* TQORHTMLViewerPlugin::CreateViewerFrame() {
  auto* frame = new TframeHTMLViewer;
  if (FSource.Kind == THTMLSource::File) frame->LoadFile(FSource.Text);
  if (FSource.Kind == THTMLSource::Html) frame->LoadHTML(FSource.Text);
  return frame;
}

TframeHTMLViewer* TQORHTMLViewerPlugin::Frame() const { return static_cast<TframeHTMLViewer*>(ExistingFrame()); }

bool TQORHTMLViewerPlugin::LoadFromFile(const QString& fileName) {
  const QFileInfo info(fileName);
  if (!info.exists() || !info.isFile()) return false;
  Show({THTMLSource::File, info.absoluteFilePath()});
  return true;
}

bool TQORHTMLViewerPlugin::LoadFromStream(const QByteArray& data) {
  if (data.isNull()) return false;
  Show({THTMLSource::Html, QString::fromUtf8(data)});
  return true;
}

void TQORHTMLViewerPlugin::DisplayText(const QString&, const QString& text) { Show({THTMLSource::Html, text}); }

void TQORHTMLViewerPlugin::Show(THTMLSource source) {
  FSource = std::move(source);
  if (auto* frame = Frame()) {
    if (FSource.Kind == THTMLSource::File) frame->LoadFile(FSource.Text);
    if (FSource.Kind == THTMLSource::Html) frame->LoadHTML(FSource.Text);
  }
}
