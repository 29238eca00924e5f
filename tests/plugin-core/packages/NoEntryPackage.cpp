#include "unit_QORPluginCore.h"

// A Qt plug-in with the package id whose root object has no entry points.
class TNoEntryPackage : public QObject {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
};

#include "NoEntryPackage.moc"
