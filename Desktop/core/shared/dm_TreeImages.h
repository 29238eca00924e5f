#pragma once
// The image module: the light or dark icon set of the icon library
// ("Icons/QORIcons.rcc" beside the program) in six image lists that every
// window draws its toolbar, tree, menu and file-type icons from.
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <stdexcept>

enum TIconTheme { itLight, itDark };

// The icon library cannot be loaded; start-up ends with this message.
class EIconResources : public std::runtime_error {
 public:
  explicit EIconResources(const QString &Message) : std::runtime_error(Message.toStdString()) {}
};

// One image list: names in list order (image indexes are positions), each
// with its picture, empty when the library lacks it.
struct TImageList {
  QString Name;           // "vilMenuImages"
  QString GroupPrefix;    // "MENU_"
  QString ItemPrefix;     // "Menu\"
  int DesignSize = 0;     // pixels at 192 pixels per inch
  int Size = 0;           // pixels on this screen
  QStringList ItemNames;  // item prefix + name
  QList<QImage> Images;

  int Count() const { return int(ItemNames.size()); }
  // -1 when no item has this name (without prefix).
  int IndexOf(const QString &Name) const;
  QIcon Icon(int Index) const;
};

class TdmTreeImages {
 public:
  enum TList { ItemsToolbar, Items, ProjectToolBar, ProjectTree, MenuImages, FileTypeImages, ListCount };

  explicit TdmTreeImages(const QString &ResourceFile);
  ~TdmTreeImages();
  TdmTreeImages(const TdmTreeImages &) = delete;
  TdmTreeImages &operator=(const TdmTreeImages &) = delete;

  // The resource name of an image: "DARK_"/"LIGHT_", the group prefix, the
  // name upper-cased with blanks as "_" ("LIGHT_MENU_ADD_FILE").
  static QString ResourceName(TIconTheme Theme, const QString &GroupPrefix, const QString &Name);
  static TIconTheme ThemeForPalette(const QPalette &Palette);
  // From the application's palette, which the visual style has set.
  static TIconTheme DetectIconTheme();

  // Loads the set of the detected theme unless it is loaded already.
  void ApplyThemeIcons();
  // Raises EIconResources when the library cannot be loaded; a picture
  // missing from it leaves that image empty.
  void LoadIcons(TIconTheme Theme);
  // One menu image of the current theme at Size x Size pixels on a
  // transparent ground; raises EIconResources when the library lacks it.
  QPixmap LoadGlyph(const QString &ResName, int Size) const;
  // List sizes for the screen: design size x DotsPerInch / 192.
  void ScaleForDPI(double DotsPerInch);

  const TImageList &List(TList Which) const { return FLists[Which]; }
  TIconTheme CurrentTheme() const { return FCurrentTheme; }
  bool ThemeLoaded() const { return FThemeLoaded; }
  const QString &ResourceFile() const { return FResourceFile; }

 private:
  void LoadLibrary();

  QString FResourceFile;
  bool FRegistered = false;
  TIconTheme FCurrentTheme = itLight;
  bool FThemeLoaded = false;
  TImageList FLists[ListCount];
};
