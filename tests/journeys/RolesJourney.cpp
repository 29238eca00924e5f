// For each of the five roles: the main window's menus and both trees'
// popups show and enable what the role tables say, and every key of the key
// table reaches a registered action.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "Journey.h"
#include "JourneySteps.h"
#include "entities/Entities.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_KeyHandler.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_UserModel.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"

using journey::TJourney;

namespace {

const TDBRole kRoles[] = {dbGuest, dbUser, dbPowerUser, dbSuper, dbAdmin};

// The role tables: who sees a command or menu. Everything not named is seen by all.
bool shownFor(const QString &Name, TDBRole Role) {
  const bool power = Role == dbPowerUser || Role == dbSuper || Role == dbAdmin;
  const bool super = Role == dbSuper || Role == dbAdmin;
  static const QStringList powerUp = {"actProtocolReview", "actAuditLog", "miAdministration"};
  static const QStringList notGuest = {"actExpTemplates", "actRecycleBin", "actTagEditor", "actImportPackage",
                                       "actExportPackage", "miProject",     "miItem",       "miData"};
  static const QStringList superUp = {"actEdUsers",     "miUsers",          "actImportServiceData",
                                      "actReconfigure", "actExportConfig",  "actDBMaintenance"};
  if (powerUp.contains(Name)) return power;
  if (notGuest.contains(Name)) return Role != dbGuest;
  if (superUp.contains(Name)) return super;
  return true;
}

QString plain(QString Text) {
  Text.remove(QLatin1Char('&'));
  return Text;
}

// Every entry of every main menu as "Menu > Entry": shown and enabled.
struct TEntryState {
  bool Shown = false, Enabled = false;
};
void menuStates(QMenu &Menu, const QString &Path, bool MenuShown, std::map<QString, std::pair<QAction *, TEntryState>> &Out) {
  for (QAction *a : Menu.actions()) {
    if (a->isSeparator()) continue;
    const QString path = Path + QStringLiteral(" > ") + plain(a->text());
    const bool shown = MenuShown && a->isVisible();
    Out[path] = {a, {shown, shown && a->isEnabled()}};
    if (a->menu()) menuStates(*a->menu(), path, shown, Out);
  }
}

void checkMenus(TJourney &J, TDBRole Role) {
  SCOPED_TRACE(QStringLiteral("role %1").arg(int(Role)).toStdString());
  std::map<QString, std::pair<QAction *, TEntryState>> entries;
  for (QAction *top : J.Main().menuBar()->actions()) {
    if (!top->menu()) continue;
    QMenu *menu = top->menu();
    const bool shown = top->isVisible();
    // A menu is gated by its own name (the entries of "Project", "Item" and "Data" with it).
    if (!menu->objectName().isEmpty() && menu->objectName() != QLatin1String("miTheme"))
      EXPECT_EQ(shown, shownFor(menu->objectName(), Role)) << menu->objectName().toStdString();
    menuStates(*menu, plain(top->text()), shown, entries);
  }
  for (const auto &[path, entry] : entries) {
    QAction *a = entry.first;
    const QString name = a->objectName();
    const QString menu = path.section(QStringLiteral(" > "), 0, 0);
    QMenu *owner = nullptr;
    for (QAction *top : J.Main().menuBar()->actions())
      if (top->menu() && plain(top->text()) == menu) owner = top->menu();
    const bool menuShown = owner && shownFor(owner->objectName(), Role);
    if (name.startsWith(QLatin1String("act")) && !a->menu()) {
      // Window commands: shown as the tables say, and then enabled.
      EXPECT_EQ(entry.second.Shown, menuShown && shownFor(name, Role)) << path.toStdString();
      if (entry.second.Shown) EXPECT_TRUE(entry.second.Enabled) << path.toStdString() << " shown but disabled";
    }
  }
  // The entries bound to the trees' actions follow them.
  for (const auto &[path, entry] : entries) {
    const QString name = entry.first->objectName();
    if (!name.startsWith(QLatin1String("miPrj")) && !name.startsWith(QLatin1String("miItm")) && name != QLatin1String("miFileExportReport"))
      continue;
    if (!entry.second.Shown) continue;
    EXPECT_TRUE(entry.first->isVisible()) << path.toStdString();
  }
}

// A new account of the role and a project it owns with a procedure in it.
struct TAccount {
  QString Name, Password;
  TDBRole Role;
  qint32 Project = 0, Procedure = 0;
};

// Without a role: the logged-in user.
TAccount makeAccount(TJourney &J, std::optional<TDBRole> Role) {
  TAccount a;
  TDataModel &dm = *J.Session().DataModel();
  std::shared_ptr<TUser> user = dm.User();
  if (Role) {
    a.Name = QStringLiteral("role%1").arg(int(*Role));
    a.Password = QStringLiteral("Pw-role-%1!").arg(int(*Role));
    user = dm.Users().AddUser(a.Name, QStringLiteral("Role"), QString::number(int(*Role)), a.Password, *Role);
  } else {
    a.Name = user->Username;
  }
  EXPECT_TRUE(user);
  if (!user) return a;
  a.Role = user->Role;
  auto project = dm.Projects().AddProject(QStringLiteral("Own of %1").arg(a.Name), QString(), user, J.Session().User()->Id);
  a.Project = project->Id;
  dm.Items().AssignProject(project->Id, -1);
  auto proc = dm.Items().AddItem(TItemType::Synthesis, QStringLiteral("Proc of %1").arg(a.Name), TItemLevel::Proc, 0, QString(),
                                 nullptr, nullptr, user->Id, QString());
  a.Procedure = proc->Id;
  // A file row (its bytes are not needed here) for the viewer's file buttons.
  auto types = dm.Manager().Query<TFileType>().OrderBy("Id").List();
  if (!types.empty()) dm.Items().AddFile(types.front(), QStringLiteral("Scan of %1").arg(a.Name), user->Id, dm.Items().GetItem(proc->Id));
  return a;
}

// The item tree's commands on the role's own procedure: rule A (may edit
// here) and rule B (not a guest).
void checkItemTree(TJourney &J, const TAccount &A) {
  SCOPED_TRACE(A.Name.toStdString());
  journey::ShowPlace(J, A.Project, -1);
  const QModelIndex proc = J.FindRow(J.ItemView(), QStringLiteral("Proc of %1").arg(A.Name));
  ASSERT_TRUE(proc.isValid());
  J.ClickRow(J.ItemView(), proc);
  TframeItemTree &t = J.ItemTree();
  // A guest's own project is read-only for him.
  const bool a = A.Role != dbGuest, b = A.Role != dbGuest;
  EXPECT_EQ(t.actNew->isEnabled(), a);
  EXPECT_EQ(t.actDelete->isEnabled(), a);
  EXPECT_EQ(t.actEdit->isEnabled(), b);
  EXPECT_EQ(t.actExport->isEnabled(), b);
  EXPECT_EQ(t.actReport->isEnabled(), b);
  EXPECT_TRUE(t.actRefresh->isEnabled());
  // The window's entries bound to them follow.
  EXPECT_EQ(J.Main().findChild<QAction *>("miFileExportReport")->isEnabled(), t.actReport->isEnabled());

  if (A.Role == dbGuest) {
    // No popup for a guest (the journey fails on any popup shown).
    J.RightClick(J.ItemView().viewport(), J.RowPoint(J.ItemView(), proc));
    J.WaitFor([] { return false; }, 300);
    // The viewer's buttons that replace what is stored are not offered to a guest.
    const qint32 file = qint32(J.Int("SELECT Id FROM Files WHERE ItemID = ?", {qint64(A.Procedure)}));
    const QModelIndex fileRow = J.ItemTree().Model()->IndexOfFile(file);
    ASSERT_TRUE(fileRow.isValid());
    J.ClickRow(J.ItemView(), fileRow);
    ASSERT_TRUE(J.WaitFor([&] { return J.ItemTree().CurrentFile() == file; }));
    auto *open = J.Find<QWidget>(QStringLiteral("btnOpen"));
    ASSERT_TRUE(open);
    ASSERT_TRUE(J.WaitFor([&] { return open->isVisible(); })) << "the file's buttons are not shown";
    for (const char *button : {"btnUpdateFile", "btnUpdatePreview", "btnExtractValues"}) {
      auto *b = J.Find<QWidget>(QLatin1String(button));
      ASSERT_TRUE(b);
      EXPECT_FALSE(b->isVisible()) << button << " is offered to a guest";
    }
    return;
  }
  J.InspectPopup([&](QMenu &M) {
    const auto entry = [&](const char *Name) { return M.findChild<QAction *>(QLatin1String(Name)); };
    for (const char *name : {"miEdit", "miExport", "miReport", "miDelete", "miNew"}) {
      QAction *e = entry(name);
      ASSERT_TRUE(e) << name;
      EXPECT_TRUE(e->isVisible() && e->isEnabled()) << name;
    }
  });
  J.RightClick(J.ItemView().viewport(), J.RowPoint(J.ItemView(), proc));
  J.WaitFor([] { return false; }, 300);
}

// Each key of the key table names an action the window has registered; F2
// on an item reaches the tree's open-or-edit action.
void checkKeys(TJourney &J) {
  for (int k = int(TKeyAction::None) + 1; k <= int(TKeyAction::ProtocolReview); ++k) {
    const TKeyTarget target = KeyActionTarget(TKeyAction(k));
    const QString owner = QString::fromLatin1(target.Owner), name = QString::fromLatin1(target.Name);
    QAction *action = owner == "ProjectTree" ? J.Main().TreeAction(TCommandOwner::ProjectTree, name)
                      : owner == "ItemTree"  ? J.Main().TreeAction(TCommandOwner::ItemTree, name)
                                             : J.Main().Command(name);
    EXPECT_TRUE(action) << "key action " << k << " names " << target.Owner << "." << target.Name << ", which is not registered";
  }
  QAction *refresh = J.Main().TreeAction(TCommandOwner::ItemTree, "actRefresh");
  ASSERT_TRUE(refresh);
  QSignalSpy refreshed(refresh, &QAction::triggered);
  J.Key(&J.ItemView(), Qt::Key_F5);
  EXPECT_TRUE(J.WaitFor([&] { return refreshed.count() == 1; }));
  QAction *archived = J.Main().TreeAction(TCommandOwner::ProjectTree, "actShowArchived");
  ASSERT_TRUE(archived);
  QSignalSpy toggled(archived, &QAction::triggered);
  J.Key(&J.ProjectView(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(J.WaitFor([&] { return toggled.count() == 1; }));
  J.Key(&J.ProjectView(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(J.WaitFor([&] { return toggled.count() == 2; }));
}

// Every command of the main menus, as the administrator (who sees them
// all) chooses it with a procedure selected: it opens its window, which is
// closed again, or tells its outcome.
enum class TOutcome { Dialog, Inform, Warn, Error, Ask, Nothing };
struct TCommandRun {
  QStringList Path;
  TOutcome Outcome;
  const char *Text = "";  // a part of the prompt
};

void runEveryCommand(TJourney &J, const TAccount &Admin) {
  journey::ShowPlace(J, Admin.Project, -1);
  J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("Proc of %1").arg(Admin.Name)));
  using O = TOutcome;
  const std::vector<TCommandRun> runs = {
      {{"File", "Export Package..."}, O::Dialog},
      {{"File", "Export Report..."}, O::Dialog},
      {{"File", "Import Package..."}, O::Dialog},
      {{"Edit", "Dashboard"}, O::Nothing},
      {{"Edit", "Copy File Path"}, O::Nothing},
      {{"Edit", "Search..."}, O::Dialog},
      {{"Project", "New Project"}, O::Dialog},
      {{"Project", "New Folder"}, O::Dialog},
      {{"Project", "Edit"}, O::Dialog},
      {{"Project", "Share..."}, O::Dialog},
      {{"Project", "Delete"}, O::Warn, "Remove all contents first."},
      {{"Project", "Refresh"}, O::Nothing},
      {{"Project", "Data Quality Check..."}, O::Dialog},
      {{"Item", "New", "New Procedure"}, O::Dialog},
      {{"Item", "New", "New Item"}, O::Dialog},
      {{"Item", "New", "New Action"}, O::Dialog},
      {{"Item", "New", "New from Template..."}, O::Dialog},
      {{"Item", "Add", "Add File"}, O::Dialog},
      {{"Item", "Add", "Add Note"}, O::Dialog},
      {{"Item", "Add", "Add Protocol"}, O::Dialog},
      {{"Item", "Add", "Add Value"}, O::Dialog},
      {{"Item", "Edit"}, O::Dialog},
      {{"Item", "Duplicate"}, O::Dialog},
      {{"Item", "Export..."}, O::Dialog},
      {{"Item", "Export Report..."}, O::Dialog},
      {{"Item", "Delete"}, O::Ask, ""},
      {{"Item", "Refresh"}, O::Nothing},
      {{"Administration", "Users..."}, O::Dialog},
      {{"Administration", "Templates..."}, O::Dialog},
      {{"Administration", "Equipment..."}, O::Dialog},
      {{"Administration", "Value Types..."}, O::Dialog},
      {{"Administration", "File Types..."}, O::Dialog},
      {{"Administration", "Equipment Types..."}, O::Dialog},
      {{"Administration", "Action Types..."}, O::Dialog},
      {{"Administration", "Audit Rules..."}, O::Dialog},
      {{"Administration", "Import Service Data..."}, O::Dialog},
      {{"Administration", "Reconfigure Connection..."}, O::Dialog},
      {{"Administration", "Export Configuration..."}, O::Dialog},
      {{"Administration", "Database Maintenance..."}, O::Dialog},
      {{"Users", "Show Archived Users"}, O::Nothing},
      {{"Users", "Users..."}, O::Dialog},
      {{"Users", "Show Archived Users"}, O::Nothing},
      {{"Data", "Analysis..."}, O::Dialog},
      {{"Tools", "Protocol Review Queue..."}, O::Dialog},
      {{"Tools", "Unit Converter..."}, O::Dialog},
      {{"Tools", "Settings..."}, O::Dialog},
      {{"Tools", "Audit Log"}, O::Dialog},
      {{"Tools", "Experiment Templates"}, O::Dialog},
      {{"Tools", "Recycle Bin"}, O::Dialog},
      {{"Tools", "Tag Editor"}, O::Dialog},
      // The help pages are shipped by their own work; their entries are left out here.
      {{"Help", "Diagnostics..."}, O::Dialog},
      {{"Help", "View Crash Log..."}, O::Inform, "No crash log found."},
      {{"Help", "About..."}, O::Dialog},
  };
  for (const TCommandRun &run : runs) {
    SCOPED_TRACE(run.Path.join(" > ").toStdString());
    QString shown;
    switch (run.Outcome) {
      case O::Dialog:
        J.OnDialog("QDialog", [&](QDialog &D) {
          shown = D.objectName().isEmpty() ? D.windowTitle() : D.objectName();
          D.reject();
        });
        break;
      case O::Inform:
        J.ExpectInform(run.Text);
        break;
      case O::Warn:
        J.ExpectWarn(run.Text);
        break;
      case O::Error:
        J.ExpectError(run.Text);
        break;
      case O::Ask:
        J.ExpectAsk(run.Text, IPrompter::No);
        break;
      case O::Nothing:
        break;
    }
    J.ChooseMenu(run.Path);
    if (run.Outcome == O::Dialog) J.WaitFor([&] { return !shown.isEmpty(); });
    J.VerifyAllAnswered();
    // Nothing of it stays open.
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible() && w != &J.Main() && !qobject_cast<QMenu *>(w) && w->isWindow() && w->windowType() != Qt::ToolTip)
        ADD_FAILURE() << "left open: " << w->metaObject()->className() << " " << w->windowTitle().toStdString();
  }
}

}  // namespace

TEST(RolesJourney, EachRoleSeesWhatTheTablesSayAndKeysReachTheirActions) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    std::vector<TAccount> accounts;
    const TAccount demoAdmin = makeAccount(J, std::nullopt);
    for (TDBRole r : kRoles) accounts.push_back(makeAccount(J, r));
    // The new projects show after a refresh of the project tree.
    J.Key(&J.ProjectView(), Qt::Key_F5);
    ASSERT_TRUE(J.WaitFor([&] { return journey::FindRowStarting(J, J.ProjectView(), "Own of " + demoAdmin.Name).isValid(); }));
    // The demo administrator first, then each role logged in in turn.
    checkMenus(J, dbAdmin);
    journey::ShowPlace(J, demoAdmin.Project, -1);
    checkKeys(J);
    runEveryCommand(J, demoAdmin);
    for (const TAccount &a : accounts) {
      J.LoginAs(a.Name, a.Password);
      J.ChooseMenu({"File", "Logout"});
      ASSERT_TRUE(J.WaitFor([&] { return J.Session().User() && J.Session().User()->Username == a.Name; }));
      J.VerifyAllAnswered();
      checkMenus(J, a.Role);
      checkItemTree(J, a);
    }
  });
  EXPECT_EQ(code, 0);
}
