// The project tree frame, its dialogs and the main window's commands, on the
// fixture notebook (SQLite): what they show and that they forward.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "QtTestHelpers.h"
#include "ScriptedPrompter.h"
#include "TreeFixture.h"
#include "projecttree/dlg_Project.h"
#include "projecttree/dlg_ProjectPermissions.h"
#include "projecttree/dlg_RecycleBin.h"
#include "projecttree/dlg_Search.h"
#include "admin/dlg_ServiceImport.h"
#include "shared/dm_TreeImages.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "mainwindow/frm_Main.h"
#include "projecttree/unit_ProjectPermissionsLogic.h"
#include "projecttree/unit_ProjectTreeFilter.h"
#include "unit_ProjectTreeWiring.h"
#include "projecttree/unit_RecycleBinLogic.h"
#include "projecttree/unit_SearchLogic.h"
#include "admin/unit_ServiceImportLogic.h"
#include "startup/unit_Session.h"
#include "settings/unit_Settings.h"

using namespace treetest;

namespace {

// Fixture on top of TreeFixture: SetUp hands the fixture's data model to a TSession and keeps a
// raw pointer to it, so each test drives real widgets against the seeded notebook and scripts
// every prompt through Prompter.
class ProjectTreeGui : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // When the base fixture left dm empty, SetUp stops here and icons, model and session stay
    // unset.
    if (!dm) return;
    images.LoadIcons(itLight);
    // The pointer is taken before dm is moved into the session; after that the tests reach the
    // model only through it.
    model = dm.get();
    session.SetDataModel(std::move(dm));
    session.OpenLocalStore(storeRoot);
  }
  void TearDown() override {
    // Any scripted prompt a test queued but never consumed fails here, before the model is
    // released and the base fixture tears down.
    Prompter.VerifyDone();
    session.ReleaseDataModel();
    TreeFixture::TearDown();
  }
  // Logs in with the fixture's password for that user, then overwrites the loaded history so Init
  // restores the given project and folder; 0 leaves none set.
  void loginAs(const std::shared_ptr<TUser> &u, qint32 lastProject = 0, qint32 lastFolder = 0) {
    ASSERT_TRUE(model->Login(u->Username, "pw-" + u->Username));
    model->History().LoadHistory(u->Id);
    model->History().Current().LastProject = lastProject;
    model->History().Current().LastFolder = lastFolder;
  }
  // Depth-first, pre-order walk over the filter proxy, so titles come in display order and rows
  // the filter hides are absent; std::function lets the lambda call itself.
  QStringList visibleTitles(TframeProjectTree &f) {
    QStringList out;
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &p) {
      for (int r = 0; r < f.Filter()->rowCount(p); ++r) {
        const QModelIndex i = f.Filter()->index(r, 0, p);
        out << i.data(TProjectTreeVM::TitleRole).toString();
        walk(i);
      }
    };
    walk({});
    return out;
  }

  // Icons come from the resource file named by QOR_ICONS_RCC.
  TdmTreeImages images{qEnvironmentVariable("QOR_ICONS_RCC")};
  TScriptedPrompter Prompter;
  TSession session;
  TDataModel *model = nullptr;
};

TEST_P(ProjectTreeGui, FrameShowsTheTreeAndRestoresTheLastSelection) {
  loginAs(olga, alloy->Id, raw->Id);
  TframeProjectTree frame(images, Prompter);
  // Each named child must exist; the name is streamed so a failure says which one is missing.
  for (const char *name :
       {"BtnNewFolder", "BtnNewProject", "btnEditItem", "btnLeft", "btnDeleteItem", "btnRefresh", "btnShowArchived", "edSearch",
        "btnClearSearch", "Tree", "lblTitle", "lblCreated", "lbModified", "lblDataFolder", "lblComment", "pmProject", "pmFolder"})
    EXPECT_NE(frame.findChild<QObject *>(name), nullptr) << name;
  EXPECT_EQ(frame.edSearch->placeholderText(), "Filter projects...");
  // The spy is attached before Init so the location published while Init restores the selection is
  // counted.
  QSignalSpy published(&frame, &TframeProjectTree::LocationSelected);
  frame.Init(session, nullptr);
  EXPECT_EQ(frame.CurrentNode().data(TProjectTreeVM::TitleRole).toString(), "Raw");
  EXPECT_EQ(frame.lblTitle->text(), "Raw");
  EXPECT_EQ(frame.lblComment->text(), "unprocessed");
  // Init publishes exactly once, for the restored folder.
  ASSERT_EQ(published.count(), 1);
  const auto loc = published.at(0).at(0).value<TLocation>();
  EXPECT_EQ(loc.FolderID, raw->Id);
  EXPECT_EQ(loc.Path, "[Alloy] \\ Raw");
  // The folder of the owner's project: its commands are on.
  EXPECT_TRUE(frame.actEdit->isEnabled());
  EXPECT_TRUE(frame.actMoveUp->isEnabled());
  // Sharing stays off for this folder node even though the editing commands are on.
  EXPECT_FALSE(frame.actShare->isEnabled());
  // A project shared read-write: not its settings.
  ASSERT_TRUE(frame.SelectProject(beam->Id));
  EXPECT_FALSE(frame.actEdit->isEnabled());
  EXPECT_TRUE(frame.actNewFolder->isEnabled());
  EXPECT_EQ(frame.lblTitle->text(), "Beam");
  // Selecting another project publishes a second location.
  EXPECT_EQ(published.count(), 2);
}

