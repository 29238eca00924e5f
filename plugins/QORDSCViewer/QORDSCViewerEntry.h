#pragma once
// Entry points of the recipe viewer package.

#include "unit_DSCPlugin.h"

class TQORDSCViewerPackage : public QObject, public TQORViewerPackage<TQORDSCViewerPlugin> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};
