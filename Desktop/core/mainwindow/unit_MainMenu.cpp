/*
 * Builds the main menu bar once as a static table and answers lookups on it by object name. Small
 * helpers make command, tree, separator and submenu entries, build() puts them in menu-bar order,
 * and MainMenus() keeps the result for the program's life. findIn searches one entry list
 * depth-first and descends into submenus. CommandState joins this table with the role gates: an
 * entry is shown only when its own gate and its top-level menu's gate pass and it is wired, and a
 * tree-owned entry is enabled only as far as its tree action is. HelpPages pairs each help command
 * with its page file and title.
 */
#include "mainwindow/unit_MainMenu.h"

#include "mainwindow/unit_RoleGates.h"

namespace {

using K = TMenuEntry;

// A plain entry carried out by the window; the image -1 and the empty shortcut are the same as the
// struct's defaults.
TMenuEntry cmd(const char *name, const char *caption, int image = -1, const char *shortcut = "") {
  TMenuEntry e;
  e.Name = name;
  e.Caption = caption;
  e.Image = image;
  e.Shortcut = shortcut;
  return e;
}

// Name is the menu entry's own object name and action is the tree action's name. This lets one
// tree action back entries in several menus: actEdit sits behind both miPrjEdit and miItmEdit.
TMenuEntry tree(TCommandOwner owner, const char *name, const char *caption, const char *action, int image) {
  TMenuEntry e = cmd(name, caption, image);
  e.Owner = owner;
  e.TreeAction = action;
  return e;
}
TMenuEntry prj(const char *name, const char *caption, const char *action, int image) {
  return tree(TCommandOwner::ProjectTree, name, caption, action, image);
}
TMenuEntry itm(const char *name, const char *caption, const char *action, int image) {
  return tree(TCommandOwner::ItemTree, name, caption, action, image);
}

// A separator keeps the empty Name, and findIn skips it by its kind.
TMenuEntry sep() {
  TMenuEntry e;
  e.Kind = K::Separator;
  return e;
}

// A submenu is an entry with a name of its own, so FindMenuEntry and MenuOf can find it as well as
// its children.
TMenuEntry sub(const char *name, const char *caption, int image, std::vector<TMenuEntry> children) {
  TMenuEntry e = cmd(name, caption, image);
  e.Kind = K::Submenu;
  e.Children = std::move(children);
  return e;
}

// Names may repeat across menus. actEdUsers is in both Administration and Users, and every lookup
// returns the first one, in miAdministration, because the menus are searched in this order.
std::vector<TMenuDef> build() {
  // Built apart from the list because none of the helpers sets Checkable.
  TMenuEntry showArchivedUsers = cmd("actShowArchivedUsers", "Show Archived Users", 14);
  showArchivedUsers.Checkable = true;
  return {
      {"miFile",
       "&File",
       {cmd("actExportPackage", "Export Package...", 0), itm("miFileExportReport", "Export Report...", "actReport", 0),
        cmd("actImportPackage", "Import Package...", 1), sep(), cmd("actLogout", "Logout", 2), sep(), cmd("actExit", "Exit", 3)}},
      {"miEdit",
       "&Edit",
       {cmd("actDashboard", "Dashboard", 4, "Ctrl+D"), sep(), cmd("actCopyFilePath", "Copy File Path", 5, "Ctrl+Shift+C"), sep(),
        cmd("actSearch", "Search...", 52, "Ctrl+F")}},
      {"miProject",
       "&Project",
       {prj("miPrjNewProject", "New Project", "actNewProject", 20), prj("miPrjNewFolder", "New Folder", "actNewFolder", 7), sep(),
        prj("miPrjEdit", "Edit", "actEdit", 8), prj("miPrjArchive", "Archive", "actArchive", 15),
        prj("miPrjShare", "Share", "actShare", 16), prj("miPrjDelete", "Delete", "actDelete", 9), sep(),
        prj("miPrjRefresh", "Refresh", "actRefresh", 12), prj("miPrjShowArchived", "Show Archived", "actShowArchived", 14),
        cmd("actAuditDataCompleteness", "Data Quality Check...", 62)}},
      {"miItem",
       "&Item",
       {sub("miItemNew", "New", 20,
            {itm("miItmNewProc", "New Procedure", "actNewProc", 21), itm("miItmNewItem", "New Item", "actNewItem", 58),
             itm("miItmNewAction", "New Action", "actNewAction", 22),
             itm("miItmNewFromTemplate", "From Template...", "actNewFromTemplate", 29)}),
        sub("miItemAdd", "Add", 6,
            {itm("miItmAddFile", "File...", "actAddFile", 6), itm("miItmAddNote", "Note", "actAddNote", 23),
             itm("miItmAddProtocol", "Protocol", "actAddProtocol", 24), itm("miItmAddValue", "Value", "actAddValue", 25)}),
        sep(), itm("miItmEdit", "Edit", "actEdit", 8), itm("miItmDuplicate", "Duplicate", "actDuplicate", 13),
        itm("miItmExport", "Export", "actExport", 0), itm("miItmReport", "Export Report...", "actReport", 0),
        itm("miItmDelete", "Delete", "actDelete", 9), sep(), itm("miItmRefresh", "Refresh", "actRefresh", 12)}},
      {"miAdministration",
       "&Administration",
       {cmd("actEdUsers", "Users...", 28), cmd("actEdTemplates", "Templates...", 29), cmd("actEdEquipment", "Equipment...", 30),
        sep(), cmd("actEdValueTypes", "Value Types...", 31), cmd("actEdFileTypes", "File Types...", 32),
        cmd("actEdEquipmentTypes", "Equipment Types...", 33), cmd("actEdActionTypes", "Action Types...", 34),
        cmd("actAuditRules", "Audit Rules...", 61), sep(), cmd("actImportServiceData", "Import Service Data...", 35),
        cmd("actReconfigure", "Reconfigure Connection...", 36), cmd("actExportConfig", "Export Configuration...", 51),
        cmd("actDBMaintenance", "Database Maintenance...", 59)}},
      {"miUsers", "&Users", {cmd("actEdUsers", "Users...", 28), sep(), showArchivedUsers}},
      {"miData", "&Data", {cmd("actAnalysis", "Analysis...", 37)}},
      {"miTools",
       "&Tools",
       {cmd("actProtocolReview", "Protocol Review Queue...", 38), cmd("actUnitConverter", "Unit Converter...", 39), sep(),
        cmd("actSettings", "Settings...", 40), sep(), cmd("actAuditLog", "Audit Log", 41),
        cmd("actExpTemplates", "Experiment Templates", 29), cmd("actRecycleBin", "Recycle Bin", 42),
        cmd("actTagEditor", "Tag Editor", 43)}},
      {"miHelp",
       "&Help",
       {cmd("actQuickStart", "Getting Started...", 45), cmd("actAdminManual", "Administration...", 46),
        cmd("actUserManual", "Help Contents...", 46),
        sub("miSetupGuides", "Setup Guides", 46,
            {cmd("actSetupDeveloper", "Developer Setup...", 46), cmd("actSetupSingleUser", "Single User Setup...", 46),
             cmd("actSetupSeller", "Seller Demo Setup...", 46)}),
        sep(), cmd("actShortcuts", "Keyboard Shortcuts...", 47, "F1"), sep(), cmd("actDiagnostics", "Diagnostics...", 48),
        cmd("actCrashLog", "View Crash Log...", 48), sep(), cmd("actCheckForUpdates", "Check for Updates...", 56),
        cmd("actAbout", "About...", 50)}},
  };
}

// Each entry is compared before its children are searched, so a submenu's name matches the submenu
// itself. Called through MainMenus(), the returned pointer points into the static table and stays
// valid until exit.
const TMenuEntry *findIn(const std::vector<TMenuEntry> &entries, const QString &name) {
  for (const TMenuEntry &e : entries) {
    if (e.Kind != K::Separator && name == QLatin1String(e.Name)) return &e;
    if (e.Kind == K::Submenu)
      if (const TMenuEntry *found = findIn(e.Children, name)) return found;
  }
  return nullptr;
}

}  // namespace

