/*
 * Builds a test package whose one viewer, named First Text, claims the .txt extension.
 */
#include "TestViewers.h"

class TFirstViewer : public TTestViewerPlugin {
  Q_OBJECT
 public:
  TFirstViewer() : TTestViewerPlugin("First Text", ".txt") {}
};

class TFirstPackage : public QObject, public TQORViewerPackage<TFirstViewer> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};

#include "FirstPackage.moc"
