/*
 * Checks and carries out moves in the item tree: drops, "Move to..." of items and files, Move
 * Up/Down and sorting of top-level items. Drops and "Move to..." first get a reason to refuse from
 * refusal and frozen. When there is one they warn through FPrompter and stop; otherwise they
 * change things inside RunCommand and return true so the caller reloads. refusal and frozen walk
 * the parent chain through FVM.ListedItem with a set of seen ids, so a cyclic chain ends. New
 * orders are built as plain id lists and handed to FVM.ReorderItems. A file move relocates its
 * stored bytes through a TStoreWork before the row changes, then drops the stored preview.
 */
#include "itemtree/unit_ItemMoveCommands.h"

#include <QFileInfo>

#include <algorithm>
#include <set>

#include "models/unit_ProjectAccess.h"
#include "shared/unit_CommandRunner.h"
#include "unit_FileRelocation.h"
#include "unit_FileStore.h"
#include "itemtree/unit_ItemTreeVM.h"
#include "shared/unit_Prompter.h"
#include "shared/unit_DesktopLog.h"

namespace {

QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

const QString kFrozen = QStringLiteral("Items that are signed, or lie under a signed item, cannot be moved.");

}  // namespace

std::vector<qint32> ReorderedSiblings(std::vector<qint32> Siblings, qint32 Dragged, qint32 Target, TItemDropPosition Position) {
  // Example: {1,2,3,4}, Dragged 4 and Target 2 give {1,4,2,3} for Above and {1,2,4,3} for Below or
  // OnNode. A Dragged that is not in the list is only inserted.
  if (std::find(Siblings.begin(), Siblings.end(), Target) == Siblings.end() || Dragged == Target) return Siblings;
  Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), Dragged), Siblings.end());
  auto at = std::find(Siblings.begin(), Siblings.end(), Target);
  if (Position != TItemDropPosition::Above) ++at;
  Siblings.insert(at, Dragged);
  return Siblings;
}

std::optional<std::vector<qint32>> SwappedOrder(const std::vector<qint32> &TopLevel, qint32 Item, int Delta) {
  const auto at = std::find(TopLevel.begin(), TopLevel.end(), Item);
  if (at == TopLevel.end()) return std::nullopt;
  // Example: {5,7,9}, Item 9 and Delta -1 give i=2, j=1 and the order {5,9,7}. Delta +1 gives j=3,
  // which is out of range, so nothing is returned.
  const auto i = at - TopLevel.begin(), j = i + Delta;
  if (j < 0 || j >= qsizetype(TopLevel.size())) return std::nullopt;
  auto order = TopLevel;
  std::swap(order[i], order[j]);
  return order;
}

bool TItemMoveCommands::frozen(qint32 ItemId) const {
  std::set<qint32> seen;
  // The walk goes from the item upward. It ends at an id that is not listed (such as root 0), or
  // at an id already seen when the stored parents form a loop.
  for (auto i = FVM.ListedItem(ItemId); i && seen.insert(i->Id).second; i = FVM.ListedItem(i->Parent))
    if (FVM.IsItemSigned(i->Id)) return true;
  return false;
}

QString TItemMoveCommands::refusal(qint32 SourceId, qint32 TargetId) const {
  // Source and target are items of the location: of its project.
  if (FVM.IsReadOnly()) return QStringLiteral("Guests cannot change items.");
  // Both the access of the view and the access to the location's project must allow writing.
  const TProjectAccess access = FVM.AccessTo(FVM.ProjectId());
  if (!CanWriteProject(FVM.ProjectAccess()) || !CanWriteProject(access)) return QStringLiteral("The project is read-only.");
  // TargetId 0 (the root) gives no target, so the target-only checks below are skipped. A positive
  // id that is no longer listed is refused.
  const auto target = TargetId > 0 ? FVM.ListedItem(TargetId) : nullptr;
  if (TargetId > 0 && !target) return QStringLiteral("The target item no longer exists.");
  if (target && !CanWriteProject(access)) return QStringLiteral("The target project is read-only.");
  if (frozen(SourceId) || (target && frozen(target->Id))) return kFrozen;
  // Under itself or one of its descendants: the parent chain would close.
  std::set<qint32> seen;
  // The source is met on the way up only when the target is the source or lies below it. Example:
  // source 3, target 8, and 8's parent 5 has parent 3, so the move is refused.
  for (auto i = target; i && seen.insert(i->Id).second; i = FVM.ListedItem(i->Parent))
    if (i->Id == SourceId) return QStringLiteral("An item cannot be moved under itself or one of its own items.");
  return {};
}

