/*
 * Connects the main window's menus to the project tree and to the Search, Recycle Bin and Service
 * Import dialogs. menuNamed and actionNamed reuse a menu or action the window already has by
 * object name, and create one otherwise. bindEntry mirrors a tree action in a menu entry. Each
 * command runs through RunCommand, builds its logic from the session, and does nothing when that
 * logic cannot be made. On quit the tree is cleared.
 */
#include "unit_ProjectTreeWiring.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "dlg_RecycleBin.h"
#include "dlg_Search.h"
#include "dlg_ServiceImport.h"
#include "dm_TreeImages.h"
#include "frame_ProjectsPanel.h"
#include "frm_Main.h"
#include "unit_CommandRunner.h"
#include "unit_ProjectTreeSession.h"
#include "unit_RecycleBinLogic.h"
#include "unit_SearchLogic.h"
#include "unit_ServiceImportLogic.h"

namespace {

// The window's menu of that name; a new one (inserted before Before, or
// last) when there is none.
QMenu *menuNamed(TfrmMain &Main, const char *Name, const QString &Title, QMenu *Before) {
  // findChild searches all of the window's descendants, so a menu with this name anywhere under
  // the window is reused.
  if (auto *m = Main.findChild<QMenu *>(QString::fromLatin1(Name))) return m;
  auto *m = new QMenu(Title, Main.menuBar());
  m->setObjectName(QString::fromLatin1(Name));
  if (Before)
    Main.menuBar()->insertMenu(Before->menuAction(), m);
  else
    Main.menuBar()->addMenu(m);
  return m;
}

QAction *actionNamed(TfrmMain &Main, QMenu *Menu, const char *Name, const QString &Text) {
  if (auto *a = Main.findChild<QAction *>(QString::fromLatin1(Name))) return a;
  QAction *a = Menu->addAction(Text);
  a->setObjectName(QString::fromLatin1(Name));
  return a;
}

// A menu entry that runs the tree's action: it keeps its own picture and
// shows the action's caption and enabled state.
void bindEntry(QMenu *Menu, QAction *Target, const QIcon &Icon) {
  QAction *entry = Menu->addAction(Icon, Target->text());
  // The entry's name is "mi" plus the action's name without its first three characters:
  // actNewProject gives miNewProject.
  entry->setObjectName(QStringLiteral("mi") + Target->objectName().mid(3));
  entry->setCheckable(Target->isCheckable());
  auto follow = [entry, Target] {
    entry->setText(Target->text());
    entry->setEnabled(Target->isEnabled());
    entry->setChecked(Target->isChecked());
  };
  // follow runs once now and again on every change of the action. The entry is the connection's
  // context, so the link ends when the entry is deleted.
  follow();
  QObject::connect(Target, &QAction::changed, entry, follow);
  // Triggering the entry triggers the tree's action, so the tree's own handlers run.
  QObject::connect(entry, &QAction::triggered, Target, [Target] { Target->trigger(); });
}

// Looks the name up in the menu image list. Missing images or an unknown name give an empty icon.
QIcon menuIcon(TdmTreeImages *Images, const char *Name) {
  if (!Images) return {};
  const TImageList &list = Images->List(TdmTreeImages::MenuImages);
  const int i = list.IndexOf(QString::fromLatin1(Name));
  return i >= 0 ? list.Icon(i) : QIcon();
}

}  // namespace

void WireProjectTree(TfrmMain &Main, TSession &session, std::function<TSettings *()> Settings, IPrompter &Prompter) {
  TframeProjectTree *tree = Main.frmProjects;
  TdmTreeImages *images = &Main.Images();
  QMenu *tools = Main.miTools, *help = Main.miHelp;

  QMenu *edit = menuNamed(Main, "miEdit", QStringLiteral("&Edit"), tools);
  QMenu *project = menuNamed(Main, "miProject", QStringLiteral("&Project"), tools);
  // Entries are added only to an empty Project menu. A menu the window already filled is kept as
  // it is, and a repeated call adds no duplicates.
  if (project->isEmpty()) {
    bindEntry(project, tree->actNewProject, menuIcon(images, "New"));
    bindEntry(project, tree->actNewFolder, menuIcon(images, "Add Folder"));
    project->addSeparator();
    bindEntry(project, tree->actEdit, menuIcon(images, "Edit"));
    bindEntry(project, tree->actArchive, menuIcon(images, "Archive"));
    bindEntry(project, tree->actShare, menuIcon(images, "Share"));
    bindEntry(project, tree->actDelete, menuIcon(images, "Delete Document"));
    project->addSeparator();
    bindEntry(project, tree->actRefresh, menuIcon(images, "Refresh"));
    bindEntry(project, tree->actShowArchived, menuIcon(images, "Show Archived"));
  }
  QMenu *admin = menuNamed(Main, "miAdministration", QStringLiteral("&Administration"), tools);

  QAction *search = actionNamed(Main, edit, "actSearch", QStringLiteral("Search..."));
  // Ctrl+F is set only when the action has no shortcut yet, so an existing shortcut is kept.
  if (search->shortcut().isEmpty()) search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  search->setIcon(menuIcon(images, "Search"));
  QAction *recycle = actionNamed(Main, tools, "actRecycleBin", QStringLiteral("Recycle Bin"));
  recycle->setIcon(menuIcon(images, "Recycle Bin"));
  QAction *import = actionNamed(Main, admin, "actImportServiceData", QStringLiteral("Import Service Data..."));
  import->setIcon(menuIcon(images, "Import Data"));
  Q_UNUSED(help);

  QObject::connect(search, &QAction::triggered, tree, [&Main, &session, &Prompter, tree] {
    RunCommand(Prompter, [&] {
      auto logic = MakeSearchLogic(session);
      if (!logic) return;
      // With a positive folder id the folder is selected, otherwise the project. The middle id is
      // not used.
      TdlgSearch::Execute(&Main, *logic, Prompter, [tree](qint32 ProjectId, qint32, qint32 FolderId) {
        if (FolderId > 0)
          tree->SelectFolder(FolderId);
        else
          tree->SelectProject(ProjectId);
      });
    });
  });
  // The tree is rebuilt only when the recycle bin returns true, using the settings store of that
  // moment.
  QObject::connect(recycle, &QAction::triggered, tree, [&Main, Settings, &session, &Prompter, tree] {
    RunCommand(Prompter, [&] {
      auto logic = MakeRecycleBinLogic(session);
      if (!logic) return;
      // Restored items may belong to folders the tree must show again.
      if (TdlgRecycleBin::ShowRecycleBin(&Main, *logic, Prompter)) tree->Init(session, Settings ? Settings() : nullptr);
    });
  });
  QObject::connect(import, &QAction::triggered, tree, [&Main, &session, &Prompter] {
    RunCommand(Prompter, [&] {
      auto logic = MakeServiceImportLogic(session);
      if (logic) TdlgServiceImport::Execute(&Main, *logic, Prompter);
    });
  });
  // Column widths are kept, and the tree lets go of the data, before the
  // settings and the data model go with the controller.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, tree, &TframeProjectTree::Clear);
}
