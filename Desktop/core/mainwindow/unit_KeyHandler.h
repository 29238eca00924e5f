#pragma once
// The main window's key handler: runs before the commands' own shortcuts and
// decides, from the key, the focused pane and the user's role, which tree
// command a key runs and whether the key goes any further. The keys live in
// one table, which the handler reads and the help's keyboard page is made from.
#include <QString>
#include <Qt>

#include <vector>

#include "entities/unit_Types.h"

enum class TFocusArea { Elsewhere = 0, ProjectTree = 1, ItemTree = 2 };

enum class TKeyAction {
  None,
  NewProject,
  NewFolder,
  EditProject,
  DeleteProjectSelection,
  ToggleArchivedProjects,
  RefreshProjects,
  NewItem,
  DuplicateItem,
  OpenOrEditItem,
  DeleteItemSelection,
  ExportItems,
  AddFile,
  AddNote,
  AddProtocol,
  AddValue,
  RefreshItems,
  Search,
  ProtocolReview,
};

struct TKeyDecision {
  TKeyAction Action = TKeyAction::None;
  // True: the key goes no further (neither to a shortcut nor to the focused control).
  bool Handled = false;
  friend bool operator==(const TKeyDecision &, const TKeyDecision &) = default;
};

// One key of the handler. Modifiers match exactly (Ctrl alone, or Ctrl and
// Shift and nothing else); the action depends on the focused pane.
struct TKeyBinding {
  int Key;
  Qt::KeyboardModifiers Modifiers;
  TKeyAction InProjectTree;
  TKeyAction InItemTree;
  TKeyAction Elsewhere;
  // Taken also where it does nothing (else it reaches the focused control).
  bool TakenWithoutAction;
  // Acts while an edit or combo box has the focus (else the box keeps it).
  bool InEditBoxes;
  // Acts for guests too.
  bool ForGuests;
};
const std::vector<TKeyBinding> &KeyBindings();

// InEdit: the focused control is an edit or a combo box.
TKeyDecision DecideKey(int Key, Qt::KeyboardModifiers Modifiers, TFocusArea Focus, bool InEdit, TDBRole Role);

// Where a key action goes: "ProjectTree" or "ItemTree" with the tree's
// action name, or "Window" with the main window's command name; and what it
// does, in words for the help page.
struct TKeyTarget {
  const char *Owner;
  const char *Name;
  const char *Text = "";
};
TKeyTarget KeyActionTarget(TKeyAction Action);

// Keys a pane handles itself (the item tree's Ctrl+Up and Ctrl+Down), by the
// name of the command they run.
struct TPaneKey {
  const char *Command;  // the pane's menu entry, e.g. "miMoveUp"
  int Key;
  Qt::KeyboardModifiers Modifiers;
  const char *Pane;  // "Item tree"
  const char *Text;
};
const std::vector<TPaneKey> &PaneKeys();
// The pane key of a command; null when it has none.
const TPaneKey *FindPaneKey(const char *Command);
// The key as the menus and the help page show it ("Ctrl+Shift+A", "Insert").
QString KeyText(int Key, Qt::KeyboardModifiers Modifiers);