TItemMoveCommands::TDropAnswer TItemMoveCommands::CheckDrop(qint32 DraggedId, qint32 TargetId) const {
  TDropAnswer a;
  const auto dragged = FVM.ListedItem(DraggedId), target = FVM.ListedItem(TargetId);
  if (!dragged || !target || DraggedId == TargetId) return a;
  // The drop goes into the target when the target is a procedure or an item and not already the
  // dragged item's parent. Otherwise the drop can only reorder siblings that share a parent.
  const bool into = (target->Level == TItemLevel::Proc || target->Level == TItemLevel::Item) && dragged->Parent != TargetId;
  if (into) {
    a.Refusal = refusal(DraggedId, TargetId);
  } else if (dragged->Parent == target->Parent) {
    // A reorder is checked as a move under the common parent, so that parent must still exist, be
    // writable and not be frozen.
    a.Refusal = refusal(DraggedId, dragged->Parent);
    // Siblings change order: the dropped-on one must not be frozen either.
    if (a.Refusal.isEmpty() && frozen(TargetId)) a.Refusal = kFrozen;
  } else {
    // The levels are unrelated, so Kind stays None with no refusal, and Drop returns false
    // silently.
    return a;
  }
  if (a.Refusal.isEmpty()) a.Kind = into ? TItemDropKind::Reparent : TItemDropKind::Reorder;
  return a;
}

bool TItemMoveCommands::Drop(qint32 DraggedId, qint32 TargetId, TItemDropPosition Position) {
  const TDropAnswer a = CheckDrop(DraggedId, TargetId);
  // The answer is false both for a refusal and for a drop that does nothing; only a refusal is
  // shown.
  if (!a) {
    if (!a.Refusal.isEmpty()) FPrompter.Warn(a.Refusal);
    return false;
  }
  bool reload = false;
  RunCommand(FPrompter, [&] {
    if (a.Kind == TItemDropKind::Reparent) {
      // If the item can no longer be found, nothing changes and reload stays false.
      if (const auto dragged = FVM.FindItem(DraggedId)) {
        reparent(dragged, TargetId);
        reload = true;
      }
      return;
    }
    // The siblings are taken in the tree's current order, among the items that share the dragged
    // item's parent.
    const qint32 parent = FVM.ListedItem(DraggedId)->Parent;
    std::vector<qint32> siblings;
    for (const auto *i : FVM.ItemOrder())
      if (i->Parent == parent) siblings.push_back(i->Id);
    reorder(ReorderedSiblings(siblings, DraggedId, TargetId, Position));
    reload = true;
  });
  return reload;
}

void TItemMoveCommands::reparent(const std::shared_ptr<TItem> &Item, qint32 NewParent) {
  const qint32 old = Item->Parent;
  Item->Parent = NewParent;
  // When the update is refused, the old parent is put back on the shared item so the tree shown
  // does not keep the rejected place.
  if (!FVM.UpdateItem(Item)) {
    Item->Parent = old;
    FPrompter.Warn(
        QStringLiteral("Item %1 was not moved: it is signed and cannot be moved, or its new place now lies under it.")
            .arg(quoted(Item->Title)));
    return;
  }
  FVM.SelectItem(Item->Id, 0);
}

void TItemMoveCommands::reorder(const std::vector<qint32> &Ids) { FVM.ReorderItems(FVM.FindItems(Ids)); }

std::vector<TMoveChoice> TItemMoveCommands::ItemTargets(qint32 ItemId) const {
  // The root row (id 0) always comes first.
  std::vector<TMoveChoice> rows{{0, QStringLiteral("(Root)")}};
  // Not the item itself nor one of its own items: the move would be refused.
  const auto ownOrBelow = [this, ItemId](const TItemRows::TItemKey *Row) {
    std::set<qint32> seen;
    for (auto r = Row; r && seen.insert(r->Id).second; r = FVM.ListedItem(r->Parent))
      if (r->Id == ItemId) return true;
    return false;
  };
  for (const auto *i : FVM.ItemRows()) {
    // Only procedures and items can hold items. Rows that have a parent are indented by four
    // spaces.
    if (ownOrBelow(i) || (i->Level != TItemLevel::Proc && i->Level != TItemLevel::Item)) continue;
    rows.push_back({i->Id, (i->Parent != 0 ? QStringLiteral("    ") : QString()) + i->Title});
  }
  return rows;
}

std::vector<TMoveChoice> TItemMoveCommands::FileTargets(qint32 ItemId) const {
  std::vector<TMoveChoice> rows;
  for (const auto *i : FVM.ItemRows())
    if (i->Id != ItemId) rows.push_back({i->Id, (i->Parent != 0 ? QStringLiteral("    ") : QString()) + i->Title});
  return rows;
}

bool TItemMoveCommands::MoveItemTo(qint32 ItemId) {
  const auto item = FVM.FindItem(ItemId);
  if (!item) return false;
  qint32 chosen = 0;
  if (!FDialogs.MoveTargetDialog(QStringLiteral("Move \"%1\" to...").arg(item->Title), ItemTargets(ItemId), chosen)) return false;
  // Choosing the current parent is no move, so it returns false without a message.
  if (chosen == item->Parent) return false;
  if (const QString no = refusal(item->Id, chosen); !no.isEmpty()) {
    FPrompter.Warn(no);
    return false;
  }
  bool reload = false;
  RunCommand(FPrompter, [&] {
    reparent(item, chosen);
    reload = true;
  });
  return reload;
}

