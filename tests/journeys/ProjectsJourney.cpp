// The projects side of the window on the demo notebook: sharing a project,
// a procedure dropped on another project after another session deleted it,
// favourites that follow a moved procedure and a deleted folder, and the
// administrator's dashboard.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QToolButton>

#include <algorithm>

#include <gtest/gtest.h>

#include "Journey.h"
#include "JourneySteps.h"
#include "mainwindow/frame_Dashboard.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_Dashboard.h"
#include "mainwindow/unit_DashboardModel.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "projecttree/frame_ProjectsPanel.h"
#include <QLabel>
#include <QAction>
#include "models/unit_FavoritesModel.h"
#include "models/unit_UserModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_RecycleBinModel.h"
#include "entities/Entities.h"
#include "unit_StorePaths.h"
#include "projecttree/unit_ProjectTreeVM.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"

using journey::TJourney;

namespace {

QStringList listTexts(QListWidget &List) {
  QStringList out;
  for (int r = 0; r < List.count(); ++r) out << List.item(r)->text();
  return out;
}

// What a drag from the item tree carries, dragged over the row and dropped on it.
void dropOn(TJourney &J, QAbstractItemView &View, const QModelIndex &Target, const QMimeData &Data) {
  QWidget *viewport = View.viewport();
  const QPoint at = J.RowPoint(View, Target);
  J.MoveMouse(viewport, at);
  QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  QDragMoveEvent move(at, Qt::MoveAction | Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  ASSERT_TRUE(move.isAccepted()) << "the project tree takes the procedure";
  QDropEvent drop(QPointF(at), Qt::MoveAction | Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
}


// The "Shared with" list shows the shares the project has, and a share
// stays granted once: the user is offered no more.
void shareTwice(TJourney &J) {
  TDataModel &dm = *J.Session().DataModel();
  dm.Users().AddUser(QStringLiteral("una"), QStringLiteral("Una"), QStringLiteral("Reader"), QStringLiteral("Una pass 1"), dbUser);
  dm.Users().AddUser(QStringLiteral("rex"), QStringLiteral("Rex"), QStringLiteral("Writer"), QStringLiteral("Rex pass 1"), dbUser);
  const QString project = QStringLiteral("Shared study");
  dm.Projects().AddProject(project, QString(), dm.User(), dm.User()->Id);
  J.Key(&J.ProjectView(), Qt::Key_F5);
  ASSERT_TRUE(J.WaitFor([&] { return journey::FindRowStarting(J, J.ProjectView(), project).isValid(); }))
      << J.RowTexts(J.ProjectView()).toStdString();
  const qint64 projectId = J.Int("SELECT Id FROM Projects WHERE Title = ?", {project});
  const auto shareDialog = [&](const std::function<void(QDialog &)> &Body) {
    J.OnDialog(QStringLiteral("dlgProjectPermissions"), Body);
    J.RightClickRow(J.ProjectView(), journey::FindRowStarting(J, J.ProjectView(), project), {"Share..."});
    J.VerifyAllAnswered();
  };
  const auto grant = [&](QDialog &D, const QString &User) {
    auto *users = J.Find<QComboBox>(QStringLiteral("cbUser"), &D);
    users->setCurrentIndex(users->findText(User, Qt::MatchStartsWith));
    ASSERT_GE(users->currentIndex(), 0) << User.toStdString() << " not offered";
    J.Click(J.Find<QWidget>(QStringLiteral("btnAdd"), &D));
  };
  shareDialog([&](QDialog &D) {
    auto *list = J.Find<QListWidget>(QStringLiteral("lbPermissions"), &D);
    EXPECT_TRUE(listTexts(*list).isEmpty());
    grant(D, QStringLiteral("Una"));
    EXPECT_EQ(listTexts(*list), QStringList{QStringLiteral("Una Reader  [RO]")});
    EXPECT_EQ(J.Find<QComboBox>(QStringLiteral("cbUser"), &D)->findText(QStringLiteral("Una"), Qt::MatchStartsWith), -1);
    J.ClickButton(&D, QStringLiteral("Close"));
  });
  // Opened again: the share is listed, and another one joins it.
  shareDialog([&](QDialog &D) {
    auto *list = J.Find<QListWidget>(QStringLiteral("lbPermissions"), &D);
    EXPECT_EQ(listTexts(*list), QStringList{QStringLiteral("Una Reader  [RO]")});
    EXPECT_EQ(J.Find<QComboBox>(QStringLiteral("cbUser"), &D)->findText(QStringLiteral("Una"), Qt::MatchStartsWith), -1);
    J.Find<QComboBox>(QStringLiteral("cbAccess"), &D)->setCurrentIndex(1);
    grant(D, QStringLiteral("Rex"));
    EXPECT_EQ(listTexts(*list), (QStringList{QStringLiteral("Una Reader  [RO]"), QStringLiteral("Rex Writer  [RW]")}));
    J.ClickButton(&D, QStringLiteral("Close"));
  });
  EXPECT_EQ(J.Rows("SELECT u.UserName, p.AccessLevel FROM ProjectPermissions p JOIN Users u ON u.Id = p.UserId "
                   "WHERE p.ProjectId = ? ORDER BY p.Id",
                   {projectId}),
            (QList<QStringList>{{"una", QString::number(alReadOnly)}, {"rex", QString::number(alReadWrite)}}));
  EXPECT_EQ(J.Rows("SELECT Description FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND Description LIKE '%access%' "
                   "ORDER BY Id",
                   {qint64(aetProject), projectId}),
            (QList<QStringList>{{"Granted ReadOnly access to Una Reader"}, {"Granted ReadWrite access to Rex Writer"}}));
}

// With a second active account the tree has a branch per user: the demo
// authors' projects stay in sight under their archived owners, a supervisor
// sees the administrator's projects, and a guest given a read-only share
// reads it (whatever access was chosen for him).
void everyReadableProjectShows(TJourney &J) {
  TDataModel &dm = *J.Session().DataModel();
  dm.Users().AddUser(QStringLiteral("sue"), QStringLiteral("Sue"), QStringLiteral("Super"), QStringLiteral("Sue pass 1"), dbSuper);
  dm.Users().AddUser(QStringLiteral("gil"), QStringLiteral("Gil"), QStringLiteral("Guest"), QStringLiteral("Gil pass 1"), dbGuest);
  const QString project = QStringLiteral("Guest study");
  dm.Projects().AddProject(project, QString(), dm.User(), dm.User()->Id);
  const qint64 projectId = J.Int("SELECT Id FROM Projects WHERE Title = ?", {project});
  const QList<QStringList> demo =
      J.Rows("SELECT p.Title, u.FirstName, u.LastName FROM Projects p JOIN Users u ON u.Id = p.OwnerID "
             "WHERE u.IsArchived = 1 AND p.IsArchived = 0 ORDER BY p.Id");
  ASSERT_FALSE(demo.isEmpty()) << "the demo authors own projects";
  const auto seesDemo = [&] {
    for (const QStringList &d : demo) {
      const QModelIndex row = journey::FindRowStarting(J, J.ProjectView(), d[0]);
      EXPECT_TRUE(row.isValid()) << d[0].toStdString() << "\n" << J.RowTexts(J.ProjectView()).toStdString();
      if (row.isValid())
        EXPECT_EQ(row.parent().data().toString(), d[1] + " " + d[2] + " (archived) ") << d[0].toStdString();
    }
  };
  J.Key(&J.ProjectView(), Qt::Key_F5);
  ASSERT_TRUE(J.WaitFor([&] { return journey::FindRowStarting(J, J.ProjectView(), project).isValid(); }))
      << J.RowTexts(J.ProjectView()).toStdString();
  seesDemo();

  // The guest is offered; the access box cannot say more than read-only.
  J.OnDialog(QStringLiteral("dlgProjectPermissions"), [&](QDialog &D) {
    auto *users = J.Find<QComboBox>(QStringLiteral("cbUser"), &D);
    auto *access = J.Find<QComboBox>(QStringLiteral("cbAccess"), &D);
    users->setCurrentIndex(users->findText(QStringLiteral("Gil Guest"), Qt::MatchStartsWith));
    ASSERT_GE(users->currentIndex(), 0) << "the guest is offered";
    EXPECT_FALSE(access->isEnabled());
    EXPECT_EQ(access->currentText(), QStringLiteral("Read-only"));
    // Even a box set behind the user's back gives a guest no more than reading.
    access->setCurrentIndex(1);
    J.Click(J.Find<QWidget>(QStringLiteral("btnAdd"), &D));
    J.ClickButton(&D, QStringLiteral("Close"));
  });
  J.RightClickRow(J.ProjectView(), journey::FindRowStarting(J, J.ProjectView(), project), {"Share..."});
  J.VerifyAllAnswered();
  EXPECT_EQ(J.Rows("SELECT u.UserName, p.AccessLevel FROM ProjectPermissions p JOIN Users u ON u.Id = p.UserId "
                   "WHERE p.ProjectId = ?",
                   {projectId}),
            (QList<QStringList>{{"gil", QString::number(alReadOnly)}}));

  // The supervisor: the administrator's project and the demo authors' ones.
  J.LoginAs(QStringLiteral("sue"), QStringLiteral("Sue pass 1"));
  J.ChooseMenu({"File", "Logout"});
  ASSERT_TRUE(J.WaitFor([&] { return J.Session().User() && J.Session().User()->Username == QLatin1String("sue"); }));
  J.VerifyAllAnswered();
  EXPECT_TRUE(J.WaitFor([&] { return journey::FindRowStarting(J, J.ProjectView(), project).isValid(); }))
      << J.RowTexts(J.ProjectView()).toStdString();
  seesDemo();

  // The guest reads the share: a click shows its place, and nothing is his to change.
  J.LoginAs(QStringLiteral("gil"), QStringLiteral("Gil pass 1"));
  J.ChooseMenu({"File", "Logout"});
  ASSERT_TRUE(J.WaitFor([&] { return J.Session().User() && J.Session().User()->Username == QLatin1String("gil"); }));
  J.VerifyAllAnswered();
  ASSERT_TRUE(J.WaitFor([&] { return journey::FindRowStarting(J, J.ProjectView(), project).isValid(); }))
      << J.RowTexts(J.ProjectView()).toStdString();
  EXPECT_TRUE(journey::FindRowStarting(J, J.ProjectView(), project).data().toString().contains(QStringLiteral("[RO")));
  journey::ShowPlace(J, qint32(projectId), -1);
}

// The project tree's node of this kind and key (folder: its folder key,
// favourite: the item it names), its parents expanded.
QModelIndex treeNode(TJourney &J, TTreeNodeKind Kind, qint64 Key) {
  const int role = Kind == TTreeNodeKind::Favorite ? TProjectTreeVM::ItemIdRole : TProjectTreeVM::FolderIdRole;
  const auto rows = TJourney::ModelRows(J.ProjectView().model(), [&](const QModelIndex &i) {
    return i.data(TProjectTreeVM::KindRole).toInt() == int(Kind) && i.data(role).toLongLong() == Key;
  });
  if (rows.isEmpty()) return {};
  TJourney::RevealRow(J.ProjectView(), rows.front());
  return rows.front();
}

// A favourite names what it was made of wherever that goes: a procedure
// dragged to another folder takes every user's favourite of it along, and a
// folder deleted through the tree takes every user's favourite of it with it.
// Clicking the item favourite afterwards shows the procedure where it now is.
void favouritesFollow(TJourney &J) {
  TDataModel &dm = *J.Session().DataModel();
  const qint32 me = dm.User()->Id;
  auto una = dm.Users().AddUser(QStringLiteral("una"), QStringLiteral("Una"), QStringLiteral("Reader"),
                                QStringLiteral("Una pass 1"), dbUser);
  auto project = dm.Projects().AddProject(QStringLiteral("Favourites study"), QString(), dm.User(), me);
  const qint64 p = project->Id;
  const qint64 scratch = dm.Projects().AddFolder(QStringLiteral("Scratch"), QString(), project->Id, 0, me)->Id;
  const qint64 keep = dm.Projects().AddFolder(QStringLiteral("Keep"), QString(), project->Id, 0, me)->Id;
  dm.Items().AssignProject(project->Id, qint32(scratch));
  const QString title = QStringLiteral("Nitriding run N-7");
  const qint64 run =
      dm.Items().AddItem(TItemType::Testing, title, TItemLevel::Proc, 0, QString(), nullptr, nullptr, me, QString())->Id;
  // Another user's favourites of the folder and of the run, kept in her name.
  dm.Favorites().AddFavorite(una->Id, ftFolder, project->Id, qint32(scratch), 0, QStringLiteral("Scratch"));
  dm.Favorites().AddFavorite(una->Id, ftItem, project->Id, qint32(scratch), qint32(run), title);
  J.Key(&J.ProjectView(), Qt::Key_F5);
  ASSERT_TRUE(J.WaitFor([&] { return treeNode(J, TTreeNodeKind::Folder, scratch).isValid(); }))
      << J.RowTexts(J.ProjectView()).toStdString();

  const auto places = [&](TFavoriteType Type) {
    return J.Rows(
        "SELECT u.UserName, f.ProjectId, f.FolderId FROM Favorites f JOIN Users u ON u.Id = f.UserId "
        "WHERE f.FavoriteType = ? AND (f.ItemId = ? OR f.FolderId = ?) ORDER BY u.UserName",
        {qint64(Type), Type == ftItem ? run : qint64(-2), Type == ftFolder ? scratch : qint64(-2)});
  };
  const QString admin = J.Text("SELECT UserName FROM Users WHERE Id = ?", {qint64(me)});
  // Both users' favourites in that folder, in the order of their names.
  const auto both = [&](qint64 Folder) {
    QList<QStringList> out;
    for (const QString &user : {admin, QStringLiteral("una")})
      out << QStringList{user, QString::number(p), QString::number(Folder)};
    std::sort(out.begin(), out.end(), [](const QStringList &a, const QStringList &b) { return a[0] < b[0]; });
    return out;
  };

  // The run and its folder made favourites through the two trees' popups.
  journey::ShowPlace(J, qint32(p), qint32(scratch));
  ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), title).isValid(); })) << J.RowTexts(J.ItemView()).toStdString();
  J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), title), {"Add to Favorites"});
  J.RightClickRow(J.ProjectView(), treeNode(J, TTreeNodeKind::Folder, scratch), {"Add to Favorites"});
  J.VerifyAllAnswered();
  ASSERT_EQ(places(ftItem), both(scratch));
  ASSERT_EQ(places(ftFolder), both(scratch));

  // The run dragged from the item tree onto the other folder: both item favourites follow.
  ASSERT_TRUE(J.WaitFor([&] { return treeNode(J, TTreeNodeKind::Folder, keep).isValid(); }));
  J.WaitUntilIdle();
  // Clear of the edges, where a drag scrolls the tree under the pointer.
  J.ProjectView().scrollTo(treeNode(J, TTreeNodeKind::Folder, keep), QAbstractItemView::PositionAtCenter);
  J.Drag(J.ItemView().viewport(), J.RowPoint(J.ItemView(), J.FindRow(J.ItemView(), title)), J.ProjectView().viewport(),
         J.RowPoint(J.ProjectView(), treeNode(J, TTreeNodeKind::Folder, keep)));
  ASSERT_TRUE(J.WaitFor([&] { return J.Int("SELECT FolderID FROM Items WHERE ID = ?", {run}) == keep; }))
      << J.Rows("SELECT ProjectID, FolderID FROM Items WHERE ID = ?", {run}).value(0).join('/').toStdString() << " "
      << J.Prompts().join(" | ").toStdString() << "\n"
      << J.RowTexts(J.ProjectView()).toStdString();
  J.VerifyAllAnswered();
  EXPECT_EQ(places(ftItem), both(keep));

  // The empty folder deleted through its popup: every user's favourite of it goes.
  ASSERT_TRUE(J.WaitFor([&] { return treeNode(J, TTreeNodeKind::Folder, scratch).isValid(); }));
  J.ExpectAsk(QStringLiteral("Delete folder \"Scratch\"?"), IPrompter::Yes);
  J.RightClickRow(J.ProjectView(), treeNode(J, TTreeNodeKind::Folder, scratch), {"Delete"});
  ASSERT_TRUE(J.WaitFor([&] { return J.Int("SELECT COUNT(*) FROM Folders WHERE Id = ?", {scratch}) == 0; }));
  J.VerifyAllAnswered();
  EXPECT_EQ(places(ftFolder), QList<QStringList>{});
  EXPECT_EQ(places(ftItem), both(keep));
  EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Favorites f WHERE f.FolderId > 0 AND NOT EXISTS "
                  "(SELECT 1 FROM Folders d WHERE d.Id = f.FolderId)"),
            0);
  EXPECT_EQ(J.Rows("SELECT Description FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND Operation = ?",
                   {qint64(aetFolder), scratch, qint64(aoDelete)}),
            QList<QStringList>{{QStringLiteral("Deleted folder \"Scratch\"")}});

  // The favourite leads to the run where it now is.
  ASSERT_TRUE(J.WaitFor([&] { return treeNode(J, TTreeNodeKind::Favorite, run).isValid(); }));
  J.ClickRow(J.ProjectView(), treeNode(J, TTreeNodeKind::Favorite, run));
  EXPECT_TRUE(J.WaitFor([&] { return J.ItemTree().Location().FolderID == keep && J.FindRow(J.ItemView(), title).isValid(); }))
      << J.ItemTree().Location().FolderID;
}

