/*
 * Decides whether each item-tree command may run and then runs it: creating, editing, duplicating
 * and deleting items, folders, notes, protocols, values and files. Run builds the selection's
 * facts with Facts, asks ItemCommandAllowed, shows a refusal through the prompter, and otherwise
 * runs run() inside RunCommand, whose outcome says whether the tree reloads. Commands that touch
 * stored bytes take a TStoreWork from FStorage: the bytes move, land or step aside first and the
 * row is written afterwards through the store work's Commit, so a cancel or a move failure leaves
 * the row naming where the bytes are. Edits that meet another user's save are rebased onto the
 * stored record and offered again in the dialog.
 */
#include "itemtree/unit_ItemTreeCommands.h"

#include "unit_ServerConflict.h"

#include "itemtree/unit_FileDialogLogic.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <stdexcept>

#include "shared/unit_SharedRoutines.h"

#include "models/unit_ProjectAccess.h"
#include "shared/unit_CommandRunner.h"
#include "unit_FileRelocation.h"
#include "unit_FileStore.h"
#include "unit_NewFileBytes.h"
#include "files/unit_RemoteFileTracker.h"
#include "itemtree/unit_ItemMoveCommands.h"
#include "itemtree/unit_ItemRecordCommands.h"
#include "projecttree/unit_ProjectTreeCommands.h"
#include "shared/unit_Prompter.h"
#include "shared/unit_DesktopLog.h"

namespace {

// Wraps text in double quotes for messages; quotes inside the text are not escaped.
QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// kNoTarget also serves as a marker: Run compares a refusal's reason with it to show an
// information instead of a warning.
const QString kSigned = QStringLiteral("The item is signed and cannot be modified.");
const QString kNoTarget = QStringLiteral("Could not find parent item. Please select an item.");

// The bytes of a new file could not be stored; its row goes again.
class EStoreFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user cancelled storing the bytes of a new file; its row goes again.
class EStoreCancelled : public std::runtime_error {
 public:
  // Derives from std::runtime_error, so addFile must catch it before its std::runtime_error
  // handler or a cancel would be reported as an upload failure.
  EStoreCancelled() : std::runtime_error("cancelled") {}
};

// Linear search by Id that returns the first match, or null when none matches or the list is
// empty; each element is dereferenced, so the list must hold no null pointers.
template <class T>
std::shared_ptr<T> findIn(const std::vector<std::shared_ptr<T>> &List, qint32 Id) {
  for (const auto &e : List)
    if (e->Id == Id) return e;
  return nullptr;
}

// Returns at the first entry with the Id even when it is not a TProtocol, in which case the cast
// gives null, just as for a missing Id.
std::shared_ptr<TProtocol> entryOf(const TItem &Item, qint32 EntryId) {
  for (const auto &e : Item.Entries.Items())
    if (e->Id == EntryId) return std::dynamic_pointer_cast<TProtocol>(e);
  return nullptr;
}

bool isNote(const TProtocol &P) { return P.ProtocolType == ptNote; }

}  // namespace

// The levels the New menu offers under a target. Proc is added in every case because a new
// procedure always goes to the top level: no target or a folder gives {Proc, Item}, a Proc gives
// {Proc, Item, Action}, and an Item or Action gives {Action, Proc}.
TItemLevels NewLevelsUnder(std::optional<TItemLevel> Target) {
  TItemLevels levels;
  if (!Target || *Target == TItemLevel::Folder)
    levels = {TItemLevel::Proc, TItemLevel::Item};
  else if (*Target == TItemLevel::Proc)
    levels = {TItemLevel::Item, TItemLevel::Action};
  else
    levels = {TItemLevel::Action};
  levels.insert(TItemLevel::Proc);
  return levels;
}

// The title for a copy bumps the last letter before any closing brackets: "Sample A" gives "Sample
// B", "Run (Z)" gives "Run (AA)", "Test" gives "TestB" and an empty title gives "B".
QString NextDuplicateTitle(const QString &Title) {
  if (Title.isEmpty()) return QStringLiteral("B");
  qsizetype end = Title.size();
  while (end > 0 && (Title[end - 1] == u')' || Title[end - 1] == u']')) --end;
  const QString suffix = Title.mid(end);
  QString head = Title.left(end);
  const QChar last = head.isEmpty() ? QChar() : head.back();
  // Only upper-case A to Y bump; a lower-case letter, digit or nothing (an all-bracket title like
  // "))" gives "B))") gets "B" appended instead, so "Sample 1" becomes "Sample 1B".
  if (last >= u'A' && last <= u'Y')
    head.back() = QChar(last.unicode() + 1);
  else if (last == u'Z')
    head.replace(head.size() - 1, 1, QStringLiteral("AA"));
  else
    head += u'B';
  return head + suffix;
}

