/*
 * Wraps the base form in a category panel on the left and adds sign buttons next to the Symbol and
 * Units edits. The constructor moves the base form's layout into a right-hand widget. The category
 * list drives the logic's selected category, and Add, Rename and Move ask through AskText and
 * AskCategory, which can be replaced. ShowEditor sets FTypes only while Show runs and fills the
 * list with the logic's category lines before binding. A change of row posts pending edits first
 * and puts the list back when the post is refused.
 */
#include "masterdata/ed_ValueTypes.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

#include "masterdata/dlg_GreekPicker.h"
#include "models/unit_ValueTypeModel.h"
#include "masterdata/unit_RefDataEditors.h"

TedValueTypes::TedValueTypes(IPrompter &Prompter, QWidget *Parent) : TfrmEditorBase(Prompter, Parent) {
  setObjectName(QStringLiteral("edValueTypes"));
  // The default is an input dialog; a cancelled dialog gives an empty string, which is passed on
  // to AddCategory or RenameCategory as it is.
  AskText = [this](const QString &Title, const QString &Prompt, const QString &Text) {
    return QInputDialog::getText(this, Title, Prompt, QLineEdit::Normal, Text);
  };
  AskCategory = [this](const QStringList &Names, int Current) {
    QDialog d(this);
    d.setWindowTitle(QStringLiteral("Move to Category"));
    d.setFixedSize(220, 300);
    auto *l = new QVBoxLayout(&d);
    auto *list = new QListWidget(&d);
    list->addItems(Names);
    list->setCurrentRow(Current);
    l->addWidget(list);
    auto *ok = new QPushButton(QStringLiteral("OK"), &d);
    l->addWidget(ok);
    connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    // Gives the highlighted row, or -1 when the dialog is closed without OK; the list and the
    // button belong to d and go with it.
    return d.exec() == QDialog::Accepted ? list->currentRow() : -1;
  };
  // The category panel sits left of everything else.
  pnlCategories = new QWidget(this);
  pnlCategories->setObjectName(QStringLiteral("pnlCategories"));
  pnlCategories->setFixedWidth(180);
  auto *v = new QVBoxLayout(pnlCategories);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(new QLabel(QStringLiteral(" Category"), pnlCategories));
  lbCategories = new QListWidget(pnlCategories);
  lbCategories->setObjectName(QStringLiteral("lbCategories"));
  v->addWidget(lbCategories, 1);
  auto *buttons = new QHBoxLayout;
  for (const char *name : {"Add", "Rename", "Move"}) {
    auto *b = new QPushButton(QString::fromLatin1(name), pnlCategories);
    b->setObjectName(QStringLiteral("btn") + QString::fromLatin1(name));
    buttons->addWidget(b);
  }
  v->addLayout(buttons);
  auto *outer = new QHBoxLayout;
  // The base form's layout and everything in it are moved onto main, so this is left without a
  // layout and outer can be installed.
  QLayout *old = layout();
  auto *main = new QWidget(this);
  main->setLayout(old);  // the base form's layout moves into the right part
  outer->addWidget(pnlCategories);
  outer->addWidget(main, 1);
  setLayout(outer);
  // The window grows by 188 pixels, 8 more than the panel's fixed 180, so the base part keeps its
  // width.
  resize(width() + 188, height());

  connect(lbCategories, &QListWidget::currentRowChanged, this, [this](int Row) {
    // Row -1 comes from an emptied list; fillCategories blocks the list's signals, so its own
    // refills never get here.
    if (!FTypes || Row < 0) return;
    if (!PostEdits()) {
      // Refused: the record being edited stays, and so does its category.
      const QSignalBlocker block(lbCategories);
      lbCategories->setCurrentRow(FTypes->SelectedCategory());
      return;
    }
    // The logic's category changes only once the edits are posted or when none were pending.
    FTypes->SelectCategory(Row);
  });
  connect(findChild<QPushButton *>(QStringLiteral("btnAdd")), &QPushButton::clicked, this, [this] {
    if (!FTypes) return;
    const QString name = AskText(QStringLiteral("New Category"), QStringLiteral("Category name:"), {});
    // On success the list is refilled from the logic, keeping the current row (clamped).
    if (FTypes->AddCategory(name)) fillCategories(lbCategories->currentRow());
  });
  connect(findChild<QPushButton *>(QStringLiteral("btnRename")), &QPushButton::clicked, this, [this] {
    const int row = lbCategories->currentRow();
    // Row 0 is never renamed, and no current row (-1) does nothing either.
    if (!FTypes || row < 1) return;
    const QString name =
        AskText(QStringLiteral("Rename Category"), QStringLiteral("Category name:"), lbCategories->item(row)->text());
    // The list is refilled whatever RenameCategory does with the name, so it always shows the
    // logic's lines.
    FTypes->RenameCategory(row, name);
    fillCategories(row);
  });
  connect(findChild<QPushButton *>(QStringLiteral("btnMove")), &QPushButton::clicked, this, [this] {
    if (!FTypes || !CurrentId() || !PostEdits()) return;
    const auto t = FTypes->TypeById(CurrentId());
    if (!t) return;
    // The picker starts on the row equal to the type's CatID, and the type moves only when a
    // different row is chosen.
    const int chosen = AskCategory(CategoryList, t->CatID);
    if (chosen >= 0 && chosen != t->CatID) FTypes->MoveToCategory(CurrentId(), chosen);
  });
}

