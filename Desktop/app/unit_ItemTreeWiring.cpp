#include "unit_ItemTreeWiring.h"

#include "shared/unit_WidgetProgress.h"

#include <QApplication>

#include "files/frame_ContentViewer.h"
#include "itemtree/frame_ItemTree.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "mainwindow/frm_Main.h"
#include "values/dlg_ExtractValues.h"
#include "projecttree/dlg_Project.h"
#include "itemtree/unit_ItemRecordCommands.h"
#include "itemtree/unit_ItemTreeCommands.h"
#include "itemtree/unit_ItemTreeVM.h"
#include "itemtree/unit_ItemTreeSession.h"
#include "mainwindow/unit_Navigation.h"
#include "projecttree/unit_ProjectTreeCommands.h"
#include "startup/unit_Session.h"
#include "settings/unit_Settings.h"

namespace {

// NavigateToItem's view of the tree.
class TItemTreeNavigation : public QObject, public IItemTreeNavigation {
 public:
  // Parented to the tree, the adapter is destroyed with it.
  explicit TItemTreeNavigation(TframeItemTree *Tree) : QObject(Tree), FTree(Tree) {}
  void SelectItem(qint32 ItemId) override { FTree->SelectItem(ItemId); }

 private:
  TframeItemTree *FTree;
};

// New Folder's title-and-description dialog: the project tree's.
class TFolderDialog : public QObject, public IProjectTreeDialogs {
 public:
  TFolderDialog(QWidget *Owner, IPrompter &Prompter) : QObject(Owner), FOwner(Owner), FPrompter(Prompter) {}
  // The trailing flag is ignored. Title and description are edited in place in Values, and the
  // dialog sits over the owner's top-level window.
  bool ProjectDialog(TDlgMode Mode, const QString &Noun, TProjectDialogValues &Values, bool) override {
    return ShowProjectDialog(FOwner->window(), FPrompter, Mode, Noun, Values.Title, Values.Description);
  }
  // Always returns false without showing anything.
  bool ShareDialog(TProjectPermissionsLogic &) override { return false; }

 private:
  QWidget *FOwner;
  IPrompter &FPrompter;
};

}  // namespace

TframeItemTree *WireItemTree(TfrmMain &Main, TSession &Session, std::function<TSettings *()> Settings,
                             TframeProjectTree *ProjectTree, IPrompter &Prompter, IItemTreeDialogs &Dialogs) {
  auto *tree = new TframeItemTree(Main.Images(), &Main);
  Main.SetItemTreeFrame(tree, new TItemTreeNavigation(tree));
  // Parented to the tree and captured by pointer, so every command set the factory builds uses
  // this one dialog.
  auto *folderDialog = new TFolderDialog(tree, Prompter);
  // Stored bytes travel on workers while this window waits over the main window.
  auto progress = std::make_shared<TWidgetProgress>(&Main);
  tree->SetCommandFactory([&Main, &Session, Settings, &Prompter, &Dialogs, folderDialog, progress](TItemTreeVM &VM) {
    // The storage root of the moment: moving the storage changes it.
    TItemFileStorage storage = ItemFileStorage(Session, [Settings] {
      TSettings *settings = Settings ? Settings() : nullptr;
      return settings ? settings->StorageRoot() : QString();
    });
    storage.Progress = progress.get();
    // The preview queue and protocol auto-fill are connected by their own commands.
    auto commands = std::make_unique<TItemTreeCommands>(VM, Prompter, Dialogs, *folderDialog, std::move(storage));
    ConnectItemTreeData(*commands, VM, Session);
    // The content viewer's plug-in for the extension reads the values.
    commands->Records().ReadValues = [&Main](const QString &Ext, const QString &Path, std::vector<TExtractKeyValue> &Out) {
      IViewerPlugin *plugin = Main.ContentViewer ? Main.ContentViewer->FindPlugin(Ext) : nullptr;
      // The results are checked in order: no plug-in for the extension, then a plug-in without
      // key-values, then load failure.
      if (!plugin) return TValueReadResult::NoViewer;
      auto *values = dynamic_cast<IKeyValueProvider *>(plugin);
      if (!values) return TValueReadResult::NotSupported;
      // An empty path only tests that reading is supported: it returns Ok without loading anything
      // or touching Out.
      if (Path.isEmpty()) return TValueReadResult::Ok;
      if (!plugin->LoadFromFile(Path)) return TValueReadResult::LoadFailed;
      Out = ExtractKeyValuesOf(values->GetKeyValues());
      return TValueReadResult::Ok;
    };
    return commands;
  });
  Main.RegisterTreeActions(
      TCommandOwner::ItemTree,
      {tree->actNew, tree->actNewProc, tree->actNewItem, tree->actNewAction, tree->actNewFromTemplate, tree->actAddFile,
       tree->actAddNote, tree->actAddProtocol, tree->actAddValue, tree->actEdit, tree->actDuplicate, tree->actExport,
       tree->actReport, tree->actDelete, tree->actRefresh, tree->actOpenOrEdit});
  if (ProjectTree) QObject::connect(ProjectTree, &TframeProjectTree::LocationSelected, tree, &TframeItemTree::SetLocation);
  QObject::connect(tree, &TframeItemTree::StatusText, &Main, &TfrmMain::ShowStatusMessage);
  // Init gets the settings of the moment the user is bound, or null if there are none.
  QObject::connect(&Main, &TfrmMain::UserBound, tree,
                   [tree, &Session, Settings] { tree->Init(Session, Settings ? Settings() : nullptr); });
  QObject::connect(&Main, &TfrmMain::TreesCleared, tree, &TframeItemTree::Clear);
  QObject::connect(&Main, &TfrmMain::ScaledForDPI, tree, &TframeItemTree::ScaleForDPI);
  // Column widths are kept, and the tree lets go of the data, before the
  // settings and the data model go with the controller.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, tree, &TframeItemTree::Clear);
  return tree;
}
