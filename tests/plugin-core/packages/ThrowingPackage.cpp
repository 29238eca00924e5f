#include "TestViewers.h"

#include <memory>
#include <stdexcept>

// Registers a viewer, then fails: the viewer must never reach the host.
class TThrowingPackage : public QObject, public IPluginPackage {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
 public:
  void Register() override {
    FPlugin = std::make_unique<TTestViewerPlugin>("Half Registered", ".half");
    RegisterViewerPlugin(FPlugin.get());
    throw std::runtime_error("sample file table is missing");
  }
  void UnRegister() override { FPlugin.reset(); }

 private:
  std::unique_ptr<TTestViewerPlugin> FPlugin;
};

#include "ThrowingPackage.moc"
