#pragma once
// Entry points of the LAMMPS viewer package.

#include "unit_LAMMPSPlugin.h"

class TQORLAMMPSViewerPackage : public QObject, public TQORViewerPackage<TQORLAMMPSViewerPlugin> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};
