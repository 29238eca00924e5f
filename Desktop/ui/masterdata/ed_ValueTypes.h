#pragma once
// The value-type editor: the base grid filtered by the category list on the
// left (add, rename, move a value type), and sign buttons beside the symbol
// and units edits.
#include "masterdata/frm_EditorBase.h"

class QListWidget;
class TValueTypesLogic;

class TedValueTypes : public TfrmEditorBase {
  Q_OBJECT
 public:
  explicit TedValueTypes(IPrompter &Prompter, QWidget *Parent = nullptr);
  int ShowEditor(TValueTypesLogic &Logic);

  QWidget *pnlCategories = nullptr;
  QListWidget *lbCategories = nullptr;
  // Asks for a text; tests answer in place of the input box.
  std::function<QString(const QString &Title, const QString &Prompt, const QString &Text)> AskText;
  // Asks for a category for "Move" (-1: cancelled).
  std::function<int(const QStringList &Names, int Current)> AskCategory;

 protected:
  void BuildExtras(QVBoxLayout *Detail) override;

 private:
  void fillCategories(int Select);
  void addSymbolButton(QVBoxLayout *Detail, const QString &Member);
  TValueTypesLogic *FTypes = nullptr;
};
