/*
 * Fills TFileFacts from the file system and the MIME database on each load and refreshes any
 * existing frame; a frame created later reads the same facts.
 */
#include "unit_FilePlugin.h"

#include "frame_FileViewer.h"

#include <QFileInfo>
#include <QMimeDatabase>

TQORFileViewerPlugin::TQORFileViewerPlugin()
    : TQORBaseViewerPlugin({QStringLiteral("7009"), QStringLiteral("File Viewer"), QStringLiteral("File Preview Viewer"),
                            QStringLiteral("6.13.0")}) {}

QWidget* TQORFileViewerPlugin::CreateViewerFrame() { return new TframeFileViewer(&FFacts); }

TframeFileViewer* TQORFileViewerPlugin::Frame() const { return static_cast<TframeFileViewer*>(ExistingFrame()); }

bool TQORFileViewerPlugin::LoadFromFile(const QString& fileName) {
  const QFileInfo info(fileName);
  if (!info.exists() || !info.isFile()) return false;
  // The MIME database judges the type by the file's name and contents.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
  // The facts are replaced only after the checks pass, so a failed load keeps the file shown.
  FFacts = {info.absoluteFilePath(), info.size(), info.lastModified(), type.name(), type.comment(), type.iconName()};
  if (auto* frame = Frame()) frame->FileLoaded();
  return true;
}
