// A package whose registration fails: the host reports it and goes on.
#include "unit_QORPluginCore.h"

#include <stdexcept>

class TBrokenPackage : public QObject, public IPluginPackage {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
 public:
  void Register() override { throw std::runtime_error("calibration table is missing"); }
  void UnRegister() override {}
};

#include "BrokenPackage.moc"
