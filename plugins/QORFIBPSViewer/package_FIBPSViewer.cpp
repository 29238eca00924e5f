// The package's root object: its entry points register the height-map viewer.
#include "unit_FIBPSPlugin.h"

class TQORFIBPSPackage : public QObject, public TQORViewerPackage<TQORFIBPSViewerPlugin> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};

#include "package_FIBPSViewer.moc"