TEST_P(ProjectTreeGui, FilterAndClearSearch) {
  loginAs(olga);
  TframeProjectTree frame(images, Prompter);
  frame.Init(session, nullptr);
  frame.edSearch->setText("calib");
  // Matches keep their ancestors visible; the list follows the pre-order of visibleTitles.
  EXPECT_EQ(visibleTitles(frame), QStringList({"Favorites", "Alloy", "Runs", "Alloy", "Runs", "Calib"}));
  frame.btnClearSearch->click();
  EXPECT_TRUE(frame.edSearch->text().isEmpty());
  // With the filter cleared, all 12 nodes of the fixture tree show again.
  EXPECT_EQ(visibleTitles(frame).size(), 12);
  // Selecting a node the filter hides clears the filter.
  frame.edSearch->setText("calib");
  // The Tests folder is hidden by "calib", so selecting it must empty the search box.
  EXPECT_TRUE(frame.SelectFolder(tests->Id));
  EXPECT_TRUE(frame.edSearch->text().isEmpty());
}

TEST_P(ProjectTreeGui, GuestGetsNoChangesNoPopupAndNoDrags) {
  loginAs(gus);
  TframeProjectTree frame(images, Prompter);
  frame.Init(session, nullptr);
  ASSERT_TRUE(frame.SelectProject(gusNotes->Id));
  for (QAction *a : {frame.actNewProject, frame.actNewFolder, frame.actEdit, frame.actArchive, frame.actShare, frame.actDelete,
                     frame.actMoveUp})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  EXPECT_TRUE(frame.actRefresh->isEnabled());
  EXPECT_TRUE(frame.actShowArchived->isEnabled());
  // Drags are disabled outright for a guest, not just refused at drop time.
  EXPECT_FALSE(frame.Tree->dragEnabled());
  frame.show();
  const QRect r = frame.Tree->visualRect(frame.Tree->currentIndex());
  // The signal is emitted directly at the current row's centre; no popup may open in response.
  emit frame.Tree->customContextMenuRequested(r.center());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_FALSE(frame.pmProject->isVisible());
}

TEST_P(ProjectTreeGui, DropsGoThroughTheRulesAndRefillAfterwards) {
  loginAs(olga);
  TframeProjectTree frame(images, Prompter);
  frame.Init(session, nullptr);
  // The tree view works on proxy indices, so source-model indices are mapped through the filter
  // first.
  auto view = [&](const QModelIndex &source) { return frame.Filter()->mapFromSource(source); };
  TProjectTreeVM &vm = *frame.ViewModel();
  const TDragSource runsNode{TTreeNodeKind::Folder, runs->Id, false};
  // Dropping Runs onto Raw is refused by CanDrop.
  EXPECT_FALSE(frame.Tree->CanDrop(runsNode, view(vm.IndexOfFolder(raw->Id)), TDropPosition::OnNode));
  const TDragSource reportsNode{TTreeNodeKind::Folder, reports->Id, false};
  ASSERT_TRUE(frame.Tree->CanDrop(reportsNode, view(vm.IndexOfFolder(calib->Id)), TDropPosition::OnNode));
  // DoDrop does not move at once; the database and the view are polled with qWaitFor until both
  // show the new parent.
  frame.Tree->DoDrop(reportsNode, view(vm.IndexOfFolder(calib->Id)), TDropPosition::OnNode);
  // The move comes once the drag has ended (its stored files may take a while), the refill after it.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return scalar("SELECT ParentFolderID FROM Folders WHERE Id = ?", {qint64(reports->Id)}) == calib->Id; }));
  // After the refill, Reports sits under Calib in the view model too.
  EXPECT_TRUE(QTest::qWaitFor([&] { return vm.IndexOfFolder(reports->Id).parent() == vm.IndexOfFolder(calib->Id); }));
}

