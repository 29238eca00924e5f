/*
 * Viewer plug-in for ".mit" files, offering previews, key values, detailed information, a savable
 * view state and rendering from a worker. Every feature reads FModel; the frame created in
 * CreateViewerFrame only displays it.
 */
#pragma once
// The viewer for nanoindentation files (".mit").

#include "unit_MitViewModel.h"
#include "unit_QORPluginCore.h"

class TframeMitFileViewer;

class TQORMitFileViewerPlugin : public TQORBaseViewerPlugin,
                                public IPreviewProvider,
                                public IKeyValueProvider,
                                public IDetailedInfoProvider,
                                public IStatefulViewer,
                                public IWorkerRenderer {
  Q_OBJECT
  Q_INTERFACES(IPreviewProvider IKeyValueProvider IDetailedInfoProvider IStatefulViewer IWorkerRenderer)
 public:
  TQORMitFileViewerPlugin();

  TPluginParams GetParams() const override;
  bool LoadFromFile(const QString& fileName) override;
  QImage GetPreview(int maxWidth, int maxHeight) override;
  // The file is read on the calling thread; the chart is drawn by Paint.
  TPluginRender RenderFile(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues) const override;
  TPluginKeyValues GetKeyValues() override;
  QString GetDetailedInfo() override;
  QString SaveState() override;
  void RestoreState(const QString& state) override;

  const TMitViewModel& Model() const { return FModel; }

 protected:
  QWidget* CreateViewerFrame() override;

 private:
  // The frame once created, else null; each caller checks for null before use.
  TframeMitFileViewer* Frame() const;
  // Handed by pointer to the frame in CreateViewerFrame, so the frame shows this model rather than
  // a copy.
  TMitViewModel FModel;
};
