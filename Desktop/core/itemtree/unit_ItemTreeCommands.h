#pragma once
// The item tree's commands as the user runs them: the rule is asked first
// (role, project access, signature, dialog available), dialogs and questions
// come through ports, the view model makes the change, and the stored files
// move with the rows or not at all. The frame only forwards its actions here
// and reloads when told.
#include "shared/unit_CommandRunner.h"
#include "unit_ServerConflict.h"
#include <QModelIndex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/unit_Background.h"
#include "shared/unit_CommandRule.h"
#include "shared/unit_StoreWork.h"
#include "unit_FileStore.h"
#include "itemtree/unit_ItemTreeDialogs.h"
#include "itemtree/unit_ItemTreeModel.h"

class IPrompter;
class IProjectTreeDialogs;
class TItemMoveCommands;
class TItemRecordCommands;

enum class TItemCommand {
  New,
  NewProc,
  NewItem,
  NewAction,
  NewFolder,
  NewFromTemplate,
  AddFile,
  AddNote,
  AddProtocol,
  AddValue,
  Edit,
  Duplicate,
  Delete,
  Refresh,
};

// What the rule sees of the user, the location and the selected node.
struct TItemCommandFacts {
  bool Guest = false;
  TProjectAccess Access = paNone;
  bool ProjectShown = false;
  TItemNodeKind Kind = TItemNodeKind::None;  // None: nothing selected
  std::optional<TItemLevel> Level;           // the target item's level; none without one
  bool Signed = false;                       // the target item carries a signature
  bool EntryIsNote = false;                  // an entry node holds a note
  bool DialogAvailable = true;               // the dialog the command opens exists
};

// Whether the command may run, and why not.
TRuleAnswer ItemCommandAllowed(TItemCommand Command, const TItemCommandFacts &Facts);

// The levels "New" offers under a target item (none: top level).
TItemLevels NewLevelsUnder(std::optional<TItemLevel> Target);

// The title of the next duplicate: "Sample A" -> "Sample B", "Batch Z" ->
// "Batch AA", "Run (C)" -> "Run (D)", "Test 1" -> "Test 1B", "" -> "B".
QString NextDuplicateTitle(const QString &Title);

// The stored bytes of attached files as the commands reach them. The store
// is the one open when a command runs (new settings replace the session's),
// reached on workers while a progress window waits.
struct TItemFileStorage {
  TStoreLayout Layout = TStoreLayout::Local;
  // A store of its own for one thread at a time; null: no store is open.
  std::function<std::unique_ptr<IFileStore>()> Stores;
  // Copies a local file to a store-relative path, creating folders; never
  // overwrites. Runs on a worker (Work: progress, and whether it is still
  // wanted). The MD5 of what landed, checked against the source; empty when
  // it could not be stored (nothing is left at the path then).
  std::function<QString(const QString &Source, const QString &RelativePath, TWork &Work)> Put;
  // The window that waits while the store works (Cancel stops it); null: in place.
  IProgress *Progress = nullptr;
  // Why the last Put failed (the server's status and message); may be empty.
  std::function<QString()> Failure;
  // Remote mode: the folder of local copies that go with the stored ones.
  std::function<QString()> LocalCopies;
  // What store-relative paths are relative to: the storage root on disk, or
  // the WebDAV base URL in remote mode.
  std::function<QString()> Base;
};

// The store work of one command, on the store open now.
TStoreWork StoreWorkOf(const TItemFileStorage &Storage);

// A preview to make for a file just added.
struct TPreviewJob {
  qint32 FileId = 0;
  qint32 ItemId = 0;
  QString SourcePath;
  QString PreviewPath;  // store-relative
  QString Ext;
};

class TItemTreeCommands {
 public:
  TItemTreeCommands(TItemTreeVM &VM, IPrompter &Prompter, IItemTreeDialogs &Dialogs, IProjectTreeDialogs &FolderDialog,
                    TItemFileStorage Storage);
  ~TItemTreeCommands();

  // Moving and ordering; an item's record and files. Same view model, ports and store.
  TItemMoveCommands &Moves() { return *FMoves; }
  TItemRecordCommands &Records() { return *FRecords; }
  bool Available(TItemExtraDialog Dialog) const { return FDialogs.Available(Dialog); }

