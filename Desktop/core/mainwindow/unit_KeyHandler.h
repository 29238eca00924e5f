#pragma once
// The main window's key handler: runs before the commands' own shortcuts and
// decides, from the key, the focused pane and the user's role, which tree
// command a key runs and whether the key goes any further.
#include <Qt>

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

// InEdit: the focused control is an edit or a combo box.
TKeyDecision DecideKey(int Key, Qt::KeyboardModifiers Modifiers, TFocusArea Focus, bool InEdit, TDBRole Role);

// Where a key action goes: "ProjectTree" or "ItemTree" with the tree's
// action name, or "Window" with the main window's command name.
struct TKeyTarget {
  const char *Owner;
  const char *Name;
};
TKeyTarget KeyActionTarget(TKeyAction Action);
