#pragma once
#include <QDialog>

// The About box: the program's name and version.
class TdlgAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgAbout(QWidget *Parent = nullptr);
  static void ShowAbout(QWidget *Parent);
};