  // The previews of files just added (the preview queue).
  std::function<void(const std::vector<TPreviewJob> &)> OnPreviewJobs;
  // The form data a protocol from a template starts with.
  std::function<QString(qint32 TemplateId, const std::shared_ptr<TItem> &Item)> AutoFill;
  // Status bar text; empty clears it.
  std::function<void(const QString &)> OnStatus;

  // The rule's facts for a node of the item tree model (or an invalid index).
  TItemCommandFacts Facts(TItemCommand Command, const QModelIndex &Index) const;
  TRuleAnswer Allowed(TItemCommand Command, const QModelIndex &Index) const {
    return ItemCommandAllowed(Command, Facts(Command, Index));
  }

  // Runs the command for the node; a refusal is shown with its reason and
  // changes nothing; a failure of what it calls reaches the user with its
  // cause. True when the tree is to be reloaded (the selection to restore is
  // stored in the view model first).
  bool Run(TItemCommand Command, const QModelIndex &Index);
  // After a Run that only added items (from a template): the first of them,
  // under which the others are; 0 after any other. The tree may insert their
  // nodes instead of reloading.
  qint32 AddedItem() const { return FAddedItem; }
  // After a Run that changed only one item's own row (an edit saved): that
  // item; 0 after any other. The tree may show it again in its node instead
  // of reloading.
  qint32 ChangedItem() const { return FChangedItem; }
  // "New": the parent the menu's entries use and the levels it offers.
  struct TNewMenu {
    qint32 ParentId = 0;
    TItemLevels Levels;
  };
  TNewMenu NewMenu(const QModelIndex &Index) const;

 private:
  // An add under the item of ItemId (a value, note, protocol): run again,
  // whole, when the server gave it up for another writer's change at the
  // same moment; the first try on First when given, each later one on the
  // item as the model holds it now (a failed try may have let it go).
  template <class F>
  auto adding(qint32 ItemId, F &&Write, const std::shared_ptr<TItem> &First = nullptr) {
    bool first = true;
    return RunAgainOnServerConflict(
        [&] {
          const auto item = first && First ? First : FVM.ModelItem(ItemId);
          first = false;
          return Write(item);
        },
        WindowPause);
  }
  bool run(TItemCommand Command, const QModelIndex &Index);
  bool newAction(const QModelIndex &Index, TItemLevel Level);
  bool newItem(const QModelIndex &Index);
  bool newFolder(const QModelIndex &Index);
  bool newFromTemplate();
  bool edit(const QModelIndex &Index);
  bool editItem(const std::shared_ptr<TItem> &Item);
  // Writes an edited item (and moves its stored files to a new title's folder).
  bool storeEdit(const std::shared_ptr<TItem> &Item, const QString &OldTitle);
  bool editEntry(const std::shared_ptr<TItem> &Item, qint32 EntryId);
  bool editFile(const std::shared_ptr<TItem> &Item, qint32 FileId);
  bool duplicate(const std::shared_ptr<TItem> &Item);
  bool remove(const QModelIndex &Index);
  bool removeFile(const std::shared_ptr<TItem> &Item, qint32 FileId);
  bool addNote(const std::shared_ptr<TItem> &Item);
  bool addProtocol(const std::shared_ptr<TItem> &Item);
  bool addValue(const std::shared_ptr<TItem> &Item);
  bool addFile(const std::shared_ptr<TItem> &Item);
  // The node's item as the tree shows it (what the rules look at), and as
  // the entity a command changes.
  const TItemRows::TItemRow *targetRow(const QModelIndex &Index) const;
  std::shared_ptr<TItem> targetItem(const QModelIndex &Index) const;
  void status(const QString &Text);
  void reselect(qint32 ItemId, qint32 ChildId);

  TItemTreeVM &FVM;
  IPrompter &FPrompter;
  IItemTreeDialogs &FDialogs;
  IProjectTreeDialogs &FFolderDialog;
  TItemFileStorage FStorage;
  std::unique_ptr<TItemMoveCommands> FMoves;
  std::unique_ptr<TItemRecordCommands> FRecords;
  qint32 FAddedItem = 0;
  qint32 FChangedItem = 0;
};
