// A viewer that reads any file and offers neither detailed information nor
// key values; it also claims ".htm", which the scripted viewer's ".html"
// already contains.
#include "unit_QORPluginCore.h"

#include <QLabel>

class TPlainViewer : public TQORBaseViewerPlugin {
  Q_OBJECT
 public:
  TPlainViewer() : TQORBaseViewerPlugin({"9101", "Plain", "test viewer", "1.0.0"}) {}
  TPluginParams GetParams() const override { return {ptFile, QStringLiteral(".htm; .PLN"), false, false}; }
  bool LoadFromFile(const QString&) override { return true; }

 protected:
  QWidget* CreateViewerFrame() override { return new QLabel(QStringLiteral("plain")); }
};

class TPlainPackage : public QObject, public TQORViewerPackage<TPlainViewer> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};

#include "PlainPackage.moc"