// The checks run in a fixed order: no project refuses everything, Refresh is then allowed even to
// guests and read-only projects, and guests and read-only access refuse every other command before
// the selection is looked at.
TRuleAnswer ItemCommandAllowed(TItemCommand Command, const TItemCommandFacts &F) {
  const auto no = TRuleAnswer::No;
  if (!F.ProjectShown) return no(QStringLiteral("No project is shown."));
  if (Command == TItemCommand::Refresh) return TRuleAnswer::Yes();
  if (F.Guest) return no(QStringLiteral("Guests cannot change items."));
  if (!CanWriteProject(F.Access)) return no(QStringLiteral("The project is read-only."));
  // Any node kind counts as a selection, a file node included.
  const bool selected = F.Kind != TItemNodeKind::None;
  const auto unavailable = [&] { return no(QStringLiteral("This command is not available.")); };
  switch (Command) {
    case TItemCommand::New:
    case TItemCommand::NewProc:
    case TItemCommand::NewItem:
    case TItemCommand::NewAction:
    case TItemCommand::NewFolder:
    case TItemCommand::Refresh:
      return TRuleAnswer::Yes();
    case TItemCommand::NewFromTemplate:
      return F.DialogAvailable ? TRuleAnswer::Yes() : unavailable();
    case TItemCommand::AddNote:
    case TItemCommand::AddProtocol:
    case TItemCommand::AddFile:
      if (!selected) {
        if (Command == TItemCommand::AddNote) return no(QStringLiteral("Please select an item to add a note to."));
        if (Command == TItemCommand::AddProtocol) return no(QStringLiteral("Please select an item to add a protocol to."));
        return no(QStringLiteral("Please select an item to add a file to."));
      }
      // Level is empty when Facts found no row for the selected node, so the target item is
      // unknown.
      if (!F.Level) return no(kNoTarget);
      if (F.Signed) return no(kSigned);
      return F.DialogAvailable ? TRuleAnswer::Yes() : unavailable();
    case TItemCommand::AddValue:
      if (!selected) return no(QStringLiteral("Please select a procedure or an action."));
      // An empty Level compares unequal to both levels, so a node without a row is refused here
      // too.
      if (F.Level != TItemLevel::Proc && F.Level != TItemLevel::Action)
        return no(QStringLiteral("Please select a procedure or an action to add a value to."));
      if (F.Signed) return no(kSigned);
      return TRuleAnswer::Yes();
    case TItemCommand::Edit:
      if (!selected || !F.Level) return no(QStringLiteral("Please select an item."));
      if (F.Kind == TItemNodeKind::Item) {
        if (F.Level == TItemLevel::Folder) return no(QStringLiteral("A folder has nothing to edit."));
        // A signed item opens its signature, read-only.
        if (F.Signed) return F.DialogAvailable ? TRuleAnswer::Yes() : no(kSigned);
        return TRuleAnswer::Yes();
      }
      if (F.Signed) return no(kSigned);
      // A non-note entry is edited in the protocol editor, so it needs that dialog; a note uses
      // the note dialog and needs nothing extra.
      if (F.Kind == TItemNodeKind::Entry && !F.EntryIsNote && !F.DialogAvailable) return unavailable();
      return TRuleAnswer::Yes();
    case TItemCommand::Duplicate:
      // Folders and non-item nodes cannot be duplicated; only a procedure, item or action can.
      if (F.Kind != TItemNodeKind::Item || !F.Level || F.Level == TItemLevel::Folder)
        return no(QStringLiteral("Please select an item to duplicate."));
      return F.DialogAvailable ? TRuleAnswer::Yes() : unavailable();
    case TItemCommand::Delete:
      if (!selected || !F.Level) return no(QStringLiteral("Please select an item."));
      if (F.Signed) return no(kSigned);
      return TRuleAnswer::Yes();
  }
  // Reached only for a command value outside the listed enumerators.
  return no(QStringLiteral("Unknown command."));
}

namespace {

// Every file command stores, moves or removes bytes: commands without a
// store are a composition fault, refused where they are made.
TItemFileStorage checkedStorage(TItemFileStorage Storage) {
  // Throws at construction, so no commands object exists whose Stores, Put or Base callback is
  // missing.
  if (!Storage.Stores || !Storage.Put || !Storage.Base)
    throw std::logic_error("item commands made without a file store (the store opens before the item tree binds)");
  return Storage;
}

}  // namespace

// Without a Stores callback the store work gets a null store.
TStoreWork StoreWorkOf(const TItemFileStorage &Storage) {
  return TStoreWork(Storage.Stores ? Storage.Stores() : nullptr, Storage.Progress);
}

// Both helpers are built with FStorage, the storage checkedStorage let through.
TItemTreeCommands::TItemTreeCommands(TItemTreeVM &VM, IPrompter &Prompter, IItemTreeDialogs &Dialogs,
                                     IProjectTreeDialogs &FolderDialog, TItemFileStorage Storage)
    : FVM(VM),
      FPrompter(Prompter),
      FDialogs(Dialogs),
      FFolderDialog(FolderDialog),
      FStorage(checkedStorage(std::move(Storage))),
      FMoves(std::make_unique<TItemMoveCommands>(VM, Prompter, Dialogs, FStorage)),
      FRecords(std::make_unique<TItemRecordCommands>(VM, Prompter, Dialogs, FStorage)) {}

TItemTreeCommands::~TItemTreeCommands() = default;

// Null for an invalid index; otherwise the row of the node's item id, whatever kind of node it is.
const TItemRows::TItemRow *TItemTreeCommands::targetRow(const QModelIndex &Index) const {
  return Index.isValid() ? FVM.ItemRow(Index.data(TItemTreeModel::ItemIdRole).toInt()) : nullptr;
}

std::shared_ptr<TItem> TItemTreeCommands::targetItem(const QModelIndex &Index) const {
  if (!Index.isValid()) return nullptr;
  return FVM.FindItem(Index.data(TItemTreeModel::ItemIdRole).toInt());
}