// The language makes sure build() runs once, even when the first calls come from several threads
// at the same time.
const std::vector<TMenuDef> &MainMenus() {
  static const std::vector<TMenuDef> menus = build();
  return menus;
}

const TMenuEntry *FindMenuEntry(const QString &Name) {
  for (const TMenuDef &m : MainMenus())
    if (const TMenuEntry *e = findIn(m.Entries, Name)) return e;
  return nullptr;
}

// Returns the menu's Name, not its Caption: "miItemNew" gives "miItem". A top-level menu name is
// in no Entries list, so "miFile" gives an empty string, as does an unknown name.
QString MenuOf(const QString &Name) {
  for (const TMenuDef &m : MainMenus())
    if (findIn(m.Entries, Name)) return QString::fromLatin1(m.Name);
  return {};
}

// Examples: for a power user, actEdUsers fails its own superUp gate and is hidden whatever Wired
// says. For a guest, actAnalysis has no gate of its own, but its menu miData is gated by notGuest,
// so it is hidden too. For a top-level menu name, menu is empty and only its own gate counts.
TCommandState CommandState(const QString &Name, TDBRole Role, bool Wired, bool TreeActionEnabled) {
  const QString menu = MenuOf(Name);
  const bool roleSees = CommandShownFor(Name, Role) && (menu.isEmpty() || CommandShownFor(menu, Role));
  TCommandState s;
  s.Shown = roleSees && Wired;
  const TMenuEntry *e = FindMenuEntry(Name);
  // A name with no entry counts as window-owned, so for it Shown alone decides Enabled.
  const bool tree = e && e->Owner != TCommandOwner::Window;
  // Example: miPrjEdit, shown, while the tree's actEdit is disabled, gives Shown true and Enabled
  // false.
  s.Enabled = s.Shown && (!tree || TreeActionEnabled);
  return s;
}

// The command names match the Help menu's entries. The files are looked up in the help folder.
const std::vector<THelpPage> &HelpPages() {
  static const std::vector<THelpPage> pages = {
      {"actQuickStart", "GettingStarted.html", "Getting Started"},
      {"actAdminManual", "Administration.html", "Administration"},
      {"actUserManual", "Index.html", "Help Contents"},
      {"actSetupDeveloper", "SetupDeveloper.html", "Developer Setup Guide"},
      {"actSetupSingleUser", "SetupSingleUser.html", "Single User Setup Guide"},
      {"actSetupSeller", "SetupSeller.html", "Seller Demo Setup Guide"},
      {"actShortcuts", "Shortcuts.html", "Keyboard Shortcuts"},
  };
  return pages;
}
