/*
 * Template manager dialog that lists stored templates through TProtocolTemplateManagerLogic and
 * lets the user add, edit, delete, duplicate and reimport them. Each action either opens
 * TdlgTemplateEditor or the category chooser, then passes the result to FLogic and reloads the
 * list. Each list row carries its template id in column 0's user data, and selectedId reads it
 * back for the actions.
 */
#include "templates/editor_ProtocolTemplates.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "templates/dlg_ProtocolTemplateEditor.h"
#include "entities/Entities.h"
#include "templates/unit_ProtocolTemplateLogic.h"
#include "settings/unit_Settings.h"

TedTemplates::TedTemplates(TDataModel &Dm, IPrompter &Prompter, QObject *HtmlViewer, TSettings *Settings, QWidget *Parent)
    : QDialog(Parent),
      FLogic(std::make_unique<TProtocolTemplateManagerLogic>(Dm, Prompter)),
      FPrompter(Prompter),
      FHtmlViewer(HtmlViewer),
      FSettings(Settings) {
  setObjectName(QStringLiteral("edTemplates"));
  setWindowTitle(QStringLiteral("Template Manager"));
  resize(635, 374);
  chkShowAll = new QCheckBox(QStringLiteral("  Show all versions (including inactive)"), this);
  chkShowAll->setObjectName(QStringLiteral("chkShowAll"));
  lvTemplates = new QTreeWidget(this);
  lvTemplates->setObjectName(QStringLiteral("lvTemplates"));
  lvTemplates->setRootIsDecorated(false);
  lvTemplates->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvTemplates->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvTemplates->setHeaderLabels({"Name", "Category", "Description", "Ver", "Active", "Created"});
  auto *buttons = new QHBoxLayout;
  // Creates a named button in the bottom bar and connects its click to the given member slot.
  auto add = [&](const char *Caption, const char *Name, void (TedTemplates::*Slot)()) {
    auto *b = new QPushButton(QString::fromLatin1(Caption), this);
    b->setObjectName(QString::fromLatin1(Name));
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, Slot);
  };
  add("Add", "btnAdd", &TedTemplates::AddClick);
  add("Edit", "btnEdit", &TedTemplates::EditClick);
  add("Delete", "btnDelete", &TedTemplates::DeleteClick);
  add("Duplicate", "btnDuplicate", &TedTemplates::DuplicateClick);
  add("Reimport", "btnReimport", &TedTemplates::ReimportClick);
  buttons->addStretch();
  auto *close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("btnClose"));
  buttons->addWidget(close);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  auto *l = new QVBoxLayout(this);
  l->addWidget(chkShowAll);
  l->addWidget(lvTemplates, 1);
  l->addLayout(buttons);
  // clicked fires only on user toggles and reloads the list with or without inactive versions.
  connect(chkShowAll, &QCheckBox::clicked, this, &TedTemplates::LoadList);
  connect(lvTemplates, &QTreeWidget::itemDoubleClicked, this, [this] { EditClick(); });
}

TedTemplates::~TedTemplates() = default;

void TedTemplates::ShowManager(QWidget *Owner, TDataModel &Dm, IPrompter &Prompter, QObject *HtmlViewer, TSettings *Settings) {
  TedTemplates ed(Dm, Prompter, HtmlViewer, Settings, Owner);
  ed.LoadList();
  ed.exec();
}

// Rebuilds every row from the logic's rows and stores each template id for selectedId.
void TedTemplates::LoadList() {
  lvTemplates->clear();
  for (const auto &r : FLogic->Rows(chkShowAll->isChecked())) {
    auto *i = new QTreeWidgetItem(lvTemplates, {r.Name, r.Category, r.Description, r.Ver, r.Active, r.Created});
    i->setData(0, Qt::UserRole, r.Id);
  }
}

// Returns 0 when nothing is selected; the actions treat any id of 0 or less as no selection.
qint32 TedTemplates::selectedId() const {
  const QTreeWidgetItem *i = lvTemplates->currentItem();
  return i ? i->data(0, Qt::UserRole).toInt() : 0;
}

// A fresh template is stored only if the editor was accepted; true is passed here and for
// duplicates, false when editing.
void TedTemplates::AddClick() {
  auto t = std::make_shared<TTemplate>();
  if (!TdlgTemplateEditor::Execute(this, *t, FPrompter, FHtmlViewer, FSettings)) return;
  FLogic->Store(t, true);
  LoadList();
}

void TedTemplates::EditClick() {
  const qint32 id = selectedId();
  if (id <= 0) {
    FPrompter.Inform(QStringLiteral("Please select a template to edit."));
    return;
  }
  const auto t = FLogic->TemplateById(id);
  if (!t) return;
  // The editor works on a copy: a cancelled or refused edit leaves the
  // stored template, and the manager's object of it, as they were.
  TTemplate edit;
  edit.Name = t->Name;
  edit.Description = t->Description;
  edit.Category = t->Category;
  edit.IsActive = t->IsActive;
  edit.FormSchema = t->FormSchema;
  if (!TdlgTemplateEditor::Execute(this, edit, FPrompter, FHtmlViewer, FSettings)) return;
  // The editor's values are checked again before they are copied into the manager's template
  // object.
  if (const QString error = TemplateEditorCheck(edit.Name, edit.FormSchema, edit.Description, edit.Category); !error.isEmpty()) {
    FPrompter.Error(error);
    return;
  }
  t->Name = edit.Name;
  t->Description = edit.Description;
  t->Category = edit.Category;
  t->IsActive = edit.IsActive;
  t->FormSchema = edit.FormSchema;
  // Takes the timestamp that the editor's Execute set on acceptance.
  t->ModifiedDate = edit.ModifiedDate;
  FLogic->Store(t, false);
  LoadList();
}

void TedTemplates::DeleteClick() {
  const qint32 id = selectedId();
  if (id <= 0) {
    FPrompter.Inform(QStringLiteral("Please select a template to delete."));
    return;
  }
  // The list is reloaded only when Delete reports success.
  if (FLogic->Delete(id)) LoadList();
}

void TedTemplates::DuplicateClick() {
  const qint32 id = selectedId();
  if (id <= 0) {
    FPrompter.Inform(QStringLiteral("Please select a template to duplicate."));
    return;
  }
  // A missing source, or a cancelled edit of the copy, stores nothing.
  const auto copy = FLogic->DuplicateOf(id);
  if (!copy || !TdlgTemplateEditor::Execute(this, *copy, FPrompter, FHtmlViewer, FSettings)) return;
  FLogic->Store(copy, true);
  LoadList();
}

// Returns silently when the templates folder is missing, has no subfolders, or the chooser is
// cancelled or left with no categories checked.
void TedTemplates::ReimportClick() {
  const QString dir = ProtocolTemplatesFolder(FSettings);
  if (!QDir(dir).exists() || QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()) return;
  QStringList categories;
  bool overwrite = false;
  if (!TdlgCategorySelect::Execute(this, dir, categories, overwrite) || categories.isEmpty()) return;
  FLogic->Reimport(dir, overwrite, categories);
  LoadList();
  FPrompter.Inform(QStringLiteral("Templates reimported."));
}