TEST_P(ProjectTreeGui, ColumnWidthsAreKept) {
  // The settings file lives in the fixture's directory, so it starts empty for each run.
  TSettings settings(QString::fromStdString(db->dir().file("ui.ini").string()));
  loginAs(olga);
  {
    TframeProjectTree frame(images, Prompter);
    frame.Init(session, &settings);
    // With nothing saved yet, column 0 starts at 200.
    EXPECT_EQ(frame.Tree->columnWidth(0), 200);
    frame.Tree->setColumnWidth(0, 321);
    // Widths are written only by this explicit call.
    frame.SaveColumnWidths();
  }
  TframeProjectTree again(images, Prompter);
  again.Init(session, &settings);
  EXPECT_EQ(again.Tree->columnWidth(0), 321);
}

TEST_P(ProjectTreeGui, ProjectDialog) {
  TdlgProject d;
  // A new-project dialog gets no archived flag, and its Archived box stays hidden.
  d.Setup(dmNew, "project", "x", "y", nullptr);
  EXPECT_EQ(d.windowTitle(), "Add new project");
  EXPECT_EQ(d.lblTitle->text(), "Project title");
  EXPECT_TRUE(d.edTitle->text().isEmpty());
  EXPECT_TRUE(d.cbArchived->isHidden());
  const bool archived = true;
  TdlgProject e;
  // Passing a flag shows the Archived box, checked to match.
  e.Setup(dmEdit, "folder", "Runs", "all runs", &archived, &Prompter);
  EXPECT_EQ(e.windowTitle(), "Edit folder");
  EXPECT_EQ(e.lblTitle->text(), "Folder title");
  EXPECT_EQ(e.edTitle->text(), "Runs");
  EXPECT_FALSE(e.cbArchived->isHidden());
  EXPECT_TRUE(e.cbArchived->isChecked());
  // A blank title is refused by the button and by Enter in either field; the
  // dialog stays open until one is typed.
  for (const QString &blank : {QString(), QStringLiteral("   \t")}) {
    e.edTitle->setText(blank);
    // One error is scripted per attempt: Enter in the comment, Enter in the title, then the Save
    // button.
    Prompter.ExpectError("Folder title cannot be empty.");
    QTest::keyClick(e.edComment, Qt::Key_Return);
    Prompter.ExpectError("Folder title cannot be empty.");
    QTest::keyClick(e.edTitle, Qt::Key_Return);
    Prompter.ExpectError("Folder title cannot be empty.");
    e.btnSave->click();
    // All three errors must have been consumed on each pass of the loop.
    Prompter.VerifyDone();
    EXPECT_NE(e.result(), QDialog::Accepted);
  }
  e.edTitle->setText("Runs 2");
  // With a title typed, Enter in the comment field accepts the dialog.
  QTest::keyClick(e.edComment, Qt::Key_Return);
  EXPECT_EQ(e.result(), QDialog::Accepted);
  EXPECT_EQ(e.Title(), "Runs 2");

  // The entry routine returns the typed values.
  QString title = "Old", description = "d";
  bool flag = false;
  // The zero-delay timer fires once ShowProjectDialog's modal loop is running and fills in the
  // dialog; the ASSERT inside only leaves the lambda.
  QTimer::singleShot(0, [] {
    auto *dlg = qobject_cast<TdlgProject *>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    dlg->edTitle->setText("New");
    dlg->cbArchived->setChecked(true);
    dlg->btnSave->click();
  });
  // Title, description and flag are in-out: they seed the dialog and receive the accepted values.
  EXPECT_TRUE(ShowProjectDialog(nullptr, Prompter, dmEdit, "project", title, description, &flag));
  EXPECT_EQ(title, "New");
  EXPECT_TRUE(flag);
}

