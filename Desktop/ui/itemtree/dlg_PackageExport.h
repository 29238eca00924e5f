#pragma once
// Exporting items as a package: which of the candidates, the options and the file.
#include <QDialog>

#include <memory>
#include <optional>
#include <vector>

#include "itemtree/unit_ReviewPackageLogic.h"

class IPrompter;
class QCheckBox;
class QListWidget;
class QLineEdit;
class QPushButton;

class TdlgPackageExport : public QDialog {
  Q_OBJECT
 public:
  TdlgPackageExport(IPrompter &Prompter, const std::vector<std::shared_ptr<TItem>> &Items, QWidget *Parent = nullptr);

  void BrowseClick();
  void ExportClick();
  // The ticked items in list order, the path as typed and the options.
  TPackageExportChoice Choice() const;

  // Candidates are listed by title, all ticked; nothing on cancel.
  static std::optional<TPackageExportChoice> Execute(QWidget *Owner, IPrompter &Prompter,
                                                     const std::vector<std::shared_ptr<TItem>> &Items);
  // The dialog, then the export; true when a package was written.
  static bool ExportPackage(QWidget *Owner, TDataModel &DataModel, IPrompter &Prompter,
                            const std::vector<std::shared_ptr<TItem>> &Items);

  QListWidget *clbItems = nullptr;
  QLineEdit *edtPath = nullptr;
  QPushButton *btnBrowse = nullptr;
  QCheckBox *chkIncludeFiles = nullptr;
  QCheckBox *chkIncludeHistory = nullptr;
  QPushButton *btnExport = nullptr;
  QPushButton *btnCancel = nullptr;

 private:
  IPrompter &FPrompter;
  std::vector<std::shared_ptr<TItem>> FItems;
};
