#pragma once
// The height-map viewer plug-in: reads ".fibps" files into a document it
// owns, so previews, key values and detailed information work without a
// frame; the frame is created when a host asks for it.

#include "frame_FIBPSViewer.h"
#include "unit_QORPluginCore.h"

class TQORFIBPSViewerPlugin : public TQORBaseViewerPlugin,
                              public IPreviewProvider,
                              public IKeyValueProvider,
                              public IDetailedInfoProvider,
                              public IStatefulViewer,
                              public IWorkerRenderer {
  Q_OBJECT
  Q_INTERFACES(IPreviewProvider IKeyValueProvider IDetailedInfoProvider IStatefulViewer IWorkerRenderer)
 public:
  TQORFIBPSViewerPlugin();

  TPluginParams GetParams() const override { return {ptFile, QStringLiteral(".fibps"), false, false}; }
  bool LoadFromFile(const QString &fileName) override;

  QImage GetPreview(int maxWidth, int maxHeight) override;
  TPluginRender RenderFile(const QString &fileName, int maxWidth, int maxHeight, bool wantKeyValues) const override;
  TPluginKeyValues GetKeyValues() override;
  QString GetDetailedInfo() override;
  QString SaveState() override;
  void RestoreState(const QString &state) override;

  const TFIBPSDocument &Document() const { return FDocument; }
  TframeFIBPSViewer *Frame() const { return static_cast<TframeFIBPSViewer *>(ExistingFrame()); }

 protected:
  QWidget *CreateViewerFrame() override;

 private:
  TFIBPSDocument FDocument;
  QString FPendingState;  // restored before the frame existed
};