// The dashboard shown by its home button and read afresh.
void showDashboard(TJourney &J, TframeDashboard &Dashboard) {
  J.Click(J.Find<QWidget>(QStringLiteral("btnHome")));
  ASSERT_TRUE(J.WaitFor([&] { return Dashboard.isVisible(); }));
  J.Click(Dashboard.btnRefresh);
}

}  // namespace

TEST(ProjectsJourney, FavouritesFollowAMovedProcedureAndADeletedFolder) {
  TJourney J;
  EXPECT_EQ(J.RunDemoNotebook([&] { favouritesFollow(J); }), 0);
}

TEST(ProjectsJourney, RemoteFavouritesFollowAMovedProcedureAndADeletedFolder) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TJourney J;
  EXPECT_EQ(
      J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Journey-secret1"), [&] { favouritesFollow(J); }),
      0);
}

TEST(ProjectsJourney, SharingListsTheExistingSharesAndGrantsOnce) {
  TJourney J;
  EXPECT_EQ(J.RunDemoNotebook([&] { shareTwice(J); }), 0);
}

TEST(ProjectsJourney, RemoteSharingListsTheExistingSharesAndGrantsOnce) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TJourney J;
  EXPECT_EQ(J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Journey-secret1"), [&] { shareTwice(J); }), 0);
}

