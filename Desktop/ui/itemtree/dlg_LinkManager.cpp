/*
 * Shows an item's links from TLinkManagerLogic as a flat four-column list and lets the user add,
 * remove or follow them. Each change runs through RunCommand with the prompter. When the change
 * reports success, Fill has the logic reload and rebuilds the list, so list row i stays Rows()[i].
 * Adding asks PickTarget for a choice. A double-click stores a target and closes the dialog, and
 * ShowLinks calls OnNavigate only after exec returns.
 */
#include "itemtree/dlg_LinkManager.h"

#include <QPushButton>
#include <QTreeWidget>

#include "itemtree/dlg_ItemPicker.h"
#include "shared/unit_CommandRunner.h"
#include "shared/unit_Prompter.h"

TdlgLinkManager::TdlgLinkManager(TLinkManagerLogic &Logic, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FLogic(Logic), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgLinkManager"));
  setWindowTitle(FLogic.Caption());
  setFixedSize(520, 360);
  lvLinks = new QTreeWidget(this);
  lvLinks->setObjectName(QStringLiteral("lvLinks"));
  lvLinks->setGeometry(12, 12, 490, 260);
  lvLinks->setRootIsDecorated(false);
  lvLinks->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvLinks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvLinks->setHeaderLabels({QStringLiteral("Item"), QStringLiteral("Project"), QStringLiteral("Label"), QStringLiteral("Date")});
  const int widths[] = {160, 120, 120, 70};
  // The widths add up to 470, leaving room in the 490-wide list.
  for (int i = 0; i < 4; ++i) lvLinks->setColumnWidth(i, widths[i]);
  auto button = [this](const char *name, const QString &text, int left) {
    auto *b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, 284, 75, 25);
    b->setAutoDefault(false);
    return b;
  };
  btnAdd = button("btnAdd", QStringLiteral("Add..."), 12);
  btnRemove = button("btnRemove", QStringLiteral("Remove"), 96);
  // 520 - 92 = 428 puts the button's right edge at 503, in line with the list's right edge.
  btnClose = button("btnClose", QStringLiteral("Close"), 520 - 92);
  connect(btnAdd, &QPushButton::clicked, this, &TdlgLinkManager::AddClick);
  connect(btnRemove, &QPushButton::clicked, this, &TdlgLinkManager::RemoveClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // The clicked item is ignored: NavigateClick works from the current selection instead.
  connect(lvLinks, &QTreeWidget::itemDoubleClicked, this, [this] { NavigateClick(); });
  // Both buttons follow CanChange once, at construction; they are not updated later.
  btnAdd->setEnabled(FLogic.CanChange());
  btnRemove->setEnabled(FLogic.CanChange());
  Fill();
}

void TdlgLinkManager::Fill() {
  lvLinks->clear();
  // Rows are read after Refill whether or not the command succeeded.
  RunCommand(FPrompter, [&] { FLogic.Refill(); });
  for (const TLinkRow &r : FLogic.Rows()) {
    auto *item = new QTreeWidgetItem(lvLinks, {r.Item, r.Project, r.Label, r.Date});
    item->setData(0, Qt::UserRole, r.LinkId);
  }
}

int TdlgLinkManager::selectedRow() const {
  const auto items = lvLinks->selectedItems();
  // The list holds only top-level rows, so this index is the position in FLogic.Rows(); -1 means
  // no selection.
  return items.isEmpty() ? -1 : lvLinks->indexOfTopLevelItem(items.first());
}

void TdlgLinkManager::AddClick() {
  // Nothing happens when no picker is set or the pick is cancelled.
  if (!PickTarget) return;
  const auto choice = PickTarget();
  if (!choice) return;
  bool added = false;
  RunCommand(FPrompter, [&] { added = FLogic.Add(*choice); });
  if (added) Fill();
}

void TdlgLinkManager::RemoveClick() {
  const int row = selectedRow();
  // Rejects both "no selection" (-1) and an index beyond the logic's current rows.
  if (row < 0 || row >= int(FLogic.Rows().size())) return;
  const qint32 linkId = FLogic.Rows()[size_t(row)].LinkId;
  bool done = false;
  // The prompter also goes to Remove, so the logic can ask the user before removing.
  RunCommand(FPrompter, [&] { done = FLogic.Remove(linkId, FPrompter); });
  if (done) Fill();
}

void TdlgLinkManager::NavigateClick() {
  if (!OnNavigate) return;
  std::optional<TNavigateTarget> target;
  // With no selection, Navigate receives -1.
  RunCommand(FPrompter, [&] { target = FLogic.Navigate(selectedRow()); });
  if (!target) return;
  // Stored before reject so that ShowLinks can read it once exec returns.
  NavigateTo = target;
  reject();
}

void TdlgLinkManager::ShowLinks(QWidget *Owner, TDataModel &DataModel, const TAccessUser &User, IPrompter &Prompter,
                                qint32 ItemId, const QString &ItemTitle, const TNavigate &OnNavigate) {
  TLinkManagerLogic logic(DataModel, User, ItemId, ItemTitle);
  TdlgLinkManager dialog(logic, Prompter, Owner);
  dialog.OnNavigate = OnNavigate;
  // The picker opens over the manager, for the same item, and its result goes to Add.
  dialog.PickTarget = [&] { return TdlgItemPicker::Execute(&dialog, DataModel, User, ItemId); };
  dialog.exec();
  // The tree navigates once the dialog is gone.
  if (dialog.NavigateTo && OnNavigate) OnNavigate(*dialog.NavigateTo);
}