// Collects what ItemCommandAllowed needs: Guest comes from the read-only view, ProjectShown from a
// positive project id, and the level, signed state and note flag only when the node has a row.
TItemCommandFacts TItemTreeCommands::Facts(TItemCommand Command, const QModelIndex &Index) const {
  TItemCommandFacts f;
  f.Guest = FVM.IsReadOnly();
  f.Access = FVM.ProjectAccess();
  f.ProjectShown = FVM.ProjectId() > 0;
  if (Index.isValid()) f.Kind = TItemNodeKind(Index.data(TItemTreeModel::KindRole).toInt());
  if (const auto item = targetRow(Index)) {
    f.Level = item->Level;
    // Signed either in the store or marked frozen by the model's row.
    f.Signed = FVM.IsItemSigned(item->Id) || Index.data(TItemTreeModel::FrozenRole).toBool();
    if (f.Kind == TItemNodeKind::Entry) {
      const qint32 id = Index.data(TItemTreeModel::IdRole).toInt();
      // The loop does not stop at a match; if two entries shared the id, the last one would
      // decide.
      for (const auto &e : TItemRows::EntriesOf(*item))
        if (e.Id == id) f.EntryIsNote = e.ProtocolType == ptNote;
    }
  }
  switch (Command) {
    case TItemCommand::NewFromTemplate:
      f.DialogAvailable = FDialogs.Available(TItemExtraDialog::NewFromTemplate);
      break;
    case TItemCommand::Duplicate:
      f.DialogAvailable = FDialogs.Available(TItemExtraDialog::ItemPicker);
      break;
    case TItemCommand::AddProtocol:
      // Adding a protocol first picks a template and then opens the editor, so both dialogs must
      // exist.
      f.DialogAvailable =
          FDialogs.Available(TItemExtraDialog::ProtocolTemplate) && FDialogs.Available(TItemExtraDialog::ProtocolEditor);
      break;
    case TItemCommand::Edit:
      // For Edit the dialog depends on the node: an item needs the signature view (used when
      // signed), an entry the protocol editor; other kinds leave DialogAvailable at its default.
      if (f.Kind == TItemNodeKind::Item)
        f.DialogAvailable = FDialogs.Available(TItemExtraDialog::SignatureView);
      else if (f.Kind == TItemNodeKind::Entry)
        f.DialogAvailable = FDialogs.Available(TItemExtraDialog::ProtocolEditor);
      break;
    default:
      break;
  }
  return f;
}

// ParentId 0 stands for the top level when nothing is selected.
TItemTreeCommands::TNewMenu TItemTreeCommands::NewMenu(const QModelIndex &Index) const {
  TNewMenu menu;
  const auto item = targetRow(Index);
  menu.ParentId = item ? item->Id : 0;
  menu.Levels = NewLevelsUnder(item ? std::optional<TItemLevel>(item->Level) : std::nullopt);
  return menu;
}

void TItemTreeCommands::status(const QString &Text) {
  if (OnStatus) OnStatus(Text);
}

void TItemTreeCommands::reselect(qint32 ItemId, qint32 ChildId) { FVM.SelectItem(ItemId, ChildId); }

// Returns whether the tree is to be reloaded; FAddedItem and FChangedItem are cleared first so
// they describe only this run.
bool TItemTreeCommands::Run(TItemCommand Command, const QModelIndex &Index) {
  FAddedItem = 0;
  FChangedItem = 0;
  const TItemCommandFacts facts = Facts(Command, Index);
  const TRuleAnswer answer = ItemCommandAllowed(Command, facts);
  if (!answer) {
    const auto item = targetRow(Index);
    // Deleting a signed item gets a warning naming it; reasons that ask for a selection, and
    // kNoTarget, are mere information; all others are warnings.
    if (Command == TItemCommand::Delete && facts.Kind == TItemNodeKind::Item && facts.Signed && item)
      FPrompter.Warn(QStringLiteral("Cannot delete item %1 because it is signed.").arg(quoted(item->Title)));
    else if (answer.Reason.startsWith(QLatin1String("Please select")) || answer.Reason == kNoTarget)
      FPrompter.Inform(answer.Reason);
    else
      FPrompter.Warn(answer.Reason);
    return false;
  }
  bool reload = false;
  // A failure part way may have changed rows: reload to show what is there,
  // unless the database is out of reach (a reconnect reloads by itself).
  bool lost = false;
  // RunCommand reports a failure itself and returns false; the tree then reloads unless lost says
  // the database went out of reach.
  if (!RunCommand(FPrompter, [&] { reload = run(Command, Index); }, &lost)) reload = !lost;
  // Cleared after every command, refused ones excepted, since they return earlier.
  status({});
  return reload;
}

// Dispatches to the command's method; each returns whether the tree is to be reloaded.
bool TItemTreeCommands::run(TItemCommand Command, const QModelIndex &Index) {
  // Made only for the commands that change it.
  const auto item = [&] { return targetItem(Index); };
  switch (Command) {
    case TItemCommand::New:
      // No reload: New only opens a menu, handled by the frame.
      return false;  // the frame pops the menu up
    case TItemCommand::NewProc:
      return newAction(Index, TItemLevel::Proc);
    case TItemCommand::NewAction:
      return newAction(Index, TItemLevel::Action);
    case TItemCommand::NewItem:
      return newItem(Index);
    case TItemCommand::NewFolder:
      return newFolder(Index);
    case TItemCommand::NewFromTemplate:
      return newFromTemplate();
    case TItemCommand::Edit:
      return edit(Index);
    case TItemCommand::Duplicate:
      return duplicate(item());
    case TItemCommand::Delete:
      return remove(Index);
    case TItemCommand::AddNote:
      return addNote(item());
    case TItemCommand::AddProtocol:
      return addProtocol(item());
    case TItemCommand::AddValue:
      return addValue(item());
    case TItemCommand::AddFile:
      return addFile(item());
    case TItemCommand::Refresh:
      // The cache is dropped so the reload reads everything from the database.
      FVM.EvictCache();
      return true;
  }
  return false;
}

bool TItemTreeCommands::newAction(const QModelIndex &Index, TItemLevel Level) {
  // A procedure always starts at the top level.
  const qint32 parent = Level == TItemLevel::Proc ? 0 : NewMenu(Index).ParentId;
  TItem dlg;
  dlg.Level = Level;
  // The dialog is offered only this level; a cancel writes nothing.
  if (!FDialogs.ActionDialog(dmNew, dlg, {Level})) return false;
  // Each add its own unit: one the server gave up for another writer's is run
  // again alone, never one that was stored.
  const auto item = RunAgainOnServerConflict(
      [&] {
        return FVM.AddItem(dlg.Type_, dlg.Title, Level, parent, dlg.Description, dlg.ActionType.Get(), dlg.Equipment.Get(),
                           dlg.Properties);
      },
      WindowPause);
  // The values typed in the dialog are written one by one after the item row exists, each through
  // adding keyed by the new item's Id.
  for (const auto &v : dlg.Values.Items())
    adding(item->Id, [&](const std::shared_ptr<TItem> &Into) {
      return FVM.AddValue(v->ValueType.Get(), v->RecType, v->Value, Into, v->Tol, v->Description);
    });
  reselect(item->Id, 0);
  return true;
}

