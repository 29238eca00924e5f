#pragma once
// Entry points of the document viewer package.

#include "unit_OLEPlugin.h"

class TQOROLEViewerPackage : public QObject, public TQORViewerPackage<TQOROLEViewerPlugin> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};
