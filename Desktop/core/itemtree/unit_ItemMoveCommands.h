#pragma once
// Moving and ordering items and files inside the item tree: "Move to...",
// drops, "Move Up"/"Move Down" and the two sorts. Every move asks the same
// questions first (write access to source and target, nothing signed on
// either side or above them, no parent cycle) and changes nothing when one
// says no; a stored file moves with its row or neither moves.
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "shared/unit_CommandRule.h"
#include "itemtree/unit_ItemTreeCommands.h"

class TItemTreeVM;
class IPrompter;
class IItemTreeDialogs;

enum class TItemDropPosition { OnNode, Above, Below };

// What a drop of one item on another does.
enum class TItemDropKind { None, Reparent, Reorder };

// The order of the siblings after a drop: Dragged taken out, then put at
// Target's place (Above) or right after it, counted after the removal. The
// list is returned unchanged when Target is not in it.
std::vector<qint32> ReorderedSiblings(std::vector<qint32> Siblings, qint32 Dragged, qint32 Target, TItemDropPosition Position);

// The top-level order after swapping Item with its neighbour (Delta -1 up,
// +1 down); nothing when Item is not in the list or has no such neighbour.
std::optional<std::vector<qint32>> SwappedOrder(const std::vector<qint32> &TopLevel, qint32 Item, int Delta);

class TItemMoveCommands {
 public:
  TItemMoveCommands(TItemTreeVM &VM, IPrompter &Prompter, IItemTreeDialogs &Dialogs, TItemFileStorage Storage)
      : FVM(VM), FPrompter(Prompter), FDialogs(Dialogs), FStorage(std::move(Storage)) {}

  // What a drop would do, with the reason when it is refused; no message.
  struct TDropAnswer {
    TItemDropKind Kind = TItemDropKind::None;
    QString Refusal;  // empty when accepted (or nothing to do)
    explicit operator bool() const { return Kind != TItemDropKind::None; }
  };
  TDropAnswer CheckDrop(qint32 DraggedId, qint32 TargetId) const;
  // The drop; a refusal is shown and nothing changes. True: reload.
  bool Drop(qint32 DraggedId, qint32 TargetId, TItemDropPosition Position);

  // "Move to..." of an item: the dialog offers the root and the location's
  // procedures and items. True: reload.
  bool MoveItemTo(qint32 ItemId);
  // "Move to..." of a file: every other item of the location.
  bool MoveFileTo(qint32 ItemId, qint32 FileId);
  // The file row under Target, its stored bytes with it.
  bool MoveFile(qint32 ItemId, qint32 FileId, qint32 TargetId);
  // Move Up / Move Down of a top-level item; False when nothing changed.
  bool MoveTopLevel(qint32 ItemId, int Delta);
  // By Name (ignoring case) or by date created; top-level items only.
  bool SortTopLevel(bool ByName);

  // The rows of the two move dialogs (id, text as listed).
  std::vector<TMoveChoice> ItemTargets(qint32 ItemId) const;
  std::vector<TMoveChoice> FileTargets(qint32 ItemId) const;

 private:
  // Empty when an item may leave Source for a place under Target (0: root).
  // Why the item (of the location) may not go under TargetId; empty when it may.
  QString refusal(qint32 SourceId, qint32 TargetId) const;
  bool frozen(qint32 ItemId) const;  // signed, or below a signed item
  // Either way the tree is read again: what the user was told shows.
  void reparent(const std::shared_ptr<TItem> &Item, qint32 NewParent);
  void reorder(const std::vector<qint32> &Ids);
  std::vector<qint32> topLevel() const;

  TItemTreeVM &FVM;
  IPrompter &FPrompter;
  IItemTreeDialogs &FDialogs;
  TItemFileStorage FStorage;
};