TEST_P(ProjectTreeGui, ShareDialogOffersAndLists) {
  // Permissions for the Casting project, opened as Olga.
  TProjectPermissionsLogic logic(model->ProjectPermissions(), model->Users(), casting->Id, olga);
  TdlgProjectPermissions d(logic, Prompter);
  TPermDialogHelper &h = d.Helper();
  EXPECT_EQ(d.windowTitle(), "Share Project: Casting");
  EXPECT_EQ(h.FListBox->count(), 0);
  EXPECT_FALSE(h.FBtnRemove->isEnabled());
  QStringList offered;
  for (int i = 0; i < h.FCbUser->count(); ++i) offered << h.FCbUser->itemText(i);
  // The owner is not offered; the guest's entry carries its role and the read-only note.
  EXPECT_EQ(offered, QStringList({"Bob Builder", "Rita Reader", "Gus Guest (guest, read-only)"}));
  EXPECT_EQ(h.FCbAccess->currentText(), "Read-only");
  EXPECT_TRUE(h.FCbAccess->isEnabled());
  h.FCbAccess->setCurrentText("Read-write");
  // Adds the current offer, Bob, with the chosen Read-write access; he then leaves the combo box.
  h.FBtnAdd->click();
  ASSERT_EQ(h.FListBox->count(), 1);
  EXPECT_EQ(h.FListBox->item(0)->text(), "Bob Builder  [RW]");
  h.FBtnAdd->click();
  EXPECT_EQ(h.FListBox->count(), 2);
  // The guest: the access box reads "Read-only" and cannot be changed.
  ASSERT_EQ(h.FCbUser->currentText(), "Gus Guest (guest, read-only)");
  EXPECT_EQ(h.FCbAccess->currentText(), "Read-only");
  EXPECT_FALSE(h.FCbAccess->isEnabled());
  h.FBtnAdd->click();
  EXPECT_EQ(h.FListBox->count(), 3);
  EXPECT_TRUE(h.FListBox->findItems("Gus Guest  [RO]", Qt::MatchExactly).size() == 1);
  // All three users are on the list, so the combo box is empty and Add is off.
  EXPECT_FALSE(h.FBtnAdd->isEnabled());  // nobody left to offer
  h.FListBox->setCurrentRow(0);
  EXPECT_TRUE(h.FBtnRemove->isEnabled());
  h.FBtnRemove->click();
  EXPECT_EQ(h.FListBox->count(), 2);
  // Removing a row puts that user back on offer.
  EXPECT_EQ(h.FCbUser->count(), 1);
  EXPECT_TRUE(h.FCbAccess->isEnabled());
  // Changed reports the unsaved edits to the caller.
  EXPECT_TRUE(logic.Changed());
}

