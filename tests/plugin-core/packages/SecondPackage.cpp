/*
 * Builds a second test package whose viewer, Second Text, claims .TXT and .log, one in upper case.
 */
#include "TestViewers.h"

class TSecondViewer : public TTestViewerPlugin {
  Q_OBJECT
 public:
  TSecondViewer() : TTestViewerPlugin("Second Text", ".TXT; .log") {}
};

class TSecondPackage : public QObject, public TQORViewerPackage<TSecondViewer> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};

#include "SecondPackage.moc"
