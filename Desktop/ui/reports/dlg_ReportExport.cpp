/*
 * Builds the export dialog, turns the checked items and section boxes into report options, writes
 * the report HTML to a temporary preview file and loads it in the HTML viewer, then prints that
 * page to PDF. Export runs as a small state machine in FPdfWait: ExportPdf sets Load and rebuilds
 * the preview, LoadingChanged moves to Printing once the load of the current URL succeeds, and
 * PdfFinished ends it through ExportDone. StopExport resets that state and re-enables the export
 * button on each way out. The preview file is created once, reused for every load and removed when
 * the dialog is destroyed.
 */
#include "reports/dlg_ReportExport.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPageLayout>
#include <QPageSize>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <exception>

#include "entities/unit_Item.h"
#include "frame_HTMLViewer.h"
#include "shared/unit_Prompter.h"
#include "shared/unit_DesktopLog.h"

namespace {

// Adds one section check box, checked at the start, so every section is in the report until the
// user clears it.
QCheckBox *section(QWidget *Parent, QVBoxLayout *Layout, const char *Name, const char *Caption) {
  auto *c = new QCheckBox(QString::fromLatin1(Caption), Parent);
  c->setObjectName(QLatin1String(Name));
  c->setChecked(true);
  Layout->addWidget(c);
  return c;
}

}  // namespace

