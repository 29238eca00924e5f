#pragma once
// Entry points of the HTML viewer package.

#include "unit_HTMLPlugin.h"

class TQORHTMLViewerPackage : public QObject, public TQORViewerPackage<TQORHTMLViewerPlugin> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};
