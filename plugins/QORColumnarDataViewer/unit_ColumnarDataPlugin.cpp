#include "unit_ColumnarDataPlugin.h"

#include "ColumnarChart.h"
#include "QorChart.h"
#include "QorWorkerRender.h"
#include "frame_ColumnarDataViewer.h"
#include "unit_QORPreviewUtils.h"

#include <QFileInfo>

TQORColumnarDataViewerPlugin::TQORColumnarDataViewerPlugin()
    : TQORBaseViewerPlugin({QStringLiteral("7030"), QStringLiteral("Columnar Data Viewer"),
                            QStringLiteral("Generic Columnar Data File Viewer"), QStringLiteral("1.0.0")}) {}

QWidget* TQORColumnarDataViewerPlugin::CreateViewerFrame() { return new TframeColumnarDataViewer(&FData); }

TframeColumnarDataViewer* TQORColumnarDataViewerPlugin::Frame() const {
  return static_cast<TframeColumnarDataViewer*>(ExistingFrame());
}

bool TQORColumnarDataViewerPlugin::LoadFromFile(const QString& fileName) {
  const QFileInfo info(fileName);
  if (!info.exists() || !info.isFile()) return false;
  // Reading errors go to the host, which shows them; no half-read data stays.
  try {
    FData.LoadFromFile(fileName.toStdString());
  } catch (...) {
    FData.Clear();
    if (auto* frame = Frame()) frame->ClearView();
    throw;
  }
  if (auto* frame = Frame()) frame->ShowData();
  return true;
}

QImage TQORColumnarDataViewerPlugin::GetPreview(int maxWidth, int maxHeight) {
  if (FData.Series().empty() || FData.Series()[0].X.empty()) return {};
  // The frame's chart keeps the user's zoom; without a frame draw a fresh one.
  if (auto* frame = Frame()) return CreateScaledPreview(frame->Chart()->renderImage(800, 600), maxWidth, maxHeight);
  QorChart chart;
  chart.resize(800, 600);
  BuildColumnarChart(&chart, FData);
  return CreateScaledPreview(chart.renderImage(800, 600), maxWidth, maxHeight);
}

TPluginRender TQORColumnarDataViewerPlugin::RenderFile(const QString& fileName, int maxWidth, int maxHeight,
                                                       bool wantKeyValues) const {
  return RenderWithOwnViewer<TQORColumnarDataViewerPlugin>(fileName, maxWidth, maxHeight, wantKeyValues, false);
}

QString TQORColumnarDataViewerPlugin::SaveState() {
  auto* frame = Frame();
  return frame ? SaveChartState(frame->Chart()) : QString();
}

void TQORColumnarDataViewerPlugin::RestoreState(const QString& state) {
  RestoreChartState(static_cast<TframeColumnarDataViewer*>(GetFrame())->Chart(), state);
}
