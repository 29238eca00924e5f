#pragma once
// "Extract Values from File": the key values a viewer found, mapped to value
// types and added to an item.
#include <QDialog>

#include <functional>
#include <memory>

#include "values/unit_ExtractValuesLogic.h"
#include "unit_QORPluginTypes.h"

class QLabel;
class QListWidget;
class QPushButton;
class IPrompter;
class TDataModel;
class TItem;

class TdlgExtractValues : public QDialog {
  Q_OBJECT
 public:
  TdlgExtractValues(TExtractValuesLogic &Logic, QWidget *Parent = nullptr);

  void clbValuesClick();
  void lbCategoryClick();
  void lbValueTypeClick();
  void btnNewValueTypeClick();
  // The check marks of the key-value lines, in order.
  std::vector<bool> Checked() const;

  // The "New ValueType" input box; False on Cancel. Tests replace it.
  std::function<bool(TExtractValuesLogic::TNewType &Type)> AskNewType;

  QLabel *lblValues = nullptr;
  QListWidget *clbValues = nullptr;
  QLabel *lblMap = nullptr;
  QLabel *lblCategory = nullptr;
  QListWidget *lbCategory = nullptr;
  QLabel *lblValueType = nullptr;
  QListWidget *lbValueType = nullptr;
  QPushButton *btnNewValueType = nullptr;
  QPushButton *btnOK = nullptr;
  QPushButton *btnCancel = nullptr;

 private:
  void FillValueTypes();
  void ShowMapping();
  int SelectedValue() const;

  TExtractValuesLogic &FLogic;
  std::vector<int> FFilteredIndices;
};

// The entry of the item tree's "Extract Values..." once the viewer gave its
// key values: False at once for none, or on Cancel; True when at least one
// value was added to Item. Errors of the item model reach the caller.
bool ShowExtractValuesDialog(const TPluginKeyValues &KeyValues, const std::shared_ptr<TItem> &Item, qint32 UserId,
                             TDataModel &DataModel, IPrompter &Prompter, QWidget *Parent = nullptr);
// The same with a hook that runs the dialog (tests answer it without a window).
bool ShowExtractValuesDialog(const TPluginKeyValues &KeyValues, const std::shared_ptr<TItem> &Item, qint32 UserId,
                             TDataModel &DataModel, IPrompter &Prompter, QWidget *Parent,
                             const std::function<bool(TdlgExtractValues &)> &Run);
bool ShowExtractValuesDialog(std::vector<TExtractKeyValue> KeyValues, const std::shared_ptr<TItem> &Item, qint32 UserId,
                             TDataModel &DataModel, IPrompter &Prompter, QWidget *Parent,
                             const std::function<bool(TdlgExtractValues &)> &Run);
// A viewer's key values as the item stores them.
std::vector<TExtractKeyValue> ExtractKeyValuesOf(const TPluginKeyValues &KeyValues);
