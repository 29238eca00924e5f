/*
 * ShowHelp checks that the page file exists before building anything. A missing page gives one
 * error through the prompter and no empty window. Otherwise the page is loaded into a text
 * browser, and the dialog runs modally until Close rejects it.
 */
#include "mainwindow/dlg_HelpViewer.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

TdlgHelpViewer::TdlgHelpViewer(const QString &FileName, const QString &Caption, QWidget *Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("dlgHelpViewer"));
  setWindowTitle(Caption);
  Browser = new QTextBrowser(this);
  Browser->setObjectName(QStringLiteral("pnlContent"));
  Browser->setOpenExternalLinks(true);
  // The source is given as an absolute file URL, so relative links inside the page resolve against
  // the page's own folder.
  Browser->setSource(QUrl::fromLocalFile(QFileInfo(FileName).absoluteFilePath()));
  auto *buttons = new QDialogButtonBox(this);
  QPushButton *close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("btnClose"));
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(Browser);
  layout->addWidget(buttons);
  resize(800, 600);
}

void TdlgHelpViewer::ShowHelp(const QString &FileName, const QString &Caption, IPrompter &Prompter, QWidget *Parent) {
  if (!QFileInfo(FileName).isFile()) {
    Prompter.Error(QStringLiteral("Help file not found: ") + FileName);
    return;
  }
  TdlgHelpViewer dlg(FileName, Caption, Parent);
  dlg.exec();
}
