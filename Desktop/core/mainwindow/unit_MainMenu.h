#pragma once
// The main window's menus and commands as data: order, captions, shortcuts,
// images and, for entries that act through a tree's action, which tree and
// action. Together with the role gates this decides what each user sees.
#include <QString>

#include <vector>

#include "entities/unit_Types.h"

// Who carries out an entry: the main window, or the action of the same
// meaning of the project tree or the item tree.
enum class TCommandOwner { Window, ProjectTree, ItemTree };

struct TMenuEntry {
  enum TKind { Command, Separator, Submenu };
  TKind Kind = Command;
  const char *Name = "";  // object name of the window's action or menu
  const char *Caption = "";
  const char *Shortcut = "";  // portable key sequence text
  int Image = -1;             // menu image index
  TCommandOwner Owner = TCommandOwner::Window;
  const char *TreeAction = "";  // the tree action's object name
  bool Checkable = false;
  std::vector<TMenuEntry> Children;  // Submenu only
};

struct TMenuDef {
  const char *Name;
  const char *Caption;
  std::vector<TMenuEntry> Entries;
};

// The main menu bar in order (the "Theme" sub-menu of Tools is built at start-up).
const std::vector<TMenuDef> &MainMenus();
// The entry or sub-menu of that name; null when there is none.
const TMenuEntry *FindMenuEntry(const QString &Name);

// What one command or menu looks like for a role.
struct TCommandState {
  bool Shown = false;
  bool Enabled = false;
  friend bool operator==(const TCommandState &, const TCommandState &) = default;
};

// Commands the window carries out are shown when the role gate lets the role
// see them, the menu holding them is shown, and something carries them out
// (Wired: a handler, or for tree entries the tree's action attached). Tree
// entries are enabled as their action is (TreeActionEnabled); others always.
TCommandState CommandState(const QString &Name, TDBRole Role, bool Wired, bool TreeActionEnabled = true);
// The menu holding an entry (top-level menu name); empty for a top-level menu.
QString MenuOf(const QString &Name);

// The help entries: command, page in the "Help" folder of the programs' data folder, title.
struct THelpPage {
  const char *Command;
  const char *File;
  const char *Title;
};
const std::vector<THelpPage> &HelpPages();
