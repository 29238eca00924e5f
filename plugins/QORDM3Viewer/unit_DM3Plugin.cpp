/*
 * Connects the DM3 reader to the host's plug-in interfaces. LoadFromFile parses a file into the
 * plug-in's own TDM3File, which then feeds the frame if one exists, the scaled preview, the key
 * values and the JSON details. Each of these returns an empty result until a file has been loaded,
 * and a new load replaces the previous parsed file.
 */
#include "unit_DM3Plugin.h"

#include "unit_QORPluginTypes.h"
#include "QorWorkerRender.h"
#include "unit_QORPreviewUtils.h"

#include <QFileInfo>
#include <nlohmann/json.hpp>

TQORDM3ViewerPlugin::TQORDM3ViewerPlugin()
    : TQORBaseViewerPlugin({QStringLiteral("7010"), QStringLiteral("DM3 Viewer"),
                            QStringLiteral("Gatan DigitalMicrograph DM3 File Viewer"), QStringLiteral("1.0.0")}) {}

// A frame created after a file was loaded shows it at once; one created before any load starts
// empty.
QWidget *TQORDM3ViewerPlugin::CreateViewerFrame() {
  auto *frame = new TframeDM3Viewer;
  if (FDM3) frame->ShowFile(*FDM3);
  return frame;
}

bool TQORDM3ViewerPlugin::LoadFromFile(const QString &fileName) {
  // A missing path or a directory returns false and leaves the current file and the frame
  // untouched.
  if (!QFileInfo(fileName).isFile()) return false;
  TframeDM3Viewer *frame = Frame();
  if (frame) frame->ClearView();
  // The previous parsed file is dropped before parsing, so if ParseFromFile throws, FDM3 holds the
  // new object and not the earlier file.
  FDM3 = std::make_unique<TDM3File>();
  FDM3->ParseFromFile(fileName);  // throws EDM3Error; the view stays cleared
  if (frame) frame->ShowFile(*FDM3);
  return true;
}

QImage TQORDM3ViewerPlugin::GetPreview(int maxWidth, int maxHeight) {
  if (!FDM3) return {};
  return CreateScaledPreview(FDM3->GetBitmap(), maxWidth, maxHeight);
}

TPluginRender TQORDM3ViewerPlugin::RenderFile(const QString &fileName, int maxWidth, int maxHeight, bool wantKeyValues) const {
  return RenderWithOwnViewer<TQORDM3ViewerPlugin>(fileName, maxWidth, maxHeight, wantKeyValues);
}

TPluginKeyValues TQORDM3ViewerPlugin::GetKeyValues() {
  TPluginKeyValues kv;
  if (!FDM3) return kv;
  const TDM3Metadata &m = FDM3->Metadata();
  // A value of zero counts as "not recorded" and is left out, so a real reading of exactly 0, such
  // as a 0-degree tilt, never appears in the list.
  auto add = [&](const char *name, double value, const QString &units, TPluginRecType rec, bool isKey) {
    if (value != 0) kv.append({QString::fromLatin1(name), value, units, QString(), rec, isKey});
  };
  add("Voltage", m.Voltage, "V", prCondition, true);
  add("Magnification", m.ActualMagnification, "x", prCondition, true);
  add("Exposure", m.ExposureTime, "s", prCondition, false);
  add("Cs", m.Cs, "mm", prCondition, false);
  add("Beam Current", m.BeamCurrent, "A", prCondition, false);
  add("Convergence Angle", m.ConvergenceAngle, "mrad", prCondition, false);
  add("Alpha Tilt", m.AlphaTilt, "deg", prCondition, false);
  add("Beta Tilt", m.BetaTilt, "deg", prCondition, false);
  add("Defocus", m.Defocus, "nm", prCondition, false);
  add("STEM Camera Length", m.STEMCameraLength, "mm", prCondition, false);
  add("Probe Size", m.ProbeSize, "nm", prCondition, false);
  // The units become the image units plus "/px", so "nm" gives "nm/px"; only Scale X is flagged as
  // a key value.
  add("Scale X", m.ScaleX, m.Units + QStringLiteral("/px"), prResult, true);
  add("Scale Y", m.ScaleY, m.Units + QStringLiteral("/px"), prResult, false);
  return kv;
}

QString TQORDM3ViewerPlugin::GetDetailedInfo() {
  if (!FDM3) return {};
  const TDM3Metadata &m = FDM3->Metadata();
  // ordered_json keeps keys in insertion order, and unlike GetKeyValues it writes zero and empty
  // values too.
  nlohmann::ordered_json j;
  j["width"] = m.Width;
  j["height"] = m.Height;
  j["dataType"] = m.DataType;
  j["pixelDepth"] = m.PixelDepth;
  j["scaleX"] = JNum(m.ScaleX);
  j["scaleY"] = JNum(m.ScaleY);
  j["units"] = m.Units.toStdString();
  j["voltage_V"] = JNum(m.Voltage);
  j["actualMagnification"] = JNum(m.ActualMagnification);
  j["indicatedMagnification"] = JNum(m.IndicatedMagnification);
  j["microscope"] = m.Microscope.toStdString();
  j["cameraName"] = m.CameraName.toStdString();
  j["acquisitionDate"] = m.AcquisitionDate.toStdString();
  j["acquisitionTime"] = m.AcquisitionTime.toStdString();
  j["exposureTime_s"] = JNum(m.ExposureTime);
  j["cs_mm"] = JNum(m.Cs);
  j["illuminationMode"] = m.IlluminationMode.toStdString();
  j["imageName"] = m.ImageName.toStdString();
  j["operationMode"] = m.OperationMode.toStdString();
  j["beamCurrent_A"] = JNum(m.BeamCurrent);
  j["convergenceAngle_mrad"] = JNum(m.ConvergenceAngle);
  j["alphaTilt_deg"] = JNum(m.AlphaTilt);
  j["betaTilt_deg"] = JNum(m.BetaTilt);
  j["defocus_nm"] = JNum(m.Defocus);
  j["stemCameraLength_mm"] = JNum(m.STEMCameraLength);
  j["probeSize_nm"] = JNum(m.ProbeSize);
  return QString::fromStdString(JDump(j));
}