bool TItemTreeCommands::newItem(const QModelIndex &Index) {
  const qint32 parent = NewMenu(Index).ParentId;
  TItem dlg;
  dlg.Level = TItemLevel::Item;
  if (!FDialogs.ItemDialog(dmNew, dlg)) return false;
  const auto item = RunAgainOnServerConflict(
      [&] { return FVM.AddItem(dlg.Type_, dlg.Title, TItemLevel::Item, parent, dlg.Description, nullptr, nullptr, dlg.Properties); },
      WindowPause);
  reselect(item->Id, 0);
  return true;
}

bool TItemTreeCommands::newFolder(const QModelIndex &Index) {
  const auto target = targetRow(Index);
  // A folder goes under the selection only when it is an item node of level Proc or Folder; an
  // action or an entry selected puts it at the top level.
  const bool under = target && Index.data(TItemTreeModel::KindRole).toInt() == int(TItemNodeKind::Item) &&
                     (target->Level == TItemLevel::Proc || target->Level == TItemLevel::Folder);
  TProjectDialogValues v;
  if (!FFolderDialog.ProjectDialog(dmNew, QStringLiteral("folder"), v, false)) return false;
  const auto folder = RunAgainOnServerConflict(
      [&] {
        // A folder row carries the type Other, no action type, equipment or properties.
        return FVM.AddItem(TItemType::Other, v.Title, TItemLevel::Folder, under ? target->Id : 0, v.Description, nullptr, nullptr,
                           QString());
      },
      WindowPause);
  reselect(folder->Id, 0);
  return true;
}

bool TItemTreeCommands::newFromTemplate() {
  // The dialog creates the item itself and returns its id, or nothing on cancel.
  const auto id = FDialogs.NewFromTemplate(FVM.ProjectId(), FVM.FolderId(), FVM.UserId());
  if (!id) return false;
  reselect(*id, 0);
  // Recorded so the caller knows which item this run added.
  FAddedItem = *id;
  return true;
}

bool TItemTreeCommands::edit(const QModelIndex &Index) {
  const auto item = targetItem(Index);
  // For entry and file nodes IdRole holds the entry's or file's id, not the item's.
  const qint32 id = Index.data(TItemTreeModel::IdRole).toInt();
  switch (TItemNodeKind(Index.data(TItemTreeModel::KindRole).toInt())) {
    case TItemNodeKind::Item:
      return editItem(item);
    case TItemNodeKind::Entry:
      return editEntry(item, id);
    case TItemNodeKind::File:
      return editFile(item, id);
    default:
      return false;
  }
}

namespace {
// A save of a dialog that another user's change overtook: the server's
// conflict or the program's.
bool metAnotherWriter(const std::exception &E) {
  // The program's optimistic-lock error counts as well as a database error the server reports as a
  // conflict.
  if (dynamic_cast<const EOptimisticLock *>(&E)) return true;
  const auto *db = dynamic_cast<const qor::db::EDatabaseError *>(&E);
  return db && db->isConflict();
}
}  // namespace

bool TItemTreeCommands::editItem(const std::shared_ptr<TItem> &Item) {
  // A signed item only shows its signature; nothing is written and the tree is not reloaded.
  if (FVM.IsItemSigned(Item->Id)) {
    FDialogs.SignatureView(*Item);
    return false;
  }
  // What the dialog opened with: after another user's change, a field the
  // user left as it was shows what is stored now.
  TItemEdits opened = TItemEdits::Of(*Item);
  // The record a save goes to: the item as read, or as stored now once a
  // save met another user's change.
  std::shared_ptr<TItem> target = Item;
  QString oldTitle = Item->Title;
  bool updated = false, told = false;
  // Saved from inside the dialog: a save that fails because the database
  // server is gone says so, keeps the dialog open with what was typed and
  // leaves nothing of it pending, so the user saves again once it is back.
  // One that another user's change overtook keeps what was typed too, on the
  // record as stored now, to be saved again.
  const auto save = [&] {
    const TItemEdits typed = TItemEdits::Of(*Item);
    // After a rebase the typed fields are copied onto the stored record, which is the one written.
    if (target != Item) FVM.ApplyEdits(*target, typed);
    bool lost = false, overtaken = false;
    told = !RunCommand(
        FPrompter,
        [&] {
          try {
            updated = storeEdit(target, oldTitle);
          } catch (const std::exception &e) {
            // Any failed save drops the pending edit of the record before the error is judged, so
            // a retry starts from a clean record.
            FVM.ForgetUnsavedEdit(target);
            if (!metAnotherWriter(e)) throw;
            qor::log::Caught(lcDesktop, QStringLiteral("Saving item %1").arg(quoted(oldTitle)));
            overtaken = true;
          }
        },
        &lost);
    // Kept holds the dialog open only when the failure was a lost database that RunCommand already
    // reported; success and every other failure close it.
    if (!overtaken) return told && lost ? IItemTreeDialogs::TDialogSave::Kept : IItemTreeDialogs::TDialogSave::Closes;
    const auto stored = FVM.ReadItemAgain(Item->Id);
    // A record that is gone or marked deleted cannot take the save, so the dialog closes after the
    // warning.
    if (!stored || stored->IsDeleted) {
      told = true;
      FPrompter.Warn(QStringLiteral("This record was deleted by another user while you were editing it.\r\n"
                                    "Your changes cannot be saved."));
      return IItemTreeDialogs::TDialogSave::Closes;
    }
    const TItemEdits now = TItemEdits::Of(*stored);
    // Fields the user left as opened take the stored value, typed changes stay: opened title "A",
    // stored now "B", typed "A" shows "B", typed "C" shows "C".
    FVM.ApplyEdits(*Item, TItemEdits::Merge(opened, typed, now));
    opened = now;
    // The next save compares against this stored state and renames from the stored title, so store
    // moves start from the folder the files are in now.
    target = stored;
    oldTitle = stored->Title;
    FPrompter.Warn(QStringLiteral("This record was modified by another user while you were editing it.\r\n"
                                  "Your changes are still in the dialog; the fields you did not change show what is "
                                  "stored now. Save again to store your changes, or Cancel."));
    return IItemTreeDialogs::TDialogSave::Rebased;
  };
  bool saved = false;
  // A folder has neither dialog, so saved stays false and nothing happens.
  if (Item->Level == TItemLevel::Item)
    saved = FDialogs.EditItemDialog(*Item, save);
  else if (Item->Level == TItemLevel::Proc || Item->Level == TItemLevel::Action)
    saved = FDialogs.EditActionDialog(*Item, {Item->Level}, save);
  if (!saved) {
    // Cancelled after a save met another user's change: the trees show what is stored.
    if (target != Item) reselect(Item->Id, 0);
    // A cancel reloads only when a rebase changed what the trees should show.
    return target != Item;
  }
  // Neither stored nor reported means storeEdit returned false without throwing: the row was
  // refused because the item is signed.
  if (!updated && !told)
    FPrompter.Warn(
        QStringLiteral("Item %1 was not saved: it is signed and cannot be modified.").arg(quoted(target->Title)));
  // Saved as it was: only its own row changed. Anything else shows what is stored again.
  if (updated && !told && target == Item) FChangedItem = Item->Id;
  reselect(Item->Id, 0);
  return true;
}

