/*
 * Shows the version-mismatch dialog with a critical icon, a bold title and an explanation. It
 * offers Download Update only when a download address is given. Run builds the dialog over
 * FParent, waits for it to end and reports whether the user chose the download.
 */
#include "startup/dlg_SchemaTooNew.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

TdlgSchemaTooNew::TdlgSchemaTooNew(const QString &DownloadUrl, QWidget *Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("dlgSchemaTooNew"));
  setWindowTitle(QStringLiteral("Orvelta — Update Required"));

  auto *icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  auto *title = new QLabel(QStringLiteral("Database version mismatch"), this);
  title->setObjectName(QStringLiteral("lblTitle"));
  QFont f = title->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.2);
  title->setFont(f);
  auto *text = new QLabel(QStringLiteral("The database has been updated to a newer version that is not compatible with "
                                         "this version of Orvelta.\r\n\r\nPlease update the application to the latest "
                                         "version."),
                          this);
  text->setObjectName(QStringLiteral("lblText"));
  text->setWordWrap(true);

  auto *buttons = new QDialogButtonBox(this);
  if (!DownloadUrl.isEmpty()) {
    btnDownload = buttons->addButton(QStringLiteral("Download Update"), QDialogButtonBox::AcceptRole);
    btnDownload->setObjectName(QStringLiteral("btnDownload"));
    btnDownload->setDefault(true);
    // Marks the choice before accept, so DownloadChosen reads true after exec returns.
    connect(btnDownload, &QPushButton::clicked, this, [this] {
      FDownload = true;
      accept();
    });
  }
  btnExit = buttons->addButton(QStringLiteral("Exit"), QDialogButtonBox::RejectRole);
  btnExit->setObjectName(QStringLiteral("btnExit"));
  // Exit, like Escape, rejects and leaves FDownload false.
  connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);

  auto *grid = new QGridLayout(this);
  // The icon spans the title and text rows; the buttons span both columns below.
  grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(title, 0, 1);
  grid->addWidget(text, 1, 1);
  grid->addWidget(buttons, 2, 0, 1, 2);
  setMinimumWidth(440);
}

bool TWidgetSchemaTooNewDialog::Run(const QString &DownloadUrl) {
  TdlgSchemaTooNew dlg(DownloadUrl, FParent);
  dlg.exec();
  // False on Exit, Escape or the close box, and always false when DownloadUrl was empty.
  return dlg.DownloadChosen();
}
