#pragma once
// The server's use of the viewer packages as file parsers: loads every
// package of the plug-in folder, keeps the viewers in registration order and
// asks them for a file's detailed information or key values. Frames are never
// created and nothing is shown (the offscreen platform suffices).
#include <QObject>
#include <QPointer>
#include <QString>

#include <iosfwd>
#include <memory>
#include <vector>

#include "unit_QORPluginCore.h"

class QorPluginManager;

namespace qormcp {

class TPluginHost {
 public:
  // Loads the packages and writes one line per event to log.
  TPluginHost(const QString &PluginsDir, std::ostream &log);
  // Runs every package's UnRegister and unloads the packages.
  ~TPluginHost();
  TPluginHost(const TPluginHost &) = delete;
  TPluginHost &operator=(const TPluginHost &) = delete;

  // The first viewer whose extension list contains Ext (letter case ignored);
  // null when none does or Ext is empty. There is no catch-all viewer.
  IViewerPlugin *FindPlugin(const QString &Ext) const;
  // JSON text of the viewer's detailed information, "{}" when it offers none.
  // Throws EToolError when no viewer handles Ext or the viewer cannot load the file.
  QString ExtractDetailedInfo(const QString &FilePath, const QString &Ext);
  // The viewer's key values, none when it offers none; throws as above.
  TPluginKeyValues ExtractKeyValues(const QString &FilePath, const QString &Ext);

  std::size_t Count() const { return FPlugins.size(); }

 private:
  struct TViewer {
    QPointer<QObject> Object;
    IViewerPlugin *Viewer;
  };
  const TViewer *Find(const QString &Ext) const;
  // The viewer for Ext with FilePath loaded into it.
  QObject *LoadInto(const QString &FilePath, const QString &Ext);
  void HandlePluginRegistered(QObject *plugin);

  std::ostream &FLog;
  std::vector<TViewer> FPlugins;
  std::unique_ptr<QorPluginManager> FPluginManager;
};

}  // namespace qormcp