// The item's folder in the store is named by its title: its files go to the
// folder of a new one first, and back when the row is not written.
bool TItemTreeCommands::storeEdit(const std::shared_ptr<TItem> &Item, const QString &OldTitle) {
  // Moves the item's stored files to the folder of its new title before the row is written through
  // Commit. When nothing was renamed RenameMoves presumably gives no pairs and the move has
  // nothing to do. Returns whether the row was written.
  TStoreWork store = StoreWorkOf(FStorage);
  std::vector<TStoreWork::TMove> moves;
  for (const auto &[from, to] : FVM.RenameMoves(*Item, FStorage.Layout)) moves.push_back({from, to});
  QString notMoved;
  try {
    if (!store.Move(moves, QStringLiteral("Moving the stored files of %1...").arg(quoted(OldTitle))))
      notMoved = QStringLiteral("moving its stored files was cancelled");
  } catch (const EFileMoveFailed &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Renaming item %1").arg(quoted(OldTitle)));
    notMoved = QStringLiteral("its stored file \"%1\" could not be moved").arg(e.From());
  }
  if (notMoved.isEmpty()) return store.Commit([&] { return FVM.UpdateItem(Item); });
  // The row keeps naming the folder its files are in: the old title, the other changes.
  Item->Title = OldTitle;
  FPrompter.Error(QStringLiteral("Item %1 was not renamed: %2. Its other changes are saved.").arg(quoted(OldTitle), notMoved));
  // Written directly, outside the store work, since no bytes moved.
  return FVM.UpdateItem(Item);
}

bool TItemTreeCommands::editEntry(const std::shared_ptr<TItem> &Item, qint32 EntryId) {
  // A missing entry, or one that is not a protocol, is left alone without a reload.
  const auto entry = entryOf(*Item, EntryId);
  if (!entry) return false;
  if (!isNote(*entry)) {
    // The protocol editor writes on its own here; the tree reloads afterwards whatever it did.
    FDialogs.ProtocolEditor(entry);
    reselect(Item->Id, EntryId);
    return true;
  }
  // What the dialog opened with: after another user's save the title shows
  // what is stored now where the user left it as it was; the text typed is kept.
  QString openedTitle = entry->Title;
  std::shared_ptr<TLabEntry> target = entry;
  // Loops until the note is saved, refused, deleted elsewhere or cancelled; each rebase reopens
  // the dialog with the merged title and the typed text.
  for (;;) {
    if (!FDialogs.NoteDialog(*entry)) {
      if (target != entry) reselect(Item->Id, EntryId);
      return target != entry;
    }
    bool overtaken = false, saved = false;
    // What was typed, before a failed save puts the held note back as stored.
    const QString typedTitle = entry->Title, typedText = entry->FormData;
    // After a rebase the typed title and text go onto the stored entry, which is what gets
    // written; the text is copied only when the stored entry is a protocol.
    if (target != entry) {
      target->Title = entry->Title;
      if (auto p = std::dynamic_pointer_cast<TProtocol>(target)) p->FormData = entry->FormData;
    }
    try {
      // False means the item is signed and refused the write.
      saved = FVM.UpdateEntry(target);
    } catch (const std::exception &e) {
      // Same pattern as the item's save: forget the pending edit, and let any error other than
      // another writer's escape to RunCommand.
      FVM.ForgetUnsavedEdit(target);
      if (!metAnotherWriter(e)) throw;
      qor::log::Caught(lcDesktop, QStringLiteral("Saving the note %1").arg(quoted(entry->Title)));
      overtaken = true;
    }
    if (!overtaken) {
      if (!saved)
        FPrompter.Warn(QStringLiteral("%1 was not saved: its item is signed and cannot be modified.")
                           .arg(quoted(entry->Title)));
      reselect(Item->Id, EntryId);
      return true;
    }
    const auto stored = FVM.ReadEntryAgain(EntryId);
    if (!stored) {
      FPrompter.Warn(QStringLiteral("This record was deleted by another user while you were editing it.\r\n"
                                    "Your changes cannot be saved."));
      reselect(Item->Id, 0);
      return true;
    }
    // Title example: opened "Log", stored now "Log 2": typed "Log" shows "Log 2", typed "Run"
    // stays "Run"; the text typed is always kept.
    entry->Title = typedTitle == openedTitle ? stored->Title : typedTitle;
    entry->FormData = typedText;
    // The next round judges a title change against the stored title.
    openedTitle = stored->Title;
    target = stored;
    FPrompter.Warn(QStringLiteral("This record was modified by another user while you were editing it.\r\n"
                                  "Your changes are still in the dialog: its title shows what is stored now unless you "
                                  "changed it, its text is yours. Save again to store your changes, or Cancel."));
  }
}

