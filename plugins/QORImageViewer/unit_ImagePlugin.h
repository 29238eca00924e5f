#pragma once
// The image viewer (".png", ".bmp", ".jpg", ".jpeg", ".tif", ".tiff"): the
// picture fitted to the view or zoomed between 5% and 2000%.

#include "unit_QORPluginCore.h"

#include <QImage>

class QImageReader;
class TframeImageViewer;

// The picture and its display scale; owned by the plug-in.
struct TImageDocument {
  QImage Picture;
  double Zoom = 1;
  bool FitMode = true;
  bool HasPicture() const { return !Picture.isNull() && Picture.width() > 0 && Picture.height() > 0; }
};

class TQORImageViewerPlugin : public TQORBaseViewerPlugin,
                              public IPreviewProvider,
                              public IStatefulViewer,
                              public IWorkerRenderer {
  Q_OBJECT
  Q_INTERFACES(IPreviewProvider IStatefulViewer IWorkerRenderer)
 public:
  TQORImageViewerPlugin();

  TPluginParams GetParams() const override { return {ptFile, QStringLiteral(".png;.bmp;.jpg;.jpeg;.tif;.tiff"), false, false}; }
  // False for a missing file or a picture that cannot be decoded (the
  // previous picture then stays).
  bool LoadFromFile(const QString& fileName) override;
  bool LoadFromStream(const QByteArray& data) override;
  QImage GetPreview(int maxWidth, int maxHeight) override;
  TPluginRender RenderFile(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues) const override;
  QString SaveState() override;
  void RestoreState(const QString& state) override;

  const TImageDocument& Document() const { return FDoc; }
  TframeImageViewer* Frame() const;

 protected:
  QWidget* CreateViewerFrame() override;

 private:
  bool LoadFrom(QImageReader& reader);
  void ImageLoaded(QImage picture);
  TImageDocument FDoc;
};
