/*
 * Shows the comment thread of one item as a list backed by TCommentsLogic, with a box to post a
 * new comment and buttons to edit or delete the selected one. Each action runs its logic call
 * inside RunCommand with the prompter, then rebuilds the whole list through Fill only when the
 * call reports success. Each row keeps its comment id in column 0's user data, and selectedId
 * reads it back, giving 0 when nothing is selected. ShowComments builds the logic and the dialog
 * on the stack and runs them modally, so both live only as long as exec. When the logic denies
 * writing, the text box is read-only and the buttons are disabled.
 */
#include "itemtree/dlg_Comments.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "shared/unit_CommandRunner.h"
#include "shared/unit_Prompter.h"

// The dialog holds Logic and Prompter by reference, so both must outlive it; ShowComments keeps
// them on its own stack frame for the whole exec call.
TdlgComments::TdlgComments(TCommentsLogic &Logic, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FLogic(Logic), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgComments"));
  setWindowTitle(FLogic.Caption());
  resize(500, 450);
  // The default edit box is a modal text prompt seeded with the current text. Cancel gives
  // nullopt, while OK gives the answer even when it is empty.
  AskText = [this](const QString &Text) -> std::optional<QString> {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(this, QStringLiteral("Edit Comment"), QStringLiteral("Comment:"), QLineEdit::Normal, Text, &ok);
    if (!ok) return std::nullopt;
    return answer;
  };

  pnlTop = new QWidget(this);
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  pnlTop->setFixedHeight(28);
  lblTitle = new QLabel(FLogic.Title(), pnlTop);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  lblCount = new QLabel(pnlTop);
  lblCount->setObjectName(QStringLiteral("lblCount"));
  lblCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto *top = new QHBoxLayout(pnlTop);
  top->setContentsMargins(8, 6, 20, 6);
  top->addWidget(lblTitle, 1);
  top->addWidget(lblCount);

  lvComments = new QTreeWidget(this);
  lvComments->setObjectName(QStringLiteral("lvComments"));
  lvComments->setRootIsDecorated(false);
  lvComments->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Rows are never edited in place, so every change goes through the Edit button and the logic's
  // BeginEdit/FinishEdit pair.
  lvComments->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvComments->setHeaderLabels({QStringLiteral("Date"), QStringLiteral("User"), QStringLiteral("Comment")});
  lvComments->setColumnWidth(0, 120);
  lvComments->setColumnWidth(1, 100);
  lvComments->setColumnWidth(2, 230);

  pnlInput = new QWidget(this);
  pnlInput->setObjectName(QStringLiteral("pnlInput"));
  pnlInput->setFixedHeight(80);
  memoComment = new QPlainTextEdit(pnlInput);
  memoComment->setObjectName(QStringLiteral("memoComment"));
  memoComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  btnAdd = new QPushButton(QStringLiteral("Post"), pnlInput);
  btnAdd->setObjectName(QStringLiteral("btnAdd"));
  btnAdd->setFixedWidth(65);
  // Not auto-default, so a focused Post button never becomes the dialog's default button and is
  // never pressed by Enter.
  btnAdd->setAutoDefault(false);
  auto *input = new QHBoxLayout(pnlInput);
  input->setContentsMargins(8, 4, 8, 4);
  input->addWidget(memoComment, 1);
  input->addSpacing(4);
  input->addWidget(btnAdd);

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  pnlBottom->setFixedHeight(40);
  btnEdit = new QPushButton(QStringLiteral("Edit"), pnlBottom);
  btnEdit->setObjectName(QStringLiteral("btnEdit"));
  btnDelete = new QPushButton(QStringLiteral("Delete"), pnlBottom);
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  btnClose = new QPushButton(QStringLiteral("Close"), pnlBottom);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  auto *bottom = new QHBoxLayout(pnlBottom);
  bottom->setContentsMargins(8, 6, 15, 9);
  for (QPushButton *b : {btnEdit, btnDelete}) {
    b->setFixedSize(75, 25);
    b->setAutoDefault(false);
    bottom->addWidget(b);
  }
  bottom->addStretch(1);
  btnClose->setFixedSize(75, 25);
  bottom->addWidget(btnClose);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pnlTop);
  auto *middle = new QHBoxLayout;
  middle->setContentsMargins(8, 2, 8, 2);
  middle->addWidget(lvComments);
  layout->addLayout(middle, 1);
  layout->addWidget(pnlInput);
  layout->addWidget(pnlBottom);

  connect(btnAdd, &QPushButton::clicked, this, &TdlgComments::AddClick);
  connect(btnEdit, &QPushButton::clicked, this, &TdlgComments::EditClick);
  connect(btnDelete, &QPushButton::clicked, this, &TdlgComments::DeleteClick);
  // Close only rejects; every post, edit or delete has already been written, so the dialog's
  // result carries no data.
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // A reader follows the discussion without taking part.
  memoComment->setReadOnly(!FLogic.CanWrite());
  // Post, Edit and Delete follow the same write right as the text box, so a reader can only browse
  // and close.
  for (QPushButton *b : {btnAdd, btnEdit, btnDelete}) b->setEnabled(FLogic.CanWrite());
  Fill();
}

