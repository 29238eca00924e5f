#pragma once
// The catch-all viewer: it claims no extension, so the hosts give it every
// file no other viewer claims. It shows what can be said of any file (name,
// type, size, date) and offers the default application.

#include "unit_QORPluginCore.h"

#include <QDateTime>

class TframeFileViewer;

// Facts about the loaded file; owned by the plug-in.
struct TFileFacts {
  QString FileName;  // absolute path; empty before the first load
  qint64 Size = 0;
  QDateTime Modified;
  QString MimeType;     // "application/zip"
  QString TypeComment;  // "Zip archive", in the user's language
  QString IconName;     // icon theme name of the type
  bool Loaded() const { return !FileName.isEmpty(); }
};

class TQORFileViewerPlugin : public TQORBaseViewerPlugin {
  Q_OBJECT
 public:
  TQORFileViewerPlugin();

  TPluginParams GetParams() const override { return {ptFile, QString(), false, false}; }
  // False when the file does not exist; the file shown stays.
  bool LoadFromFile(const QString& fileName) override;

  const TFileFacts& Facts() const { return FFacts; }
  TframeFileViewer* Frame() const;

 protected:
  QWidget* CreateViewerFrame() override;

 private:
  TFileFacts FFacts;
};