// Another session deleted the procedure meanwhile: the drop is refused with
// one message, and the item tree no longer shows the procedure.
TEST(ProjectsJourney, AProcedureDeletedElsewhereIsRefusedOnceAndLeavesTheTree) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const QString procedure = QStringLiteral("Run R-112: TiN on HSS inserts");
    const auto row = J.Rows("SELECT ID, ProjectID, FolderID FROM Items WHERE Title = ? AND ParentID = 0", {procedure});
    ASSERT_EQ(row.size(), 1);
    const qint64 id = row[0][0].toLongLong(), project = row[0][1].toLongLong();
    const QString target = J.Text("SELECT Title FROM Projects WHERE Id <> ? ORDER BY Id", {project});
    journey::ShowPlace(J, qint32(project), row[0][2].toInt());
    const QModelIndex proc = J.FindRow(J.ItemView(), procedure);
    ASSERT_TRUE(proc.isValid());
    J.ClickRow(J.ItemView(), proc);
    std::unique_ptr<QMimeData> dragged(J.ItemView().model()->mimeData({proc}));
    ASSERT_TRUE(dragged);

    J.Database()->exec(QStringLiteral("UPDATE Items SET IsDeleted = 1, Version = Version + 1 WHERE ID = ?"), {id});
    J.ExpectWarn(QStringLiteral("This record was deleted by another user"));
    dropOn(J, J.ProjectView(), journey::FindRowStarting(J, J.ProjectView(), target), *dragged);
    // The move runs once the drag has ended.
    EXPECT_TRUE(J.WaitFor([&] { return !J.Prompts().isEmpty(); }));
    J.VerifyAllAnswered();
    EXPECT_TRUE(J.WaitFor([&] { return !J.FindRow(J.ItemView(), procedure).isValid(); })) << J.RowTexts(J.ItemView()).toStdString();
    EXPECT_EQ(J.Prompts().size(), 1) << J.Prompts().join(" | ").toStdString();
    EXPECT_EQ(J.Int("SELECT ProjectID FROM Items WHERE ID = ?", {id}), project);
  });
  EXPECT_EQ(code, 0);
}