void TdlgComments::Fill() {
  // The old items go first; rows starts empty and holds data only if the call inside RunCommand
  // assigns it, so a failed fetch leaves an empty list.
  lvComments->clear();
  std::vector<TCommentRow> rows;
  RunCommand(FPrompter, [&] { rows = FLogic.Rows(); });
  for (const TCommentRow &r : rows) {
    auto *item = new QTreeWidgetItem(lvComments, {r.Date, r.User, r.Text});
    // The id lives in column 0's user data so that selectedId can map the selected row back to its
    // comment.
    item->setData(0, Qt::UserRole, r.CommentId);
    // The user's own comments get one background and everyone else's another, painted across all
    // three columns.
    const QColor back = r.Own ? QColor(0xE8, 0xFC, 0xFF) : QColor(0xFA, 0xFA, 0xF0);
    for (int c = 0; c < 3; ++c) item->setBackground(c, back);
  }
  lblCount->setText(TCommentsLogic::CountText(int(rows.size())));
}

qint32 TdlgComments::selectedId() const {
  const auto items = lvComments->selectedItems();
  // Only the first selected item counts; 0 means no selection, and both callers stop on any id <=
  // 0.
  return items.isEmpty() ? 0 : items.first()->data(0, Qt::UserRole).toInt();
}

void TdlgComments::AddClick() {
  bool posted = false;
  // The raw memo text, even if empty, goes to Post together with the prompter, so the logic
  // decides whether to refuse it and tells the user why.
  RunCommand(FPrompter, [&] { posted = FLogic.Post(memoComment->toPlainText(), FPrompter); });
  // The memo is cleared only after a successful post, so refused text stays in the box to be
  // corrected.
  if (!posted) return;
  memoComment->clear();
  Fill();
}

void TdlgComments::EditClick() {
  const qint32 id = selectedId();
  if (id <= 0) return;
  std::optional<QString> text;
  // BeginEdit supplies the current text that seeds the edit box; nullopt means the edit may not
  // start, so no box is shown.
  RunCommand(FPrompter, [&] { text = FLogic.BeginEdit(id, FPrompter); });
  if (!text) return;
  // AskText may be replaced, so the answer can come from a test instead of the dialog.
  const auto answer = AskText(*text);
  if (!answer) return;
  bool changed = false;
  // The same id goes back with the new text, and the list is refilled only when FinishEdit reports
  // a change.
  RunCommand(FPrompter, [&] { changed = FLogic.FinishEdit(id, *answer); });
  if (changed) Fill();
}

void TdlgComments::DeleteClick() {
  const qint32 id = selectedId();
  if (id <= 0) return;
  bool done = false;
  // Delete gets the prompter and reports whether the comment went; on false the list is left as it
  // is.
  RunCommand(FPrompter, [&] { done = FLogic.Delete(id, FPrompter); });
  if (done) Fill();
}

void TdlgComments::ShowComments(QWidget *Owner, TDataModel &DataModel, const TAccessUser &User, IPrompter &Prompter,
                                qint32 ItemId, const QString &ItemTitle, const QString &UserName) {
  TCommentsLogic logic(DataModel, User, ItemId, ItemTitle, UserName);
  TdlgComments dialog(logic, Prompter, Owner);
  dialog.exec();
}
