/*
 * Reads a height-map file into the plug-in's own document, renders it to a colour bitmap, and
 * serves previews, key values and a JSON description from that document whether or not a frame
 * exists. A null bitmap means nothing usable is loaded, so every query returns empty then. View
 * state goes straight to the frame when one exists; otherwise it is held until CreateViewerFrame
 * applies it once.
 */
#include "unit_FIBPSPlugin.h"

#include "QorWorkerRender.h"
#include "unit_QORPreviewUtils.h"
#include "unit_QORPluginTypes.h"

#include <QFileInfo>
#include <nlohmann/json.hpp>
#include "QorViewerLog.h"

TQORFIBPSViewerPlugin::TQORFIBPSViewerPlugin()
    : TQORBaseViewerPlugin({QStringLiteral("7013"), QStringLiteral("FIBPS Viewer"),
                            QStringLiteral("FIBPS Optical Profilometer Viewer"), QStringLiteral("1.0.0")}) {}

QWidget *TQORFIBPSViewerPlugin::CreateViewerFrame() {
  // The frame reads the plug-in's document through this pointer, so later loads reach it without
  // copying the map.
  auto *frame = new TframeFIBPSViewer(&FDocument);
  if (!FDocument.Bitmap.isNull()) frame->ShowLoaded();
  // The state is restored after the map is shown, and cleared afterwards so a pending state is
  // applied to one frame only.
  if (!FPendingState.isEmpty()) frame->RestoreState(FPendingState);
  FPendingState.clear();
  return frame;
}

bool TQORFIBPSViewerPlugin::LoadFromFile(const QString &fileName) {
  if (!QFileInfo(fileName).isFile()) return false;
  TframeFIBPSViewer *frame = Frame();
  // The bitmap is nulled before parsing, so a failed parse leaves the plug-in reporting nothing
  // rather than the previous picture.
  FDocument.Bitmap = QImage();
  if (frame) frame->ClearForLoad();
  try {
    // Only std::exception is caught; its message goes to the frame and the load returns false with
    // the bitmap still null.
    FDocument.Data.ParseFromFile(fileName);
  } catch (const std::exception &e) {
    qor::log::Caught(lcViewer, QStringLiteral("Profilometer viewer cannot read ") + fileName);
    if (frame) frame->ShowError(QString::fromUtf8(e.what()));
    return false;
  }
  // Rendering happens here rather than in the frame, so previews and key values work before any
  // frame is created.
  FDocument.Bitmap = RenderHeightMap(FDocument.Data, BuildColorRamp());
  if (frame) frame->ShowLoaded();
  return true;
}

QImage TQORFIBPSViewerPlugin::GetPreview(int maxWidth, int maxHeight) {
  if (FDocument.Bitmap.isNull()) return {};
  return CreateScaledPreview(FDocument.Bitmap, maxWidth, maxHeight);
}

TPluginRender TQORFIBPSViewerPlugin::RenderFile(const QString &fileName, int maxWidth, int maxHeight, bool wantKeyValues) const {
  return RenderWithOwnViewer<TQORFIBPSViewerPlugin>(fileName, maxWidth, maxHeight, wantKeyValues);
}

TPluginKeyValues TQORFIBPSViewerPlugin::GetKeyValues() {
  TPluginKeyValues kv;
  if (FDocument.Bitmap.isNull()) return kv;
  const TFIBPSData &d = FDocument.Data;
  const TFIBPSRecipe &r = d.FRecipe;
  auto add = [&](const char *name, double value, const char *units, TPluginRecType rec, bool isKey) {
    kv.append({QString::fromLatin1(name), value, QString::fromLatin1(units), QString(), rec, isKey});
  };
  // The objective code maps to its magnification as in the recipe text.
  if (const auto mag = ObjectiveMagnification(r.ObjectiveType)) add("Magnification", *mag, "x", prCondition, true);
  // The recipe's scan length when it reads as a number, else the measured width: for an unreadable
  // length and PhysW 120 the range is 120 um.
  add("Scan Range", RecipeNumber(r.ScanLengthMicrons).value_or(d.PhysW), "um", prCondition, true);
  add("Scan Width", d.PhysW, "um", prCondition, false);
  add("Scan Height", d.PhysH, "um", prCondition, false);
  add("Min Height", d.MinH, "um", prResult, false);
  add("Max Height", d.MaxH, "um", prResult, false);
  // For MinH -0.5 and MaxH 2.0 the range is 2.5.
  add("Height Range", double(d.MaxH) - double(d.MinH), "um", prResult, false);
  // Optional recipe values are added only when they parse, so the number of key values varies
  // between files.
  if (const auto v = RecipeNumber(r.BackscanMicrons)) add("Backscan", *v, "um", prCondition, false);
  if (const auto v = RecipeNumber(r.ScanAverages)) add("Scan Averages", *v, "", prCondition, false);
  return kv;
}

QString TQORFIBPSViewerPlugin::GetDetailedInfo() {
  if (FDocument.Bitmap.isNull()) return {};
  const TFIBPSData &d = FDocument.Data;
  const TFIBPSRecipe &r = d.FRecipe;
  // An ordered object keeps the keys in the order written here.
  nlohmann::ordered_json j;
  j["fileName"] = QFileInfo(d.FFileName).fileName().toStdString();
  j["pixelWidth"] = d.PixW;
  j["pixelHeight"] = d.PixH;
  j["physWidth_um"] = JNum(d.PhysW);
  j["physHeight_um"] = JNum(d.PhysH);
  j["minHeight_um"] = JNum(d.MinH);
  j["maxHeight_um"] = JNum(d.MaxH);
  // Recipe fields go out as their raw text, unparsed, unlike in the key values.
  j["backscanMicrons"] = r.BackscanMicrons.toStdString();
  j["scanLengthMicrons"] = r.ScanLengthMicrons.toStdString();
  j["scanSpeedPct"] = r.ScanSpeedPct.toStdString();
  j["scanAverages"] = r.ScanAverages.toStdString();
  j["objectiveType"] = r.ObjectiveType.toStdString();
  j["analysisMethod"] = r.AnalysisMethod.toStdString();
  j["measPurpose"] = r.MeasPurpose.toStdString();
  j["authorName"] = r.AuthorName.toStdString();
  return QString::fromStdString(JDump(j));
}

QString TQORFIBPSViewerPlugin::SaveState() {
  if (TframeFIBPSViewer *frame = Frame()) return frame->SaveState();
  // Without a frame the pending state is returned, so a save after a restore round-trips.
  return FPendingState;
}

void TQORFIBPSViewerPlugin::RestoreState(const QString &state) {
  if (TframeFIBPSViewer *frame = Frame())
    frame->RestoreState(state);
  else
    FPendingState = state;
}
