#pragma once
// Frame of the columnar data viewer: the line chart, copy and save of the
// export, and the status bar.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QorChart;
class QorChartPicture;
class TColumnarData;

class TframeColumnarDataViewer : public QWidget {
  Q_OBJECT
 public:
  // Picture: the chart's content, made from the data (on a worker for a large file).
  TframeColumnarDataViewer(const TColumnarData* data, const QorChartPicture* picture, QWidget* parent = nullptr);

  // Shows the data after a load.
  void ShowData();
  // Empties the chart and the status after a load that failed, so that
  // nothing of the previous file stays on show.
  void ClearView();
  void btnCopyClick();
  void btnSaveClick();
  // Writes the export; false with a message when the file cannot be written.
  bool SaveExportTo(const QString& fileName, QString* error = nullptr);

  QorChart* Chart() const { return FChart; }
  QLabel* StatusLabel() const { return FStatus; }
  // A text file whose contents are not columns (notes, a log) is shown as text.
  bool ShowsText() const;

 private:
  void showText();

  const TColumnarData* FData;
  const QorChartPicture* FPicture;
  QStackedWidget* FPages;
  QWidget* FChartPage;
  QPlainTextEdit* FText;
  QorChart* FChart;
  QPushButton* FBtnCopy;
  QPushButton* FBtnSave;
  QLabel* FStatus;
  QString FStatusBase;
};
