// The package's root object: its entry points register the microscope-image viewer.
#include "unit_DM3Plugin.h"

class TQORDM3Package : public QObject, public TQORViewerPackage<TQORDM3ViewerPlugin> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};

#include "package_DM3Viewer.moc"
