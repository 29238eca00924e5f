#pragma once
// Entry points of the columnar data viewer package.

#include "unit_ColumnarDataPlugin.h"

class TQORColumnarDataViewerPackage : public QObject, public TQORViewerPackage<TQORColumnarDataViewerPlugin> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};
