// A viewer that claims no extension at all.
#include "unit_QORPluginCore.h"

#include <QLabel>

// GetParams gives ptFile with an empty extension string. Any file loads as a success and shows a
// fixed label, so only the empty claim sets this viewer apart.
class TEmptyListViewer : public TQORBaseViewerPlugin {
  Q_OBJECT
 public:
  TEmptyListViewer() : TQORBaseViewerPlugin({"9102", "Claims nothing", "test viewer", "1.0.0"}) {}
  TPluginParams GetParams() const override { return {ptFile, QString(), false, false}; }
  bool LoadFromFile(const QString&) override { return true; }

 protected:
  QWidget* CreateViewerFrame() override { return new QLabel(QStringLiteral("empty")); }
};

// TQORViewerPackage supplies the package side for the viewer; the metadata and interface macros
// make it loadable as a plugin.
class TEmptyListPackage : public QObject, public TQORViewerPackage<TEmptyListViewer> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};

#include "EmptyListPackage.moc"
