#pragma once
// The nanoindentation viewer's frame: the indent list, the chart of model
// curves, the information panel and the export buttons. It displays the
// plug-in's TMitViewModel and edits its check states and average switch.

#include "QorChart.h"
#include "unit_MitViewModel.h"

#include <QImage>
#include <QList>
#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The curves of a model drawn on a chart; shared by the frame and the
// frame-less preview.
struct TMitChartSeries {
  QList<QorSeries*> Overlay;  // two per checked indent, tagged with its index
  QorSeries* AvgLoading = nullptr;
  QorSeries* AvgUnloading = nullptr;

  // Replaces the chart's curves with those of the model.
  void Plot(QorChart* chart, const TMitViewModel& model);
  void Clear(QorChart* chart);
  bool HasPoints() const;
  // Both axes from 0 to 1.1 x the largest value when both are positive.
  void ScaleAxes(QorChart* chart) const;
};

// The chart set up as the viewer shows it (titles, colours, interaction).
void SetupMitChart(QorChart* chart);

// The chart of the model drawn without widgets (a preview made on a worker),
// fitted into the box; null when no checked indent has a curve.
QImage MitPreview(const TMitViewModel& model, int maxWidth, int maxHeight);

class TframeMitFileViewer : public QWidget {
  Q_OBJECT
 public:
  explicit TframeMitFileViewer(TMitViewModel* model, QWidget* parent = nullptr);

  // Shows the model after a load (or after it was cleared).
  void ShowModel();
  // Follows check states and the average switch changed in the model.
  void SyncFromModel();
  void UpdateOverlay();
  void UpdateInfoPanel();
  QImage GetPreviewBitmap(int maxWidth, int maxHeight);
  bool SaveExportTo(const QString& fileName) const;

  QorChart* Chart() const { return FChart; }
  QListWidget* Records() const { return lstRecords; }
  QLabel* Info() const { return lblInfo; }
  QLabel* Status() const { return spStatus; }
  QPushButton* AverageButton() const { return btnAverage; }
  int HighlightTag() const { return FHighlightTag; }

  // Chart events (public so tests can drive them with synthetic positions).
  void ChartMouseMove(const QPointF& pos);
  void ChartDblClick();
  void ChartMouseWheel(int delta);

 private:
  void lstRecordsClickCheck(QListWidgetItem* item);
  void lstRecordsClick();
  void btnCopyClick();
  void btnSaveClick();
  void ShowStatus();
  void SetHighlight(int tag);

  TMitViewModel* FModel;
  QorChart* FChart;
  QListWidget* lstRecords;
  QLabel* lblInfo;
  QLabel* spStatus;
  QPushButton* btnAverage;
  TMitChartSeries FSeries;
  QString FStatusBase;
  int FHighlightTag = -1;
  bool FSyncing = false;
};