// The administrator's dashboard: statistics of every project, the recent
// items with their projects' titles, and only the protocols in review, none
// of an item in the recycle bin.
TEST(ProjectsJourney, AdministratorsDashboardCoversEveryProjectAndListsOnlyProtocolsInReview) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TframeDashboard *dashboard = J.Main().frmDashboard;
    ASSERT_NE(dashboard, nullptr);
    J.Click(J.Find<QWidget>(QStringLiteral("btnHome")));
    ASSERT_TRUE(J.WaitFor([&] { return dashboard->isVisible(); }));
    // Submitted for review on another seat (a draft on an item that may go to the bin).
    const qint64 protocol = J.Int(
        "SELECT e.ID FROM LabEntries e JOIN Items i ON i.ID = e.ItemID WHERE e.ValidationStatus = ? AND e.ProtocolType <> ? AND "
        "i.IsDeleted = 0 AND NOT EXISTS (SELECT 1 FROM Signatures s WHERE s.ItemId = i.ID) ORDER BY e.ID",
        {qint64(vsDraft), qint64(ptNote)});
    ASSERT_GT(protocol, 0);
    J.Database()->exec(QStringLiteral("UPDATE LabEntries SET ValidationStatus = ? WHERE ID = ?"), {qint64(vsInReview), protocol});
    J.Click(dashboard->btnRefresh);

    const TDashboard &d = dashboard->Dashboard();
    const auto rows = [&](TDashboardList Which) {
      std::vector<TDashboardRow> out;
      const TDashboardListModel *m = d.List(Which);
      for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->Row(r));
      return out;
    };
    QStringList shown, stored;
    for (const TDashboardRow &r : rows(TDashboardList::Projects)) shown << r.Title;
    for (const QStringList &r : J.Rows("SELECT Title FROM Projects ORDER BY Title")) stored << r[0];
    shown.sort();
    EXPECT_GE(stored.size(), 7);
    EXPECT_EQ(shown, stored);
    for (const TDashboardRow &r : rows(TDashboardList::RecentItems))
      EXPECT_EQ(r.Detail, J.Text("SELECT Title FROM Projects WHERE Id = ?", {qint64(r.ProjectId)})) << r.Title.toStdString();
    const auto review = [&] {
      std::vector<qint64> out;
      for (const TDashboardRow &r : rows(TDashboardList::Protocols)) out.push_back(r.Id);
      return out;
    };
    EXPECT_EQ(review(), std::vector<qint64>{protocol});

    // Its item goes to the recycle bin: the panel no longer lists it.
    const QStringList item = J.Rows("SELECT i.ID, i.Title, i.ProjectID, i.FolderID FROM Items i JOIN LabEntries e ON e.ItemID = i.ID "
                                    "WHERE e.ID = ?",
                                    {protocol})
                                 .value(0);
    ASSERT_EQ(item.size(), 4);
    journey::ShowPlace(J, item[2].toInt(), item[3].toInt());
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), item[1]));
    J.ExpectAsk(QStringLiteral("recycle bin"), IPrompter::Yes);
    J.Key(&J.ItemView(), Qt::Key_Delete);
    ASSERT_EQ(J.Int("SELECT IsDeleted FROM Items WHERE ID = ?", {item[0]}), 1);
    J.Click(J.Find<QWidget>(QStringLiteral("btnHome")));
    ASSERT_TRUE(J.WaitFor([&] { return dashboard->isVisible(); }));
    J.Click(dashboard->btnRefresh);
    EXPECT_EQ(review(), std::vector<qint64>{}) << "a protocol of an item in the recycle bin is listed";
  });
  EXPECT_EQ(code, 0);
}

