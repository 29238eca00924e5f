/*
 * Viewer plugin for recipe scripts. A file or a stream goes through SetText, which decodes it into
 * FText and parses it into FRecipe, and then any open frame is refreshed. Key values list the
 * numeric variables under their physical names and units. The detailed info writes every variable
 * and the script as JSON text, and the preview draws at most the first 200 lines. Every output is
 * empty while no text is loaded.
 */
#include "unit_DSCPlugin.h"

#include "QorCodeView.h"
#include "QorWorkerRender.h"
#include "QorTextPreview.h"
#include "ViewerText.h"
#include "frame_DSCViewer.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace {

// Gives the JSON string literal of s; invalid UTF-8 bytes are replaced instead of making dump
// throw, as the library's strict default handler would.
std::string JsonString(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

TQORDSCViewerPlugin::TQORDSCViewerPlugin()
    : TQORBaseViewerPlugin(
          {QStringLiteral("7006"), QStringLiteral("DSC Viewer"), QStringLiteral("DSC File Viewer"), QStringLiteral("6.13.0")}) {}

QWidget* TQORDSCViewerPlugin::CreateViewerFrame() {
  auto* frame = new TframeDSCViewer;
  // A frame created after a load shows the loaded text at once; otherwise it keeps its sample
  // script.
  if (!FText.isEmpty()) frame->ShowScript(QFileInfo(FFileName).fileName(), FText);
  return frame;
}

// The static_cast relies on CreateViewerFrame making a TframeDSCViewer; callers test the result
// for null.
TframeDSCViewer* TQORDSCViewerPlugin::Frame() const { return static_cast<TframeDSCViewer*>(ExistingFrame()); }

void TQORDSCViewerPlugin::SetText(const std::string& utf8) {
  FText = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
  // FText and FRecipe come from the same UTF-8 bytes, so the shown script and the parsed values
  // agree.
  FRecipe = ParseDSCRecipe(utf8);
}

bool TQORDSCViewerPlugin::LoadFromFile(const QString& fileName) {
  const QFileInfo info(fileName);
  if (!info.exists() || !info.isFile()) return false;
  // Reading errors go to the host, which shows them.
  SetText(qortext::DecodeText(qortext::ReadFileBytes(fileName.toStdString())));
  // Kept so that a frame created later can show the file name as its title.
  FFileName = fileName;
  if (auto* frame = Frame()) frame->ShowScript(info.fileName(), FText);
  return true;
}

bool TQORDSCViewerPlugin::LoadFromStream(const QByteArray& data) {
  // Only a null array is refused; an empty non-null array loads as empty text.
  if (data.isNull()) return false;
  SetText(qortext::DecodeText(data.toStdString()));
  // A stream has no name, so nullopt leaves the frame's title as it was.
  if (auto* frame = Frame()) frame->ShowScript(std::nullopt, FText);
  return true;
}

QImage TQORDSCViewerPlugin::GetPreview(int maxWidth, int maxHeight) {
  if (FText.isEmpty()) return {};
  const QStringList lines = FText.split(QLatin1Char('\n')).mid(0, 200);
  // The open editor's font makes the preview match the view; without a frame, the code-view
  // default font is used.
  const QFont font = Frame() ? Frame()->Editor()->font() : CodeViewFont();
  return RenderTextPreview(lines, font, maxWidth, maxHeight);
}

TPluginRender TQORDSCViewerPlugin::RenderFile(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues) const {
  return RenderWithOwnViewer<TQORDSCViewerPlugin>(fileName, maxWidth, maxHeight, wantKeyValues);
}

TPluginKeyValues TQORDSCViewerPlugin::GetKeyValues() {
  TPluginKeyValues values;
  if (FText.isEmpty()) return values;
  for (const TDSCVariable& v : FRecipe.Variables) {
    // Only numeric variables become key values; text values appear only in GetDetailedInfo.
    if (!v.IsNumber) continue;
    const TDSCParameterName name = NameDSCParameter(v.Name);
    values.append({QString::fromStdString(name.Name), v.Value, QString::fromStdString(name.Units),
                   QString::fromStdString(name.Description), prCondition, false});
  }
  return values;
}

QString TQORDSCViewerPlugin::GetDetailedInfo() {
  if (FText.isEmpty()) return {};
  // Written by hand: a repeated parameter name stays a repeated member, which
  // a JSON object value cannot hold.
  std::string out = "{\"variables\":{";
  bool first = true;
  for (const TDSCVariable& v : FRecipe.Variables) {
    if (!first) out += ',';
    first = false;
    out += JsonString(v.Name);
    out += ':';
    // For example, a numeric T and a text Gas give
    // {"variables":{"T":120,"Gas":"N2"},"script":"..."}.
    out += v.IsNumber ? JDump(JNum(v.Value)) : JsonString(v.ValueText);
  }
  out += "},\"script\":";
  out += JsonString(FRecipe.Script);
  out += '}';
  return QString::fromStdString(out);
}
