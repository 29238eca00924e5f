#include "unit_ProjectTreeWiring.h"

#include <QAction>
#include <QApplication>

#include "projecttree/dlg_RecycleBin.h"
#include "projecttree/dlg_Search.h"
#include "admin/dlg_ServiceImport.h"
#include "shared/dm_TreeImages.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_Navigation.h"
#include "projecttree/unit_ProjectTreeSession.h"
#include "projecttree/unit_RecycleBinLogic.h"
#include "projecttree/unit_SearchLogic.h"
#include "admin/unit_ServiceImportLogic.h"
#include "shared/unit_WidgetProgress.h"

namespace {

// NavigateToItem's view of the tree.
class TProjectTreeNavigation : public QObject, public IProjectTreeNavigation {
 public:
  explicit TProjectTreeNavigation(TframeProjectTree *Tree) : QObject(Tree), FTree(Tree) {}
  void SelectProject(qint32 ProjectId) override { FTree->SelectProject(ProjectId); }
  void SelectFolder(qint32 FolderId) override { FTree->SelectFolder(FolderId); }

 private:
  TframeProjectTree *FTree;
};

}  // namespace

TframeProjectTree *WireProjectTree(TfrmMain &Main, TSession &session, std::function<TSettings *()> Settings,
                                   IPrompter &Prompter) {
  auto *tree = new TframeProjectTree(Main.Images(), Prompter, &Main);
  Main.SetProjectTreeFrame(tree, new TProjectTreeNavigation(tree));
  Main.RegisterTreeActions(TCommandOwner::ProjectTree,
                           {tree->actNewProject, tree->actNewFolder, tree->actEdit, tree->actArchive, tree->actShare,
                            tree->actDelete, tree->actRefresh, tree->actShowArchived, tree->actMoveUp});

  Main.WireCommand(QStringLiteral("actSearch"), [&Main, &session, &Prompter] {
    auto logic = MakeSearchLogic(session);
    if (!logic) return;
    TdlgSearch::Execute(&Main, *logic, Prompter, [&Main](qint32 ProjectId, qint32 ItemId, qint32 FolderId) {
      Main.NavigateToItem(ProjectId, ItemId, FolderId);
    });
  });
  // Stored files are moved and removed on workers while this window waits over the main window.
  auto progress = std::make_shared<TWidgetProgress>(&Main);
  Main.WireCommand(QStringLiteral("actRecycleBin"), [&Main, Settings, &session, &Prompter, tree, progress] {
    auto logic = MakeRecycleBinLogic(session, progress.get());
    if (!logic) return;
    // Restored items may belong to folders the tree must show again, and to
    // the place the item tree shows, which the refill may not select again.
    if (TdlgRecycleBin::ShowRecycleBin(&Main, *logic, Prompter)) {
      tree->Init(session, Settings ? Settings() : nullptr);
      if (QAction *items = Main.TreeAction(TCommandOwner::ItemTree, "actRefresh")) items->trigger();
    }
  });
  Main.WireCommand(QStringLiteral("actImportServiceData"), [&Main, &session, &Prompter, progress] {
    auto logic = MakeServiceImportLogic(session, progress.get());
    if (logic) TdlgServiceImport::Execute(&Main, *logic, Prompter);
  });

  QObject::connect(&Main, &TfrmMain::UserBound, tree,
                   [tree, &session, Settings] { tree->Init(session, Settings ? Settings() : nullptr); });
  QObject::connect(&Main, &TfrmMain::TreesCleared, tree, &TframeProjectTree::Clear);
  // Read again as a Refresh does; the location it selects rebuilds the item tree.
  QObject::connect(&Main, &TfrmMain::TreesRefreshRequested, tree, [tree] { tree->Perform(TTreeCommand::Refresh); });
  QObject::connect(&Main, &TfrmMain::ScaledForDPI, tree, &TframeProjectTree::ScaleForDPI);
  // Column widths are kept, and the tree lets go of the data, before the
  // settings and the data model go with the controller.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, tree, &TframeProjectTree::Clear);
  return tree;
}
