#pragma once
// The columnar data viewer (".dat", ".csv", ".txt", ".ascii"): columns plotted
// against the first one, exported as tab-separated text.

#include "unit_ColumnarDataParser.h"
#include "unit_QORPluginCore.h"

class TframeColumnarDataViewer;

class TQORColumnarDataViewerPlugin : public TQORBaseViewerPlugin,
                                     public IPreviewProvider,
                                     public IStatefulViewer,
                                     public IWorkerRenderer {
  Q_OBJECT
  Q_INTERFACES(IPreviewProvider IStatefulViewer IWorkerRenderer)
 public:
  TQORColumnarDataViewerPlugin();

  TPluginParams GetParams() const override { return {ptFile, QStringLiteral(".dat;.csv;.txt;.ascii"), false, true}; }
  bool LoadFromFile(const QString& fileName) override;
  QImage GetPreview(int maxWidth, int maxHeight) override;
  // The file is read on the calling thread; the chart is drawn by Paint.
  TPluginRender RenderFile(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues) const override;
  // The chart state of the frame's chart (empty while no frame shows data).
  QString SaveState() override;
  void RestoreState(const QString& state) override;

  const TColumnarData& Data() const { return FData; }
  TframeColumnarDataViewer* Frame() const;

 protected:
  QWidget* CreateViewerFrame() override;

 private:
  TColumnarData FData;
};
