#pragma once
// A viewer object registered straight with the content viewer: claims one
// extension (or none: a catch-all), refuses files named "bad", gives a
// picture of its colour and one key value.
#include <QFileInfo>
#include <QImage>
#include <QStringList>

#include "unit_QORPluginCore.h"

inline QImage picture(QColor Colour) {
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(Colour);
  return img;
}

class TTestViewer : public TQORBaseViewerPlugin, public IPreviewProvider, public IKeyValueProvider {
  Q_OBJECT
  Q_INTERFACES(IPreviewProvider IKeyValueProvider)
 public:
  TTestViewer(const QString &Id, const QString &Ext, QColor Colour = Qt::green)
      : TQORBaseViewerPlugin({Id, "Viewer " + Id, "", "1"}), FExt(Ext), FColour(Colour) {}
  TPluginParams GetParams() const override { return {ptFile, FExt, false, false}; }
  bool LoadFromFile(const QString &FileName) override {
    Loaded << QFileInfo(FileName).fileName();
    return !QFileInfo(FileName).baseName().startsWith("bad");
  }
  QImage GetPreview(int W, int H) override { return picture(FColour).scaled(W, H, Qt::KeepAspectRatio); }
  TPluginKeyValues GetKeyValues() override { return {{"Width", 4, "mm", "", prResult, true}}; }
  QStringList Loaded;

 protected:
  QWidget *CreateViewerFrame() override { return new QWidget; }

 private:
  QString FExt;
  QColor FColour;
};
