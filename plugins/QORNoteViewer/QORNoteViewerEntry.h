#pragma once
// Entry points of the note viewer package.

#include "unit_NotePlugin.h"

class TQORNoteViewerPackage : public QObject, public TQORViewerPackage<TQORNoteViewerPlugin> {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QORPluginPackage_iid)
  Q_INTERFACES(IPluginPackage)
};
