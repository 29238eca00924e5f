#pragma once
// Condition against result over the procedures of a project folder: a
// scatter chart with a least-squares trend, copied as CSV text or a picture.
#include <QDialog>
#include <QImage>

#include <memory>
#include <vector>

#include "values/unit_AnalysisLogic.h"

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSplitter;
class QorChart;
class QorSeries;
class TPointMarks;
class TDataModel;
class TSettings;
class TValueType;

class TfrmAnalysis : public QDialog {
  Q_OBJECT
 public:
  // Settings keeps the splitter position; none: not kept.
  TfrmAnalysis(TDataModel &DataModel, qint32 ProjectId, qint32 FolderId, TSettings *Settings, QWidget *Parent = nullptr);
  ~TfrmAnalysis() override;

  // The window for the project and folder (-1: the project's top level),
  // shown modally. It shows at once and fills when the folder's values are
  // read (on a worker with a connection of its own where one can be opened).
  static void Execute(TDataModel &DataModel, qint32 ProjectId, qint32 FolderId, TSettings *Settings, QWidget *Parent = nullptr);

  void btnPlotClick();
  void btnAllClick();
  void btnNoneClick();
  void btnCopyDataClick();
  void btnCopyChartClick();

  // What the two copy commands put on the clipboard.
  QString CsvText() const;
  QImage ChartImage() const;
  const std::vector<TAnalysisPoint> &PlottedData() const { return FPlottedData; }
  // The values are read and the lists filled (or the read failed).
  bool IsFilled() const { return FFilled; }

  QLabel *lblXAxis = nullptr;
  QComboBox *cbXAxis = nullptr;
  QLabel *lblYAxis = nullptr;
  QComboBox *cbYAxis = nullptr;
  QPushButton *btnPlot = nullptr;
  QSplitter *RzSplitter1 = nullptr;
  QListWidget *clbProcs = nullptr;
  QPushButton *btnAll = nullptr;
  QPushButton *btnNone = nullptr;
  QorChart *chtMain = nullptr;
  QorSeries *serData = nullptr;
  QorSeries *serTrend = nullptr;
  QPushButton *btnCopyData = nullptr;
  QPushButton *btnCopyChart = nullptr;
  QPushButton *btnClose = nullptr;
  QLabel *lblReading = nullptr;      // what the read is at; its failure
  QProgressBar *pbReading = nullptr;  // turns while the values are read

 signals:
  void Filled();

 private:
  // Starts the read; the lists fill when it ends.
  void ReadData();
  void FillData();
  void ReadFailed(const QString &Why);
  void SetAllChecked(bool Checked);
  void FitAxes(const QVector<double> &Xs, const QVector<double> &Ys);

  TDataModel &FDataModel;
  TSettings *FSettings;
  qint32 FProjectID, FFolderID;
  TAnalysisLogic::TItems FItems;  // as read at opening or the last plot
  std::vector<qint32> FProcIDs;
  std::vector<std::shared_ptr<TValueType>> FXTypes, FYTypes;
  std::vector<TAnalysisPoint> FPlottedData;
  std::shared_ptr<TValueType> FPlotX, FPlotY;  // the axes of FPlottedData
  TPointMarks *FMarks = nullptr;               // the chart's, labels of FPlottedData
  bool FFilled = false;
};
