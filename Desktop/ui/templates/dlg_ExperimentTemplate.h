#pragma once
// The experiment template manager: the templates by category, their details
// and structure tree, and the commands that add, delete, duplicate, export
// and import them.
#include <QDialog>

#include <memory>

#include "shared/unit_Prompter.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TDataModel;
class TSettings;
class TExperimentTemplateCommands;
struct TStructureNode;

enum TTemplateMode { tmManager };

class TdlgExperimentTemplate : public QDialog {
  Q_OBJECT
 public:
  TdlgExperimentTemplate(TDataModel &Dm, IPrompter &Prompter, qint32 UserId, TSettings *Settings, QWidget *Parent = nullptr);
  ~TdlgExperimentTemplate() override;

  static void ManageTemplates(QWidget *Owner, TDataModel &Dm, IPrompter &Prompter, qint32 UserId, TSettings *Settings);

  void LoadTemplateList();
  void AddChild();
  void AddSibling();
  void DeleteNode();
  void MoveNode(int Delta);
  void MoveLevelUp();
  // False when refused (the dialog said why).
  bool SaveTemplate();
  // Typed details or structure not yet saved.
  bool IsModified() const { return FModified; }
  // "Close" saves what was typed; Escape and the window's close button ask
  // before dropping it.
  void done(int Result) override;

  QWidget *pnlLeft = nullptr;
  QTreeWidget *tvTemplates = nullptr;
  QTreeWidget *tvStructure = nullptr;
  QLineEdit *edtName = nullptr;
  QComboBox *cmbCategory = nullptr;
  QPlainTextEdit *memDescription = nullptr;
  QLineEdit *edtNodeTitle = nullptr;
  QComboBox *cmbLevel = nullptr;
  QComboBox *cmbType = nullptr;
  QComboBox *cmbActionType = nullptr;

 private:
  void templateFocused(QTreeWidgetItem *Item);
  void loadStructure(qint32 TemplateId);
  void nodeFocused();
  void nodeEdited();
  void paintNode(QTreeWidgetItem *Node);
  QTreeWidgetItem *makeNode(const TStructureNode &N, QTreeWidgetItem *Parent, int Index = -1);
  void focusNode(QTreeWidgetItem *Node);
  TStructureNode readNode(QTreeWidgetItem *Node) const;
  void detailsEdited();

  IPrompter &FPrompter;
  TSettings *FSettings;
  std::unique_ptr<TExperimentTemplateCommands> FCommands;
  TTemplateMode FMode = tmManager;
  qint32 FSelectedTemplateId = 0;
  bool FUpdatingProps = false;
  bool FUpdatingDetails = false;
  bool FModified = false;
};