// The stored file's name is built from its id, title and extension, so a new title means moving
// the stored bytes before the row is saved.
bool TItemTreeCommands::editFile(const std::shared_ptr<TItem> &Item, qint32 FileId) {
  const auto file = findIn(Item->Files.Items(), FileId);
  if (!file) return false;
  const QString oldTitle = file->Title, oldDescription = file->Description;
  const auto type = file->FileType.Get();
  const QString ext = type ? type->Ext : QString();
  if (!FDialogs.EditFileDialog(*file)) return false;
  TStoreWork store = StoreWorkOf(FStorage);
  if (file->Title != oldTitle) {
    const TStoreLayout layout = FStorage.Layout;
    const QString from = FVM.StoredFilePathOf(*Item, StoredFileName(file->Id, oldTitle, ext), layout);
    const QString to = FVM.StoredFilePathOf(*Item, StoredFileName(file->Id, file->Title, ext), layout);
    try {
      // An empty from path means there is nothing stored to move, and the row is written straight
      // away.
      if (!from.isEmpty() && !store.Move({{from, to}}, QStringLiteral("Renaming %1...").arg(quoted(oldTitle)))) {
        // Cancelled: the file stays as it was.
        file->Title = oldTitle;
        file->Description = oldDescription;
        return false;
      }
    } catch (const EFileMoveFailed &) {
      qor::log::Caught(lcDesktop, QStringLiteral("Renaming the stored file %1").arg(from));
      // The row keeps naming the stored file: old title, new description.
      file->Title = oldTitle;
      FPrompter.Error(layout == TStoreLayout::WebDAV ? QStringLiteral("Failed to rename file on server.")
                                                     : QStringLiteral("Failed to rename the stored file."));
    }
  }
  // Commit runs the row update after any move; false means the item is signed and the row was
  // refused.
  if (!store.Commit([&] { return FVM.UpdateFile(file); })) {
    FPrompter.Warn(
        QStringLiteral("File %1 was not saved: its item is signed and cannot be modified.").arg(quoted(oldTitle)));
  }
  reselect(Item->Id, FileId);
  return true;
}

// The target dialog starts at the shown project and folder; write access to the chosen project is
// checked after it closes.
bool TItemTreeCommands::duplicate(const std::shared_ptr<TItem> &Item) {
  TDuplicateTarget target;
  target.ProjectId = FVM.ProjectId();
  target.FolderId = FVM.FolderId();
  if (!FDialogs.DuplicateTargetDialog(*Item, target)) return false;
  if (!CanWriteProject(FVM.AccessTo(target.ProjectId))) {
    FPrompter.Warn(QStringLiteral("You cannot add items to the chosen project."));
    return false;
  }
  // The copy takes the next duplicate title, so copying "Sample A" makes "Sample B".
  const auto copy = FVM.DuplicateItem(Item, target.ProjectId, target.FolderId, target.ParentId, NextDuplicateTitle(Item->Title),
                                      target.LinkToOriginal);
  // No reload when nothing was copied or the copy went to another project or folder, since the
  // shown tree does not change.
  if (!copy || target.ProjectId != FVM.ProjectId() || target.FolderId != FVM.FolderId()) return false;
  reselect(copy->Id, 0);
  return true;
}

bool TItemTreeCommands::remove(const QModelIndex &Index) {
  const auto item = targetItem(Index);
  const qint32 id = Index.data(TItemTreeModel::IdRole).toInt();
  // Every deletion asks Yes or No with No as the default.
  const auto yes = [&](const QString &Question) {
    return FPrompter.Ask(Question, IPrompter::Yes | IPrompter::No, IPrompter::No) == IPrompter::Yes;
  };
  switch (TItemNodeKind(Index.data(TItemTreeModel::KindRole).toInt())) {
    case TItemNodeKind::Item:
      if (!yes(QStringLiteral("Move item %1 to the recycle bin?").arg(quoted(item->Title)))) return false;
      // Refused only when signed since the tree was read (a conflict raises).
      if (!FVM.DeleteItem(item)) {
        FPrompter.Warn(QStringLiteral("Cannot delete item %1 because it is signed.").arg(quoted(item->Title)));
        return false;
      }
      // The deleted item can no longer be selected, so the selection is cleared.
      reselect(0, 0);
      return true;
    case TItemNodeKind::Entry: {
      const auto entry = entryOf(*item, id);
      if (!entry || !yes(QStringLiteral("Delete %1?").arg(quoted(entry->Title)))) return false;
      // A refusal is reported but the tree still reloads.
      if (!FVM.DeleteEntry(entry, item))
        FPrompter.Warn(
            QStringLiteral("%1 was not deleted: its item is signed and cannot be modified.").arg(quoted(entry->Title)));
      reselect(item->Id, 0);
      return true;
    }
    case TItemNodeKind::File:
      return removeFile(item, id);
    default:
      return false;
  }
}

