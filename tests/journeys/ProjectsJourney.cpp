// The projects side of the window on the demo notebook: sharing a project,
// a procedure dropped on another project after another session deleted it,
// favourites that follow a moved procedure and a deleted folder, and the
// administrator's dashboard.
#include <QApplication>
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
#include "models/unit_FavoritesModel.h"
#include "models/unit_UserModel.h"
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
    EXPECT_EQ(access->currentText(), QStringLiteral("ReadOnly"));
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
    const auto home = [&] {
      J.Click(J.Find<QWidget>(QStringLiteral("btnHome")));
      ASSERT_TRUE(J.WaitFor([&] { return dashboard->isVisible(); }));
      J.Click(dashboard->btnRefresh);
    };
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