int TedValueTypes::ShowEditor(TValueTypesLogic &Logic) {
  FTypes = &Logic;
  const auto forget = qScopeGuard([this] { FTypes = nullptr; });
  // The list is filled before binding with row 0 current; its signals are blocked, so
  // SelectCategory is not called here.
  fillCategories(0);
  const int r = Show(Logic);
  return r;
}

void TedValueTypes::fillCategories(int Select) {
  if (!FTypes) return;
  const QSignalBlocker block(lbCategories);
  lbCategories->clear();
  lbCategories->addItems(FTypes->CategoryLines());
  // The row is clamped into the list: Select 5 with 3 lines gives row 2.
  lbCategories->setCurrentRow(std::clamp(Select, 0, lbCategories->count() - 1));
}

void TedValueTypes::BuildExtras(QVBoxLayout *Detail) {
  addSymbolButton(Detail, QStringLiteral("Symbol"));
  addSymbolButton(Detail, QStringLiteral("Units"));
}

void TedValueTypes::addSymbolButton(QVBoxLayout *Detail, const QString &Member) {
  auto *edit = qobject_cast<QLineEdit *>(Editor(Member));
  // A member without a line edit gets no button.
  if (!edit) return;
  // The button sits 2 pixels right of the edit it fills, as wide as the edit is high.
  auto *row = new QWidget(edit->parentWidget());
  row->setObjectName(QStringLiteral("pnlSign") + Member);
  // replaceWidget also searches nested layouts, so the edit is found inside the form layout; it
  // returns the item that held the edit, which is deleted, and the edit then moves into row.
  delete Detail->replaceWidget(edit, row);
  auto *h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(2);
  h->addWidget(edit, 1);
  auto *b = new QToolButton(row);
  b->setObjectName(QStringLiteral("btnSign") + Member);
  b->setText(QStringLiteral("α"));
  b->setAutoRaise(true);
  b->setToolTip(QStringLiteral("Insert a sign into %1").arg(Member));
  const double scale = logicalDpiX() / 96.0;
  // Width equals the edit's hinted height, and height is 22 pixels scaled by DPI: at 144 dpi the
  // scale is 1.5, giving 33.
  b->setFixedSize(edit->sizeHint().height(), qRound(22 * scale));
  h->addWidget(b);
  connect(b, &QToolButton::clicked, this, [edit, b] {
    // The sign replaces the selection when there is one, or else goes in at the caret;
    // InsertSymbol returns the new text and sets caret for the cursor.
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int length = edit->hasSelectedText() ? int(edit->selectedText().size()) : 0;
    const QString sign = TdlgGreekPicker::Pick(b);
    // An empty pick leaves the edit untouched.
    if (sign.isEmpty()) return;
    int caret = 0;
    edit->setText(InsertSymbol(edit->text(), start, length, sign, &caret));
    edit->setFocus();
    edit->setCursorPosition(caret);
  });
}
