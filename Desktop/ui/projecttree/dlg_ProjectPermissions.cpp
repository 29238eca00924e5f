/*
 * Shows who a project is shared with and lets the user grant or revoke access. TPermDialogHelper
 * does the work, and the dialog only builds and places the controls. The constructor hands the
 * helper its list, combo boxes and buttons, wires the signals, then fills both lists from
 * TProjectPermissionsLogic. Each grant or revoke runs through RunCommand and then rebuilds both
 * lists from the logic. The dialog reports nothing itself; the caller asks the logic whether
 * anything changed.
 */
#include "projecttree/dlg_ProjectPermissions.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "shared/unit_CommandRunner.h"
#include "projecttree/unit_ProjectPermissionsLogic.h"

void TPermDialogHelper::RefreshPermList() {
  // The selection is kept by row number, not by user: with row 2 selected and a revoke leaving two
  // rows, 2 is out of range and nothing is selected.
  const int selected = FListBox->currentRow();
  FListBox->clear();
  for (const TPermissionRow &r : FLogic.Permissions()) {
    auto *item = new QListWidgetItem(r.Text, FListBox);
    item->setData(Qt::UserRole, r.UserId);
  }
  if (selected >= 0 && selected < FListBox->count()) FListBox->setCurrentRow(selected);
  // Sets Remove from the final selection, whatever signals the clear and refill did or did not
  // send.
  ListBoxClick();
}

void TPermDialogHelper::RefreshUserCombo() {
  FCbUser->clear();
  for (const TShareCandidate &c : FLogic.Candidates()) {
    // addItem stores the user id under Qt::UserRole, which BtnAddClick reads back; the read-only
    // flag goes one role above it.
    FCbUser->addItem(c.Name, c.UserId);
    FCbUser->setItemData(FCbUser->count() - 1, c.ReadOnlyOnly, Qt::UserRole + 1);
  }
  if (FCbUser->count() > 0) FCbUser->setCurrentIndex(0);
  FBtnAdd->setEnabled(FCbUser->count() > 0);
  // Inserting the first item into the empty box already makes it current and fires UserChanged
  // before that item's flag is set, so the access box is brought in line here.
  UserChanged();
}

void TPermDialogHelper::UserChanged() {
  // A guest reads only: the access box says so and cannot say otherwise.
  const bool readOnlyOnly = FCbUser->currentData(Qt::UserRole + 1).toBool();
  // Index 0 is Read-only in the item order the constructor gives the access box.
  if (readOnlyOnly) FCbAccess->setCurrentIndex(0);
  FCbAccess->setEnabled(!readOnlyOnly);
}

void TPermDialogHelper::BtnAddClick() {
  if (FCbUser->currentIndex() < 0) return;
  const qint32 user = FCbUser->currentData().toInt();
  // Only index 1 means Read-write; anything else, including a guest forced to read-only, grants
  // read-only.
  const bool readWrite = FCbAccess->currentIndex() == 1;
  // Both lists are rebuilt inside the same command, after the grant, since both come from the
  // logic and a grant can change either.
  RunCommand(FPrompter, [&] {
    FLogic.Grant(user, readWrite);
    RefreshPermList();
    RefreshUserCombo();
  });
}

void TPermDialogHelper::BtnRemoveClick() {
  const QListWidgetItem *item = FListBox->currentItem();
  if (!item) return;
  // The user id was stored on the item by RefreshPermList.
  const qint32 user = item->data(Qt::UserRole).toInt();
  RunCommand(FPrompter, [&] {
    FLogic.Revoke(user);
    RefreshPermList();
    RefreshUserCombo();
  });
}

void TPermDialogHelper::ListBoxClick() { FBtnRemove->setEnabled(FListBox->currentItem() != nullptr); }

TdlgProjectPermissions::TdlgProjectPermissions(TProjectPermissionsLogic &Logic, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FHelper(new TPermDialogHelper(Logic, Prompter, this)) {
  setObjectName(QStringLiteral("dlgProjectPermissions"));
  setWindowTitle(Logic.Caption());
  setFixedSize(380, 340);
  QFont f(QStringLiteral("Segoe UI"));
  f.setPointSize(9);
  setFont(f);
  auto place = [](QWidget *w, const char *name, int left, int top, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
  };
  place(new QLabel(Logic.OwnerText(), this), "lblOwner", 12, 8, 200, 18);
  place(new QLabel(QStringLiteral("Shared with:"), this), "lblShared", 12, 30, 200, 18);
  TPermDialogHelper &h = *FHelper;
  h.FListBox = new QListWidget(this);
  place(h.FListBox, "lbPermissions", 12, 50, 260, 140);
  h.FBtnRemove = new QPushButton(QStringLiteral("Remove"), this);
  place(h.FBtnRemove, "btnRemove", 280, 50, 88, 28);
  h.FBtnRemove->setEnabled(false);
  place(new QLabel(QStringLiteral("User:"), this), "lblUser", 12, 200, 60, 18);
  h.FCbUser = new QComboBox(this);
  place(h.FCbUser, "cbUser", 12, 220, 180, 24);
  place(new QLabel(QStringLiteral("Access:"), this), "lblAccess", 200, 200, 80, 18);
  h.FCbAccess = new QComboBox(this);
  place(h.FCbAccess, "cbAccess", 200, 220, 88, 24);
  h.FCbAccess->addItems({QStringLiteral("Read-only"), QStringLiteral("Read-write")});
  h.FCbAccess->setCurrentIndex(0);
  h.FBtnAdd = new QPushButton(QStringLiteral("Add"), this);
  place(h.FBtnAdd, "btnAdd", 296, 220, 72, 28);
  auto *close = new QPushButton(QStringLiteral("Close"), this);
  place(close, "btnClose", 280, 300, 88, 28);

  connect(h.FBtnAdd, &QPushButton::clicked, &h, &TPermDialogHelper::BtnAddClick);
  connect(h.FBtnRemove, &QPushButton::clicked, &h, &TPermDialogHelper::BtnRemoveClick);
  connect(h.FListBox, &QListWidget::currentRowChanged, &h, &TPermDialogHelper::ListBoxClick);
  connect(h.FCbUser, &QComboBox::currentIndexChanged, &h, &TPermDialogHelper::UserChanged);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // Filled only after the signals are connected, so the fills' own calls and signals set the
  // button states.
  h.RefreshPermList();
  h.RefreshUserCombo();
}

bool ShowShareProjectDialog(QWidget *Owner, TProjectPermissionsLogic &Logic, IPrompter &Prompter) {
  TdlgProjectPermissions dialog(Logic, Prompter, Owner);
  dialog.exec();
  return Logic.Changed();
}
