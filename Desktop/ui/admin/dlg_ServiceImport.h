#pragma once
// Reference data from a folder of CSV files: what the folder holds, then the
// import of everything with its log.
#include <QDialog>

#include <functional>

class IPrompter;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TServiceImportLogic;

class TdlgServiceImport : public QDialog {
  Q_OBJECT
 public:
  TdlgServiceImport(TServiceImportLogic &Logic, IPrompter &Prompter, QWidget *Parent = nullptr);

  // False: none of the dialog's buttons ends it with OK.
  static bool Execute(QWidget *Owner, TServiceImportLogic &Logic, IPrompter &Prompter);

  // Asks for a folder, starting at the given one; empty when cancelled.
  std::function<QString(const QString &Start)> PickFolder;

  void BrowseClick();
  void ScanFolder(const QString &Folder);
  void ImportClick();

  QLineEdit *edFolder = nullptr;
  QPushButton *btnBrowse = nullptr;
  QListWidget *clbFiles = nullptr;
  QPushButton *btnImport = nullptr;
  QPushButton *btnClose = nullptr;
  QPlainTextEdit *memoLog = nullptr;
  QLabel *lblStatus = nullptr;

 private:
  TServiceImportLogic &FLogic;
  IPrompter &FPrompter;
};
