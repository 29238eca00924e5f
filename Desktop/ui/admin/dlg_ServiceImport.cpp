/*
 * Lets the user pick a folder, shows which CSV files TServiceImportLogic found there, and runs the
 * import with a live log. BrowseClick gets a folder from PickFolder and passes it to ScanFolder.
 * ScanFolder fills the file list and enables Import only when the scan allows it. ImportClick
 * disables Browse and Import while it runs, streams the logic's log lines into memoLog, then
 * appends the summary lines and status. Both logic calls go through RunCommand with the prompter,
 * and a false result leaves the widgets as they were.
 */
#include "admin/dlg_ServiceImport.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "shared/unit_CommandRunner.h"
#include "admin/unit_ServiceImportLogic.h"

TdlgServiceImport::TdlgServiceImport(TServiceImportLogic &Logic, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FLogic(Logic), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgServiceImport"));
  setWindowTitle(QStringLiteral("Import Service Data from CSV"));
  setFixedSize(600, 500);
  // Default folder picker. It opens at the given folder and returns an empty string when
  // cancelled.
  PickFolder = [this](const QString &start) {
    return QFileDialog::getExistingDirectory(this, QStringLiteral("Select folder with CSV files"), start);
  };
  // Sets the object name and an absolute geometry. The dialog has a fixed 600 by 500 size, so
  // every widget is placed by pixel coordinates.
  auto place = [](QWidget *w, const char *name, int left, int top, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
  };
  place(new QLabel(QStringLiteral("Folder:"), this), "lblFolder", 12, 12, 480, 17);
  edFolder = new QLineEdit(this);
  edFolder->setReadOnly(true);
  place(edFolder, "edFolder", 12, 32, 480, 23);
  btnBrowse = new QPushButton(QStringLiteral("Browse..."), this);
  place(btnBrowse, "btnBrowse", 500, 30, 80, 27);
  place(new QLabel(QStringLiteral("Detected CSV files:"), this), "lblFiles", 12, 64, 300, 17);
  clbFiles = new QListWidget(this);
  place(clbFiles, "clbFiles", 12, 84, 568, 120);
  btnImport = new QPushButton(QStringLiteral("Import"), this);
  place(btnImport, "btnImport", 12, 212, 100, 27);
  // Import stays disabled until a scan reports that an import is possible.
  btnImport->setEnabled(false);
  btnClose = new QPushButton(QStringLiteral("Close"), this);
  place(btnClose, "btnClose", 500, 212, 80, 27);
  lblStatus = new QLabel(this);
  place(lblStatus, "lblStatus", 120, 216, 370, 17);
  place(new QLabel(QStringLiteral("Import log:"), this), "lblLog", 12, 248, 300, 17);
  memoLog = new QPlainTextEdit(this);
  memoLog->setReadOnly(true);
  memoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont mono(QStringLiteral("Consolas"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPointSize(9);
  memoLog->setFont(mono);
  place(memoLog, "memoLog", 12, 268, 568, 190);
  // None of the buttons becomes the default button when it gets focus.
  for (QPushButton *b : {btnBrowse, btnImport, btnClose}) b->setAutoDefault(false);

  connect(btnBrowse, &QPushButton::clicked, this, &TdlgServiceImport::BrowseClick);
  connect(btnImport, &QPushButton::clicked, this, &TdlgServiceImport::ImportClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgServiceImport::BrowseClick() {
  // The search starts at the folder already shown. An empty result leaves the folder and the list
  // unchanged.
  const QString folder = PickFolder ? PickFolder(edFolder->text()) : QString();
  if (folder.isEmpty()) return;
  edFolder->setText(folder);
  ScanFolder(folder);
}

void TdlgServiceImport::ScanFolder(const QString &Folder) {
  TImportScan scan;
  // On failure the method returns before the list is cleared, so the previous scan stays visible.
  if (!RunCommand(FPrompter, [&] { scan = FLogic.Scan(Folder); })) return;
  clbFiles->clear();
  for (const TImportScanLine &line : scan.Lines) {
    auto *item = new QListWidgetItem(line.Text, clbFiles);
    // The marks show what was found; they choose nothing.
    item->setFlags(line.Found ? Qt::ItemIsEnabled : Qt::NoItemFlags);
    item->setCheckState(line.Found ? Qt::Checked : Qt::Unchecked);
  }
  btnImport->setEnabled(scan.CanImport);
  lblStatus->setText(scan.Status);
}

void TdlgServiceImport::ImportClick() {
  btnImport->setEnabled(false);
  btnBrowse->setEnabled(false);
  memoLog->clear();
  // The destructor re-enables both buttons on every way out of ImportClick, including the early
  // return and an exception thrown through it.
  struct Enable {
    TdlgServiceImport *d;
    ~Enable() {
      d->btnImport->setEnabled(true);
      d->btnBrowse->setEnabled(true);
    }
  } enable{this};
  TImportSummary summary;
  const bool done = RunCommand(FPrompter, [&] {
    // Each line the logic reports during the import is appended as soon as it arrives.
    summary = FLogic.Import(edFolder->text(), [this](const QString &line) { memoLog->appendPlainText(line); });
  });
  if (!done) return;
  // The summary lines come after the lines streamed during the import.
  for (const QString &line : summary.Lines) memoLog->appendPlainText(line);
  lblStatus->setText(summary.Status);
}

bool TdlgServiceImport::Execute(QWidget *Owner, TServiceImportLogic &Logic, IPrompter &Prompter) {
  TdlgServiceImport dialog(Logic, Prompter, Owner);
  return dialog.exec() == QDialog::Accepted;
}
