/*
 * Helpers for sizing pictures, hashing files, quoting text, opening files or addresses through
 * QDesktopServices, and finding the temporary folder. OpenWithDefaultApplication builds on
 * ShellOpen and reports failure through an IPrompter.
 */
#include "shared/unit_SharedRoutines.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "util/unit_Md5.h"
#include "util/unit_TempFolder.h"
#include "shared/unit_DesktopLog.h"
#include "shared/unit_Prompter.h"

void FitBitmapSize(const QSize &Bitmap, int &Width, int &Height) {
  if (Bitmap.width() <= 0 || Bitmap.height() <= 0) return;
  // r is width over height. 400x200 into a 100x100 box: 100/2 = 50 fits, giving 100x50. 200x400 in
  // the same box would need height 200, too high, so the width becomes 0.5*100 = 50.
  const double r = double(Bitmap.width()) / Bitmap.height();
  auto assign = [](int &side, double value) {
    const int v = int(value);  // truncated, as the sides are whole pixels
    if (v > 0) side = v;
  };
  if (Width < Bitmap.width()) {
    // A tall picture narrowed to the width can still be too high: then the
    // height limits, so the result always lies inside the box.
    if (Width / r > Height)
      assign(Width, r * Height);
    else
      assign(Height, Width / r);
  } else if (Height < Bitmap.height()) {
    // Only the height is too big: 400x200 into 500x100 becomes 200x100.
    assign(Width, r * Height);
  } else {
    Width = Bitmap.width();
    Height = Bitmap.height();
  }
}

void ScaleBitmapToFit(QImage &Bitmap, int MaxWidth, int MaxHeight) {
  if (Bitmap.isNull()) return;
  int w = MaxWidth, h = MaxHeight;
  FitBitmapSize(Bitmap.size(), w, h);
  // Resampling is skipped when the size already matches; w and h are already proportional, hence
  // IgnoreAspectRatio.
  if (w == Bitmap.width() && h == Bitmap.height()) return;
  Bitmap = Bitmap.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString FileMD5Hex(const QString &FileName) { return TMd5::FileHex(FileName); }

QString QuoteIfNeeded(const QString &Text) {
  if (Text.isEmpty() || Text.startsWith(QLatin1Char('"'))) return Text;
  return QLatin1Char('"') + Text + QLatin1Char('"');
}

bool ShellOpen(const QString &FileName) {
  // An absolute path becomes a file URL; any other text is parsed as an address.
  const QUrl url = QDir::isAbsolutePath(FileName) ? QUrl::fromLocalFile(FileName) : QUrl(FileName);
  return url.isValid() && QDesktopServices::openUrl(url);
}

bool OpenWithDefaultApplication(const QString &FileName, IPrompter &Prompter) {
  if (ShellOpen(FileName)) return true;
  qCWarning(lcDesktop).noquote() << QStringLiteral("No application could be started for ") + FileName;
  // The message shows just the file name for a path and the whole text for an address.
  const QString name = QDir::isAbsolutePath(FileName) ? QFileInfo(FileName).fileName() : FileName;
  Prompter.Warn(QStringLiteral("No application is set up to open \"%1\" on this computer.").arg(name));
  return false;
}

QString GetTempDirectory() {
  const QString folder = PrivateTempFolder();
  // QDir::path gives '/' separators, and exactly one '/' is appended.
  return folder.isEmpty() ? folder : QDir(folder).path() + QLatin1Char('/');
}
