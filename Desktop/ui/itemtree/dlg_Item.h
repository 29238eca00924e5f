#pragma once
// Items of level Item (specimen, model, other): type, title, description and
// the name/value properties. Also the property editor the action dialog shares.
#include <QDialog>

#include <functional>

#include "itemtree/unit_ItemDialogLogic.h"
#include "shared/unit_Prompter.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The two-column name/value editor of an item's properties.
void LoadPropertyRows(QTableWidget &Table, const TPropertyRows &Rows);
TPropertyRows ReadPropertyRows(const QTableWidget &Table);
QTableWidget *MakePropertyEditor(QWidget *Parent);
// "+" appends an empty row, "-" deletes the current one.
void WirePropertyButtons(QPushButton *Add, QPushButton *Remove, QTableWidget *Table);

class TdlgItem : public QDialog {
  Q_OBJECT
 public:
  TdlgItem(const TItemDialogState &In, IPrompter &Prompter, QWidget *Parent = nullptr);
  TItemDialogState Result() const;
  // Shows these values in place of what the fields hold.
  void Show(const TItemDialogState &State);
  // Closes with OK unless the title is blank (then says so, focus in the
  // title) or SaveBeforeClosing, when set, did not store it.
  void btnSaveClick();
  // Saves from inside the dialog: False keeps it open with what was typed.
  std::function<bool()> SaveBeforeClosing;

  QGroupBox *rgItemType = nullptr;
  QButtonGroup *ItemTypeButtons = nullptr;
  QLineEdit *edTitle = nullptr;
  QLineEdit *edComment = nullptr;
  QPushButton *btnAddProp = nullptr;
  QPushButton *btnRemoveProp = nullptr;
  QTableWidget *vleProps = nullptr;
  QPushButton *btnSave = nullptr;
  QPushButton *btnCancel = nullptr;

 protected:
  void showEvent(QShowEvent *Event) override;

 private:
  TItemDialogState FIn;
  IPrompter &FPrompter;
};
