#pragma once
// The audit rule editor: rules per action type and equipment with the file
// and value types their items must have, a severity and an active flag.
// The logic does the work; the form shows the current rule and hands the
// edited values back.
#include <QDialog>

#include "entities/unit_Types.h"

class IPrompter;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class TAuditRuleLogic;
struct TAuditRuleForm;

class TdlgAuditRuleEditor : public QDialog {
  Q_OBJECT
 public:
  TdlgAuditRuleEditor(TAuditRuleLogic &Logic, IPrompter &Prompter, QWidget *Parent = nullptr);

  // Role is the logged-in user's: others than power users, supervisors and
  // administrators get the permission warning and no editor.
  static void Execute(QWidget *Owner, TDBRole Role, TAuditRuleLogic &Logic, IPrompter &Prompter);

  void DoAddRule();
  void DoDeleteRule();
  void DoSaveRule();
  void DoRuleSelect(int Row);

  QWidget *pnlLeft = nullptr;
  QListView *lbRules = nullptr;
  QWidget *pnlLeftButtons = nullptr;
  QPushButton *btnAdd = nullptr;
  QPushButton *btnDelete = nullptr;
  QWidget *pnlRight = nullptr;
  QWidget *pnlRightButtons = nullptr;
  QPushButton *btnSave = nullptr;
  QWidget *pnlContent = nullptr;
  QLineEdit *edTitle = nullptr;
  QComboBox *cbActionType = nullptr;
  QComboBox *cbEquipment = nullptr;
  QComboBox *cbSeverity = nullptr;
  QCheckBox *chkActive = nullptr;
  QPlainTextEdit *memDescription = nullptr;
  QListWidget *clbFileTypes = nullptr;
  QListWidget *clbValueTypes = nullptr;

 private:
  void fillLookups();
  void showForm(const TAuditRuleForm &Form);
  TAuditRuleForm editedForm() const;
  void selectCurrent();

  TAuditRuleLogic &FLogic;
  IPrompter &FPrompter;
  bool FShowing = false;
};
