#pragma once
// The action-type editor: the base grid plus the equipment list that follows
// the equipment type, and the file types checked for the action type (links
// change at once), filtered by a text.
#include "masterdata/frm_EditorBase.h"

class QListWidget;
class TActionTypesLogic;

class TedActionTypes : public TfrmEditorBase {
  Q_OBJECT
 public:
  explicit TedActionTypes(IPrompter &Prompter, QWidget *Parent = nullptr);
  int ShowEditor(TActionTypesLogic &Logic);

  QLineEdit *FFilterEdit = nullptr;
  QListWidget *clbFileTypes = nullptr;

 protected:
  void BuildExtras(QVBoxLayout *Detail) override;
  void TearDownExtras() override;
  void RecordShown(qint32 Id, const TEditorRecord &Record) override;

 private:
  void fillFileTypes();
  TActionTypesLogic *FTypes = nullptr;
};
