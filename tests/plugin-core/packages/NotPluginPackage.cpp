/*
 * Builds a package whose Register hands the plugin services a bare QObject, which is not a viewer
 * plug-in.
 */
#include "unit_QORPluginCore.h"

#include <memory>

// Registers an object that is no plug-in.
class TNotPluginPackage : public QObject, public IPluginPackage {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
 public:
  void Register() override {
    FObject = std::make_unique<QObject>();
    // Registration is skipped when no plugin services are present.
    if (PluginServices()) PluginServices()->RegisterPlugin(FObject.get());
  }
  void UnRegister() override { FObject.reset(); }

 private:
  std::unique_ptr<QObject> FObject;
};

#include "NotPluginPackage.moc"
