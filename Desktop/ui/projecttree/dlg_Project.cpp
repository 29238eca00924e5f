#include "projecttree/dlg_Project.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/unit_UIRoutines.h"

TdlgProject::TdlgProject(QWidget *Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("dlgProject"));
  setWindowTitle(QStringLiteral("Project"));
  lblTitle = new QLabel(QStringLiteral("Project title"), this);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  edTitle = new QLineEdit(this);
  edTitle->setObjectName(QStringLiteral("edTitle"));
  auto *lblComment = new QLabel(QStringLiteral("Description"), this);
  lblComment->setObjectName(QStringLiteral("lblComment"));
  edComment = new QLineEdit(this);
  edComment->setObjectName(QStringLiteral("edComment"));
  cbArchived = new QCheckBox(QStringLiteral("Archived"), this);
  cbArchived->setObjectName(QStringLiteral("cbArchived"));
  cbArchived->setVisible(false);
  btnSave = new QPushButton(QStringLiteral("Save"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  // Enter is handled by the fields, so no button takes it first.
  btnSave->setAutoDefault(false);
  btnCancel->setAutoDefault(false);

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(cbArchived);
  buttons->addStretch();
  buttons->addWidget(btnSave);
  buttons->addWidget(btnCancel);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(lblTitle);
  layout->addWidget(edTitle);
  layout->addWidget(lblComment);
  layout->addWidget(edComment);
  layout->addLayout(buttons);
  setMinimumWidth(459);

  connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(edTitle, &QLineEdit::returnPressed, this, &QDialog::accept);
  connect(edComment, &QLineEdit::returnPressed, this, &QDialog::accept);
  edTitle->setFocus();
}

void TdlgProject::Setup(TDlgMode Mode, const QString &Noun, const QString &Title, const QString &Description,
                        const bool *Archived) {
  const QString noun = Noun.isEmpty() ? Noun : Noun.left(1).toUpper() + Noun.mid(1);
  lblTitle->setText(noun + QStringLiteral(" title"));
  cbArchived->setVisible(Archived && Mode == dmEdit);
  cbArchived->setChecked(Archived && *Archived);
  if (Mode == dmNew) {
    setWindowTitle(QStringLiteral("Add new ") + Noun);
  } else {
    setWindowTitle(QStringLiteral("Edit ") + Noun);
    edTitle->setText(Title);
    edComment->setText(Description);
  }
}

QString TdlgProject::Title() const { return edTitle->text(); }
QString TdlgProject::Description() const { return edComment->text(); }
bool TdlgProject::Archived() const { return cbArchived->isChecked(); }

bool ShowProjectDialog(QWidget *Owner, TDlgMode Mode, const QString &Noun, QString &Title, QString &Description, bool *Archived) {
  return RunModalDialog<TdlgProject>(
      Owner, [&](TdlgProject &d) { d.Setup(Mode, Noun, Title, Description, Archived); },
      [&](TdlgProject &d) {
        Title = d.Title();
        Description = d.Description();
        if (Archived) *Archived = d.Archived();
      });
}
