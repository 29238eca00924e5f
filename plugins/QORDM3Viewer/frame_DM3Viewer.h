#pragma once
// The microscope-image viewer's frame: the main image fitted into the view,
// the metadata beside it and three status panes.

#include "unit_DM3Parser.h"

#include <QImage>
#include <QWidget>

class QLabel;

// Draws its picture scaled to fit, keeping the aspect ratio, centred.
class TDM3ImageView : public QWidget {
 public:
  explicit TDM3ImageView(QWidget *parent = nullptr) : QWidget(parent) {}
  void setPicture(const QImage &picture);
  const QImage &picture() const { return FPicture; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QImage FPicture;
};

class TframeDM3Viewer : public QWidget {
  Q_OBJECT
 public:
  explicit TframeDM3Viewer(QWidget *parent = nullptr);

  void ClearView();
  // Shows a parsed file (picture, metadata, panes).
  void ShowFile(const TDM3File &file);

  QImage Picture() const;
  QString InfoText() const;
  QString FilePane() const;
  QString DimsPane() const;
  QString ScalePane() const;

 private:
  TDM3ImageView *Image;
  QLabel *lblInfo;
  QLabel *pnlFile;
  QLabel *pnlDims;
  QLabel *pnlScale;
};
