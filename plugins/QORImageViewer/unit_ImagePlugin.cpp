/*
 * Loads pictures from files or byte buffers into the plug-in's TImageDocument, which the frame
 * shares by pointer, and keeps the frame in step. Both load paths meet in LoadFrom, which decodes
 * the picture; ImageLoaded then resets the view to fit and tells the frame, if one exists. The
 * view state round-trips as a small JSON object, which can be restored only once a picture is
 * loaded.
 */
#include <stdexcept>
#include "unit_ImagePlugin.h"

#include "frame_ImageViewer.h"
#include "QorWorkerRender.h"
#include "unit_QORPreviewUtils.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <nlohmann/json.hpp>

TQORImageViewerPlugin::TQORImageViewerPlugin()
    : TQORBaseViewerPlugin({QStringLiteral("7003"), QStringLiteral("Image Viewer"), QStringLiteral("Image File Viewer"),
                            QStringLiteral("6.13.0")}) {}

// The frame receives the document's address, so the frame and the plug-in share one state.
QWidget* TQORImageViewerPlugin::CreateViewerFrame() { return new TframeImageViewer(&FDoc); }

TframeImageViewer* TQORImageViewerPlugin::Frame() const { return static_cast<TframeImageViewer*>(ExistingFrame()); }

bool TQORImageViewerPlugin::LoadFromFile(const QString& fileName) {
  const QFileInfo info(fileName);
  // A missing path or a directory returns false; only decoding failures throw.
  if (!info.exists() || !info.isFile()) return false;
  // The content decides the decoder, so a picture with a misleading
  // extension still opens.
  QImageReader reader(fileName);
  reader.setDecideFormatFromContent(true);
  return LoadFrom(reader);
}

bool TQORImageViewerPlugin::LoadFromStream(const QByteArray& data) {
  // A null array is refused here; an empty but non-null one reaches the reader and fails to
  // decode.
  if (data.isNull()) return false;
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return LoadFrom(reader);
}

bool TQORImageViewerPlugin::LoadFrom(QImageReader& reader) {
  // Applies any orientation metadata the file carries before the picture is stored.
  reader.setAutoTransform(true);
  QImage picture = reader.read();
  // A picture that cannot be decoded is an error for the host to show; the
  // picture shown before stays.
  if (picture.isNull()) throw std::runtime_error("Cannot decode picture: " + reader.errorString().toStdString());
  ImageLoaded(std::move(picture));
  return true;
}

void TQORImageViewerPlugin::ImageLoaded(QImage picture) {
  FDoc.Picture = std::move(picture);
  FDoc.FitMode = true;
  FDoc.Zoom = 1;
  // Frame() is null before a frame is created; in that case only the document is updated.
  if (auto* frame = Frame()) frame->ImageLoaded();
}

QImage TQORImageViewerPlugin::GetPreview(int maxWidth, int maxHeight) {
  return FDoc.HasPicture() ? CreateScaledPreview(FDoc.Picture, maxWidth, maxHeight) : QImage();
}

TPluginRender TQORImageViewerPlugin::RenderFile(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues) const {
  return RenderWithOwnViewer<TQORImageViewerPlugin>(fileName, maxWidth, maxHeight, wantKeyValues);
}

QString TQORImageViewerPlugin::SaveState() {
  if (!FDoc.HasPicture()) return {};
  nlohmann::ordered_json state;
  // Gives, for example, {"v":1,"zoom":0.42,"fitMode":true}; ordered_json keeps that key order.
  state["v"] = 1;
  state["zoom"] = FDoc.Zoom;
  state["fitMode"] = FDoc.FitMode;
  return QString::fromStdString(state.dump());
}

void TQORImageViewerPlugin::RestoreState(const QString& state) {
  if (!FDoc.HasPicture()) return;
  // With exceptions off, text that does not parse comes back discarded instead of throwing.
  const auto parsed = nlohmann::json::parse(state.toStdString(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return;
  if (const auto it = parsed.find("fitMode"); it != parsed.end() && it->is_boolean()) FDoc.FitMode = it->get<bool>();
  // A zoom is taken only outside fit mode, because fitting recomputes it; missing or mistyped keys
  // leave the current values.
  if (!FDoc.FitMode)
    if (const auto it = parsed.find("zoom"); it != parsed.end() && it->is_number())
      FDoc.Zoom = TframeImageViewer::ClampZoom(it->get<double>());
  if (auto* frame = Frame()) frame->UpdateImageLayout();
}