// Deleting a file: the stored bytes step aside, the row is deleted through Commit, and only then
// are the set-aside bytes and the preview removed for good.
bool TItemTreeCommands::removeFile(const std::shared_ptr<TItem> &Item, qint32 FileId) {
  const auto file = findIn(Item->Files.Items(), FileId);
  if (!file) return false;
  const QString title = file->Title;
  if (FPrompter.Ask(QStringLiteral("Delete file %1?").arg(quoted(title)), IPrompter::Yes | IPrompter::No, IPrompter::No) !=
      IPrompter::Yes)
    return false;
  TStoreWork store = StoreWorkOf(FStorage);
  const TStoreLayout layout = FStorage.Layout;
  const QString path = FVM.StoredFilePathOf(*Item, file->FullName(), layout);
  const QString localPath = FVM.StoredFilePathOf(*Item, file->FullName(), TStoreLayout::Local);
  const qint32 itemId = Item->Id;
  const QString deleting = QStringLiteral("Deleting %1...").arg(quoted(title));
  // The stored bytes step aside first, so that a refused or failed row
  // removal can put them back and the two never disagree.
  const QString aside = path + QStringLiteral(".deleting");
  try {
    // An empty path skips the move; a cancelled move returns before anything changes.
    if (!path.isEmpty() && !store.Move({{path, aside}}, deleting)) return false;  // cancelled: nothing is deleted
  } catch (const EFileMoveFailed &) {
    qor::log::Caught(lcDesktop, QStringLiteral("Deleting the stored file %1").arg(path));
    FPrompter.Error(QStringLiteral("Could not delete the stored file of %1; nothing was deleted.").arg(quoted(title)));
    return false;
  }
  // Whether bytes were actually set aside decides whether the aside path is removed later.
  const bool stored = store.Moved() > 0;
  if (!store.Commit([&] { return FVM.DeleteFile(file, Item); })) {
    FPrompter.Warn(
        QStringLiteral("File %1 was not deleted: its item is signed and cannot be modified.").arg(quoted(title)));
    reselect(itemId, 0);
    return true;
  }
  const QString preview = StoredPreviewPath(layout, itemId, FileId);
  // Remove gives back the paths it could not remove; only a left-behind copy of the file's bytes
  // is reported, a leftover preview is not.
  if (store.Remove(stored ? QStringList{aside, preview} : QStringList{preview}, deleting).contains(aside))
    FPrompter.Warn(QStringLiteral("File %1 was deleted, but its stored copy %2 could not be removed.").arg(quoted(title), aside));
  if (const QString localCopies = FStorage.LocalCopies ? FStorage.LocalCopies() : QString(); !localCopies.isEmpty()) {
    // Local copies of remote files; nothing depends on them.
    TLocalFileStore copies(localCopies);
    // The local copy is removed by its local-layout path, which can differ from the store's path.
    if (!localPath.isEmpty()) copies.RemoveFile(localPath);
    copies.RemoveFile(StoredPreviewPath(TStoreLayout::Local, itemId, FileId));
  }
  reselect(itemId, 0);
  return true;
}

bool TItemTreeCommands::addNote(const std::shared_ptr<TItem> &Item) {
  TProtocol note;
  // The note starts as a draft titled "New Note"; the dialog may change it.
  note.Title = QStringLiteral("New Note");
  note.ProtocolType = ptNote;
  note.ValidationStatus = vsDraft;
  // Nothing is written, and nothing audited, unless the note is saved.
  if (!FDialogs.NoteDialog(note)) return false;
  // adding writes into the item with this Id; a null result means the item is signed and refused
  // the note.
  const auto added = adding(Item->Id, [&](const std::shared_ptr<TItem> &Into) { return FVM.AddNote(note, Into); }, Item);
  if (!added) {
    FPrompter.Warn(QStringLiteral("The note was not added: the item is signed and cannot be modified."));
    // A refused note still reloads the tree.
    return true;
  }
  reselect(Item->Id, added->Id);
  return true;
}

bool TItemTreeCommands::addProtocol(const std::shared_ptr<TItem> &Item) {
  qint32 templateId = 0;
  // A cancel of the template choice adds nothing; a template id of 0 means no template.
  if (!FDialogs.ChooseProtocolTemplate(templateId)) return false;
  TProtocol protocol;
  protocol.Title = QStringLiteral("New Protocol");
  protocol.ProtocolType = ptExperiment;
  protocol.ValidationStatus = vsDraft;
  if (templateId > 0) {
    protocol.TemplateId = templateId;
    // AutoFill is optional; without it the form data stays empty.
    if (AutoFill) protocol.FormData = AutoFill(templateId, Item);
  }
  const auto added =
      adding(Item->Id, [&](const std::shared_ptr<TItem> &Into) { return FVM.AddProtocol(protocol, Into); }, Item);
  if (!added) {
    FPrompter.Warn(QStringLiteral("The protocol was not added: the item is signed and cannot be modified."));
    return true;
  }
  // The equipment of the item's action type is copied onto the protocol and written in a second
  // update right after the add.
  const auto type = Item->ActionType.Get();
  const auto equipment = type ? type->Equipment.Get() : nullptr;
  if (equipment) {
    added->EquipModel = equipment->Model;
    added->EquipManufacturer = equipment->Manufacturer;
    added->EquipLocation = equipment->Location;
    FVM.UpdateEntry(added);
  }
  // The editor opens on the row already written, so cancelling it does not remove the protocol.
  FDialogs.ProtocolEditor(added);
  reselect(Item->Id, added->Id);
  return true;
}

bool TItemTreeCommands::addValue(const std::shared_ptr<TItem> &Item) {
  TValue v;
  if (!FDialogs.ValueDialog(dmNew, v)) return false;
  // A false result from adding means the item is signed; the tree reloads either way.
  if (!adding(
          Item->Id,
          [&](const std::shared_ptr<TItem> &Into) {
            return FVM.AddValue(v.ValueType.Get(), v.RecType, v.Value, Into, v.Tol, v.Description);
          },
          Item))
    FPrompter.Warn(QStringLiteral("The value was not added: the item is signed and cannot be modified."));
  reselect(Item->Id, 0);
  return true;
}

