#pragma once
// The hosts' plug-in manager: finds the package files of the plug-in folder,
// loads them in file-name order, runs their Register entry points and hands
// the registered plug-in objects to the host through pluginRegistered.
//
//   QorPluginManager manager;              // publishes itself as PluginServices()
//   connect(&manager, &QorPluginManager::pluginRegistered, host, [](QObject* plugin) {
//       if (auto* viewer = qobject_cast<IViewerPlugin*>(plugin)) { ... }
//   });
//   manager.setPluginFolder(dir);
//   manager.LoadPlugins();
//
// A package whose loading or Register fails is reported (debug output
// "Plugin load error: <file> - <message>" and packageLoadError), kept in
// LoadFailures for a host to show later, and left out; the plug-ins it
// registered before failing are never announced.

#include "qorplugincore_global.h"
#include "unit_QORPluginCore.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QPluginLoader;

class QORPLUGINCORE_EXPORT QorPluginManager : public QObject, public IPluginServices {
  Q_OBJECT
 public:
  // One package that could not be loaded: its file and the cause.
  struct LoadFailure {
    QString FilePath;
    QString Message;
  };

  explicit QorPluginManager(QObject* parent = nullptr);
  // Withdraws the services; unloads nothing (a host that wants its packages
  // unloaded calls UnloadAll first).
  ~QorPluginManager() override;

  void setPluginFolder(const QString& folder) { FFolder = folder; }
  QString pluginFolder() const { return FFolder; }
  // File extension of package files, without the dot ("so").
  void setExtension(const QString& extension) { FExtension = extension; }
  QString extension() const { return FExtension; }

  // Loads every package file of the folder, sorted by file name.
  void LoadPlugins();
  // Loads one package file; false (and reported) on failure.
  bool LoadPackage(const QString& filePath);
  // Runs every package's UnRegister (last loaded first) and unloads it.
  void UnloadAll();

  // Registered plug-in objects in registration order.
  QList<QObject*> Plugins() const;
  int PluginCount() const { return int(Plugins().size()); }
  // Paths of the loaded packages in load order.
  QStringList Packages() const;
  // Every failed load since the manager was made, in the order they happened.
  QList<LoadFailure> LoadFailures() const { return FFailures; }

  void RegisterPlugin(QObject* plugin) override;
  void UnregisterPlugin(QObject* plugin) override;

 signals:
  void pluginRegistered(QObject* plugin);
  void packageLoaded(const QString& filePath);
  void packageLoadError(const QString& filePath, const QString& message);

 private:
  struct Package {
    QString Path;
    QPluginLoader* Loader;
    IPluginPackage* Entry;
  };
  bool Fail(const QString& filePath, const QString& message, QPluginLoader* loader);

  QString FFolder;
  QString FExtension = QStringLiteral("so");
  QList<Package> FPackages;
  QList<LoadFailure> FFailures;
  QList<QPointer<QObject>> FPlugins;
  QList<QPointer<QObject>> FPending;
  bool FRegistering = false;
};
