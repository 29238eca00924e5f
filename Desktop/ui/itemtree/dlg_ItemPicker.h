#pragma once
// Choosing a link target (link mode) or the destination of a duplicate or a
// move. Only projects the user may see are offered as link targets, only
// projects he may write as destinations.
#include <QDialog>

#include <optional>

#include "itemtree/unit_AnnotationLogic.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

class TdlgItemPicker : public QDialog {
  Q_OBJECT
 public:
  TdlgItemPicker(TItemPickerLogic &Logic, QWidget *Parent = nullptr);

  // The node behind the selected tree row, or nullptr.
  const TPickerNode *SelectedNode() const;
  void UpdateButtons();
  void OkClick();
  std::optional<TLinkChoice> LinkResult() const;
  std::optional<TDuplicateResult> DuplicateResult() const;

  // Link mode: the chosen item, with the trimmed label and notes.
  static std::optional<TLinkChoice> Execute(QWidget *Owner, TDataModel &DataModel, const TAccessUser &User, qint32 CurrentItemId);
  // Duplicate mode (or Move): the chosen project, folder and parent.
  static std::optional<TDuplicateResult> ExecuteDuplicate(QWidget *Owner, TDataModel &DataModel, const TAccessUser &User,
                                                          qint32 CurrentItemId,
                                                          TItemPickerLogic::TMode Mode = TItemPickerLogic::TMode::Duplicate);

  QTreeWidget *Tree = nullptr;
  QLabel *lblLabel = nullptr;
  QLineEdit *edLabel = nullptr;
  QLabel *lblNotes = nullptr;
  QPlainTextEdit *edNotes = nullptr;
  QCheckBox *cbLink = nullptr;
  QPushButton *btnOK = nullptr;
  QPushButton *btnCancel = nullptr;

 private:
  TItemPickerLogic &FLogic;
};
