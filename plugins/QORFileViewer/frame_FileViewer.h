#pragma once
// Frame of the catch-all viewer: the type's icon, the file's name, type, size,
// date and folder, and a button that opens the file in the default
// application.

#include <QWidget>

struct TFileFacts;
class QLabel;
class QPushButton;

class TframeFileViewer : public QWidget {
  Q_OBJECT
 public:
  explicit TframeFileViewer(const TFileFacts* facts, QWidget* parent = nullptr);

  void FileLoaded();
  void BtnOpenExternalClick();

 private:
  const TFileFacts* FFacts;
  QLabel *FLblIcon, *FLblFileName, *FLblFileType, *FLblFileSize, *FLblModified, *FLblFolder;
  QPushButton* FBtnOpenExternal;
};
