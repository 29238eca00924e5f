#pragma once
// Entry points of the protocol viewer package.

#include "unit_ProtocolPlugin.h"

class TQORProtocolViewerPackage : public QObject, public TQORViewerPackage<TQORProtocolViewerPlugin> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};