TEST(ProjectsJourney, EveryReadableProjectIsInTheTreeForEachRole) {
  TJourney J;
  EXPECT_EQ(J.RunDemoNotebook([&] { everyReadableProjectShows(J); }), 0);
}

TEST(ProjectsJourney, RemoteEveryReadableProjectIsInTheTreeForEachRole) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TJourney J;
  EXPECT_EQ(J.RunRemoteDemoNotebook(*notebook, [&] { everyReadableProjectShows(J); }), 0);
}

// A click on a recent item or a project's statistics opens it in the trees,
// also with a second active account (the trees then branch by owner).
TEST(ProjectsJourney, DashboardEntriesOpenInTheTreesOnAClick) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    J.Session().DataModel()->Users().AddUser(QStringLiteral("una"), QStringLiteral("Una"), QStringLiteral("User"),
                                             QStringLiteral("Una pass 1"), dbUser);
    TframeDashboard *dashboard = J.Main().frmDashboard;
    ASSERT_NE(dashboard, nullptr);
    const auto home = [&] { showDashboard(J, *dashboard); };
    const auto current = [](QAbstractItemView &View) { return View.currentIndex().data().toString(); };
    home();
    auto *recent = J.Find<QListView>(QStringLiteral("lbRecentItems"), dashboard);
    ASSERT_GT(recent->model()->rowCount(), 0);
    const TDashboardRow item = dashboard->Dashboard().List(TDashboardList::RecentItems)->Row(0);
    J.ClickRow(*recent, recent->model()->index(0, 0));
    const QString itemTitle = J.Text("SELECT Title FROM Items WHERE ID = ?", {qint64(item.ItemId)});
    EXPECT_TRUE(J.WaitFor([&] { return current(J.ItemView()).startsWith(itemTitle); }))
        << "item tree at " << current(J.ItemView()).toStdString() << ", not " << itemTitle.toStdString();
    const QString place = item.FolderId > 0 ? J.Text("SELECT Title FROM Folders WHERE Id = ?", {qint64(item.FolderId)})
                                            : J.Text("SELECT Title FROM Projects WHERE Id = ?", {qint64(item.ProjectId)});
    EXPECT_TRUE(current(J.ProjectView()).startsWith(place)) << current(J.ProjectView()).toStdString();

    home();
    auto *projects = J.Find<QListView>(QStringLiteral("lbProjects"), dashboard);
    const int last = projects->model()->rowCount() - 1;
    ASSERT_GE(last, 1);
    const TDashboardRow project = dashboard->Dashboard().List(TDashboardList::Projects)->Row(last);
    J.ClickRow(*projects, projects->model()->index(last, 0));
    const QString projectTitle = J.Text("SELECT Title FROM Projects WHERE Id = ?", {qint64(project.ProjectId)});
    EXPECT_TRUE(J.WaitFor([&] { return current(J.ProjectView()).startsWith(projectTitle); }))
        << current(J.ProjectView()).toStdString() << ", not " << projectTitle.toStdString();
  });
  EXPECT_EQ(code, 0);
}

