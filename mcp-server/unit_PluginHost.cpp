/*
 * Hosts viewer packages as file parsers. The constructor wires the plug-in manager's signals,
 * loads the folder and collects each registered viewer. Extraction finds a viewer by extension,
 * loads the file into it and asks it for optional provider interfaces. Failures during a tool call
 * become EToolError, while loading failures are only logged.
 */
#include "unit_PluginHost.h"

#include <QFileInfo>

#include <ostream>
#include <typeinfo>

#include "QorPluginManager.h"
#include "unit_MCPTools.h"

namespace qormcp {

namespace {

std::string Text(const QString &s) { return s.toStdString(); }
std::string FileName(const QString &path) { return Text(QFileInfo(path).fileName()); }

}  // namespace

TPluginHost::TPluginHost(const QString &PluginsDir, std::ostream &log)
    : FLog(log), FPluginManager(std::make_unique<QorPluginManager>()) {
  QorPluginManager &m = *FPluginManager;
  // These are connected before LoadPlugins so that registrations raised while loading reach
  // HandlePluginRegistered.
  QObject::connect(&m, &QorPluginManager::pluginRegistered, [this](QObject *p) { HandlePluginRegistered(p); });
  QObject::connect(&m, &QorPluginManager::packageLoaded,
                   [this](const QString &file) { FLog << "PluginHost: package loaded: " << FileName(file) << std::endl; });
  QObject::connect(&m, &QorPluginManager::packageLoadError, [this](const QString &file, const QString &message) {
    FLog << "PluginHost ERROR: " << FileName(file) << ": " << Text(message) << std::endl;
  });
  m.setPluginFolder(PluginsDir);
  FLog << "PluginHost: loading plugins from " << Text(PluginsDir) << std::endl;
  // A failure while loading is logged and not rethrown, so the host still starts with the viewers
  // registered so far.
  try {
    m.LoadPlugins();
  } catch (const std::exception &e) {
    FLog << "PluginHost: LoadPlugins exception: " << typeid(e).name() << ": " << e.what() << std::endl;
  }
  FLog << "PluginHost: " << FPlugins.size() << " viewer plugin(s) loaded." << std::endl;
}

TPluginHost::~TPluginHost() {
  // Each package's UnRegister frees its plug-in objects; the references kept
  // here own nothing and are dropped first.
  FPlugins.clear();
  FPluginManager->UnloadAll();
}

void TPluginHost::HandlePluginRegistered(QObject *plugin) {
  auto *viewer = qobject_cast<IViewerPlugin *>(plugin);
  // Registered objects that are not viewers are ignored.
  if (!viewer) return;
  FPlugins.push_back(TViewer{plugin, viewer});
  FLog << "PluginHost: registered plugin \"" << Text(viewer->GetCaption()) << "\" (ext: " << Text(viewer->GetParams().Ext) << ")"
       << std::endl;
}

const TPluginHost::TViewer *TPluginHost::Find(const QString &Ext) const {
  if (Ext.isEmpty()) return nullptr;
  const QString ext = Ext.toLower();
  // The whole list is searched as one text: ".htm" is found in ".html".
  for (const auto &p : FPlugins)
    if (p.Object && p.Viewer->GetParams().Ext.toLower().contains(ext)) return &p;
  return nullptr;
}

IViewerPlugin *TPluginHost::FindPlugin(const QString &Ext) const {
  const TViewer *p = Find(Ext);
  return p ? p->Viewer : nullptr;
}

QObject *TPluginHost::LoadInto(const QString &FilePath, const QString &Ext) {
  const TViewer *found = Find(Ext);
  // Find also returns null for an empty Ext, so an empty extension ends here too.
  if (!found) throw EToolError("No plugin found for extension: " + Text(Ext));
  const std::string failed = "Plugin failed to load file \"" + Text(FilePath) + "\": ";
  bool loaded = false;
  // Any exception from the viewer is rethrown as EToolError carrying the file path.
  try {
    loaded = found->Viewer->LoadFromFile(FilePath);
  } catch (const std::exception &e) {
    throw EToolError(failed + e.what());
  } catch (...) {
    throw EToolError(failed + "unknown error");
  }
  // A viewer that could not read the file may still hold the previous one.
  if (!loaded) throw EToolError(failed + "the viewer could not read the file");
  // The QObject is returned so that callers can cast it to the optional provider interfaces.
  return found->Object.data();
}

QString TPluginHost::ExtractDetailedInfo(const QString &FilePath, const QString &Ext) {
  auto *info = qobject_cast<IDetailedInfoProvider *>(LoadInto(FilePath, Ext));
  // A viewer without the detailed-info interface gives empty JSON rather than an error.
  return info ? info->GetDetailedInfo() : QStringLiteral("{}");
}

TPluginKeyValues TPluginHost::ExtractKeyValues(const QString &FilePath, const QString &Ext) {
  auto *values = qobject_cast<IKeyValueProvider *>(LoadInto(FilePath, Ext));
  return values ? values->GetKeyValues() : TPluginKeyValues{};
}

}  // namespace qormcp
