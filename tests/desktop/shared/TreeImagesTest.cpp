// The icon library built from the icon table, as the image module loads it.
#include <gtest/gtest.h>

#include <QFile>
#include <QResource>

#include "QtTestHelpers.h"
#include "TempDir.h"
#include "shared/dm_TreeImages.h"
#include "shared/unit_IconTable.h"

namespace {

QString libraryPath() { return qEnvironmentVariable("QOR_ICONS_RCC"); }

TEST(TreeImages, ResourceNamesAsTheIconLibraryFormsThem) {
  EXPECT_EQ(TdmTreeImages::ResourceName(itLight, "MENU_", "Add File"), "LIGHT_MENU_ADD_FILE");
  EXPECT_EQ(TdmTreeImages::ResourceName(itDark, "ITEM_TB_", "Add properties"), "DARK_ITEM_TB_ADD_PROPERTIES");
}

TEST(TreeImages, EveryNameOfBothSetsHasAPicture) {
  for (TIconTheme theme : {itLight, itDark}) {
    TdmTreeImages images(libraryPath());
    images.LoadIcons(theme);
    ASSERT_TRUE(images.ThemeLoaded());
    for (int g = 0; g < TdmTreeImages::ListCount; ++g) {
      const TImageList &list = images.List(TdmTreeImages::TList(g));
      ASSERT_EQ(list.Count(), qoricons::Groups[g].Count) << list.Name.toStdString();
      for (int i = 0; i < list.Count(); ++i) {
        const QImage &img = list.Images[i];
        EXPECT_FALSE(img.isNull()) << list.ItemNames[i].toStdString() << " theme " << theme;
        EXPECT_EQ(img.size(), QSize(list.DesignSize, list.DesignSize)) << list.ItemNames[i].toStdString();
      }
    }
  }
}

TEST(TreeImages, ListsKeepTheirOrderAndPrefixes) {
  TdmTreeImages images(libraryPath());
  images.LoadIcons(itLight);
  const TImageList &menu = images.List(TdmTreeImages::MenuImages);
  EXPECT_EQ(menu.Count(), 63);
  EXPECT_EQ(menu.ItemNames[44], "Menu\\Theme");
  EXPECT_EQ(menu.IndexOf("About"), 50);
  EXPECT_EQ(images.List(TdmTreeImages::Items).ItemNames[0], "Synthesis");
  EXPECT_EQ(images.List(TdmTreeImages::FileTypeImages).IndexOf("Generic"), 0);
  EXPECT_EQ(images.List(TdmTreeImages::FileTypeImages).IndexOf("NOPE"), -1);
  EXPECT_TRUE(menu.Icon(50).availableSizes().size() > 0);
  EXPECT_TRUE(menu.Icon(999).isNull());
}

TEST(TreeImages, DarkPicturesDifferFromLightOnes) {
  TdmTreeImages light(libraryPath()), dark(libraryPath());
  light.LoadIcons(itLight);
  dark.LoadIcons(itDark);
  // The monochrome action icons are drawn in the theme's text colour.
  const int i = light.List(TdmTreeImages::MenuImages).IndexOf("Logout");
  EXPECT_NE(light.List(TdmTreeImages::MenuImages).Images[i], dark.List(TdmTreeImages::MenuImages).Images[i]);
}

TEST(TreeImages, ThemeFollowsTheButtonFace) {
  QPalette p;
  p.setColor(QPalette::Button, QColor(127, 127, 127));
  EXPECT_EQ(TdmTreeImages::ThemeForPalette(p), itDark);
  p.setColor(QPalette::Button, QColor(128, 128, 128));
  EXPECT_EQ(TdmTreeImages::ThemeForPalette(p), itLight);
}

TEST(TreeImages, MissingOrDamagedLibraryStopsWithItsPath) {
  qortest::TempDir dir;
  const QString missing = QString::fromStdString(dir.file("Icons/QORIcons.rcc").string());
  const QString damaged = qortest::writeFile(dir, "damaged.rcc", "not a resource file");
  for (const QString &path : {missing, damaged}) {
    TdmTreeImages images(path);
    try {
      images.ApplyThemeIcons();
      ADD_FAILURE() << "no exception for " << path.toStdString();
    } catch (const EIconResources &e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), "Cannot load icon resources: " + path);
    }
    EXPECT_FALSE(images.ThemeLoaded());
  }
}

TEST(TreeImages, GlyphsAndDpiScaling) {
  TdmTreeImages images(libraryPath());
  images.LoadIcons(itLight);
  const QPixmap clear = images.LoadGlyph("Clear", 24);
  EXPECT_EQ(clear.size(), QSize(24, 24));
  EXPECT_TRUE(clear.toImage().hasAlphaChannel());
  EXPECT_THROW(images.LoadGlyph("No Such Glyph", 24), EIconResources);

  images.ScaleForDPI(96);
  EXPECT_EQ(images.List(TdmTreeImages::ItemsToolbar).Size, 24);
  EXPECT_EQ(images.List(TdmTreeImages::MenuImages).Size, 20);
  EXPECT_EQ(images.List(TdmTreeImages::Items).Size, 16);
  images.ScaleForDPI(192);
  EXPECT_EQ(images.List(TdmTreeImages::MenuImages).Size, 40);
  images.ScaleForDPI(144);
  EXPECT_EQ(images.List(TdmTreeImages::MenuImages).Size, 30);
}

TEST(TreeImages, ApplyThemeIconsLoadsOnce) {
  TdmTreeImages images(libraryPath());
  images.ApplyThemeIcons();
  ASSERT_TRUE(images.ThemeLoaded());
  EXPECT_EQ(images.CurrentTheme(), TdmTreeImages::DetectIconTheme());
}

}  // namespace
