/*
 * Plug-in for the nanoindentation viewer, a thin layer over TMitViewModel: loading, key values,
 * detailed information and view state all go through FModel, so they work whether or not a frame
 * has been created. Once a frame exists, load and restore also refresh it. Previews come from the
 * frame's bitmap or, without a frame, from MitPreview drawing the same model.
 */
#include "unit_MitFilePlugin.h"

#include "frame_MitFileViewer.h"
#include "QorWorkerRender.h"
#include "unit_QORPreviewUtils.h"

#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>
#include "QorViewerLog.h"

TQORMitFileViewerPlugin::TQORMitFileViewerPlugin()
    : TQORBaseViewerPlugin({QStringLiteral("7040"), QStringLiteral("MIT File Viewer"),
                            QStringLiteral("Anton Paar UNHT Nanoindentation File Viewer"), QStringLiteral("1.0.0")}) {}

TPluginParams TQORMitFileViewerPlugin::GetParams() const { return {ptFile, QStringLiteral(".mit"), false, false}; }

QWidget* TQORMitFileViewerPlugin::CreateViewerFrame() { return new TframeMitFileViewer(&FModel); }

TframeMitFileViewer* TQORMitFileViewerPlugin::Frame() const { return static_cast<TframeMitFileViewer*>(ExistingFrame()); }

bool TQORMitFileViewerPlugin::LoadFromFile(const QString& fileName) {
  if (!QFileInfo::exists(fileName)) return false;
  bool ok = true;
  try {
    // encodeName gives the path in the local 8-bit encoding that the std::string parser opens; on
    // failure the model is already empty, so the exception is only logged and reported as false.
    FModel.Load(QFile::encodeName(fileName).toStdString());
  } catch (const std::exception&) {
    qor::log::Caught(lcViewer, QStringLiteral("Nanoindentation viewer cannot read ") + fileName);
    ok = false;
  }
  // Runs after a failure too, so an open frame drops the previous file's curves and shows the
  // empty model.
  if (Frame()) Frame()->ShowModel();
  return ok;
}

QImage TQORMitFileViewerPlugin::GetPreview(int maxWidth, int maxHeight) {
  // The frame, when present, draws from the same model.
  if (Frame()) return Frame()->GetPreviewBitmap(maxWidth, maxHeight);
  // No frame yet: the same curves drawn without widgets (on any thread).
  return MitPreview(FModel, maxWidth, maxHeight);
}

TPluginRender TQORMitFileViewerPlugin::RenderFile(const QString& fileName, int maxWidth, int maxHeight,
                                                  bool wantKeyValues) const {
  // Only the file name and sizes go to RenderWithOwnViewer, instantiated for this plug-in's type;
  // FModel is not passed, which fits the const signature.
  return RenderWithOwnViewer<TQORMitFileViewerPlugin>(fileName, maxWidth, maxHeight, wantKeyValues);
}

TPluginKeyValues TQORMitFileViewerPlugin::GetKeyValues() {
  TPluginKeyValues result;
  // Each model value keeps its key flag, and IsResult chooses between prResult and prCondition;
  // the description is left empty.
  for (const TMitKeyValue& kv : FModel.KeyValues())
    result.append({QString::fromStdString(kv.Name), kv.Value, QString::fromStdString(kv.Units), QString(),
                   kv.IsResult ? prResult : prCondition, kv.IsKey});
  return result;
}

QString TQORMitFileViewerPlugin::GetDetailedInfo() {
  // No records gives an empty string, not an empty JSON object; ordered_json keeps the keys in
  // insertion order.
  if (FModel.RecordCount() == 0) return {};
  nlohmann::ordered_json info;
  info["fileName"] = FModel.FileNameOnly();
  info["recordCount"] = FModel.RecordCount();
  auto records = nlohmann::ordered_json::array();
  for (int i = 0; i < FModel.RecordCount(); ++i) {
    const TMitRecord& r = FModel.Records()[size_t(i)];
    nlohmann::ordered_json item;
    // The index is the record's position in the model, the same numbering SaveState uses for
    // checked indents.
    item["index"] = i;
    item["description"] = r.Description;
    item["indenterType"] = r.IndenterType;
    item["material"] = r.Material;
    item["dataPointCount"] = r.DataPointCount;
    item["H_GPa"] = JNum(r.H_GPa);
    item["Er_GPa"] = JNum(r.Er_GPa);
    item["HcNm"] = JNum(r.HcNm);
    item["FmaxMN"] = JNum(r.FmaxMN);
    item["HmaxNm"] = JNum(r.HmaxNm);
    item["HfNm"] = JNum(r.HfNm);
    item["S_mNnm"] = JNum(r.S_mNnm);
    item["A_nm2"] = JNum(r.A_nm2);
    records.push_back(std::move(item));
  }
  info["records"] = std::move(records);
  return QString::fromStdString(JDump(info));
}

QString TQORMitFileViewerPlugin::SaveState() { return QString::fromStdString(FModel.SaveState()); }

void TQORMitFileViewerPlugin::RestoreState(const QString& state) {
  // The frame is synced only when the state was applied and a frame exists.
  if (FModel.RestoreState(state.toStdString()) && Frame()) Frame()->SyncFromModel();
}