TdlgReportExport::TdlgReportExport(TReportExportSource Source, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FSource(std::move(Source)), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgReportExport"));
  setWindowTitle(QStringLiteral("Export Report"));
  resize(900, 560);

  auto *left = new QWidget(this);
  left->setObjectName(QStringLiteral("pnlLeft"));
  left->setFixedWidth(260);
  auto *leftLayout = new QVBoxLayout(left);
  leftLayout->addWidget(new QLabel(QStringLiteral("Items to include:"), left));
  clbItems = new QListWidget(left);
  clbItems->setObjectName(QStringLiteral("clbItems"));
  // One checkable row per source line, in the order of FSource.Lines; GeneratePreview relies on
  // row i matching Lines[i].
  for (const TReportLine &l : FSource.Lines) {
    auto *row = new QListWidgetItem(l.Caption, clbItems);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(Qt::Checked);
  }
  leftLayout->addWidget(clbItems, 1);

  auto *sections = new QGroupBox(QStringLiteral(" Sections "), left);
  sections->setObjectName(QStringLiteral("gbSections"));
  auto *sectionLayout = new QVBoxLayout(sections);
  chkMetadata = section(sections, sectionLayout, "chkMetadata", "  Metadata");
  chkProtocols = section(sections, sectionLayout, "chkProtocols", "  Protocols");
  chkValues = section(sections, sectionLayout, "chkValues", "  Values");
  chkFiles = section(sections, sectionLayout, "chkFiles", "  Files");
  chkTags = section(sections, sectionLayout, "chkTags", "  Tags");
  chkComments = section(sections, sectionLayout, "chkComments", "  Comments");
  chkSignatures = section(sections, sectionLayout, "chkSignatures", "  Signatures");
  leftLayout->addWidget(sections);

  auto *paper = new QGroupBox(QStringLiteral(" Paper Size "), left);
  paper->setObjectName(QStringLiteral("rgPaper"));
  auto *paperLayout = new QHBoxLayout(paper);
  rbA4 = new QRadioButton(QStringLiteral("A4"), paper);
  rbA4->setObjectName(QStringLiteral("rbA4"));
  // A4 is the starting choice; Options treats any state other than Letter checked as A4.
  rbA4->setChecked(true);
  rbLetter = new QRadioButton(QStringLiteral("Letter"), paper);
  rbLetter->setObjectName(QStringLiteral("rbLetter"));
  paperLayout->addWidget(rbA4);
  paperLayout->addWidget(rbLetter);
  leftLayout->addWidget(paper);

  leftLayout->addWidget(new QLabel(QStringLiteral("Output path:"), left));
  auto *pathRow = new QHBoxLayout;
  edtPath = new QLineEdit(left);
  edtPath->setObjectName(QStringLiteral("edtPath"));
  btnBrowse = new QPushButton(QStringLiteral("Browse..."), left);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  pathRow->addWidget(edtPath, 1);
  pathRow->addWidget(btnBrowse);
  leftLayout->addLayout(pathRow);

  auto *right = new QWidget(this);
  right->setObjectName(QStringLiteral("pnlRight"));
  auto *rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  FViewer = new TframeHTMLViewer(right);
  rightLayout->addWidget(FViewer);

  auto *splitter = new QSplitter(this);
  splitter->addWidget(left);
  splitter->addWidget(right);
  // Only the viewer pane grows when the dialog is resized; the left pane has a fixed width of 260.
  splitter->setStretchFactor(1, 1);

  btnPreview = new QPushButton(QStringLiteral("Preview"), this);
  btnPreview->setObjectName(QStringLiteral("btnPreview"));
  btnExportPDF = new QPushButton(QStringLiteral("Export PDF"), this);
  btnExportPDF->setObjectName(QStringLiteral("btnExportPDF"));
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto *bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(btnPreview);
  bottom->addWidget(btnExportPDF);
  bottom->addWidget(btnCancel);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(splitter, 1);
  layout->addLayout(bottom);

  // The default chooser is a save dialog that adds the pdf suffix when none is typed; it returns
  // an empty string when cancelled or when nothing was selected.
  ChooseFile = [this] {
    QFileDialog dialog(this, QStringLiteral("Export Report as PDF"), QString(),
                       QStringLiteral("PDF Files (*.pdf);;All Files (*.*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(QStringLiteral("report.pdf"));
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first() : QString();
  };
  connect(btnBrowse, &QPushButton::clicked, this, [this] {
    const QString name = AskFileName();
    // An empty name means cancel, so a path already in the box is kept.
    if (!name.isEmpty()) edtPath->setText(name);
  });
  connect(btnPreview, &QPushButton::clicked, this, [this] { GeneratePreview(); });
  connect(btnExportPDF, &QPushButton::clicked, this, &TdlgReportExport::ExportPdf);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // Both page signals are connected once here; each handler ignores them unless an export is
  // waiting in the matching state.
  QWebEnginePage *page = FViewer->EnsureBrowser()->page();
  connect(page, &QWebEnginePage::loadingChanged, this, &TdlgReportExport::LoadingChanged);
  connect(page, &QWebEnginePage::pdfPrintingFinished, this, &TdlgReportExport::PdfFinished);
}

TdlgReportExport::~TdlgReportExport() {
  // A preview file exists only after the first GeneratePreview, so an empty name means there is
  // nothing to remove.
  if (!FTempFile.isEmpty()) QFile::remove(FTempFile);
}

bool TdlgReportExport::Execute(QWidget *Owner, TDataModel &DataModel, TSettings *Settings, IPrompter &Prompter,
                               const std::shared_ptr<TItem> &CurrentItem, const std::vector<std::shared_ptr<TItem>> &Items) {
  // The dialog takes the report source by move and keeps it for its lifetime; the result of exec
  // is not used.
  TdlgReportExport dialog(TReportExportLogic::MakeSource(DataModel, Settings, CurrentItem, Items), Prompter, Owner);
  dialog.exec();
  return true;
}

void TdlgReportExport::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // showEvent runs on every show; the flag limits the automatic preview to the first one, after
  // which the user presses Preview.
  if (FShownOnce) return;
  FShownOnce = true;
  GeneratePreview();
}

TReportOptions TdlgReportExport::Options() const {
  TReportOptions o;
  o.IncludeMetadata = chkMetadata->isChecked();
  o.IncludeProtocols = chkProtocols->isChecked();
  o.IncludeValues = chkValues->isChecked();
  o.IncludeFiles = chkFiles->isChecked();
  o.IncludeSignatures = chkSignatures->isChecked();
  o.IncludeComments = chkComments->isChecked();
  o.IncludeTags = chkTags->isChecked();
  o.PaperSize = rbLetter->isChecked() ? psLetter : psA4;
  o.LogoPath = FSource.LogoPath;
  return o;
}

bool TdlgReportExport::GeneratePreview() {
  try {
    std::vector<std::shared_ptr<TItem>> chosen;
    // Row index i maps to FSource.Lines[i] because the rows were added in that order.
    for (int i = 0; i < clbItems->count(); ++i)
      if (clbItems->item(i)->checkState() == Qt::Checked) chosen.push_back(FSource.Lines[size_t(i)].Item);
    std::vector<TReportItemData> data;
    // With no item checked or no ItemData callback, the report is still built, from an empty list.
    if (!chosen.empty() && FSource.ItemData) data = FSource.ItemData(chosen);
    const QString html = TReportExportLogic::ReportHtml(data, Options());
    // The file name is chosen once; later previews overwrite the same file.
    if (FTempFile.isEmpty()) FTempFile = TReportExportLogic::NewPreviewFile();
    TReportExportLogic::WritePreviewFile(FTempFile, html);
    // Every load gets its own address (the query is ignored for a file), so
    // the end of this load cannot be mistaken for the end of an earlier one.
    FPageUrl = QUrl::fromLocalFile(FTempFile);
    // For example the third load asks for the file with query load=3, and LoadingChanged compares
    // the whole URL, query included, with FPageUrl.
    FPageUrl.setQuery(QStringLiteral("load=%1").arg(++FLoadSerial));
    FViewer->LoadFileUrl(FPageUrl);
    return true;
  } catch (const std::exception &e) {
    // The exception is logged and shown; returning false lets ExportPdf end the export.
    qor::log::Caught(lcDesktop, QStringLiteral("Generating the report"));
    FPrompter.Error(QStringLiteral("Error generating report: ") + QString::fromUtf8(e.what()));
    return false;
  }
}

QString TdlgReportExport::AskFileName() { return ChooseFile ? ChooseFile() : QString(); }

void TdlgReportExport::ExportPdf() {
  // With no path typed the user is asked first; cancelling there means the export never starts.
  if (edtPath->text().trimmed().isEmpty()) {
    const QString name = AskFileName();
    if (name.isEmpty()) return;
    edtPath->setText(name);
  }
  if (FExporting) {
    FPrompter.Inform(QStringLiteral("Export already in progress."));
    return;
  }
  // The PDF must show the current choices: the page is written and loaded
  // again, and printing waits until that load has finished.
  FExporting = true;
  // Disabled until StopExport, so the button cannot start a second export while one is waiting.
  btnExportPDF->setEnabled(false);
  // The target path is taken now, so later edits of the box do not change where this export
  // writes.
  FPdfPath = edtPath->text();
  FPdfWait = TPdfWait::Load;
  // The failure was already reported by GeneratePreview, so StopExport gets no message of its own.
  if (!GeneratePreview()) StopExport({});
}

void TdlgReportExport::StopExport(const QString &Error) {
  FPdfWait = TPdfWait::None;
  FExporting = false;
  btnExportPDF->setEnabled(true);
  if (!Error.isEmpty()) FPrompter.Error(Error);
}

void TdlgReportExport::LoadingChanged(const QWebEngineLoadingInfo &Info) {
  // Ignores loads while no export waits for one, and loads of any other URL, such as an earlier
  // preview.
  if (FPdfWait != TPdfWait::Load || Info.url() != FPageUrl) return;
  if (Info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
    StopExport(QStringLiteral("Failed to export PDF. Please try again."));
    return;
  }
  // Started and other non-final statuses: keep waiting for the final one.
  if (Info.status() != QWebEngineLoadingInfo::LoadSucceededStatus) return;
  QWebEngineView *browser = FViewer->Browser();
  if (!browser) {
    StopExport(QStringLiteral("Cannot find browser component for PDF export."));
    return;
  }
  // Switching to Printing before printing makes any further load report for this URL be ignored,
  // so only one print starts.
  FPdfWait = TPdfWait::Printing;
  const QPageSize size(Options().PaperSize == psLetter ? QPageSize::Letter : QPageSize::A4);
  // Portrait, with margins of 20 mm left and right and 15 mm top and bottom.
  browser->page()->printToPdf(FPdfPath,
                              QPageLayout(size, QPageLayout::Portrait, QMarginsF(20, 15, 20, 15), QPageLayout::Millimeter));
}

void TdlgReportExport::PdfFinished(const QString &FilePath, bool Success) {
  (void)FilePath;
  // Print results that arrive while no export is in the printing stage are ignored.
  if (FPdfWait != TPdfWait::Printing) return;
  ExportDone(Success);
}

void TdlgReportExport::ExportDone(bool Success) {
  if (!Success) {
    StopExport(QStringLiteral("Failed to export PDF. Please try again."));
    return;
  }
  // State is reset before the success message, then accept closes the dialog.
  StopExport({});
  FPrompter.Inform(QStringLiteral("Report exported successfully to:\r\n") + FPdfPath);
  accept();
}
