#include "unit_ItemTreeWiring.h"

#include <QApplication>

#include "frame_ItemTree.h"
#include "frame_ProjectsPanel.h"
#include "frm_Main.h"
#include "unit_Navigation.h"

namespace {

// NavigateToItem's view of the tree.
class TItemTreeNavigation : public QObject, public IItemTreeNavigation {
 public:
  explicit TItemTreeNavigation(TframeItemTree *Tree) : QObject(Tree), FTree(Tree) {}
  void SelectItem(qint32 ItemId) override { FTree->SelectItem(ItemId); }

 private:
  TframeItemTree *FTree;
};

}  // namespace

TframeItemTree *WireItemTree(TfrmMain &Main, TSession &Session, std::function<TSettings *()> Settings,
                             TframeProjectTree *ProjectTree) {
  auto *tree = new TframeItemTree(Main.Images(), &Main);
  Main.SetItemTreeFrame(tree, new TItemTreeNavigation(tree));
  if (ProjectTree) QObject::connect(ProjectTree, &TframeProjectTree::LocationSelected, tree, &TframeItemTree::SetLocation);
  QObject::connect(tree, &TframeItemTree::StatusText, &Main, &TfrmMain::ShowStatusMessage);
  QObject::connect(&Main, &TfrmMain::UserBound, tree,
                   [tree, &Session, Settings] { tree->Init(Session, Settings ? Settings() : nullptr); });
  QObject::connect(&Main, &TfrmMain::TreesCleared, tree, &TframeItemTree::Clear);
  QObject::connect(&Main, &TfrmMain::ScaledForDPI, tree, &TframeItemTree::ScaleForDPI);
  // Column widths are kept, and the tree lets go of the data, before the
  // settings and the data model go with the controller.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, tree, &TframeItemTree::Clear);
  return tree;
}
