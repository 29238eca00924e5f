#pragma once
// The microscope-image viewer plug-in: it owns the parsed file, so previews,
// key values and detailed information work without a frame.

#include "frame_DM3Viewer.h"
#include "unit_DM3Parser.h"
#include "unit_QORPluginCore.h"

#include <memory>

class TQORDM3ViewerPlugin : public TQORBaseViewerPlugin,
                            public IPreviewProvider,
                            public IKeyValueProvider,
                            public IDetailedInfoProvider,
                            public IWorkerRenderer {
  Q_OBJECT
  Q_INTERFACES(IPreviewProvider IKeyValueProvider IDetailedInfoProvider IWorkerRenderer)
 public:
  TQORDM3ViewerPlugin();

  TPluginParams GetParams() const override { return {ptFile, QStringLiteral(".dm3"), false, false}; }
  // Reader errors (EDM3Error) are not caught here: they reach the host.
  bool LoadFromFile(const QString &fileName) override;

  // The picture the viewer shows, scaled down (not the file's own thumbnail,
  // which acquisition software may fill with anything).
  QImage GetPreview(int maxWidth, int maxHeight) override;
  TPluginRender RenderFile(const QString &fileName, int maxWidth, int maxHeight, bool wantKeyValues) const override;
  TPluginKeyValues GetKeyValues() override;
  QString GetDetailedInfo() override;

  const TDM3File *File() const { return FDM3.get(); }
  TframeDM3Viewer *Frame() const { return static_cast<TframeDM3Viewer *>(ExistingFrame()); }

 protected:
  QWidget *CreateViewerFrame() override;

 private:
  std::unique_ptr<TDM3File> FDM3;
};
