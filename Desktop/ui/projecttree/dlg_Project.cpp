/*
 * Edits a title and description for the item named by the caller's noun, plus an archived flag
 * when editing. ShowProjectDialog runs the dialog through RunModalDialog. The first callback fills
 * the dialog through Setup, and the second copies the results back into the caller's variables.
 * Save, and Enter in either edit, go through trySave, which keeps the dialog open while TitleGiven
 * rejects the title; Cancel rejects.
 */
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
  // Stays hidden unless Setup is called in edit mode with an Archived pointer.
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

  connect(btnSave, &QPushButton::clicked, this, &TdlgProject::trySave);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(edTitle, &QLineEdit::returnPressed, this, &TdlgProject::trySave);
  connect(edComment, &QLineEdit::returnPressed, this, &TdlgProject::trySave);
  edTitle->setFocus();
}

void TdlgProject::Setup(TDlgMode Mode, const QString &Noun, const QString &Title, const QString &Description,
                        const bool *Archived, IPrompter *Prompter) {
  FPrompter = Prompter;
  // Only the first letter is raised: "folder" gives the label "Folder title", while the window
  // title uses Noun as given, as in "Add new folder".
  const QString noun = Noun.isEmpty() ? Noun : Noun.left(1).toUpper() + Noun.mid(1);
  FNoun = noun.isEmpty() ? QStringLiteral("Title") : noun;
  lblTitle->setText(noun + QStringLiteral(" title"));
  // A null Archived hides the box and leaves it unchecked.
  cbArchived->setVisible(Archived && Mode == dmEdit);
  cbArchived->setChecked(Archived && *Archived);
  // A new item starts with empty edits; Title and Description are loaded only in edit mode.
  if (Mode == dmNew) {
    setWindowTitle(QStringLiteral("Add new ") + Noun);
  } else {
    setWindowTitle(QStringLiteral("Edit ") + Noun);
    edTitle->setText(Title);
    edComment->setText(Description);
  }
}

// A nameless project or folder cannot be told apart in the tree or named in
// a question, so the dialog stays open until it has a title.
void TdlgProject::trySave() {
  // Without a prompter, the dialog accepts whatever was typed, an empty title included.
  if (!FPrompter || TitleGiven(*edTitle, *FPrompter, FNoun + QStringLiteral(" title cannot be empty."))) accept();
}

QString TdlgProject::Title() const { return edTitle->text(); }
QString TdlgProject::Description() const { return edComment->text(); }
bool TdlgProject::Archived() const { return cbArchived->isChecked(); }

bool ShowProjectDialog(QWidget *Owner, IPrompter &Prompter, TDlgMode Mode, const QString &Noun, QString &Title,
                       QString &Description, bool *Archived) {
  // Title, Description and, when given, *Archived are written only by the second callback.
  return RunModalDialog<TdlgProject>(
      Owner, [&](TdlgProject &d) { d.Setup(Mode, Noun, Title, Description, Archived, &Prompter); },
      [&](TdlgProject &d) {
        Title = d.Title();
        Description = d.Description();
        if (Archived) *Archived = d.Archived();
      });
}
