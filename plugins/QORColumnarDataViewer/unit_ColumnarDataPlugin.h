#pragma once
// The columnar data viewer (".dat", ".csv", ".txt", ".ascii"): columns plotted
// against the first one, exported as tab-separated text.

#include "QorChartPicture.h"
#include "unit_ColumnarDataParser.h"
#include "unit_QORPluginCore.h"

#include <QDateTime>

#include <memory>
#include <mutex>

class TframeColumnarDataViewer;

class TQORColumnarDataViewerPlugin : public TQORBaseViewerPlugin,
                                     public IPreviewProvider,
                                     public IStatefulViewer,
                                     public IWorkerRenderer {
  Q_OBJECT
  Q_INTERFACES(IPreviewProvider IStatefulViewer IWorkerRenderer)
 public:
  TQORColumnarDataViewerPlugin();

  TPluginParams GetParams() const override { return {ptFile, QStringLiteral(".dat;.csv;.txt;.ascii"), false, true}; }
  bool LoadFromFile(const QString& fileName) override;
  QImage GetPreview(int maxWidth, int maxHeight) override;
  // The file is read and its chart drawn on the calling thread, without widgets.
  // Of a series only what a picture maxWidth pixels wide shows is kept.
  TPluginRender RenderFile(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues) const override;
  // A large file is read ahead on a worker; the LoadFromFile that follows
  // takes what was read, while the file is unchanged.
  bool NeedsPreparation(const QString& fileName) const override;
  void PrepareFile(const QString& fileName) const override;
  // Files from this size on are read ahead.
  static constexpr qint64 kReadAheadBytes = 1024 * 1024;
  // The chart state of the frame's chart (empty while no frame shows data).
  QString SaveState() override;
  void RestoreState(const QString& state) override;

  // Reads the file for GetPreview alone (no frame shows it): of each series
  // only what a picture up to maxWidth pixels wide shows.
  bool LoadForPicture(const QString& fileName, int maxWidth);

  const TColumnarData& Data() const { return FData; }
  TframeColumnarDataViewer* Frame() const;

 protected:
  QWidget* CreateViewerFrame() override;

 private:
  // A file read, and the chart's content made of it.
  struct TRead {
    TColumnarData Data;
    QorChartPicture Picture;
  };
  struct TPrepared {
    QString Path;
    qint64 Size = -1;
    QDateTime Modified;
    std::unique_ptr<TRead> Read;
  };
  // What PrepareFile read, when it still describes the file.
  std::unique_ptr<TRead> TakePrepared(const QString& fileName);

  TColumnarData FData;
  QorChartPicture FPicture;  // of FData
  mutable std::mutex FPreparedLock;
  mutable TPrepared FPrepared;
};
