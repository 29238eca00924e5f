#pragma once
// "Add File": a folder view with multiple selection, the chosen path, an
// extension filter, the action type and the display name. Several files go
// on to the naming dialog.
#include <QDialog>

#include <functional>

#include "itemtree/unit_FileDialogLogic.h"
#include "shared/unit_Prompter.h"

class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

class TdlgFile : public QDialog {
  Q_OBJECT
 public:
  TdlgFile(TFileDialogLogic &Logic, const std::shared_ptr<TActionType> &ActionType, IPrompter &Prompter,
           QWidget *Parent = nullptr);
  ~TdlgFile() override;

  void cbActionTypeChange();
  void FilterComboChange();
  void ChooseFile(const QString &Path);
  // Builds the result; True when there is at least one file. Remembers the folder.
  bool Save();
  // A folder typed into the path field (Enter, or Save): the browser goes
  // there instead of saving. False when the field names no folder.
  bool ShowTypedFolder();
  void ShowFolder(const QString &Folder);
  // The selected files in the folder view, in view order.
  QStringList SelectedPaths() const;
  const std::vector<TFileInfo> &Files() const { return FFiles; }
  // The naming dialog for several files (tests replace it).
  std::function<bool(const QStringList &, const std::shared_ptr<TFileType> &, std::vector<TFileInfo> &)> RunMulti;

  QTreeView *Browser = nullptr;
  QComboBox *FileOpenComboBox = nullptr;
  QComboBox *FilterCombo = nullptr;
  QComboBox *cbActionType = nullptr;
  // The type the file is stored as: its extension's, shown and fixed; the
  // user's choice when no file type knows the extension.
  QComboBox *cbFileType = nullptr;
  QLineEdit *edName = nullptr;
  QPushButton *btnSave = nullptr;
  QPushButton *btnCancel = nullptr;

 protected:
  void showEvent(QShowEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

 private:
  void RecomputeAllowed();
  // The file type box follows the file in the path field.
  void UpdateFileType();
  // The files the path field names (one, or several in quotes).
  QStringList TypedPaths() const;
  // The folder the browser shows: where names typed without a folder lie.
  QString BrowserFolder() const;
  // "~" at the start of a typed path is the home folder.
  static QString withHome(QString Path);

  TFileDialogLogic &FLogic;
  IPrompter &FPrompter;
  QFileSystemModel *FModel = nullptr;
  std::vector<std::shared_ptr<TFileType>> FAllowed;
  std::vector<TFileFilterEntry> FFilter;
  std::shared_ptr<TFileType> FChosenType;
  std::vector<TFileInfo> FFiles;
  QString FPendingFolder;  // the start folder, shown again until the user takes the browser in hand
  bool FReshowPosted = false;
  QString FAutoName;  // the display name the dialog proposed
};
