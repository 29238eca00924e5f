#pragma once
// The report export dialog: choose items, sections and paper, preview the
// report in the HTML viewer's frame (scripts off), print it to PDF. The PDF
// is printed only once the page of the current report has finished loading.
#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

#include "reports/unit_ReportExportLogic.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QWidget;
class QWebEngineLoadingInfo;
class IPrompter;
class TDataModel;
class TItem;
class TSettings;
class TframeHTMLViewer;

class TdlgReportExport : public QDialog {
  Q_OBJECT
 public:
  TdlgReportExport(TReportExportSource Source, IPrompter &Prompter, QWidget *Parent = nullptr);
  ~TdlgReportExport() override;

  // Opens the dialog modally for the current item (a procedure brings its
  // descendants; null: every item) and all items of the tree; the caller
  // keeps the items. Settings may be null. Always true.
  static bool Execute(QWidget *Owner, TDataModel &DataModel, TSettings *Settings, IPrompter &Prompter,
                      const std::shared_ptr<TItem> &CurrentItem, const std::vector<std::shared_ptr<TItem>> &Items);

  // Asks for the PDF file name; empty when cancelled. Tests replace it.
  std::function<QString()> ChooseFile;

  // Builds the report of the current choices, writes the preview file and
  // loads it; false (after an error message) when the report failed.
  bool GeneratePreview();
  void ExportPdf();

  QString PreviewFile() const { return FTempFile; }
  TframeHTMLViewer *Viewer() const { return FViewer; }
  bool Exporting() const { return FExporting; }

 protected:
  void showEvent(QShowEvent *Event) override;

 private:
  TReportOptions Options() const;
  QString AskFileName();
  void LoadingChanged(const QWebEngineLoadingInfo &Info);
  void PdfFinished(const QString &FilePath, bool Success);
  void ExportDone(bool Success);
  void StopExport(const QString &Error);

  TReportExportSource FSource;
  IPrompter &FPrompter;
  TframeHTMLViewer *FViewer = nullptr;
  QString FTempFile;
  bool FExporting = false;
  bool FShownOnce = false;
  // The PDF waits for the end of the load of the page just written.
  enum class TPdfWait { None, Load, Printing } FPdfWait = TPdfWait::None;
  QUrl FPageUrl;
  int FLoadSerial = 0;
  QString FPdfPath;

  QListWidget *clbItems;
  QCheckBox *chkMetadata, *chkProtocols, *chkValues, *chkFiles, *chkTags, *chkComments, *chkSignatures;
  QRadioButton *rbA4, *rbLetter;
  QLineEdit *edtPath;
  QPushButton *btnBrowse, *btnPreview, *btnExportPDF, *btnCancel;
};