bool TItemTreeCommands::addFile(const std::shared_ptr<TItem> &Item) {
  std::vector<TFileInfo> chosen;
  // The dialog is given the item's action type; a cancel or an empty choice adds nothing.
  if (!FDialogs.AddFileDialog(chosen, Item->ActionType.Get()) || chosen.empty()) return false;
  // A file without a file type cannot be stored; the others are, and the
  // user learns which were left out and what to do.
  std::vector<TFileInfo> files;
  QStringList untyped;
  for (const TFileInfo &info : chosen) {
    if (info.FileType)
      files.push_back(info);
    else
      untyped << info.SourcePath;
  }
  const auto tellUntyped = [&] {
    if (!untyped.isEmpty()) FPrompter.Warn(NoFileTypeMessage(untyped, false));
  };
  // When every chosen file lacks a type, nothing is added and no reload happens.
  if (files.empty()) {
    tellUntyped();
    return false;
  }
  const TStoreLayout layout = FStorage.Layout;
  const QString verb = layout == TStoreLayout::WebDAV ? QStringLiteral("Uploading") : QStringLiteral("Storing");
  std::vector<TPreviewJob> jobs;
  const int count = int(files.size());
  // Only files after the one that failed were skipped; the last has none after it.
  const auto skipped = [count](int Failed) {
    const int left = count - Failed - 1;
    return left == 0 ? QString()
           : left == 1 ? QStringLiteral(" The remaining file was skipped.")
                       : QStringLiteral(" The remaining %1 files were skipped.").arg(left);
  };
  // What the store could not take back now is done later, also after a restart.
  const std::shared_ptr<TOwedBytes> owed = Records().Owed ? Records().Owed() : nullptr;
  // Whatever ends the loop, the progress does not stay in the status bar.
  const auto clearStatus = qScopeGuard([&] {
    // The per-file progress is shown only for several files, so only then is it cleared.
    if (count > 1) status({});
  });
  for (int i = 0; i < count; ++i) {
    const TFileInfo &info = files[i];
    if (count > 1) status(QStringLiteral("Uploading file %1 of %2...").arg(i + 1).arg(count));
    // The bytes land first, under a name of their own, on a worker while a
    // progress window waits (Cancel stops them) and no unit of work is open:
    // another writer of the notebook is not held up by a long upload. The
    // row, their hash, their move to the row's name and the audit entry then
    // make one short unit; whatever fails takes away what this file wrote.
    TStoreWork work = StoreWorkOf(FStorage);
    // Undo steps run through the store work's Tidy, the others through Run; each step reaches the
    // open store.
    TNewFileBytes bytes(
        layout,
        [&work](const QString &Text, bool Undoing, const std::function<void(IFileStore &)> &Step) {
          // Raised as a store failure, so the handler below reports it as an upload failure.
          if (!work.Store()) throw EStoreStepFailed("No file store is open");
          const auto step = [&](IFileStore &Store, TWork &) { Step(Store); };
          return Undoing ? work.Tidy(Text, step) : work.Run(Text, false, step);
        },
        StoreDebtsOf(owed));
    bytes.SetTitle(info.Name);
    const auto storeBytes = [&] {
      // The source may have vanished since the dialog closed.
      if (!QFileInfo(info.SourcePath).isFile())
        throw EStoreFailed(QStringLiteral("%1 is not there any more").arg(info.SourcePath).toStdString());
      // The bytes land under the incoming name, not the row's final name.
      const QString path = FVM.StoredFilePathOf(*Item, bytes.IncomingName(), layout);
      if (path.isEmpty()) throw EStoreFailed("the item's project is gone");
      QString hash;
      const QString text = count > 1 ? QStringLiteral("%1 %2 (%3 of %4)...").arg(verb, quoted(info.Name)).arg(i + 1).arg(count)
                                     : QStringLiteral("%1 %2...").arg(verb, quoted(info.Name));
      // A false result from RunWithProgress means the user cancelled the upload.
      if (!RunWithProgress(FStorage.Progress, text, true, [&](TWork &Work) { hash = FStorage.Put(info.SourcePath, path, Work); }))
        throw EStoreCancelled();
      // An empty hash means the store did not take the bytes; its own failure text is used when it
      // has one.
      if (hash.isEmpty())
        throw EStoreFailed((FStorage.Failure && !FStorage.Failure().isEmpty() ? FStorage.Failure() : QStringLiteral("the store refused it"))
                               .toStdString());
      bytes.Landed(path, hash);
    };
    std::shared_ptr<TFile> file;
    try {
      storeBytes();
      // A null file means the item is signed and refused the row.
      file = FVM.AddFile(info.FileType, info.Name, Item, bytes);
    } catch (const EStoreCancelled &) {
      qCInfo(lcDesktop).noquote() << QStringLiteral("Adding %1 was cancelled").arg(info.SourcePath);
      status({});
      // Cancelling the first file adds nothing, so no reload; a later cancel keeps the files
      // already added and ends the loop normally.
      if (i == 0) return false;
      break;
    } catch (const std::runtime_error &e) {
      // The store's failures; the database's go to the command's edge.
      if (!dynamic_cast<const EStoreFailed *>(&e) && !dynamic_cast<const EStoreStepFailed *>(&e)) throw;
      const QString why = QString::fromUtf8(e.what());
      qCWarning(lcDesktop).noquote() << QStringLiteral("Adding %1 failed: %2").arg(info.SourcePath, why);
      status({});
      FPrompter.ErrorWithDetails(QStringLiteral("Upload failed for %1.%2").arg(quoted(info.Name), skipped(i)), why);
      // The files added before this one still get their pictures and values.
      if (OnPreviewJobs && !jobs.empty()) OnPreviewJobs(jobs);
      return false;
    }
    if (!file) {
      FPrompter.Warn(QStringLiteral("File %1 was not added: the item is signed and cannot be modified.%2")
                         .arg(quoted(info.Name), skipped(i)));
      if (OnPreviewJobs && !jobs.empty()) OnPreviewJobs(jobs);
      // Reloads only when an earlier file was added.
      return i > 0;
    }
    // Each added file gets a preview job from its source path, its stored preview path and the
    // source's suffix.
    jobs.push_back({file->Id, Item->Id, info.SourcePath, StoredPreviewPath(layout, Item->Id, file->Id),
                    QFileInfo(info.SourcePath).suffix()});
  }
  reselect(Item->Id, 0);
  // All files were added or a later cancel stopped the loop: previews start for those added, then
  // untyped files are reported.
  if (OnPreviewJobs) OnPreviewJobs(jobs);
  tellUntyped();
  return true;
}
