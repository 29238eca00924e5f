/*
 * Implements the shared parts of the plug-in contract: the base plug-in classes with their lazily
 * created frame, and the process-wide services pointer that RegisterViewerPlugin forwards to. It
 * also holds the replaceable route for opening files in other programs. Last come saving and
 * restoring the bottom and left axis state of a chart as JSON.
 */
#include "unit_QORPluginCore.h"

#include "QorChart.h"

#include <qcustomplot.h>

#include <QDesktopServices>
#include <QUrl>

#include <optional>

// ---- plug-in objects ----

QorPlugin::QorPlugin(TPluginIdentity identity) : FIdentity(std::move(identity)) { setObjectName(FIdentity.PluginName); }

TQORBaseViewerPlugin::TQORBaseViewerPlugin(TPluginIdentity identity) : QorPlugin(std::move(identity)) {}

TQORBaseViewerPlugin::~TQORBaseViewerPlugin() {
  // A host that re-parented the frame and was destroyed first already freed
  // it; the guarded pointer is then null.
  delete FFrame.data();
}

QWidget* TQORBaseViewerPlugin::GetFrame() {
  // The frame is created on demand; if it was deleted elsewhere, the guarded pointer is null and
  // the next call creates a new one.
  if (!FFrame) FFrame = CreateViewerFrame();
  return FFrame.data();
}

QString TQORBaseViewerPlugin::GetCaption() const { return PluginName(); }
bool TQORBaseViewerPlugin::LoadFromFile(const QString&) { return false; }
bool TQORBaseViewerPlugin::LoadFromStream(const QByteArray&) { return false; }
void TQORBaseViewerPlugin::DisplayText(const QString&, const QString&) {}

// ---- registration ----

namespace {
IPluginServices* GServices = nullptr;
}

IPluginServices* PluginServices() { return GServices; }
void SetPluginServices(IPluginServices* services) { GServices = services; }

void RegisterViewerPlugin(QorPlugin* plugin) {
  // Without a published manager, nothing records the plug-in.
  if (!GServices) return;
  GServices->RegisterPlugin(plugin);
}

// ---- opening files in other programs ----

namespace {
std::function<bool(const QString&)>& OpenFileHandler() {
  static std::function<bool(const QString&)> handler;
  return handler;
}
}  // namespace

bool OpenFileExternally(const QString& fileName) {
  if (fileName.isEmpty()) return false;
  // An installed handler decides alone: its false is returned without falling back to the desktop.
  if (const auto& handler = OpenFileHandler()) return handler(fileName);
  return QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

void SetOpenFileHandler(std::function<bool(const QString&)> handler) { OpenFileHandler() = std::move(handler); }

// ---- chart view state ----

QString SaveChartState(QObject* object) {
  auto* chart = qobject_cast<QorChart*>(object);
  if (!chart || chart->plot()->plottableCount() == 0) return {};
  nlohmann::ordered_json state;
  // Format version marker; RestoreChartState does not read it.
  state["v"] = 1;
  state["xMin"] = chart->axisMinimum(QorAxis::Bottom);
  state["xMax"] = chart->axisMaximum(QorAxis::Bottom);
  state["yMin"] = chart->axisMinimum(QorAxis::Left);
  state["yMax"] = chart->axisMaximum(QorAxis::Left);
  state["xAuto"] = chart->axisAutomatic(QorAxis::Bottom);
  state["yAuto"] = chart->axisAutomatic(QorAxis::Left);
  return QString::fromStdString(state.dump());
}

namespace {

std::optional<double> NumberMember(const nlohmann::json& state, const char* key) {
  const auto it = state.find(key);
  if (it == state.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

void RestoreAxis(QorChart* chart, QorAxis axis, const nlohmann::json& state, const char* autoKey, const char* minKey,
                 const char* maxKey) {
  const auto autoIt = state.find(autoKey);
  // Only a boolean true automatic flag wins. Otherwise the saved limits apply, and any missing or
  // non-numeric limit falls back to the axis's current value. For example, with only xMin 2 saved
  // and the axis at 0..10, the result is 2..10.
  if (autoIt != state.end() && autoIt->is_boolean() && autoIt->get<bool>()) {
    chart->setAxisAutomatic(axis, true);
    return;
  }
  const double minimum = NumberMember(state, minKey).value_or(chart->axisMinimum(axis));
  const double maximum = NumberMember(state, maxKey).value_or(chart->axisMaximum(axis));
  chart->setAxisRange(axis, minimum, maximum);
}

}  // namespace

void RestoreChartState(QObject* object, const QString& state) {
  auto* chart = qobject_cast<QorChart*>(object);
  if (!chart) return;
  // With exceptions off, malformed text parses to a discarded value; that value, like any
  // non-object JSON, returns before any axis is touched.
  const nlohmann::json parsed = nlohmann::json::parse(state.toStdString(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return;
  RestoreAxis(chart, QorAxis::Bottom, parsed, "xAuto", "xMin", "xMax");
  RestoreAxis(chart, QorAxis::Left, parsed, "yAuto", "yMin", "yMax");
  chart->refresh();
}
