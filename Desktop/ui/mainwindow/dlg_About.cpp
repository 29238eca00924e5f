/*
 * Builds the About box in the constructor, and ShowAbout runs it modally. ShowAbout keeps the
 * dialog on the stack, so it is destroyed as soon as exec returns. A grid holds the icon in the
 * left column across three rows, the name, version and notice stacked to its right, and the OK
 * button across the bottom row.
 */
#include "mainwindow/dlg_About.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>

#include "mainwindow/unit_AppVersion.h"

TdlgAbout::TdlgAbout(QWidget *Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("dlgAbout"));
  setWindowTitle(QStringLiteral("About Orvelta"));

  auto *icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("imgIcon"));
  // When the application has no window icon set, the style's standard computer icon is used, so
  // the icon label is never left empty.
  const QIcon appIcon =
      QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : QApplication::windowIcon();
  icon->setPixmap(appIcon.pixmap(48, 48));
  auto *name = new QLabel(QStringLiteral("Orvelta 3"), this);
  name->setObjectName(QStringLiteral("lblName"));
  QFont f = name->font();
  // The name scales the label's own point size by half again, so it follows the system font: a 9
  // point font becomes 13.5 points.
  f.setPointSizeF(f.pointSizeF() * 1.5);
  f.setBold(true);
  name->setFont(f);
  auto *version = new QLabel(QStringLiteral("Version ") + GetAppVersion(), this);
  version->setObjectName(QStringLiteral("lblVersion"));
  auto *notice = new QLabel(QStringLiteral("An electronic laboratory notebook for research groups.\n"
                                           "Icons: the Breeze icon theme, licensed under the LGPL 3 or later."),
                            this);
  notice->setObjectName(QStringLiteral("lblNotice"));
  notice->setWordWrap(true);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto *grid = new QGridLayout(this);
  grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
  grid->addWidget(name, 0, 1);
  grid->addWidget(version, 1, 1);
  grid->addWidget(notice, 2, 1);
  grid->addWidget(buttons, 3, 0, 1, 2);
}

void TdlgAbout::ShowAbout(QWidget *Parent) {
  TdlgAbout dlg(Parent);
  dlg.exec();
}