// The demo's authors stay archived, and with a second active account the
// tree branches by owner. With an archived author's project selected (as a
// dashboard entry or a click selects it) New Project is not offered, and
// says why; from the user's own branch it makes a project of his.
TEST(ProjectsJourney, NewProjectIsOfferedOnlyWhereTheProjectCanBeMade) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TDataModel &dm = *J.Session().DataModel();
    dm.Users().AddUser(QStringLiteral("una"), QStringLiteral("Una"), QStringLiteral("User"), QStringLiteral("Una pass 1"), dbUser);
    J.Key(&J.ProjectView(), Qt::Key_F5);
    const QStringList authored = J.Rows("SELECT p.Id, u.FirstName FROM Projects p JOIN Users u ON u.Id = p.OwnerId "
                                        "WHERE u.IsArchived = 1 AND p.IsArchived = 0 ORDER BY p.Id")
                                     .value(0);
    ASSERT_EQ(authored.size(), 2) << "the demo has projects of archived authors";
    const auto projectNode = [&](qint64 Id) {
      const auto rows = TJourney::ModelRows(J.ProjectView().model(), [&](const QModelIndex &i) {
        return i.data(TProjectTreeVM::KindRole).toInt() == int(TTreeNodeKind::Project) &&
               i.data(TProjectTreeVM::IdRole).toLongLong() == Id;
      });
      if (rows.isEmpty()) return QModelIndex();
      TJourney::RevealRow(J.ProjectView(), rows.front());
      return rows.front();
    };
    ASSERT_TRUE(J.WaitFor([&] { return projectNode(authored[0].toLongLong()).isValid(); }))
        << J.RowTexts(J.ProjectView()).toStdString();
    J.ClickRow(J.ProjectView(), projectNode(authored[0].toLongLong()));
    QAction *newProject = J.ProjectTree().actNewProject;
    EXPECT_FALSE(newProject->isEnabled());
    EXPECT_TRUE(newProject->statusTip().contains(QStringLiteral("archived"))) << newProject->statusTip().toStdString();
    EXPECT_TRUE(newProject->statusTip().contains(authored[1])) << newProject->statusTip().toStdString();
    // The menu's entry says the same where the status bar shows it.
    QAction *menuEntry = J.Main().Command(QStringLiteral("miPrjNewProject"));
    ASSERT_NE(menuEntry, nullptr);
    EXPECT_FALSE(menuEntry->isEnabled());
    EXPECT_EQ(menuEntry->statusTip(), newProject->statusTip());
    const qint64 projects = J.Int("SELECT COUNT(*) FROM Projects");
    // Nor do the toolbar's button or the key open a dialog whose text would be lost.
    EXPECT_FALSE(J.ProjectTree().BtnNewProject->isEnabled());
    J.Key(&J.ProjectView(), Qt::Key_Insert);
    ASSERT_TRUE(J.Answers());
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Projects"), projects);

    // From the user's own name: the dialog, and the project is his.
    const qint32 me = dm.User()->Id;
    const auto own = TJourney::ModelRows(J.ProjectView().model(), [&](const QModelIndex &i) {
      return i.data(TProjectTreeVM::KindRole).toInt() == int(TTreeNodeKind::User) &&
             i.data(TProjectTreeVM::IdRole).toLongLong() == me;
    });
    ASSERT_FALSE(own.isEmpty()) << J.RowTexts(J.ProjectView()).toStdString();
    J.ClickRow(J.ProjectView(), own.front());
    EXPECT_TRUE(newProject->isEnabled()) << newProject->statusTip().toStdString();
    J.OnDialog(QStringLiteral("dlgProject"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), QStringLiteral("Creep of 316L"));
      J.Type(J.Find<QWidget>(QStringLiteral("edComment"), &D), QStringLiteral("Afternoon work"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.ChooseMenu({QStringLiteral("Project"), QStringLiteral("New Project")});
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Rows("SELECT OwnerId, Description FROM Projects WHERE Title = 'Creep of 316L'"),
              (QList<QStringList>{{QString::number(me), QStringLiteral("Afternoon work")}}));
  });
  EXPECT_EQ(code, 0);
}

