/*
 * Builds the viewer frame and fills it from a parsed file. ShowFile takes the picture from
 * GetBitmap, the side text from FormatMetadata, and the three status panes from the file name, the
 * image size and ScalePaneText. ClearView empties all of them again. The image view keeps its own
 * copy of the picture and fits it to the widget on every repaint, and the read-back accessors
 * return whatever is currently displayed.
 */
#include "frame_DM3Viewer.h"

#include "DM3Format.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

void TDM3ImageView::setPicture(const QImage &picture) {
  FPicture = picture;
  update();
}

void TDM3ImageView::paintEvent(QPaintEvent *) {
  // A null picture, as set by ClearView or when the file has no image, leaves the widget
  // unpainted.
  if (FPicture.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Gives the largest size that fits the widget with the picture's proportions, scaling up or
  // down: a 1024x512 picture in an 800x600 view becomes 800x400.
  const QSize fitted = FPicture.size().scaled(size(), Qt::KeepAspectRatio);
  // Centres the fitted rectangle: in the example above it starts at (0, 100), leaving 100-pixel
  // bands above and below.
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  p.drawImage(target, FPicture);
}

TframeDM3Viewer::TframeDM3Viewer(QWidget *parent) : QWidget(parent) {
  resize(900, 600);
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto *centre = new QHBoxLayout;
  centre->setSpacing(0);
  Image = new TDM3ImageView(this);
  // Stretch 1 hands the image all the width not taken by the fixed 220-pixel metadata column.
  centre->addWidget(Image, 1);
  auto *meta = new QWidget(this);
  meta->setFixedWidth(220);
  auto *ml = new QVBoxLayout(meta);
  ml->setContentsMargins(8, 8, 8, 8);
  lblInfo = new QLabel(meta);
  lblInfo->setWordWrap(true);
  lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The metadata text can be selected and copied but not edited.
  lblInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ml->addWidget(lblInfo);
  ml->addStretch();
  centre->addWidget(meta);
  root->addLayout(centre, 1);

  auto *status = new QWidget(this);
  status->setFixedHeight(26);
  auto *sl = new QHBoxLayout(status);
  sl->setContentsMargins(2, 0, 2, 0);
  pnlFile = new QLabel(status);
  pnlFile->setFixedWidth(300);
  pnlFile->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  pnlDims = new QLabel(status);
  pnlDims->setFixedWidth(120);
  pnlScale = new QLabel(status);
  pnlScale->setFixedWidth(180);
  for (QLabel *l : {pnlFile, pnlDims, pnlScale}) {
    l->setFrameShape(QFrame::StyledPanel);
    sl->addWidget(l);
  }
  sl->addStretch();
  root->addWidget(status);
}

void TframeDM3Viewer::ClearView() {
  Image->setPicture(QImage());
  lblInfo->clear();
  pnlFile->clear();
  pnlDims->clear();
  pnlScale->clear();
}

void TframeDM3Viewer::ShowFile(const TDM3File &file) {
  Image->setPicture(file.GetBitmap());
  const TDM3Metadata &m = file.Metadata();
  lblInfo->setText(FormatMetadata(m));
  // Only the name part of the path is shown, and a leading space keeps it off the pane's frame.
  pnlFile->setText(QLatin1Char(' ') + QFileInfo(file.FileName()).fileName());
  pnlDims->setText(QStringLiteral(" %1 x %2").arg(m.Width).arg(m.Height));
  pnlScale->setText(ScalePaneText(m));
}

QImage TframeDM3Viewer::Picture() const { return Image->picture(); }
QString TframeDM3Viewer::InfoText() const { return lblInfo->text(); }
QString TframeDM3Viewer::FilePane() const { return pnlFile->text(); }
QString TframeDM3Viewer::DimsPane() const { return pnlDims->text(); }
QString TframeDM3Viewer::ScalePane() const { return pnlScale->text(); }
