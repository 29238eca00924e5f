#include "TestViewers.h"

class TOldViewer : public TTestViewerPlugin {
  Q_OBJECT
 public:
  TOldViewer() : TTestViewerPlugin("Old Viewer", ".old") {}
};

// Built against an earlier contract: refused before any of its code runs.
class TOldContractPackage : public QObject, public TQORViewerPackage<TOldViewer> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.orvelta.QORPluginPackage/0")
  Q_INTERFACES(IPluginPackage)
};

#include "OldContractPackage.moc"
