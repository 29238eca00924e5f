/*
 * Loads viewer packages from a folder with QPluginLoader, checks each one's metadata id and entry
 * interface, runs its Register and adopts the plug-ins it registered. While Register runs,
 * FRegistering diverts RegisterPlugin calls into FPending. Those plug-ins move to FPlugins and are
 * announced only after Register returns normally. Loaded packages keep their loader and entry in
 * FPackages so UnloadAll can unregister them newest first.
 */
#include "QorPluginManager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QThreadPool>

#include <stdexcept>
#include "QorViewerLog.h"
#include "QorViewerPool.h"

QorPluginManager::QorPluginManager(QObject* parent) : QObject(parent) { SetPluginServices(this); }

QorPluginManager::~QorPluginManager() {
  // Another manager may have been published since; clearing without this check would withdraw that
  // manager's services.
  if (PluginServices() == this) SetPluginServices(nullptr);
}

void QorPluginManager::LoadPlugins() {
  const QDir dir(FFolder);
  if (FFolder.isEmpty() || !dir.exists()) return;
  // Sorted by name: directory order is not stable on Linux, and the order
  // decides between viewers claiming the same extension.
  const QStringList files = dir.entryList({QStringLiteral("*.") + FExtension}, QDir::Files, QDir::Name);
  for (const QString& file : files) LoadPackage(dir.filePath(file));
}

// Shared exit for every failed load: frees the loader if given, records and logs the failure and
// emits packageLoadError; it always returns false so callers can return its result directly.
bool QorPluginManager::Fail(const QString& filePath, const QString& message, QPluginLoader* loader) {
  if (loader) {
    loader->unload();
    delete loader;
  }
  FFailures.append({filePath, message});
  qCWarning(lcViewer).noquote() << QStringLiteral("Plugin load error: ") + filePath + QStringLiteral(" - ") + message;
  emit packageLoadError(filePath, message);
  return false;
}

bool QorPluginManager::LoadPackage(const QString& filePath) {
  auto* loader = new QPluginLoader(filePath, this);
  // The metadata is read without running any code of the library.
  const QJsonObject meta = loader->metaData();
  if (meta.isEmpty()) {
    // Empty metadata means the file is not a readable plug-in; load() is attempted so that
    // errorString holds the loader's reason for the report.
    loader->load();
    return Fail(filePath, loader->errorString(), loader);
  }
  const QString iid = meta.value(QStringLiteral("IID")).toString();
  // The id must match exactly, so a package built for another contract version is refused before
  // any of its code runs.
  if (iid != QStringLiteral(QORPluginPackage_iid))
    return Fail(filePath,
                QStringLiteral("built for plug-in contract \"%1\", this program expects \"%2\"")
                    .arg(iid, QStringLiteral(QORPluginPackage_iid)),
                loader);
  QObject* root = loader->instance();
  if (!root) return Fail(filePath, loader->errorString(), loader);
  auto* entry = qobject_cast<IPluginPackage*>(root);
  if (!entry) return Fail(filePath, QStringLiteral("the library has no package entry points"), loader);
  // The same library under another name shares its root object: running
  // Register again would replace the plug-in the host already holds.
  for (const Package& package : FPackages)
    if (package.Entry == entry)
      return Fail(filePath, QStringLiteral("the package is already loaded from ") + package.Path, loader);

  // Registrations are held back until Register returns, so a package that
  // fails half-way never leaves a plug-in in the host.
  FPending.clear();
  FRegistering = true;
  QString error;
  try {
    entry->Register();
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  } catch (...) {
    error = QStringLiteral("unknown exception in Register");
  }
  FRegistering = false;
  // A null error means Register returned normally; an exception whose what() is empty gives an
  // empty but non-null string, reported with the generic text below.
  if (!error.isNull()) {
    FPending.clear();
    try {
      entry->UnRegister();
    } catch (...) {
      qor::log::Caught(lcViewer, QStringLiteral("Plugin unregister after a failed register: ") + filePath);
    }
    return Fail(filePath, error.isEmpty() ? QStringLiteral("exception in Register") : error, loader);
  }
  FPackages.append({filePath, loader, entry});
  // std::exchange empties FPending before any signal goes out, so a slot that unregisters a
  // plug-in does not change the list being walked.
  const auto pending = std::exchange(FPending, {});
  for (const QPointer<QObject>& plugin : pending) {
    // A plug-in deleted during Register leaves a null guarded pointer and is skipped.
    if (!plugin) continue;
    FPlugins.append(plugin);
    emit pluginRegistered(plugin);
  }
  emit packageLoaded(filePath);
  return true;
}

void QorPluginManager::UnloadAll() {
  // No task of a package may run once its code is gone.
  QorViewerPool().waitForDone();
  while (!FPackages.isEmpty()) {
    Package package = FPackages.takeLast();
    try {
      package.Entry->UnRegister();
    } catch (const std::exception& e) {
      qCWarning(lcViewer).noquote() << QStringLiteral("Plugin unload error: ") + package.Path + QStringLiteral(" - ") +
                                           QString::fromUtf8(e.what());
    }
    package.Loader->unload();
    delete package.Loader;
  }
  // Plug-in objects freed by their package's UnRegister leave null guarded pointers; this drops
  // only those.
  FPlugins.removeAll(QPointer<QObject>());
}

QList<QObject*> QorPluginManager::Plugins() const {
  QList<QObject*> result;
  for (const QPointer<QObject>& plugin : FPlugins)
    if (plugin) result.append(plugin.data());
  return result;
}

QStringList QorPluginManager::Packages() const {
  QStringList result;
  for (const Package& package : FPackages) result.append(package.Path);
  return result;
}

void QorPluginManager::RegisterPlugin(QObject* plugin) {
  // qobject_cast yields null both for null and for non-QorPlugin objects, so neither reaches
  // either list.
  if (!qobject_cast<QorPlugin*>(plugin)) throw std::runtime_error("The object you have tried to register is not a plugin.");
  if (FRegistering) {
    FPending.append(plugin);
    return;
  }
  FPlugins.append(plugin);
  emit pluginRegistered(plugin);
}

void QorPluginManager::UnregisterPlugin(QObject* plugin) {
  FPlugins.removeAll(plugin);
  FPending.removeAll(plugin);
}
