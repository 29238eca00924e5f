#pragma once
// The unit converter: free from the main window, or in apply mode from the
// value dialog to convert a number before it is stored.
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TdlgUnitConverter : public QDialog {
  Q_OBJECT
 public:
  // Free mode.
  explicit TdlgUnitConverter(QWidget *Parent = nullptr);
  // Apply mode: opens on CurrentUnit (when the table knows it) and CurrentValue.
  TdlgUnitConverter(const QString &CurrentUnit, double CurrentValue, QWidget *Parent = nullptr);

  static void ShowConverter(QWidget *Parent = nullptr);
  // True with the chosen number and unit after "Apply"; False, the given
  // ones unchanged, after "Close".
  static bool ConvertValue(const QString &CurrentUnit, double CurrentValue, double &ResultValue, QString &ResultUnit,
                           QWidget *Parent = nullptr);

  // After "Apply": the number and unit chosen.
  double ResultValue() const { return FResultValue; }
  QString ResultUnit() const { return FResultUnit; }

  void cmbCategoryChange();
  void FromChanged();
  void ToChanged();
  void btnApplyClick();

  QLabel *lblCategory = nullptr;
  QComboBox *cmbCategory = nullptr;
  QLineEdit *edFrom = nullptr;
  QComboBox *cmbFrom = nullptr;
  QLabel *lblEquals = nullptr;
  QLineEdit *edTo = nullptr;
  QComboBox *cmbTo = nullptr;
  QPushButton *btnApply = nullptr;
  QPushButton *btnClose = nullptr;

 private:
  void Build();
  void FillUnits(const QStringList &Units, int From, int To);

  bool FUpdating = false;  // a computed edit must not compute back
  double FResultValue = 0;
  QString FResultUnit;
};
