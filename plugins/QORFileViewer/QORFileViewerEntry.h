#pragma once
// Entry points of the catch-all file viewer package.

#include "unit_FilePlugin.h"

class TQORFileViewerPackage : public QObject, public TQORViewerPackage<TQORFileViewerPlugin> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};
