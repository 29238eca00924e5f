#pragma once
// The process recipe viewer (".dsc"): the script shown highlighted, the
// declared parameters as key values with physical names and units.

#include "unit_DSCRecipe.h"
#include "unit_QORPluginCore.h"

class TframeDSCViewer;

class TQORDSCViewerPlugin : public TQORBaseViewerPlugin,
                            public IPreviewProvider,
                            public IKeyValueProvider,
                            public IDetailedInfoProvider,
                            public IWorkerRenderer {
  Q_OBJECT
  Q_INTERFACES(IPreviewProvider IKeyValueProvider IDetailedInfoProvider IWorkerRenderer)
 public:
  TQORDSCViewerPlugin();

  TPluginParams GetParams() const override { return {ptFile, QStringLiteral(".dsc"), false, false}; }
  bool LoadFromFile(const QString& fileName) override;
  bool LoadFromStream(const QByteArray& data) override;
  QImage GetPreview(int maxWidth, int maxHeight) override;
  TPluginRender RenderFile(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues) const override;
  TPluginKeyValues GetKeyValues() override;
  QString GetDetailedInfo() override;

  // The loaded script; empty until a file or stream is loaded (the frame's
  // sample script is only shown, never evaluated).
  const QString& Text() const { return FText; }
  TframeDSCViewer* Frame() const;

 protected:
  QWidget* CreateViewerFrame() override;

 private:
  void SetText(const std::string& utf8);

  QString FFileName;
  QString FText;
  TDSCRecipe FRecipe;
};
