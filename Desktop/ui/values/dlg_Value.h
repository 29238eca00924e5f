#pragma once
// One value of an item: value type through a category filter, condition or
// result, the number with or without a unit, tolerance and description.
#include <QDialog>

#include <functional>

#include "shared/unit_Prompter.h"
#include "values/unit_ValueDialogLogic.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TdlgValue : public QDialog {
  Q_OBJECT
 public:
  // Prompter carries the warnings of "Convert..." and Save (none without it).
  TdlgValue(const TValueDialogLogic &Logic, TDlgMode Mode, const TValue &Value, QWidget *Parent = nullptr,
            IPrompter *Prompter = nullptr);
  // Writes the fields into Value (Save).
  void ApplyTo(TValue &Value) const;
  std::shared_ptr<TValueType> SelectedType() const;

  void lbCategoryClick();
  void UpdateConverted();
  void btnConvertClick();
  // Closes with OK when value and tolerance can be read; otherwise says why.
  void btnSaveClick();

  // The unit converter in apply mode; tests replace it.
  std::function<bool(const QString &Unit, double Value, double &ResultValue, QString &ResultUnit)> ConvertValue;

  QLabel *lblCategory = nullptr;
  QListWidget *lbCategory = nullptr;
  QLabel *lblValueType = nullptr;
  QListWidget *lbValueType = nullptr;
  QLabel *lblRecType = nullptr;
  QGroupBox *rgRecType = nullptr;
  QButtonGroup *RecTypeButtons = nullptr;
  QLabel *lblValue = nullptr;
  QLineEdit *edValue = nullptr;
  QPushButton *btnConvert = nullptr;
  QLabel *lblBaseValue = nullptr;
  QLabel *lblTolerance = nullptr;
  QLineEdit *edTolerance = nullptr;
  QLabel *lblToleranceUnit = nullptr;
  QLabel *lblDescription = nullptr;
  QLineEdit *edDescription = nullptr;
  QPushButton *btnSave = nullptr;
  QPushButton *btnCancel = nullptr;

 private:
  void FillTypes();

  const TValueDialogLogic &FLogic;
  IPrompter *FPrompter;
  std::vector<int> FFilteredIndices;
};
