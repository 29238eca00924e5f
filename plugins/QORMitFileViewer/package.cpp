// The package's root object: its entry points create and free the viewer.
#include "unit_MitFilePlugin.h"

class TQORMitFileViewerPackage : public QObject, public TQORViewerPackage<TQORMitFileViewerPlugin> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};

#include "package.moc"