TEST_P(ProjectTreeGui, SearchDialog) {
  // Searches run with the guest's id and role.
  TSearchLogic logic(model->Search(), gus->Id, gus->Role);
  std::vector<QString> went;
  // Each navigation is recorded as "project/item/folder".
  TdlgSearch d(logic, Prompter, [&](qint32 p, qint32 i, qint32 f) { went.push_back(QString("%1/%2/%3").arg(p).arg(i).arg(f)); });
  d.edSearch->setText("anneal");
  QTest::keyClick(d.edSearch, Qt::Key_Return);
  // A single hit is counted in the singular.
  EXPECT_EQ(d.lblCount->text(), "1 result");
  ASSERT_EQ(d.ListView->topLevelItemCount(), 1);
  EXPECT_EQ(d.ListView->topLevelItem(0)->text(1), "BR1 anneal");
  EXPECT_EQ(d.ListView->topLevelItem(0)->text(2), "Bridge > BR1 anneal");
  // One character: a hint, and the results stay.
  d.edSearch->setText("a");
  d.btnSearch->click();
  EXPECT_EQ(d.lblCount->text(), "Min 2 characters");
  EXPECT_EQ(d.ListView->topLevelItemCount(), 1);
  // GoTo with no row selected does nothing.
  d.btnGoTo->click();  // no row selected
  EXPECT_TRUE(went.empty());
  d.ListView->setCurrentItem(d.ListView->topLevelItem(0));
  d.btnGoTo->click();
  // The hit is an item in the Bridge project, so the folder id arrives as -1.
  EXPECT_EQ(went, std::vector<QString>({QString("%1/%2/-1").arg(bridge->Id).arg(br1->Id)}));
  // Navigating also accepts the dialog.
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_P(ProjectTreeGui, RecycleBinDialog) {
  {
    // The guest's bin is empty, so Empty and Restore are both off.
    TRecycleBinLogic forGus(model->RecycleBin(), gus->Id);
    TdlgRecycleBin d(forGus, Prompter);
    EXPECT_EQ(d.lvItems->topLevelItemCount(), 0);
    EXPECT_FALSE(d.btnEmpty->isEnabled());
    EXPECT_FALSE(d.btnRestore->isEnabled());
  }
  TRecycleBinLogic forOlga(model->RecycleBin(), olga->Id);
  TdlgRecycleBin d(forOlga, Prompter);
  // Olga's bin holds three items.
  ASSERT_EQ(d.lvItems->topLevelItemCount(), 3);
  EXPECT_TRUE(d.btnEmpty->isEnabled());
  // Purge needs a selected row.
  EXPECT_FALSE(d.btnPurge->isEnabled());
  d.lvItems->setCurrentItem(d.lvItems->topLevelItem(0));
  EXPECT_TRUE(d.btnPurge->isEnabled());
  // Answering No keeps the item; the next attempt answers Yes and it is removed.
  Prompter.ExpectAsk("Permanently delete this item? This cannot be undone.", IPrompter::No);
  d.btnPurge->click();
  EXPECT_EQ(d.lvItems->topLevelItemCount(), 3);
  Prompter.ExpectAsk("Permanently delete this item? This cannot be undone.", IPrompter::Yes);
  d.btnPurge->click();
  EXPECT_EQ(d.lvItems->topLevelItemCount(), 2);
  // The first remaining row is restored without a prompt, leaving one item.
  d.lvItems->setCurrentItem(d.lvItems->topLevelItem(0));
  d.btnRestore->click();
  EXPECT_EQ(d.lvItems->topLevelItemCount(), 1);
  EXPECT_TRUE(forOlga.Changed());
}

TEST_P(ProjectTreeGui, ImportDialogListsWhatTheFolderHolds) {
  TServiceImportLogic logic(model->Manager());
  TdlgServiceImport d(logic, Prompter);
  const QString empty = QString::fromStdString(db->dir().file("empty").string());
  QDir().mkpath(empty);
  // PickFolder is replaced so Browse returns the empty folder without opening a file dialog.
  d.PickFolder = [&](const QString &) { return empty; };
  d.btnBrowse->click();
  EXPECT_EQ(d.edFolder->text(), empty);
  // Seven entries are listed even for an empty folder, each marked not found and unchecked, so
  // Import stays off.
  ASSERT_EQ(d.clbFiles->count(), 7);
  EXPECT_EQ(d.clbFiles->item(0)->text(), "Equipment Types  (not found)");
  EXPECT_EQ(d.clbFiles->item(0)->checkState(), Qt::Unchecked);
  EXPECT_FALSE(d.btnImport->isEnabled());
  EXPECT_EQ(d.lblStatus->text(), "0 files found, 0 total rows");
}

TEST_P(ProjectTreeGui, MainWindowHostsTheTreeAndItsCommands) {
  TfrmMain w(images, Prompter);
  // The settings provider returns null, so the hosted tree is wired without saved column widths.
  TframeProjectTree *tree = WireProjectTree(
      w, session, [] { return static_cast<TSettings *>(nullptr); }, Prompter);
  EXPECT_EQ(w.findChild<TframeProjectTree *>("frmProjects"), tree);
  EXPECT_EQ(w.frmProjects, tree);
  auto *project = w.findChild<QMenu *>("miProject");
  ASSERT_NE(project, nullptr);
  // Search is bound to Ctrl+F.
  EXPECT_EQ(w.Command("actSearch")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
  // Binding to a user fills the tree; the menu shows the tree's commands
  // (the data-quality report's entry waits for its window) and follows the selection.
  loginAs(olga);
  // Binding takes username, display name, role and a store label.
  w.BindToUser({"olga", "Olga", olga->Role, "Local: x.db"});
  QStringList entries;
  // Separators and hidden entries are skipped, so only the commands a user can see are compared.
  for (QAction *a : project->actions())
    if (!a->isSeparator() && a->isVisible()) entries << a->text();
  EXPECT_EQ(entries,
            QStringList({"New Project", "New Folder", "Edit", "Archive", "Share...", "Delete", "Refresh", "Show Archived"}));
  for (const char *name : {"actSearch", "actRecycleBin"}) EXPECT_TRUE(w.Command(name)->isVisible()) << name;
  QAction *edit = w.Command("miPrjEdit");
  ASSERT_NE(edit, nullptr);
  // Edit follows the tree: on for Alloy, off for the shared Beam project.
  tree->SelectProject(alloy->Id);
  EXPECT_TRUE(edit->isEnabled());
  tree->SelectProject(beam->Id);
  EXPECT_FALSE(edit->isEnabled());
  // Search hits navigate through the window to the tree.
  w.NavigateToItem(alloy->Id, 0, -1);
  EXPECT_TRUE(edit->isEnabled());
  // Roles: a guest sees no Project menu, no recycle bin, no import.
  w.BindToUser({"gus", "Gus Guest", dbGuest, "Local: x.db"});
  EXPECT_FALSE(project->menuAction()->isVisible());
  EXPECT_FALSE(w.Command("actRecycleBin")->isVisible());
  EXPECT_FALSE(w.Command("actImportServiceData")->isVisible());
}

// The suite runs on the SQLite backend only, with instances named by backendName.
INSTANTIATE_TEST_SUITE_P(SQLite, ProjectTreeGui, ::testing::Values(qortest::Backend::SQLite), qortest::backendName);

}  // namespace
