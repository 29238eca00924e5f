// The main window's command table: which role sees and may use which
// command, and what the key handler does with each key in each pane.
#include <gtest/gtest.h>

#include <QSet>

#include "mainwindow/unit_KeyHandler.h"
#include "mainwindow/unit_MainMenu.h"

namespace {

constexpr TDBRole kRoles[] = {dbGuest, dbUser, dbPowerUser, dbSuper, dbAdmin};

// One row: the command, then shown for guest, user, power user, supervisor, administrator.
struct RoleRow {
  const char *name;
  bool shown[5];
};

TEST(CommandTable, RolesSeeTheCommandsTheirGatesAllow) {
  const RoleRow rows[] = {
      //                          guest  user   power  super  admin
      {"actProtocolReview", {false, false, true, true, true}},
      {"actAuditLog", {false, false, true, true, true}},
      {"actExpTemplates", {false, true, true, true, true}},
      {"actRecycleBin", {false, true, true, true, true}},
      {"actTagEditor", {false, true, true, true, true}},
      {"actImportPackage", {false, true, true, true, true}},
      {"actExportPackage", {false, true, true, true, true}},
      {"actLogout", {true, true, true, true, true}},
      {"miAdministration", {false, false, true, true, true}},
      // Inside the administration menu the editors follow the menu...
      {"actEdTemplates", {false, false, true, true, true}},
      {"actAuditRules", {false, false, true, true, true}},
      // ...and the user and connection commands need a supervisor.
      {"actEdUsers", {false, false, false, true, true}},
      {"miUsers", {false, false, false, true, true}},
      {"actShowArchivedUsers", {false, false, false, true, true}},
      {"actImportServiceData", {false, false, false, true, true}},
      {"actReconfigure", {false, false, false, true, true}},
      {"actExportConfig", {false, false, false, true, true}},
      {"actDBMaintenance", {false, false, false, true, true}},
      {"miProject", {false, true, true, true, true}},
      {"actAuditDataCompleteness", {false, true, true, true, true}},
      {"miItem", {false, true, true, true, true}},
      {"miData", {false, true, true, true, true}},
      {"actAnalysis", {false, true, true, true, true}},
      {"actDashboard", {true, true, true, true, true}},
      {"actCopyFilePath", {true, true, true, true, true}},
      {"actSearch", {true, true, true, true, true}},
      {"actSettings", {true, true, true, true, true}},
      {"actCheckForUpdates", {true, true, true, true, true}},
      {"actExit", {true, true, true, true, true}},
  };
  for (const RoleRow &row : rows)
    for (int r = 0; r < 5; ++r) {
      const TCommandState wired = CommandState(row.name, kRoles[r], true);
      EXPECT_EQ(wired.Shown, row.shown[r]) << row.name << " for role " << r;
      EXPECT_EQ(wired.Enabled, row.shown[r]) << row.name << " for role " << r;
      // Nothing carries it out: hidden whatever the role.
      EXPECT_EQ(CommandState(row.name, kRoles[r], false), TCommandState{}) << row.name;
    }
}

TEST(CommandTable, TreeEntriesFollowTheirMenuAndTheTreeActionsEnabledState) {
  struct Row {
    const char *name;
    TDBRole role;
    bool attached, treeEnabled;
    TCommandState expected;
  } rows[] = {
      {"miPrjNewProject", dbUser, true, true, {true, true}},
      {"miPrjNewProject", dbUser, true, false, {true, false}},
      {"miPrjNewProject", dbUser, false, true, {false, false}},
      {"miPrjNewProject", dbGuest, true, true, {false, false}},  // the Project menu is not a guest's
      {"miItmAddValue", dbPowerUser, true, false, {true, false}},
      {"miFileExportReport", dbGuest, true, true, {true, true}},  // the File menu is everyone's
  };
  for (const Row &r : rows)
    EXPECT_EQ(CommandState(r.name, r.role, r.attached, r.treeEnabled), r.expected) << r.name << " " << r.role;
}

TEST(CommandTable, NamesAreUniqueAndTreeEntriesNameATreeAction) {
  QSet<QString> names;
  std::function<void(const std::vector<TMenuEntry> &)> walk = [&](const std::vector<TMenuEntry> &entries) {
    for (const TMenuEntry &e : entries) {
      if (e.Kind == TMenuEntry::Separator) continue;
      const QString name = QString::fromLatin1(e.Name);
      // The Users editor sits in two menus as one command.
      if (name != "actEdUsers") EXPECT_FALSE(names.contains(name)) << e.Name;
      names.insert(name);
      EXPECT_EQ(e.Owner == TCommandOwner::Window, QString::fromLatin1(e.TreeAction).isEmpty()) << e.Name;
      walk(e.Children);
    }
  };
  QStringList menus;
  for (const TMenuDef &m : MainMenus()) {
    menus << QString::fromUtf8(m.Caption).remove('&');
    walk(m.Entries);
  }
  EXPECT_EQ(menus, QStringList({"File", "Edit", "Project", "Item", "Administration", "Users", "Data", "Tools", "Help"}));
  EXPECT_EQ(QString(FindMenuEntry("actDashboard")->Shortcut), "Ctrl+D");
  EXPECT_EQ(QString(FindMenuEntry("actCopyFilePath")->Shortcut), "Ctrl+Shift+C");
  EXPECT_EQ(QString(FindMenuEntry("actSearch")->Shortcut), "Ctrl+F");
  EXPECT_EQ(QString(FindMenuEntry("actShortcuts")->Shortcut), "F1");
  for (const THelpPage &p : HelpPages()) EXPECT_NE(FindMenuEntry(p.Command), nullptr) << p.Command;
}

// Key handler: key, modifiers, focus, in an edit box, role -> action, handled.
TEST(KeyHandler, KeysByPaneEditBoxAndRole) {
  using A = TKeyAction;
  constexpr auto P = TFocusArea::ProjectTree, I = TFocusArea::ItemTree, E = TFocusArea::Elsewhere;
  constexpr auto none = Qt::NoModifier, ctrl = Qt::ControlModifier;
  const Qt::KeyboardModifiers cs = Qt::ControlModifier | Qt::ShiftModifier;
  struct Row {
    int key;
    Qt::KeyboardModifiers mods;
    TFocusArea focus;
    bool edit;
    TDBRole role;
    TKeyDecision expected;
  } rows[] = {
      // Insert: a new project or item; with the focus in neither tree nothing, and the key goes nowhere.
      {Qt::Key_Insert, none, P, false, dbUser, {A::NewProject, true}},
      {Qt::Key_Insert, none, I, false, dbUser, {A::NewItem, true}},
      {Qt::Key_Insert, none, E, false, dbUser, {A::None, true}},
      {Qt::Key_Insert, none, P, true, dbUser, {A::None, false}},
      {Qt::Key_Insert, Qt::ShiftModifier, P, false, dbUser, {A::None, false}},
      // Delete: only a focused tree takes it; elsewhere it reaches the focused control.
      {Qt::Key_Delete, none, P, false, dbUser, {A::DeleteProjectSelection, true}},
      {Qt::Key_Delete, none, I, false, dbUser, {A::DeleteItemSelection, true}},
      {Qt::Key_Delete, none, E, false, dbUser, {A::None, false}},
      {Qt::Key_Delete, none, I, true, dbUser, {A::None, false}},
      // Ctrl+D: duplicate in the item tree; swallowed elsewhere; in an edit box the dashboard's shortcut gets it.
      {Qt::Key_D, ctrl, I, false, dbUser, {A::DuplicateItem, true}},
      {Qt::Key_D, ctrl, P, false, dbUser, {A::None, true}},
      {Qt::Key_D, ctrl, E, true, dbUser, {A::None, false}},
      {Qt::Key_D, cs, P, false, dbUser, {A::NewFolder, true}},
      {Qt::Key_D, cs, I, false, dbUser, {A::None, true}},
      {Qt::Key_A, cs, E, false, dbUser, {A::ToggleArchivedProjects, true}},
      {Qt::Key_E, ctrl, E, false, dbUser, {A::ExportItems, true}},
      {Qt::Key_F, ctrl, E, true, dbUser, {A::Search, true}},
      {Qt::Key_F, cs, P, false, dbUser, {A::AddFile, true}},
      {Qt::Key_N, ctrl, P, false, dbUser, {A::NewItem, true}},
      {Qt::Key_N, cs, I, false, dbUser, {A::AddNote, true}},
      {Qt::Key_P, cs, I, false, dbUser, {A::AddProtocol, true}},
      {Qt::Key_R, cs, E, false, dbUser, {A::ProtocolReview, true}},
      {Qt::Key_V, cs, I, false, dbUser, {A::AddValue, true}},
      // Ctrl alone or Ctrl+Shift exactly: Ctrl+Alt+N is not Ctrl+N.
      {Qt::Key_N, ctrl | Qt::AltModifier, I, false, dbUser, {A::None, false}},
      {Qt::Key_N, ctrl | Qt::KeypadModifier, I, false, dbUser, {A::NewItem, true}},
      // F2 and F5.
      {Qt::Key_F2, none, P, false, dbUser, {A::EditProject, true}},
      {Qt::Key_F2, none, I, false, dbUser, {A::OpenOrEditItem, true}},
      {Qt::Key_F2, none, E, false, dbUser, {A::None, true}},
      {Qt::Key_F2, none, I, true, dbUser, {A::None, false}},
      {Qt::Key_F5, none, P, false, dbUser, {A::RefreshProjects, true}},
      {Qt::Key_F5, none, E, false, dbUser, {A::RefreshItems, true}},
      {Qt::Key_F5, none, P, true, dbUser, {A::RefreshProjects, true}},
      // Plain keys in an edit box stay there; other keys are never taken.
      {Qt::Key_A, none, E, true, dbUser, {A::None, false}},
      {Qt::Key_X, ctrl, I, false, dbUser, {A::None, false}},
      // A guest: show archived, search and refresh only.
      {Qt::Key_N, ctrl, I, false, dbGuest, {A::None, false}},
      {Qt::Key_Insert, none, P, false, dbGuest, {A::None, false}},
      {Qt::Key_Delete, none, I, false, dbGuest, {A::None, false}},
      {Qt::Key_D, ctrl, I, false, dbGuest, {A::None, false}},
      {Qt::Key_F, ctrl, E, false, dbGuest, {A::Search, true}},
      {Qt::Key_A, cs, P, false, dbGuest, {A::ToggleArchivedProjects, true}},
      {Qt::Key_F5, none, I, false, dbGuest, {A::RefreshItems, true}},
      {Qt::Key_N, ctrl, I, false, dbAdmin, {A::NewItem, true}},
  };
  for (const Row &r : rows) {
    const TKeyDecision d = DecideKey(r.key, r.mods, r.focus, r.edit, r.role);
    EXPECT_EQ(d, r.expected) << "key " << std::hex << r.key << " mods " << r.mods.toInt() << " focus " << int(r.focus) << " edit "
                             << r.edit << " role " << r.role << " -> action " << std::dec << int(d.Action) << " handled "
                             << d.Handled;
  }
}

TEST(KeyHandler, EveryActionNamesItsTarget) {
  for (int a = int(TKeyAction::NewProject); a <= int(TKeyAction::ProtocolReview); ++a) {
    const TKeyTarget t = KeyActionTarget(TKeyAction(a));
    EXPECT_TRUE(QString(t.Owner) == "ProjectTree" || QString(t.Owner) == "ItemTree" || QString(t.Owner) == "Window") << a;
    EXPECT_TRUE(QString(t.Name).startsWith("act")) << a;
    if (QString(t.Owner) == "Window") EXPECT_NE(FindMenuEntry(t.Name), nullptr) << t.Name;
  }
}

}  // namespace
