/*
 * Window helpers: saving a scaled PNG snapshot of a widget and refusing a dialog whose title edit
 * holds only blanks.
 */
#include "shared/unit_UIRoutines.h"

#include <QLineEdit>
#include <QPixmap>
#include <QWidget>

#include "shared/unit_Prompter.h"
#include "shared/unit_SharedRoutines.h"

bool SaveViewerSnapshot(const QString &FileName, QWidget *Viewer) {
  if (!Viewer) return false;
  QImage image = Viewer->grab().toImage();
  if (image.isNull()) return false;
  ScaleBitmapToFit(image, 400, 300);
  return image.save(FileName, "PNG");
}

bool TitleGiven(QLineEdit &Edit, IPrompter &Prompter, const QString &Refusal) {
  // Trimmed, so a title of spaces is refused.
  if (!Edit.text().trimmed().isEmpty()) return true;
  Prompter.Error(Refusal);
  Edit.setFocus();
  return false;
}
