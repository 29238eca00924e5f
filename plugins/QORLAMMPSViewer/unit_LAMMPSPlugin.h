#pragma once
// The LAMMPS viewer: input scripts (".lmpin") shown highlighted, data files
// (".dump") summarised and drawn as a cross-section scatter.

#include "LAMMPSDocument.h"
#include "unit_QORPluginCore.h"

class TframeLAMMPSViewer;

class TQORLAMMPSViewerPlugin : public TQORBaseViewerPlugin,
                               public IPreviewProvider,
                               public IKeyValueProvider,
                               public IDetailedInfoProvider,
                               public IStatefulViewer,
                               public IWorkerRenderer {
  Q_OBJECT
  Q_INTERFACES(IPreviewProvider IKeyValueProvider IDetailedInfoProvider IStatefulViewer IWorkerRenderer)
 public:
  TQORLAMMPSViewerPlugin();

  TPluginParams GetParams() const override { return {ptFile, QStringLiteral(".lmpin;.dump"), false, true}; }
  bool LoadFromFile(const QString& fileName) override;
  QImage GetPreview(int maxWidth, int maxHeight) override;
  // Scripts are pictured on the calling thread; a data file's atoms are read
  // there and drawn on a chart by Paint.
  TPluginRender RenderFile(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues) const override;
  TPluginKeyValues GetKeyValues() override;
  QString GetDetailedInfo() override;
  QString SaveState() override;
  void RestoreState(const QString& state) override;

  const TLAMMPSDocument& Document() const { return FDoc; }
  TframeLAMMPSViewer* Frame() const;

 protected:
  QWidget* CreateViewerFrame() override;

 private:
  TLAMMPSDocument FDoc;
};