// A click on an activity entry opens what it names in the trees: the item
// of a value, of a file or of the item itself; one whose item is in the
// recycle bin says so instead.
TEST(ProjectsJourney, ActivityFeedEntriesOpenWhatTheyName) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TframeDashboard *dashboard = J.Main().frmDashboard;
    ASSERT_NE(dashboard, nullptr);
    const auto home = [&] { showDashboard(J, *dashboard); };
    auto *activity = J.Find<QListView>(QStringLiteral("lbActivity"), dashboard);
    const auto rowOf = [&](TAuditEntityType Type, const std::function<bool(const TDashboardRow &)> &Also = {}) {
      const TDashboardListModel *m = dashboard->Dashboard().List(TDashboardList::Activity);
      for (int r = 0; r < m->rowCount(); ++r)
        if (m->Row(r).EntityType == int(Type) && (!Also || Also(m->Row(r)))) return r;
      return -1;
    };
    // The item each kind of record belongs to, as the notebook holds it.
    const auto itemOf = [&](TAuditEntityType Type, qint32 Id) -> qint64 {
      switch (Type) {
        case aetItem:
          return Id;
        case aetValue:
          return J.Int("SELECT ItemID FROM DataValues WHERE Id = ?", {qint64(Id)});
        case aetFile:
          return J.Int("SELECT ItemID FROM Files WHERE Id = ?", {qint64(Id)});
        default:
          return J.Int("SELECT ItemID FROM LabEntries WHERE ID = ?", {qint64(Id)});
      }
    };
    const auto live = [&](const TDashboardRow &R) {
      const qint64 item = itemOf(TAuditEntityType(R.EntityType), R.EntityId);
      return item > 0 && J.Int("SELECT IsDeleted FROM Items WHERE ID = ?", {item}) == 0;
    };
    // A procedure of the user's own: its creation is the newest entry.
    TDataModel &dm = *J.Session().DataModel();
    const qint32 me = dm.User()->Id;
    const auto project = dm.Projects().AddProject(QStringLiteral("Activity study"), QString(), dm.User(), me);
    dm.Items().AssignProject(project->Id, -1);
    const QString title = QStringLiteral("Hardness map HM-2");
    const qint64 made =
        dm.Items().AddItem(TItemType::Testing, title, TItemLevel::Proc, 0, QString(), nullptr, nullptr, me, QString())->Id;
    J.Key(&J.ProjectView(), Qt::Key_F5);
    int tried = 0;
    for (const TAuditEntityType type : {aetItem, aetValue, aetFile, aetNote}) {
      home();
      const int row = rowOf(type, live);
      if (row < 0) continue;
      ++tried;
      const TDashboardRow entry = dashboard->Dashboard().List(TDashboardList::Activity)->Row(row);
      const qint64 item = itemOf(type, entry.EntityId);
      J.ClickRow(*activity, activity->model()->index(row, 0));
      EXPECT_TRUE(J.WaitFor([&] { return J.ItemView().currentIndex().data(TItemTreeModel::ItemIdRole).toLongLong() == item; }))
          << entry.Title.toStdString() << ": the item tree is at "
          << J.ItemView().currentIndex().data().toString().toStdString();
      EXPECT_EQ(J.ItemTree().Location().ProjectID, J.Int("SELECT ProjectID FROM Items WHERE ID = ?", {item}));
    }
    EXPECT_GE(tried, 2) << "the week's activity names items and their records";

    // The procedure goes to the recycle bin: a click on its entry says where it is.
    journey::ShowPlace(J, project->Id, -1);
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), title).isValid(); }));
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), title));
    J.ExpectAsk(QStringLiteral("recycle bin"), IPrompter::Yes);
    J.Key(&J.ItemView(), Qt::Key_Delete);
    J.VerifyAllAnswered();
    ASSERT_EQ(J.Int("SELECT IsDeleted FROM Items WHERE ID = ?", {made}), 1);
    home();
    const int binned = rowOf(aetItem, [&](const TDashboardRow &R) { return R.EntityId == made; });
    ASSERT_GE(binned, 0);
    J.ClickRow(*activity, activity->model()->index(binned, 0));
    EXPECT_TRUE(J.WaitFor([&] { return J.Main().spCurrentFilePath->text().contains(QStringLiteral("recycle bin")); }))
        << J.Main().spCurrentFilePath->text().toStdString();
  });
  EXPECT_EQ(code, 0);
}

// A favourite of an item that went to the recycle bin stays, and says where
// the item is: in the favourite's line and below the tree when clicked.
TEST(ProjectsJourney, AFavouriteOfAnItemInTheRecycleBinSaysSo) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TDataModel &dm = *J.Session().DataModel();
    const qint32 me = dm.User()->Id;
    auto project = dm.Projects().AddProject(QStringLiteral("Bin study"), QString(), dm.User(), me);
    dm.Items().AssignProject(project->Id, -1);
    const QString title = QStringLiteral("Quench test Q-3");
    const qint64 run =
        dm.Items().AddItem(TItemType::Testing, title, TItemLevel::Proc, 0, QString(), nullptr, nullptr, me, QString())->Id;
    J.Key(&J.ProjectView(), Qt::Key_F5);
    journey::ShowPlace(J, project->Id, -1);
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), title).isValid(); }));
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), title), {"Add to Favorites"});
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), title));
    J.ExpectAsk(QStringLiteral("recycle bin"), IPrompter::Yes);
    J.Key(&J.ItemView(), Qt::Key_Delete);
    J.VerifyAllAnswered();
    ASSERT_EQ(J.Int("SELECT IsDeleted FROM Items WHERE ID = ?", {run}), 1);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Favorites WHERE ItemId = ? AND UserId = ?", {run, qint64(me)}), 1);

    J.Key(&J.ProjectView(), Qt::Key_F5);
    QModelIndex favourite;
    ASSERT_TRUE(J.WaitFor([&] { return (favourite = treeNode(J, TTreeNodeKind::Favorite, run)).isValid(); }))
        << J.RowTexts(J.ProjectView()).toStdString();
    EXPECT_EQ(favourite.data().toString(), title + QStringLiteral(" (in the recycle bin)"));
    J.ClickRow(J.ProjectView(), favourite);
    EXPECT_TRUE(J.ProjectTree().lblComment->text().contains(QStringLiteral("Tools > Recycle Bin")))
        << J.ProjectTree().lblComment->text().toStdString();

    // Restored, it is a favourite as before.
    dm.RecycleBin().RestoreItem(dm.Items().GetItem(qint32(run)), me);
    J.Key(&J.ProjectView(), Qt::Key_F5);
    ASSERT_TRUE(J.WaitFor([&] { return (favourite = treeNode(J, TTreeNodeKind::Favorite, run)).isValid(); }));
    EXPECT_EQ(favourite.data().toString(), title);
  });
  EXPECT_EQ(code, 0);
}

