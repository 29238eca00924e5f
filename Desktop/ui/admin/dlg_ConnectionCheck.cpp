/*
 * Presents the connection checks as a dialog. RunChecks reads fresh input, runs the checks on a
 * worker behind a progress window, and then fills the list and header. Retry reruns the checks and
 * closes with mrOK once all pass. RunConnectionCheck skips the dialog when the first run passes.
 * TWidgetConnectionCheck maps the dialog's result onto the connect flow and hands over to a prompt
 * when nothing failed.
 */
#include "admin/dlg_ConnectionCheck.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/dlg_CheckList.h"
#include "shared/unit_WidgetProgress.h"
#include "settings/unit_Settings.h"

TdlgConnectionCheck::TdlgConnectionCheck(std::function<TConnectionCheckInput()> Input, QWidget *Parent)
    : QDialog(Parent), FInput(std::move(Input)) {
  setObjectName(QStringLiteral("dlgConnectionCheck"));
  setWindowTitle(QStringLiteral("Connection Check"));
  resize(640, 300);
  auto *root = new QVBoxLayout(this);
  lblHeader = new QLabel(QStringLiteral("Verifying database and WebDAV server connectivity..."), this);
  lblHeader->setObjectName(QStringLiteral("lblHeader"));
  root->addWidget(lblHeader);
  lvResults = new TCheckList(false, this);
  root->addWidget(lvResults);
  auto *row = new QHBoxLayout;
  auto button = [&](const char *Name, const char *Text) {
    auto *b = new QPushButton(QString::fromLatin1(Text), this);
    b->setObjectName(QString::fromLatin1(Name));
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
  };
  btnCopy = button("btnCopy", "Copy to Clipboard");
  row->addStretch();
  btnRetry = button("btnRetry", "Retry");
  btnReconfigure = button("btnReconfigure", "Reconfigure...");
  btnExit = button("btnExit", "Exit");
  root->addLayout(row);
  // Copies the report of the last run; FRows stays empty until RunChecks has run.
  connect(btnCopy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(ReportText()); });
  connect(btnRetry, &QPushButton::clicked, this, &TdlgConnectionCheck::Retry);
  connect(btnReconfigure, &QPushButton::clicked, this, [this] { done(mrReconfigure); });
  connect(btnExit, &QPushButton::clicked, this, [this] { done(mrExit); });
}

void TdlgConnectionCheck::RunChecks() {
  lblHeader->setText(QStringLiteral("Verifying database and WebDAV server connectivity..."));
  lvResults->clear();
  // The servers are asked on a worker: the window is not held while one does not answer.
  const TConnectionCheckInput in = FInput();
  TCheckRows rows;
  bool allPassed = false;
  // Before the dialog is visible, as on the first run from RunConnectionCheck, the progress window
  // sits over the parent instead.
  TWidgetProgress progress(isVisible() ? this : parentWidget());
  RunWithProgress(&progress, QStringLiteral("Checking the connection..."), false,
                  [&](TWork &) { rows = RunConnectionChecks(in, allPassed); });
  FRows = rows;
  FAllPassed = allPassed;
  lvResults->SetRows(FRows);
  lblHeader->setText(FAllPassed ? QStringLiteral("All connection checks passed.")
                                : QStringLiteral("One or more connection checks failed. See details below."));
}

void TdlgConnectionCheck::Retry() {
  RunChecks();
  // When checks still fail, the dialog stays open showing the new rows.
  if (FAllPassed) done(mrOK);
}

QString TdlgConnectionCheck::ReportText() const {
  return CheckReportText(QStringLiteral("QOR3 Connection Check Report"), FRows, QDateTime::currentDateTime(), false);
}

int TdlgConnectionCheck::RunConnectionCheck(std::function<TConnectionCheckInput()> Input, QWidget *Parent, bool *Shown) {
  TdlgConnectionCheck d(std::move(Input), Parent);
  d.RunChecks();
  // Shown is set before the early return, so callers learn whether the user saw the dialog at all.
  if (Shown) *Shown = !d.AllPassed();
  if (d.AllPassed()) return mrOK;
  const int r = d.exec();
  // Closing by Escape or the window button gives Rejected, reported as mrCancel; the buttons
  // return their own codes.
  return r == QDialog::Rejected ? int(mrCancel) : r;
}

TConnectionCheckResult TWidgetConnectionCheck::Run(TSettings &Settings, const QString &Error) {
  // The settings are read at each run rather than once, so every run sees their current values.
  auto input = [&Settings] {
    TConnectionCheckInput in;
    in.Connection = Settings.RemoteDBParams();
    in.WebDAVUrl = Settings.WebDAVUrl();
    in.WebDAVUser = Settings.WebDAVUser();
    in.WebDAVPassword = Settings.WebDAVPassword();
    in.WebDAVCAFile = Settings.WebDAVCAFile();
    return in;
  };
  bool shown = false;
  const int r = TdlgConnectionCheck::RunConnectionCheck(input, FParent, &shown);
  // Every part answers, yet connecting failed (the schema, the rights): a
  // silent retry would loop, so the user sees the cause and chooses.
  if (!shown) return TPromptConnectionCheck(FPrompter).Run(Settings, Error);
  // mrOK after a successful retry and mrCancel both fall through to the default branch.
  switch (r) {
    case TdlgConnectionCheck::mrExit:
      return TConnectionCheckResult::Exit;
    case TdlgConnectionCheck::mrReconfigure:
      return TConnectionCheckResult::Reconfigure;
    default:
      // All passed now, or closed: connect again.
      return TConnectionCheckResult::Retry;
  }
}
