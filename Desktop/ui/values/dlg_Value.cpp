/*
 * Edits one value of an item. TValueDialogLogic prepares the starting state (caption, record type,
 * texts, category and type rows) and supplies the type rows, converted texts, refusals and the
 * final Apply; the dialog keeps nothing but its widgets. The category list filters the type list,
 * and FFilteredIndices maps a type row back to an index into Logic.Types(). SelectedType is what
 * the base-value label, "Convert...", Save's checks and ApplyTo all read. UpdateConverted
 * refreshes the base-value and tolerance-unit labels whenever the type or the value text changes.
 */
#include "values/dlg_Value.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "values/dlg_UnitConverter.h"
#include "entities/Entities.h"

namespace {

template <class W>
W *Named(W *Widget, const char *Name) {
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

}  // namespace

TdlgValue::TdlgValue(const TValueDialogLogic &Logic, TDlgMode Mode, const TValue &Value, QWidget *Parent, IPrompter *Prompter)
    : QDialog(Parent), FLogic(Logic), FPrompter(Prompter) {
  // The default hook opens the apply-mode converter over this dialog; as a member, it can be
  // swapped out.
  ConvertValue = [this](const QString &Unit, double Number, double &ResultValue, QString &ResultUnit) {
    return TdlgUnitConverter::ConvertValue(Unit, Number, ResultValue, ResultUnit, this);
  };
  setObjectName(QStringLiteral("dlgValue"));
  resize(540, 300);
  const auto state = Logic.Prepare(Mode, Value);
  setWindowTitle(state.Caption);

  auto *grid = new QGridLayout(this);
  lblCategory = Named(new QLabel(QStringLiteral("Category"), this), "lblCategory");
  lbCategory = Named(new QListWidget(this), "lbCategory");
  lblValueType = Named(new QLabel(QStringLiteral("Value type"), this), "lblValueType");
  lbValueType = Named(new QListWidget(this), "lbValueType");
  grid->addWidget(lblCategory, 0, 0);
  grid->addWidget(lbCategory, 1, 0, 3, 1);
  grid->addWidget(lblValueType, 4, 0);
  grid->addWidget(lbValueType, 5, 0, 6, 1);

  lblRecType = Named(new QLabel(QStringLiteral("Record type"), this), "lblRecType");
  lblRecType->hide();  // the group box shows the caption
  rgRecType = Named(new QGroupBox(QStringLiteral("Record type"), this), "rgRecType");
  auto *recRow = new QHBoxLayout(rgRecType);
  RecTypeButtons = new QButtonGroup(this);
  // Button ids 0 and 1 stand for Condition and Result; state.RecType picks the checked one, and
  // ApplyTo passes checkedId() back to the logic.
  for (int i = 0; i < 2; ++i) {
    auto *rb = new QRadioButton(i == 0 ? QStringLiteral("Condition") : QStringLiteral("Result"), rgRecType);
    RecTypeButtons->addButton(rb, i);
    recRow->addWidget(rb);
  }
  RecTypeButtons->button(state.RecType)->setChecked(true);
  grid->addWidget(rgRecType, 0, 1, 2, 2);

  lblValue = Named(new QLabel(QStringLiteral("Value"), this), "lblValue");
  edValue = Named(new QLineEdit(state.Value, this), "edValue");
  btnConvert = Named(new QPushButton(QStringLiteral("Convert..."), this), "btnConvert");
  lblBaseValue = Named(new QLabel(this), "lblBaseValue");
  lblBaseValue->setMinimumWidth(298);
  grid->addWidget(lblValue, 2, 1);
  grid->addWidget(edValue, 3, 1);
  grid->addWidget(btnConvert, 3, 2);
  grid->addWidget(lblBaseValue, 4, 1, 1, 2);
  lblTolerance = Named(new QLabel(QStringLiteral("Tolerance"), this), "lblTolerance");
  edTolerance = Named(new QLineEdit(state.Tolerance, this), "edTolerance");
  lblDescription = Named(new QLabel(QStringLiteral("Description"), this), "lblDescription");
  edDescription = Named(new QLineEdit(state.Description, this), "edDescription");
  grid->addWidget(lblTolerance, 5, 1);
  // Which unit a tolerance typed without one is in.
  lblToleranceUnit = Named(new QLabel(this), "lblToleranceUnit");
  lblToleranceUnit->setToolTip(QStringLiteral("A tolerance typed without a unit is in the unit of the value."));
  grid->addWidget(edTolerance, 6, 1);
  grid->addWidget(lblToleranceUnit, 6, 2);
  grid->addWidget(lblDescription, 7, 1);
  grid->addWidget(edDescription, 8, 1, 1, 2);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  btnSave = Named(new QPushButton(QStringLiteral("Save"), this), "btnSave");
  btnSave->setDefault(true);
  btnCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
  buttons->addWidget(btnSave);
  buttons->addWidget(btnCancel);
  grid->addLayout(buttons, 10, 1, 1, 2);

  // The category row must be set before FillTypes, which reads it. FillTypes selects row 0 and
  // state.TypeRow then overrides that. UpdateConverted is called directly because the signals are
  // connected only below.
  lbCategory->addItems(Logic.CategoryRows());
  lbCategory->setCurrentRow(state.CategoryRow);
  FillTypes();
  lbValueType->setCurrentRow(state.TypeRow);
  UpdateConverted();

  // itemClicked only: the setCurrentRow above does not refill the type list a second time.
  connect(lbCategory, &QListWidget::itemClicked, this, &TdlgValue::lbCategoryClick);
  connect(lbValueType, &QListWidget::currentRowChanged, this, &TdlgValue::UpdateConverted);
  connect(edValue, &QLineEdit::textChanged, this, &TdlgValue::UpdateConverted);
  connect(btnConvert, &QPushButton::clicked, this, &TdlgValue::btnConvertClick);
  connect(btnSave, &QPushButton::clicked, this, &TdlgValue::btnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Selecting the first row leaves a type selected after any category click, as long as the category
// has types.
void TdlgValue::FillTypes() {
  lbValueType->clear();
  FFilteredIndices.clear();
  for (const auto &row : FLogic.TypeRows(lbCategory->currentRow())) {
    lbValueType->addItem(row.Text);
    FFilteredIndices.push_back(row.TypeIndex);
  }
  if (lbValueType->count() > 0) lbValueType->setCurrentRow(0);
}

void TdlgValue::lbCategoryClick() {
  FillTypes();
  UpdateConverted();
}

// Null when no row is current, or the row lies outside FFilteredIndices.
std::shared_ptr<TValueType> TdlgValue::SelectedType() const {
  const int row = lbValueType->currentRow();
  if (row < 0 || row >= int(FFilteredIndices.size())) return nullptr;
  return FLogic.Types()[size_t(FFilteredIndices[size_t(row)])];
}

// The tolerance label reads "in" followed by the unit, or "no unit" when the logic gives an empty
// unit.
void TdlgValue::UpdateConverted() {
  const auto type = SelectedType();
  lblBaseValue->setText(FLogic.ConvertedText(type, edValue->text()));
  const QString unit = TValueDialogLogic::ToleranceUnit(type, edValue->text());
  lblToleranceUnit->setText(unit.isEmpty() ? QStringLiteral("no unit") : QStringLiteral("in ") + unit);
}

// Without a type it only warns, and only if there is a Prompter. The converter opens on the type's
// Units and the logic's start number. Close changes nothing. Apply puts the logic's text for the
// result and unit into edValue, whose textChanged refreshes both labels.
void TdlgValue::btnConvertClick() {
  const auto type = SelectedType();
  if (!type) {
    if (FPrompter) FPrompter->Warn(QStringLiteral("Please select a value type first."));
    return;
  }
  double result = 0;
  QString unit;
  if (!ConvertValue(type->Units, TValueDialogLogic::ConvertStartValue(type, edValue->text()), result, unit)) return;
  edValue->setText(TValueDialogLogic::ConvertedValueText(type, result, unit));
}

// The value is checked before the tolerance. The first non-empty refusal is shown (only if there
// is a Prompter) and focuses its box. Empty refusals for both let the dialog close with OK.
void TdlgValue::btnSaveClick() {
  // A number that cannot be read is never stored as another one.
  const std::pair<QString, QLineEdit *> checks[] = {
      {TValueDialogLogic::ValueRefusal(SelectedType(), edValue->text()), edValue},
      {TValueDialogLogic::ToleranceRefusal(SelectedType(), edValue->text(), edTolerance->text()), edTolerance}};
  for (const auto &[refusal, box] : checks)
    if (!refusal.isEmpty()) {
      if (FPrompter) FPrompter->Warn(refusal);
      box->setFocus();
      return;
    }
  accept();
}

// Reads the current widgets, so it gives the edited state whether or not Save was pressed.
void TdlgValue::ApplyTo(TValue &Value) const {
  TValueDialogLogic::Apply(Value, SelectedType(), RecTypeButtons->checkedId(), edValue->text(), edTolerance->text(),
                           edDescription->text());
}
