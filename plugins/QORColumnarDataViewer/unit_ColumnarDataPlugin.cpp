#include "unit_ColumnarDataPlugin.h"

#include "ColumnarChart.h"
#include "QorChart.h"
#include "QorThinning.h"
#include "frame_ColumnarDataViewer.h"
#include "unit_QORPreviewUtils.h"

#include <QFile>
#include <QFileInfo>

#include "QorCodeView.h"
#include "QorTextPreview.h"

#include <QStringDecoder>

#include <algorithm>

TQORColumnarDataViewerPlugin::TQORColumnarDataViewerPlugin()
    : TQORBaseViewerPlugin({QStringLiteral("7030"), QStringLiteral("Columnar Data Viewer"),
                            QStringLiteral("Generic Columnar Data File Viewer"), QStringLiteral("1.0.0")}) {}

QWidget* TQORColumnarDataViewerPlugin::CreateViewerFrame() { return new TframeColumnarDataViewer(&FData, &FPicture); }

TframeColumnarDataViewer* TQORColumnarDataViewerPlugin::Frame() const {
  return static_cast<TframeColumnarDataViewer*>(ExistingFrame());
}

bool TQORColumnarDataViewerPlugin::NeedsPreparation(const QString& fileName) const {
  const QFileInfo info(fileName);
  return info.isFile() && info.size() >= kReadAheadBytes;
}

void TQORColumnarDataViewerPlugin::PrepareFile(const QString& fileName) const {
  const QFileInfo info(fileName);
  if (!info.isFile()) return;
  auto read = std::make_unique<TRead>();
  // A file that cannot be read is read again by LoadFromFile, which tells why.
  try {
    read->Data.LoadFromFile(fileName.toStdString(), ColumnarReading());
  } catch (...) {
    return;
  }
  read->Picture = ColumnarPicture(read->Data);
  std::lock_guard<std::mutex> lock(FPreparedLock);
  FPrepared = {info.absoluteFilePath(), info.size(), info.lastModified(), std::move(read)};
}

std::unique_ptr<TQORColumnarDataViewerPlugin::TRead> TQORColumnarDataViewerPlugin::TakePrepared(const QString& fileName) {
  const QFileInfo info(fileName);
  std::lock_guard<std::mutex> lock(FPreparedLock);
  TPrepared prepared = std::move(FPrepared);
  FPrepared = {};
  if (!prepared.Read || prepared.Path != info.absoluteFilePath() || prepared.Size != info.size() ||
      prepared.Modified != info.lastModified())
    return nullptr;
  return std::move(prepared.Read);
}

bool TQORColumnarDataViewerPlugin::LoadFromFile(const QString& fileName) {
  const QFileInfo info(fileName);
  if (!info.exists() || !info.isFile()) return false;
  // Reading errors go to the host, which shows them; no half-read data stays.
  try {
    if (std::unique_ptr<TRead> prepared = TakePrepared(fileName)) {
      FData = std::move(prepared->Data);
      FPicture = std::move(prepared->Picture);
    } else {
      FData.LoadFromFile(fileName.toStdString(), ColumnarReading());
      FPicture = ColumnarPicture(FData);
    }
  } catch (...) {
    FData.Clear();
    FPicture = ColumnarPicture(FData);
    if (auto* frame = Frame()) frame->ClearView();
    throw;
  }
  if (auto* frame = Frame()) frame->ShowData();
  return true;
}

QImage TQORColumnarDataViewerPlugin::GetPreview(int maxWidth, int maxHeight) {
  if (FData.Series().empty() || FData.Series()[0].X().empty()) {
    // Lines that are not columns (notes, a log) are shown as text, and
    // pictured so: their first lines. A file of comments only has no picture.
    if (!FData.HasDataLine() || FData.FileName().empty()) return {};
    QFile file(QString::fromStdString(FData.FileName()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = file.read(64 * 1024);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(head);
    // Bytes that are no text (NUL, broken UTF-8) get no picture of "lines".
    if (head.contains('\0') || utf8.hasError()) return {};
    const QStringList lines = text.remove(QLatin1Char('\r')).split(QLatin1Char('\n')).mid(0, 200);
    return RenderTextPreview(lines, CodeViewFont(), maxWidth, maxHeight);
  }
  // The frame's chart keeps the user's zoom; without a frame the picture is
  // drawn without widgets (on any thread).
  if (auto* frame = Frame()) return CreateScaledPreview(frame->Chart()->renderImage(800, 600), maxWidth, maxHeight);
  QorChartPicture picture = FPicture;
  picture.applyTheme();
  const QSize size = ScaledPreviewSize(800, 600, maxWidth, maxHeight);
  return picture.draw(size.width(), size.height());
}

bool TQORColumnarDataViewerPlugin::LoadForPicture(const QString& fileName, int maxWidth) {
  const QFileInfo info(fileName);
  if (!info.exists() || !info.isFile()) return false;
  TColumnarReading reading = ColumnarReading();
  // Each piece keeps per column its first, last, lowest and highest point,
  // in twice as many columns over its own span as the picture has pixels:
  // the line drawn of them lies within a pixel of the whole line.
  const int columns = 2 * std::max(maxWidth, 1);
  reading.Thin = [columns](std::span<const double> x, std::span<const double> y, double xMin, double xMax, std::vector<double>& outX,
                           std::vector<double>& outY) {
    QVector<double> tx, ty;
    ThinPolyline(x, y, xMin, xMax, columns, tx, ty);
    outX.assign(tx.begin(), tx.end());
    outY.assign(ty.begin(), ty.end());
  };
  FData.LoadFromFile(fileName.toStdString(), reading);
  FPicture = ColumnarPicture(FData);
  return true;
}

TPluginRender TQORColumnarDataViewerPlugin::RenderFile(const QString& fileName, int maxWidth, int maxHeight, bool) const {
  // A viewer of its own, neither the one the host shows nor its frame; it
  // reads of the file what the picture shows.
  TQORColumnarDataViewerPlugin viewer;
  TPluginRender render;
  if (!viewer.LoadForPicture(fileName, maxWidth)) return render;
  render.Loaded = true;
  render.Picture = viewer.GetPreview(maxWidth, maxHeight);
  return render;
}

QString TQORColumnarDataViewerPlugin::SaveState() {
  auto* frame = Frame();
  return frame ? SaveChartState(frame->Chart()) : QString();
}

void TQORColumnarDataViewerPlugin::RestoreState(const QString& state) {
  RestoreChartState(static_cast<TframeColumnarDataViewer*>(GetFrame())->Chart(), state);
}
