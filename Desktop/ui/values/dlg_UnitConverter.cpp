/*
 * Converts a number between two units of one category in both directions. Editing either side
 * recomputes the other through TUnitConverterLogic::Recompute, and FUpdating stops a computed text
 * from triggering the reverse computation. The free-mode constructor hides Apply. The apply-mode
 * constructor opens on a given unit and value, and btnApplyClick stores the target side as the
 * result and accepts. ConvertValue wraps apply mode and presets its outputs to the inputs, so
 * Close leaves them as given.
 */
#include "values/dlg_UnitConverter.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/unit_UnitConverter.h"
#include "values/unit_UnitConverterLogic.h"

namespace {

template <class W>
W *Named(W *Widget, const char *Name) {
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

}  // namespace

TdlgUnitConverter::TdlgUnitConverter(QWidget *Parent) : QDialog(Parent) {
  Build();
  const auto o = TUnitConverterLogic::Open();
  cmbCategory->addItems(o.Categories);
  // The category box is connected only after this, so setting the initial category does not run
  // cmbCategoryChange, which would reset the units and clear the edits.
  cmbCategory->setCurrentIndex(o.Category);
  FillUnits(o.Units, o.FromUnit, o.ToUnit);
  btnApply->hide();
  connect(cmbCategory, &QComboBox::currentIndexChanged, this, &TdlgUnitConverter::cmbCategoryChange);
}

// The results start as the given unit and value, so they hold these until Apply replaces them.
TdlgUnitConverter::TdlgUnitConverter(const QString &CurrentUnit, double CurrentValue, QWidget *Parent)
    : QDialog(Parent), FResultValue(CurrentValue), FResultUnit(CurrentUnit) {
  Build();
  const auto o = TUnitConverterLogic::Open(CurrentUnit, CurrentValue);
  cmbCategory->addItems(o.Categories);
  cmbCategory->setCurrentIndex(o.Category);
  FillUnits(o.Units, o.FromUnit, o.ToUnit);
  // FUpdating is false here, so textChanged runs FromChanged and edTo gets the converted number at
  // once.
  edFrom->setText(o.FromText);  // computes the target
  btnApply->show();
  connect(cmbCategory, &QComboBox::currentIndexChanged, this, &TdlgUnitConverter::cmbCategoryChange);
}

void TdlgUnitConverter::Build() {
  setObjectName(QStringLiteral("dlgUnitConverter"));
  setWindowTitle(QStringLiteral("Unit Converter"));
  setFixedSize(570, 130);
  auto *layout = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  lblCategory = Named(new QLabel(QStringLiteral("Category:"), this), "lblCategory");
  cmbCategory = Named(new QComboBox(this), "cmbCategory");
  top->addWidget(lblCategory);
  top->addWidget(cmbCategory, 1);
  layout->addLayout(top);

  auto *line = new QHBoxLayout;
  edFrom = Named(new QLineEdit(this), "edFrom");
  cmbFrom = Named(new QComboBox(this), "cmbFrom");
  lblEquals = Named(new QLabel(QStringLiteral("="), this), "lblEquals");
  edTo = Named(new QLineEdit(this), "edTo");
  cmbTo = Named(new QComboBox(this), "cmbTo");
  line->addWidget(edFrom, 1);
  line->addWidget(cmbFrom);
  line->addWidget(lblEquals);
  line->addWidget(edTo, 1);
  line->addWidget(cmbTo);
  layout->addLayout(line);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  btnApply = Named(new QPushButton(QStringLiteral("Apply"), this), "btnApply");
  btnApply->setDefault(true);
  btnClose = Named(new QPushButton(QStringLiteral("Close"), this), "btnClose");
  buttons->addWidget(btnApply);
  buttons->addWidget(btnClose);
  layout->addLayout(buttons);

  connect(edFrom, &QLineEdit::textChanged, this, &TdlgUnitConverter::FromChanged);
  connect(cmbFrom, &QComboBox::currentIndexChanged, this, &TdlgUnitConverter::FromChanged);
  connect(edTo, &QLineEdit::textChanged, this, &TdlgUnitConverter::ToChanged);
  connect(cmbTo, &QComboBox::currentIndexChanged, this, &TdlgUnitConverter::ToChanged);
  connect(btnApply, &QPushButton::clicked, this, &TdlgUnitConverter::btnApplyClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Each clear, addItems and setCurrentIndex fires currentIndexChanged; FUpdating keeps FromChanged
// and ToChanged from recomputing against half-filled unit lists.
void TdlgUnitConverter::FillUnits(const QStringList &Units, int From, int To) {
  FUpdating = true;
  cmbFrom->clear();
  cmbTo->clear();
  cmbFrom->addItems(Units);
  cmbTo->addItems(Units);
  cmbFrom->setCurrentIndex(From);
  cmbTo->setCurrentIndex(To);
  FUpdating = false;
}

// A new category puts From on its first unit and To on the logic's default target. Both edits are
// cleared under FUpdating, so clearing one does not recompute the other.
void TdlgUnitConverter::cmbCategoryChange() {
  const QStringList units = TUnitConverter::GetUnits(cmbCategory->currentText());
  FillUnits(units, 0, TUnitConverterLogic::DefaultTarget(units));
  FUpdating = true;
  edFrom->clear();
  edTo->clear();
  FUpdating = false;
}

// Example: typing in edFrom sets edTo here; that fires ToChanged, which returns at once because
// FUpdating is still true.
void TdlgUnitConverter::FromChanged() {
  if (FUpdating) return;
  FUpdating = true;
  edTo->setText(TUnitConverterLogic::Recompute(edFrom->text(), cmbFrom->currentText(), cmbTo->currentText()));
  FUpdating = false;
}

void TdlgUnitConverter::ToChanged() {
  if (FUpdating) return;
  FUpdating = true;
  edFrom->setText(TUnitConverterLogic::Recompute(edTo->text(), cmbTo->currentText(), cmbFrom->currentText()));
  FUpdating = false;
}

// Without a target unit, or with target text that cannot be read as a number (for example empty),
// the dialog stays open and nothing is stored.
void TdlgUnitConverter::btnApplyClick() {
  if (cmbTo->currentIndex() < 0) return;
  const auto number = TUnitConverter::ReadNumber(edTo->text().trimmed());
  if (!number) return;
  FResultValue = *number;
  FResultUnit = cmbTo->currentText();
  accept();
}

void TdlgUnitConverter::ShowConverter(QWidget *Parent) {
  TdlgUnitConverter dlg(Parent);
  dlg.exec();
}

bool TdlgUnitConverter::ConvertValue(const QString &CurrentUnit, double CurrentValue, double &ResultValue, QString &ResultUnit,
                                     QWidget *Parent) {
  ResultValue = CurrentValue;
  ResultUnit = CurrentUnit;
  TdlgUnitConverter dlg(CurrentUnit, CurrentValue, Parent);
  // On Close the outputs keep the values set above, which are the inputs.
  if (dlg.exec() != QDialog::Accepted) return false;
  ResultValue = dlg.ResultValue();
  ResultUnit = dlg.ResultUnit();
  return true;
}