namespace {

// A procedure dragged onto another project takes its stored files along,
// and the item folders they lay in are gone from the old project's store.
// StoreFolder: where the store keeps "Projects" on disk.
void movedProcedureLeavesNoEmptyFolder(TJourney &J, const QString &StoreFolder) {
    TDataModel &dm = *J.Session().DataModel();
    const qint32 me = dm.User()->Id;
    const auto from = dm.Projects().AddProject(QStringLiteral("Furnace A"), QString(), dm.User(), me);
    const auto to = dm.Projects().AddProject(QStringLiteral("Furnace B"), QString(), dm.User(), me);
    dm.Items().AssignProject(from->Id, -1);
    const QString title = QStringLiteral("Trial run 1");
    const auto proc = dm.Items().AddItem(TItemType::Treatment, title, TItemLevel::Proc, 0, QString(), nullptr, nullptr, me, QString());
    const auto sample =
        dm.Items().AddItem(TItemType::Specimen, QStringLiteral("Coupon 1"), TItemLevel::Item, proc->Id, QString(), nullptr, nullptr, me, QString());
    J.Key(&J.ProjectView(), Qt::Key_F5);
    journey::ShowPlace(J, from->Id, -1);
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), title).isValid(); }));
    // A file on each, added as a user adds them.
    QMap<QString, QByteArray> bytes;
    for (const auto &[ownerTitle, name] :
         {std::pair{title, QStringLiteral("furnace log")}, std::pair{QStringLiteral("Coupon 1"), QStringLiteral("hardness")}}) {
      const QString owner = ownerTitle;
      const QString source = J.Path(QStringLiteral("in/") + name + QStringLiteral(".csv"));
      QDir().mkpath(QFileInfo(source).absolutePath());
      QFile out(source);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      bytes[name] = name.toUtf8() + "\n1;2\n";
      out.write(bytes[name]);
      out.close();
      ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), owner).isValid(); })) << J.RowTexts(J.ItemView()).toStdString();
      journey::AddFile(J, owner, source, name);
    }
    ASSERT_EQ(J.Int("SELECT COUNT(*) FROM Files WHERE ItemID IN (?, ?)", {qint64(proc->Id), qint64(sample->Id)}), 2);
    const QString oldFolder = QDir(StoreFolder).filePath(QStringLiteral("Projects/") + SanitizeFileName(from->FileFolder));
    QStringList before = QDir(oldFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(before.size(), 2) << "an item folder for each item with a file";

    J.WaitUntilIdle();
    const QModelIndex target = journey::FindRowStarting(J, J.ProjectView(), QStringLiteral("Furnace B"));
    ASSERT_TRUE(target.isValid());
    J.ProjectView().scrollTo(target, QAbstractItemView::PositionAtCenter);
    J.Drag(J.ItemView().viewport(), J.RowPoint(J.ItemView(), J.FindRow(J.ItemView(), title)), J.ProjectView().viewport(),
           J.RowPoint(J.ProjectView(), journey::FindRowStarting(J, J.ProjectView(), QStringLiteral("Furnace B"))));
    ASSERT_TRUE(J.WaitFor([&] { return J.Int("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(proc->Id)}) == to->Id; }))
        << J.Prompts().join(" | ").toStdString();
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Int("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(sample->Id)}), to->Id);
    // The files are where their rows now say, byte for byte; nothing is left in the old project's folder.
    for (const auto &r : J.Rows("SELECT f.Id, f.Title FROM Files f WHERE f.ItemID IN (?, ?)", {qint64(proc->Id), qint64(sample->Id)})) {
      const qint32 id = r[0].toInt();
      const auto stored = J.StoredBytes(J.Remote() ? dm.GetFilePathDAV(id) : dm.GetFileName(id).replace(QLatin1Char('\\'), QLatin1Char('/')));
      ASSERT_TRUE(stored) << r[1].toStdString();
      EXPECT_EQ(*stored, bytes[r[1]]);
    }
    EXPECT_EQ(QDir(oldFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
        << "the old item folders stayed";
    EXPECT_EQ(J.Text("SELECT Description FROM AuditLog WHERE EntityType = ? AND EntityId = ? ORDER BY Id DESC LIMIT 1",
                     {qint64(aetItem), qint64(proc->Id)}),
              QStringLiteral("Moved procedure \"Trial run 1\" to the top level of project \"Furnace B\""));
}

}  // namespace

TEST(ProjectsJourney, AProcedureMovedToAnotherProjectLeavesNoEmptyFolderBehind) {
  TJourney J;
  EXPECT_EQ(J.RunDemoNotebook([&] { movedProcedureLeavesNoEmptyFolder(J, J.StorageRoot()); }), 0);
}

TEST(ProjectsJourney, RemoteAProcedureMovedToAnotherProjectLeavesNoEmptyFolderBehind) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TJourney J;
  EXPECT_EQ(J.RunRemoteDemoNotebook(*notebook, [&] { movedProcedureLeavesNoEmptyFolder(J, notebook->WebDAVRoot + QStringLiteral("/files")); }),
            0);
}