bool TItemMoveCommands::MoveFileTo(qint32 ItemId, qint32 FileId) {
  const auto item = FVM.FindItem(ItemId);
  if (!item) return false;
  std::shared_ptr<TFile> file;
  for (const auto &f : item->Files.Items())
    if (f->Id == FileId) file = f;
  if (!file) return false;
  qint32 chosen = 0;
  // A file needs an item, so the root (0), any id below it and the file's own item are rejected
  // silently.
  if (!FDialogs.MoveTargetDialog(QStringLiteral("Move file \"%1\" to...").arg(file->Title), FileTargets(ItemId), chosen) ||
      chosen == ItemId || chosen <= 0)
    return false;
  return MoveFile(ItemId, FileId, chosen);
}

bool TItemMoveCommands::MoveFile(qint32 ItemId, qint32 FileId, qint32 TargetId) {
  const auto item = FVM.FindItem(ItemId), target = FVM.FindItem(TargetId);
  if (!item || !target) return false;
  std::shared_ptr<TFile> file;
  for (const auto &f : item->Files.Items())
    if (f->Id == FileId) file = f;
  if (!file) return false;
  // A file's item gives it up and the target takes it in: both must be open.
  QString no = refusal(ItemId, 0);
  if (no.isEmpty() && (frozen(TargetId) || !CanWriteProject(FVM.AccessTo(target->ProjectID))))
    no = frozen(TargetId) ? kFrozen : QStringLiteral("The target project is read-only.");
  if (!no.isEmpty()) {
    FPrompter.Warn(no);
    return false;
  }
  bool reload = false;
  RunCommand(FPrompter, [&] {
    TStoreWork store = StoreWorkOf(FStorage);
    const QString from = FVM.StoredFilePathOf(*item, file->FullName(), FStorage.Layout);
    const QString to = FVM.StoredFilePathOf(*target, file->FullName(), FStorage.Layout);
    // When either path is empty, no bytes are moved and only the row moves. Move returning false
    // means it was cancelled, so reload stays false.
    if (!from.isEmpty() && !to.isEmpty()) {
      try {
        if (!store.Move({{from, to}}, QStringLiteral("Moving %1...").arg(quoted(file->Title)))) return;  // cancelled
      } catch (const EFileMoveFailed &) {
        qor::log::Caught(lcDesktop, QStringLiteral("Moving the stored file %1 to %2").arg(from, to));
        FPrompter.Error(QStringLiteral("The stored file of %1 could not be moved; nothing was moved.").arg(quoted(file->Title)));
        return;
      }
    }
    // The row moves only after the bytes have moved. A false Commit means the view refused the
    // change, and the tree is reloaded anyway.
    if (!store.Commit([&] { return FVM.MoveFile(file, TargetId); })) {
      FPrompter.Warn(
          QStringLiteral("File %1 was not moved: its item or the item it was to go to is signed and cannot be modified.")
              .arg(quoted(file->Title)));
    } else {
      // The picture is named by the item it was made under: it goes, and is made again under the new one.
      store.Remove({StoredPreviewPath(FStorage.Layout, ItemId, FileId)}, QStringLiteral("Moving %1...").arg(quoted(file->Title)));
      FVM.SelectItem(TargetId, FileId);
    }
    reload = true;
  });
  return reload;
}

std::vector<qint32> TItemMoveCommands::topLevel() const {
  std::vector<qint32> ids;
  for (const auto *i : FVM.ItemOrder())
    if (i->Parent == 0) ids.push_back(i->Id);
  return ids;
}

bool TItemMoveCommands::MoveTopLevel(qint32 ItemId, int Delta) {
  // Only FVM.CanEdit gates Move Up/Down; refusal and frozen are not asked here.
  if (!FVM.CanEdit()) return false;
  const auto order = SwappedOrder(topLevel(), ItemId, Delta);
  if (!order) return false;
  bool reload = false;
  RunCommand(FPrompter, [&] {
    reorder(*order);
    reload = true;
    FVM.SelectItem(ItemId, 0);
  });
  return reload;
}

bool TItemMoveCommands::SortTopLevel(bool ByName) {
  if (!FVM.CanEdit()) return false;
  std::vector<const TItemRows::TItemRow *> items;
  // Called for its side effect: it fetches all rows in one go before ItemRow is asked for each id.
  FVM.ItemRows();  // titles and dates of all at once, not block by block
  for (qint32 id : topLevel()) items.push_back(FVM.ItemRow(id));
  // With fewer than two items there is nothing to sort, so it returns false.
  if (items.size() < 2) return false;
  // A stable sort keeps the current order of items with equal titles (ignoring case) or equal
  // dates.
  std::stable_sort(items.begin(), items.end(), [ByName](const auto &a, const auto &b) {
    return ByName ? a->Title.compare(b->Title, Qt::CaseInsensitive) < 0 : a->CreatedDate < b->CreatedDate;
  });
  std::vector<qint32> ids;
  for (const auto &i : items) ids.push_back(i->Id);
  bool reload = false;
  RunCommand(FPrompter, [&] {
    reorder(ids);
    reload = true;
  });
  return reload;
}
