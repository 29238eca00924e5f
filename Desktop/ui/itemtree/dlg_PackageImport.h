#pragma once
// Picking a package to import, with the importer's summary of it.
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "itemtree/unit_ReviewPackageLogic.h"

class IPrompter;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TdlgPackageImport : public QDialog {
  Q_OBJECT
 public:
  // Preview gives the summary of a package file.
  TdlgPackageImport(IPrompter &Prompter, std::function<QString(const QString &)> Preview, QWidget *Parent = nullptr);

  // What "Browse..." does once a file was chosen.
  void FileChosen(const QString &Path);
  void BrowseClick();
  void ImportClick();
  QString FilePath() const { return FFilePath; }

  // The chosen path, or nothing when the user cancelled.
  static std::optional<QString> Execute(QWidget *Owner, TDataModel &DataModel, IPrompter &Prompter);

  QLineEdit *edtFile = nullptr;
  QPushButton *btnBrowse = nullptr;
  QPlainTextEdit *mmoPreview = nullptr;
  QPushButton *btnImport = nullptr;
  QPushButton *btnCancel = nullptr;

 private:
  IPrompter &FPrompter;
  std::function<QString(const QString &)> FPreview;
  QString FFilePath;
};
