#pragma once
// Entry points of the image viewer package.

#include "unit_ImagePlugin.h"

class TQORImageViewerPackage : public QObject, public TQORViewerPackage<TQORImageViewerPlugin> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};
