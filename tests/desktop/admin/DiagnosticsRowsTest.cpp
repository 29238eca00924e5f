// The diagnostics' icon rows over the real image module: counts against the
// icon table, screen and style, each image list drawing its first picture,
// the source pictures; and the protocol package row.
#include <gtest/gtest.h>

#include <QDir>

#include "folders/QorProgramFolders.h"
#include "TempDir.h"
#include "admin/unit_CheckReport.h"
#include "shared/dm_TreeImages.h"
#include "shared/unit_IconTable.h"

namespace {

struct Row {
  const char *Check;
  const char *Status;
  QString Details;
};

const TCheckRow *find(const TCheckRows &Rows, const QString &Check) {
  for (const TCheckRow &r : Rows)
    if (r.Check == Check) return &r;
  return nullptr;
}

void expectRows(const TCheckRows &Rows, const std::vector<Row> &Want) {
  for (const Row &w : Want) {
    const TCheckRow *r = find(Rows, QString::fromLatin1(w.Check));
    ASSERT_NE(r, nullptr) << w.Check;
    EXPECT_EQ(r->Status, QString::fromLatin1(w.Status)) << w.Check << ": " << r->Details.toStdString();
    EXPECT_EQ(r->Details, w.Details) << w.Check;
  }
}

TDiagnosticsInput input(const TdmTreeImages &Images, const QString &StorageRoot) {
  TDiagnosticsInput in;
  in.IconFile = qEnvironmentVariable("QOR_ICONS_RCC");
  in.HasResource = [](const QString &) { return true; };
  in.Images = &Images;
  in.ScreenDpi = 96;
  in.StyleName = "Carbon";
  in.LibraryDir = qor::folders::LibraryFolder(qEnvironmentVariable("QOR_DESKTOP_APPDIR"));
  in.ProtocolCoreLib = "libQORProtocolViewer.so";
  in.StorageRoot = StorageRoot;
  return in;
}

TEST(DiagnosticsIcons, ALoadedModuleReportsEveryPictureOfTheTable) {
  qortest::TempDir dir;
  TdmTreeImages images(qEnvironmentVariable("QOR_ICONS_RCC"));
  images.LoadIcons(itLight);
  images.ScaleForDPI(96);
  const TCheckRows rows = RunDiagnostics(input(images, QString::fromStdString(dir.path().string())));
  const int menu = qoricons::Groups[TdmTreeImages::MenuImages].Count;
  ASSERT_EQ(menu, 63);
  expectRows(rows, {
                       {"Menu images", "OK", "63 of 63 images loaded"},
                       {"File type images", "OK", "29 of 29 images loaded"},
                       {"Item toolbar images", "OK", "13 of 13 images loaded"},
                       {"Screen DPI", "Info", "96 PPI (design=192)"},
                       {"VCL style", "Info", "Carbon"},
                       {"Menu VIL", "OK", "Size=20x20, Count=63 — renders OK"},
                       {"Item toolbar VIL", "OK", "Size=24x24, Count=13 — renders OK"},
                       {"Item tree VIL", "OK", "Size=16x16, Count=11 — renders OK"},
                       {"Project toolbar VIL", "OK", "Size=24x24, Count=10 — renders OK"},
                       {"Project tree VIL", "OK", "Size=16x16, Count=2 — renders OK"},
                       {"File type VIL", "OK", "Size=16x16, Count=29 — renders OK"},
                       {"Menu source images", "OK", "63 valid, 0 empty of 63 total"},
                       {"Item TB source images", "OK", "13 valid, 0 empty of 13 total"},
                       {"Item tree source images", "OK", "11 valid, 0 empty of 11 total"},
                   });
  const QString protocol =
      QDir(QDir(qor::folders::LibraryFolder(qEnvironmentVariable("QOR_DESKTOP_APPDIR"))).filePath("Plugins")).filePath("libQORProtocolViewer.so");
  expectRows(rows, {{"libQORProtocolViewer.so", "OK", protocol}});
}

TEST(DiagnosticsIcons, AModuleWithoutPicturesAndAMissingProtocolPackageAreReported) {
  qortest::TempDir dir;
  TdmTreeImages images(qEnvironmentVariable("QOR_ICONS_RCC"));  // never loaded
  TDiagnosticsInput in = input(images, QString::fromStdString(dir.path().string()));
  in.PluginsDir = QString::fromStdString(dir.path().string()) + "/";
  const TCheckRows rows = RunDiagnostics(in);
  expectRows(rows, {
                       {"Menu images", "Error", "0 of 63 images loaded"},
                       {"Menu VIL", "Error", "Size=40x40, Count=0 (empty)"},
                       {"Menu source images", "Error", "0 valid, 63 empty of 63 total"},
                       {"libQORProtocolViewer.so", "Warning", "Missing in " + in.PluginsDir},
                   });
  in.Images = nullptr;
  expectRows(RunDiagnostics(in), {{"Image collections", "Error", "dmTreeImages not initialized"}});
}

}  // namespace
