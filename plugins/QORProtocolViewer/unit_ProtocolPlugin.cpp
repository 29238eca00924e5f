/*
 * Adapts the protocol frame to the plug-in host: the viewer interface, the protocol editor and the
 * form-state interfaces all forward to the TframeProtocolViewer that CreateViewerFrame makes.
 * Frame() casts the host's frame back to that type, while IsFormReady looks only at a frame that
 * already exists.
 */
#include "unit_ProtocolPlugin.h"

#include "frame_ProtocolViewer.h"

TQORProtocolViewerPlugin::TQORProtocolViewerPlugin()
    : TQORBaseViewerPlugin({QStringLiteral("7060"), QStringLiteral("Protocol Viewer"),
                            QStringLiteral("Protocol form viewer and editor"), QStringLiteral("1.0.0")}) {}

QWidget* TQORProtocolViewerPlugin::CreateViewerFrame() { return new TframeProtocolViewer(); }

// The cast relies on CreateViewerFrame returning a TframeProtocolViewer.
TframeProtocolViewer* TQORProtocolViewerPlugin::Frame() { return static_cast<TframeProtocolViewer*>(GetFrame()); }

void TQORProtocolViewerPlugin::DisplayText(const QString& caption, const QString& text) {
  // Padding to nine makes f[0] to f[8] valid: "T", U+0001, "S" gives "T" and "S" plus seven empty
  // fields; fields past the ninth are ignored.
  QStringList f = text.split(QChar(0x0001));
  while (f.size() < 9) f.append(QString());
  Frame()->ShowProtocolWithTemplate(caption, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
}

void TQORProtocolViewerPlugin::LoadTemplate(const QString& templateHtml, const QString& formData) {
  Frame()->LoadTemplate(templateHtml, formData);
}

void TQORProtocolViewerPlugin::LoadFreeText(const QString& formData) { Frame()->LoadFreeText(formData); }

QString TQORProtocolViewerPlugin::GetFormData() { return Frame()->GetFormData(); }

void TQORProtocolViewerPlugin::SetReadOnly(bool readOnly) { Frame()->SetReadOnly(readOnly); }

void TQORProtocolViewerPlugin::PrepareForReparent() { Frame()->PrepareForReparent(); }

bool TQORProtocolViewerPlugin::IsFormReady() const {
  // No frame yet: no page was shown, and an empty form is all there is.
  const auto* frame = static_cast<const TframeProtocolViewer*>(ExistingFrame());
  return !frame || frame->IsFormReady();
}

void TQORProtocolViewerPlugin::WhenFormReady(QObject* context, std::function<void(const QString&)> done) {
  Frame()->WhenFormReady(context, std::move(done));
}
