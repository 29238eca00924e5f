#include "shared/unit_UIRoutines.h"

#include <QPixmap>
#include <QWidget>

#include "shared/unit_SharedRoutines.h"

bool SaveViewerSnapshot(const QString &FileName, QWidget *Viewer) {
  if (!Viewer) return false;
  QImage image = Viewer->grab().toImage();
  if (image.isNull()) return false;
  ScaleBitmapToFit(image, 400, 300);
  return image.save(FileName, "PNG");
}
