#pragma once
// Procs and actions: a view of TActionDialogVM. Typed title, description
// and properties go into the view model as they are typed, so every refresh
// shows them.
#include <QDialog>

#include <functional>

#include "itemtree/unit_ActionDialogVM.h"
#include "shared/unit_Prompter.h"

class QComboBox;
class QGroupBox;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

// Opens the value dialog on a value; True when saved.
using TValueDialogRunner = std::function<bool(TDlgMode, TValue &)>;

class TdlgAction : public QDialog {
  Q_OBJECT
 public:
  TdlgAction(TActionDialogVM &VM, IPrompter &Prompter, TValueDialogRunner ValueDialog, QWidget *Parent = nullptr);

  void Refresh();
  void btnAddValueClick();
  void btnEditValueClick();
  void btnDeleteValueClick();
  void btnAddActionTypeClick();
  void btnAddEquipmentClick();
  // Takes the boxes into the view model and closes with OK (once
  // SaveBeforeClosing, when set, stored them).
  void btnSaveClick();
  // Saves from inside the dialog: False keeps it open with what was typed.
  std::function<bool()> SaveBeforeClosing;

  // The small dialogs behind the two "Add" buttons (tests replace them).
  std::function<bool(TItemType, QString &, TActionKind &)> AskActionType;
  std::function<bool(QString &, QString &, QString &)> AskEquipment;

  QGroupBox *rgLevel = nullptr;
  QButtonGroup *LevelButtons = nullptr;
  QListWidget *lbItemType = nullptr;
  QListWidget *lbActionType = nullptr;
  QListWidget *lbEquipment = nullptr;
  QPushButton *btnAddActionType = nullptr;
  QPushButton *btnAddEquipment = nullptr;
  QLineEdit *edTitle = nullptr;
  QLineEdit *edComment = nullptr;
  QLabel *lblValues = nullptr;
  QListWidget *lbValues = nullptr;
  QPushButton *btnAddValue = nullptr;
  QPushButton *btnEditValue = nullptr;
  QPushButton *btnDeleteValue = nullptr;
  QPushButton *btnAddProp = nullptr;
  QPushButton *btnRemoveProp = nullptr;
  QTableWidget *vleProps = nullptr;
  QPushButton *btnSave = nullptr;
  QPushButton *btnCancel = nullptr;

 protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;

 private:
  TActionDialogVM &FVM;
  IPrompter &FPrompter;
  TValueDialogRunner FValueDialog;
  bool FRefreshing = false;
  // The title the chosen action type put into the empty title field: the
  // user's first click there selects it, so that typing replaces it.
  QString FProposedTitle;
};

// "Add Action Type": title and kind (preselected from the item type). True
// on OK with a title.
bool ShowAddActionTypeDialog(QWidget *Parent, TItemType ItemType, QString &Title, TActionKind &Kind);
// "Add Equipment": model, manufacturer and location, all required.
bool ShowAddEquipmentDialog(QWidget *Parent, QString &Model, QString &Manufacturer, QString &Location);
// The kind the add-action-type dialog proposes for an item type.
TActionKind DefaultActionKind(TItemType ItemType);
