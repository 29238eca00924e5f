/*
 * Declares the naming dialog for several files. The constructor builds the entries, ApplyNames
 * renames them by original name or prefix, btnSaveClick accepts only when every file has a name,
 * and Files() gives the named entries afterwards.
 */
#pragma once
// Names several chosen files at once: original names or a numbered prefix.
#include <QDialog>

#include "itemtree/unit_FileDialogLogic.h"
#include "shared/unit_Prompter.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

class TdlgFileMulti : public QDialog {
  Q_OBJECT
 public:
  TdlgFileMulti(const QStringList &Paths, const std::vector<std::shared_ptr<TFileType>> &AllFileTypes,
                const std::shared_ptr<TFileType> &Fallback, IPrompter &Prompter, QWidget *Parent = nullptr);
  void ApplyNames();
  void btnSaveClick();
  const std::vector<TFileInfo> &Files() const { return FFiles; }

  QTreeWidget *lvFiles = nullptr;
  QRadioButton *rbOriginal = nullptr;
  QRadioButton *rbPrefix = nullptr;
  QLineEdit *edPrefix = nullptr;
  QLabel *lblPreview = nullptr;
  QPushButton *btnBack = nullptr;
  QPushButton *btnSave = nullptr;

 private:
  IPrompter &FPrompter;
  std::vector<TFileInfo> FFiles;
};
