// The dashboard's lists on a small notebook with a supervisor and users:
// what each role sees, the filters, the texts, navigation and the scale; the
// number of statements of a refresh does not grow with the rows.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>

#include "Bcrypt.h"
#include "ConnectionModule.h"
#include "QtTestHelpers.h"
#include "RowFixture.h"
#include "TempDir.h"
#include "db/CountingConnection.h"
#include "models/unit_AuditLogModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_ProtocolStatusModel.h"
#include "models/unit_UserModel.h"
#include "mainwindow/unit_Dashboard.h"
#include "unit_DataModel.h"
#include "settings/unit_Settings.h"
#include "mainwindow/unit_UserLook.h"

namespace {

// Fixture building a data model on a temporary SQLite file with five users, one of them archived,
// and two projects: Alloys owned by Ulf, and Ceramics owned by Sue and archived.
class Dashboard : public ::testing::Test {
 protected:
  void SetUp() override {
    // The date, month and count texts checked below are the English (US) forms, so the default
    // locale is pinned.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // A low bcrypt cost keeps the five AddUser calls fast. It is a class-wide setting, so TearDown
    // resets it to 0.
    TBCrypt::CostOverride = 4;
    Conn.ConnectSQLite(QString::fromStdString(Dir.file("n.db").string()));
    Dm = std::make_unique<TDataModel>(Conn);
    auto &users = Dm->Users();
    Admin = users.AddUser("ada", "Ada", "Admin", "secret1", dbAdmin);
    Sue = users.AddUser("sue", "Sue", "Super", "secret1", dbSuper);
    Ulf = users.AddUser("ulf", "Ulf", "User", "secret1", dbUser);
    Gus = users.AddUser("gus", "Gus", "Guest", "secret1", dbGuest);
    Old = users.AddUser("old", "Old", "Timer", "secret1", dbUser);
    Old->IsArchived = true;
    m().Flush();
    Alloys = Dm->Projects().AddProject("Alloys", "", Ulf);
    Ceramics = Dm->Projects().AddProject("Ceramics", "", Sue);
    Ceramics->IsArchived = true;
    m().Flush();
  }
  void TearDown() override { TBCrypt::CostOverride = 0; }

  TObjectManager &m() { return Dm->Manager(); }
  // Turns days into milliseconds before Wall: 0.1 days is 8,640,000 ms, or 2.4 hours, which the
  // first test expects as "2h ago".
  TDateTime ago(double days) const { return TDateTime::FromQDateTime(Wall.addMSecs(qint64(-days * 86400000))); }

  // Makes an item in Alloys unless another project is given, with no folder (-1), created 40 days
  // before Wall. A modified date is set only when changedDaysAgo has a value, so nullopt gives an
  // item never changed.
  std::shared_ptr<TItem> item(const QString &title, const std::shared_ptr<TUser> &by, std::optional<double> changedDaysAgo,
                              TItemLevel level = TItemLevel::Proc, const std::shared_ptr<TProject> &p = {}) {
    auto i = std::make_shared<TItem>();
    i->Title = title;
    i->ProjectID = (p ? p : Alloys)->Id;
    i->FolderID = -1;
    i->Level = level;
    i->Type_ = TItemType::Synthesis;
    i->Expanded = true;
    i->IsDeleted = false;
    i->CreatedDate = ago(40);
    i->CreatedBy = by->Id;
    if (changedDaysAgo) i->ModifiedDate = ago(*changedDaysAgo);
    m().Save(i);
    return i;
  }
  // Adds an experiment protocol on the given item with the given status. Its creation date is
  // fixed to 2025-02-03 09:00, shown as "Feb 3, 2025".
  std::shared_ptr<TProtocol> protocol(const QString &title, const std::shared_ptr<TUser> &by, TValidationStatus status,
                                      const std::shared_ptr<TItem> &on) {
    auto p = Dm->Items().AddProtocol(title, ptExperiment, 0, by->Id, on, "{}");
    p->ValidationStatus = status;
    p->CreatedDate = TDateTime::FromParts(2025, 2, 3, 9, 0);
    m().Flush();
    return p;
  }
  // Every entry is about item 1. userId overrides the author's id, so an entry can name a user who
  // does not exist, such as 999.
  void audit(const QString &what, const std::shared_ptr<TUser> &by, double daysAgo, TAuditOperation op = aoUpdate,
             qint32 userId = 0) {
    auto a = std::make_shared<TAuditLog>();
    a->EntityType = aetItem;
    a->EntityId = 1;
    a->Operation = op;
    a->UserId = userId ? userId : by->Id;
    a->Timestamp = ago(daysAgo);
    a->Description = what;
    m().Save(a);
  }
  // Removes every audit entry present, so a test decides the whole activity list itself.
  void clearAudit() {
    for (const auto &a : m().Query<TAuditLog>().List()) m().Remove(a);
  }

  // Binds the user as a login does and builds the dashboard at 96 dpi, with Wall as its clock. The
  // source lambda captures this and reads FirstVisit at each call. A fatal
  // QAbstractItemModelTester watches each of the four lists.
  std::unique_ptr<TDashboard> make(const std::shared_ptr<TUser> &as, TSettings *settings = nullptr) {
    Dm->SetUser(as);
    // As a login does: the projects model acts for the user.
    Dm->Projects().AssignUser(as->Id, as->Role);
    Dm->Projects().SetPermissionModel(&Dm->ProjectPermissions());
    auto d = std::make_unique<TDashboard>(
        [this, as] {
          TDashboardSource s;
          s.Manager = &m();
          s.Items = &Dm->Items();
          s.Protocols = &Dm->ProtocolStatus();
          s.Projects = &Dm->Projects();
          s.Users = &Dm->Users();
          s.AuditLog = &Dm->AuditLog();
          s.UserId = as->Id;
          s.DisplayName = as->DisplayName();
          s.FirstVisit = FirstVisit;
          return s;
        },
        settings, 96.0, [this] { return Wall; });
    for (TDashboardList l :
         {TDashboardList::RecentItems, TDashboardList::Protocols, TDashboardList::Projects, TDashboardList::Activity})
      Testers.push_back(
          std::make_unique<QAbstractItemModelTester>(d->List(l), QAbstractItemModelTester::FailureReportingMode::Fatal));
    return d;
  }
  // Looks up a project row by title; when none matches it records a non-fatal failure and returns
  // a default row.
  static TDashboardRow projectRow(TDashboard &d, const QString &title) {
    const auto *l = d.List(TDashboardList::Projects);
    for (int i = 0; i < l->rowCount(); ++i)
      if (l->Row(i).Title == title) return l->Row(i);
    ADD_FAILURE() << "no project row " << title.toStdString();
    return {};
  }
  // Titles of a list's rows in display order.
  static QStringList titles(TDashboard &d, TDashboardList l) {
    QStringList out;
    for (int i = 0; i < d.List(l)->rowCount(); ++i) out << d.List(l)->Row(i).Title;
    return out;
  }

  // A Monday.
  const QDateTime Wall{QDate(2025, 3, 10), QTime(12, 0)};
  // Read by the source lambda whenever the dashboard asks for its source, so setting it before
  // make() takes effect.
  bool FirstVisit = false;
  qortest::TempDir Dir;
  TConnectionModule Conn;
  std::unique_ptr<TDataModel> Dm;
  std::shared_ptr<TUser> Admin, Sue, Ulf, Gus, Old;
  std::shared_ptr<TProject> Alloys, Ceramics;
  std::vector<std::unique_ptr<QAbstractItemModelTester>> Testers;
};

TEST_F(Dashboard, AnOrdinaryUserSeesOwnRecentItemsEveryonesProtocolsAndAWeekOfActivity) {
  // Of the five items only Ulf's procedures qualify as recent: Sue's is not his, and the action is
  // a sub-item.
  auto own = item("Own today", Ulf, 0.1);
  item("Own never changed", Ulf, std::nullopt);
  item("Own old", Ulf, 12);
  item("Sue's", Sue, 0.2);
  item("Own action", Ulf, 0.05, TItemLevel::Action);
  protocol("Draft by Sue", Sue, vsDraft, own);
  protocol("Review by Ulf", Ulf, vsInReview, own);
  protocol("Approved", Ulf, vsApproved, own);
  // Statistics cover the projects the user reaches: own and shared ones.
  Dm->ProjectPermissions().GrantAccess(Ceramics, Ulf, alReadOnly, Sue->Id);
  clearAudit();
  audit("Changed the anneal", Sue, 0.5, aoUpdate);
  audit("Created a run", Ulf, 2, aoCreate);
  // Author 999 has no user and is shown as "User #999"; the 8-day entry falls outside the week.
  audit("Removed by someone gone", Ulf, 3, aoDelete, 999);
  audit("Too old", Ulf, 8, aoCreate);
  m().Flush();

  auto d = make(Ulf);
  d->LoadData(dbUser);
  EXPECT_FALSE(d->FiltersVisible());
  EXPECT_TRUE(d->ProtocolsVisible());
  // Newest change first: 0.1 days, then 12 days, and the never-changed item last.
  EXPECT_EQ(titles(*d, TDashboardList::RecentItems), QStringList({"Own today", "Own old", "Own never changed"}));
  const TDashboardRow &today = d->List(TDashboardList::RecentItems)->Row(0);
  EXPECT_EQ(today.Detail, "Alloys");
  EXPECT_EQ(today.TimeText, "2h ago");
  EXPECT_EQ(today.Accent, QColor(0x40, 0xB0, 0x40));
  EXPECT_EQ(d->List(TDashboardList::RecentItems)->Row(1).Accent, QColor(0xA0, 0xA0, 0xA0));
  // A never-changed item has no time text.
  EXPECT_EQ(d->List(TDashboardList::RecentItems)->Row(2).TimeText, "");

  // Those awaiting review only: drafts, notes and approved ones never.
  EXPECT_EQ(titles(*d, TDashboardList::Protocols), QStringList({"Review by Ulf"}));
  const TDashboardRow &review = d->List(TDashboardList::Protocols)->Row(0);
  EXPECT_EQ(review.StatusText, "IN REVIEW");
  EXPECT_EQ(review.StatusColor, QColor(0x20, 0x70, 0xC0));
  EXPECT_EQ(review.Detail, "Feb 3, 2025");

  EXPECT_EQ(titles(*d, TDashboardList::Activity),
            QStringList({"Changed the anneal", "Created a run", "Removed by someone gone"}));
  const auto *activity = d->List(TDashboardList::Activity);
  // 0.5 days is 12 hours, written after the author's display name.
  EXPECT_EQ(activity->Row(0).Detail, "Sue Super · 12h ago");
  EXPECT_EQ(activity->Row(0).Accent, QColor(0x20, 0x80, 0xC0));
  EXPECT_EQ(activity->Row(1).Accent, QColor(0x40, 0xB0, 0x40));
  EXPECT_EQ(activity->Row(2).Detail, "User #999 · 3d ago");
  EXPECT_EQ(activity->Row(2).Accent, QColor(0xD0, 0x20, 0x20));
  EXPECT_EQ(activity->CountText(), "3 items");

  // Statistics of every project for an ordinary user.
  ASSERT_EQ(d->List(TDashboardList::Projects)->rowCount(), 2);
  const TDashboardRow &alloys = d->List(TDashboardList::Projects)->Row(0);
  EXPECT_EQ(alloys.Title, "Alloys");
  // Alloys holds four procedures (three of Ulf's and Sue's) and one action, the sub-item. With
  // these counts the expected bar fraction is 0.8.
  EXPECT_EQ(alloys.Detail, "4 procedures · 1 sub-item");
  EXPECT_DOUBLE_EQ(alloys.BarFraction, 0.8);
  EXPECT_TRUE(d->List(TDashboardList::Projects)->Row(1).Archived);
  // An archived project gets -1 as its bar fraction.
  EXPECT_DOUBLE_EQ(d->List(TDashboardList::Projects)->Row(1).BarFraction, -1);
  EXPECT_EQ(d->List(TDashboardList::Projects)->Row(1).Accent, QColor(0x40, 0x90, 0x80));

  EXPECT_EQ(d->Greeting(), "Welcome back, Ulf User");
  EXPECT_EQ(d->RoleDate(), "User · Monday, March 10, 2025");
  EXPECT_EQ(d->Initials(), "UU");
  EXPECT_EQ(d->AvatarColor(), QColor(0x4F, 0x4F, 0x2F));
}

TEST_F(Dashboard, AGuestSeesOnlyRecentItemsAndProjects) {
  item("Guest's", Gus, 1);
  Dm->ProjectPermissions().GrantAccess(Alloys, Gus, alReadOnly, Ulf->Id);
  // The guest's only project is the one shared read-only; no protocol or activity rows are loaded
  // for a guest.
  auto d = make(Gus);
  d->LoadData(dbGuest);
  EXPECT_FALSE(d->ProtocolsVisible());
  EXPECT_FALSE(d->ActivityVisible());
  EXPECT_FALSE(d->FiltersVisible());
  EXPECT_EQ(titles(*d, TDashboardList::RecentItems), QStringList{"Guest's"});
  EXPECT_EQ(d->List(TDashboardList::Protocols)->rowCount(), 0);
  EXPECT_EQ(d->List(TDashboardList::Activity)->rowCount(), 0);
  EXPECT_EQ(titles(*d, TDashboardList::Projects), QStringList{"Alloys"});
}

// Empty lists tell a guest what a guest can do (read what is shared), and
// tell others to start an experiment.
TEST_F(Dashboard, EmptyListsSpeakToTheRole) {
  // Checks the texts a list shows when empty, not that the lists are empty: Ulf owns Alloys, yet
  // his projects text is still checked.
  struct Case {
    std::shared_ptr<TUser> *who;
    TDBRole role;
    const char *recent, *projects;
  };
  const Case cases[] = {
      {&Gus, dbGuest, "As a guest you read the projects shared with you: pick one in the project tree",
       "No project is shared with you yet — ask a project's owner to share it with you (guests read only)"},
      {&Ulf, dbUser, "No recent items — start by creating a new experiment", "No projects yet"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE((*c.who)->Username.toStdString());
    auto d = make(*c.who);
    d->LoadData(c.role);
    EXPECT_EQ(d->List(TDashboardList::RecentItems)->EmptyText(), c.recent);
    EXPECT_EQ(d->List(TDashboardList::Projects)->EmptyText(), c.projects);
  }
}

TEST_F(Dashboard, SupervisorsFilterByUserAndTimeRange) {
  // A supervisor's statistics cover the supervisor's own projects.
  const TItemLevel proc = TItemLevel::Proc;
  // All four items are in Ceramics, 1, 2, 20 and 200 days old; two are in review.
  auto ulfRecent = item("Ulf recent", Ulf, 2, proc, Ceramics);
  item("Ulf last month", Ulf, 20, proc, Ceramics);
  item("Sue recent", Sue, 1, proc, Ceramics);
  item("Ulf last year", Ulf, 200, proc, Ceramics);
  protocol("Ulf draft", Ulf, vsDraft, ulfRecent);
  protocol("Sue review", Sue, vsInReview, ulfRecent);
  protocol("Ulf review", Ulf, vsInReview, ulfRecent);
  clearAudit();
  audit("Ulf now", Ulf, 0.01);
  audit("Sue now", Sue, 0.02);
  audit("Ulf three weeks ago", Ulf, 21);
  audit("Ulf in 2001", Ulf, 8800);
  m().Flush();

  auto d = make(Sue);
  d->LoadData(dbSuper);
  EXPECT_TRUE(d->FiltersVisible());
  // Active users who are neither supervisors nor administrators.
  EXPECT_EQ(d->UserFilterEntries(), QStringList({"All Users", "Ulf User", "Gus Guest"}));
  EXPECT_EQ(d->TimeRangeIndex(), 0);
  EXPECT_EQ(d->FilterUserId(), -1);
  // The default range keeps the 1- and 2-day items and drops the 20-day one, newest first.
  EXPECT_EQ(titles(*d, TDashboardList::RecentItems), QStringList({"Sue recent", "Ulf recent"}));
  EXPECT_EQ(titles(*d, TDashboardList::Protocols), QStringList({"Sue review", "Ulf review"}));
  // The 21-day and 8800-day entries fall outside the default range; 0.01 days sorts before 0.02.
  EXPECT_EQ(titles(*d, TDashboardList::Activity), QStringList({"Ulf now", "Sue now"}));
  // Every project a supervisor reaches, not only his own.
  EXPECT_EQ(titles(*d, TDashboardList::Projects), QStringList({"Ceramics", "Alloys"}));
  // The counts follow the filters: two procedures fall in the default range for all users, and
  // later three for Ulf over all time.
  EXPECT_EQ(projectRow(*d, "Ceramics").Detail, "2 procedures · 0 sub-items");

  // Each filter change reloads once, emitting Loaded.
  QSignalSpy loaded(d.get(), &TDashboard::Loaded);
  d->SetUserFilterIndex(1);
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_EQ(d->FilterUserId(), Ulf->Id);
  EXPECT_EQ(titles(*d, TDashboardList::RecentItems), QStringList({"Ulf recent"}));
  EXPECT_EQ(titles(*d, TDashboardList::Protocols), QStringList({"Ulf review"}));
  EXPECT_EQ(titles(*d, TDashboardList::Activity), QStringList({"Ulf now"}));

  // Widening to a month brings in the 20-day item and the 21-day entry.
  d->SetTimeRangeIndex(1);  // 1 Month
  EXPECT_EQ(titles(*d, TDashboardList::RecentItems), QStringList({"Ulf recent", "Ulf last month"}));
  EXPECT_EQ(titles(*d, TDashboardList::Activity), QStringList({"Ulf now", "Ulf three weeks ago"}));
  // With All Time there is no lower date bound, so the 200-day item and the 8800-day entry appear.
  d->SetTimeRangeIndex(5);  // All Time: activity from 2000 on
  EXPECT_TRUE(d->FilterDateFrom().IsEmpty());
  EXPECT_EQ(titles(*d, TDashboardList::RecentItems), QStringList({"Ulf recent", "Ulf last month", "Ulf last year"}));
  EXPECT_EQ(titles(*d, TDashboardList::Activity), QStringList({"Ulf now", "Ulf three weeks ago", "Ulf in 2001"}));
  EXPECT_EQ(projectRow(*d, "Ceramics").Detail, "3 procedures · 0 sub-items");

  // A reload keeps the time range but starts again from all users.
  d->LoadData(dbSuper);
  EXPECT_EQ(d->UserFilterIndex(), 0);
  EXPECT_EQ(d->TimeRangeIndex(), 5);
  EXPECT_EQ(d->RoleDate().section(" · ", 0, 0), "Supervisor");
  EXPECT_EQ(d->AvatarColor(), QColor(0x33, 0x66, 0x99));
}

// Entry i is i/100 days old, so entry 0 is the newest and entries 0 to 49 are kept; 25 items are
// cut to 20.
TEST_F(Dashboard, TheActivityFeedShowsTheNewestFiftyAndRecentItemsTwenty) {
  clearAudit();
  for (int i = 0; i < 60; ++i) audit(QString("entry %1").arg(i), Ulf, i / 100.0);
  for (int i = 0; i < 25; ++i) item(QString("item %1").arg(i), Ulf, i / 10.0);
  m().Flush();
  auto d = make(Ulf);
  d->LoadData(dbUser);
  ASSERT_EQ(d->List(TDashboardList::Activity)->rowCount(), 50);
  EXPECT_EQ(d->List(TDashboardList::Activity)->Row(0).Title, "entry 0");
  EXPECT_EQ(d->List(TDashboardList::Activity)->Row(49).Title, "entry 49");
  EXPECT_EQ(d->List(TDashboardList::Activity)->CountText(), "50 items");
  EXPECT_EQ(d->List(TDashboardList::RecentItems)->rowCount(), 20);
}

// The item is moved into a folder after saving and flushed again, so navigation must carry that
// folder.
TEST_F(Dashboard, EntriesNavigateToTheirItemOrProject) {
  auto folder = Dm->Projects().AddFolder("Batch", "", Alloys->Id, 0, Ulf->Id);
  auto i = item("In a folder", Ulf, 1);
  i->FolderID = folder->Id;
  m().Flush();
  auto p = protocol("Review me", Sue, vsInReview, i);
  auto d = make(Ulf);
  d->LoadData(dbUser);
  QSignalSpy nav(d.get(), &TDashboard::NavigateItem);
  // Two activations emit NavigateItem: the recent item and the protocol on the same item. The
  // activity row has no target, and row 7 does not exist, so neither emits.
  d->Activate(TDashboardList::RecentItems, 0);
  d->Activate(TDashboardList::Protocols, 0);
  d->Activate(TDashboardList::Activity, 0);     // no target
  d->Activate(TDashboardList::RecentItems, 7);  // no such row
  ASSERT_EQ(nav.count(), 2);
  for (int k = 0; k < 2; ++k) {
    // Each emission carries project, item and folder in that order.
    EXPECT_EQ(nav[k][0].toInt(), Alloys->Id);
    EXPECT_EQ(nav[k][1].toInt(), i->Id);
    EXPECT_EQ(nav[k][2].toInt(), folder->Id);
  }
  // A project's statistics open the project at its top level.
  ASSERT_EQ(d->List(TDashboardList::Projects)->Row(0).ProjectId, Alloys->Id);
  d->Activate(TDashboardList::Projects, 0);
  ASSERT_EQ(nav.count(), 3);
  EXPECT_EQ(nav[2], (QVariantList{QVariant(Alloys->Id), QVariant(0), QVariant(-1)}));
}

// Settings come from a private s.ini in the temp dir, so the stored scale can be read back.
TEST_F(Dashboard, TheScaleIsStoredAndAValueOffTheListShowsAsOneHundred) {
  TSettings s(QString::fromStdString(Dir.file("s.ini").string()));
  s.SetDashboardScale(130);
  auto d = make(Ulf, &s);
  EXPECT_EQ(d->ScaleIndex(), 1);
  EXPECT_EQ(d->ScalePct(), 130);
  // 52 at 130% is 67.6, and 67 is expected, so the result is rounded down.
  EXPECT_EQ(d->Scaled(52), 67);
  d->SetScaleText("150%");
  EXPECT_EQ(s.DashboardScale(), 150);
  EXPECT_EQ(d->ScaleIndex(), 3);
  // Text that does not parse as a percentage leaves a scale of 100.
  d->SetScaleText("big%");
  EXPECT_EQ(d->Scale(), 100);
  // With no source and 192 dpi, the scale is 200%, twice the 96 dpi base used elsewhere.
  TDashboard hiDpi({}, &s, 192.0);
  EXPECT_EQ(hiDpi.ScalePct(), 200);
}

TEST_F(Dashboard, RefreshStatementsDoNotGrowWithTheRows) {
  // Each call adds rows on top of those of earlier calls, so the 300-row run follows the 5-row one
  // on the same database. A fresh manager on a counting wrapper of the same connection holds no
  // cached objects, so every read is counted.
  auto statementsWith = [this](int rows, const std::shared_ptr<TUser> &as) {
    for (int i = 0; i < rows; ++i) {
      auto bulk = item(QString("bulk %1").arg(i), Ulf, 1 + i % 20);
      if (i % 3 == 0) protocol(QString("bulk %1").arg(i), Ulf, vsInReview, bulk);
      audit(QString("bulk %1").arg(i), Ulf, i % 20);
    }
    m().Flush();
    auto counting = std::make_shared<qor::db::CountingConnection>(Conn.DBConnection());
    TObjectManager fresh(counting, m().Schema());
    TItemModel items(fresh);
    TProtocolStatusModel protocols(fresh);
    TProjectsModel projects(fresh);
    TUserModel users(fresh);
    TAuditLogModel audit(fresh);
    projects.AssignUser(as->Id, as->Role);
    TDashboard d(
        [&] {
          TDashboardSource s{&fresh, &items, &protocols, &projects, &users, &audit, as->Id, as->DisplayName()};
          return s;
        },
        nullptr, 96.0, [this] { return Wall; });
    d.LoadData(as->Role);
    // Changing the time range reloads, so the count covers two loads.
    d.SetTimeRangeIndex(1);
    // Every project's counts, as a list shown whole reads them.
    const TDashboardListModel &projectList = *d.List(TDashboardList::Projects);
    for (int i = 0; i < projectList.rowCount(); ++i) EXPECT_FALSE(projectList.Row(i).Detail.isEmpty());
    return counting->executed();
  };
  // A supervisor reads everything; a user's lists pass the access rule. The
  // recent items read a second range (never modified) only when the first
  // leaves the list short, as it does with few rows.
  for (const auto &as : {Sue, Ulf}) {
    // Rows accumulate over both users, so Ulf's first call already sees Sue's 305 rows.
    const quint64 few = statementsWith(5, as);
    EXPECT_LE(statementsWith(300, as), few) << as->Username.toStdString();
  }
}

// What the project tree hides, the dashboard does not show: protocols
// awaiting review and activity only of projects the user may read, by the
// model's access rule; supervisors see everything. Rows written straight to
// the database, on both backends.
class DashboardAccess : public qortest::NotebookOnBothBackends {
 protected:
  // nb stays null when the base fixture has no notebook for this backend, and every test then
  // returns at once.
  void SetUp() override {
    NotebookOnBothBackends::SetUp();
    if (!nb) return;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    nb->user(1, "ana", dbUser);
    nb->user(2, "bea", dbUser);
    nb->user(3, "cid", dbPowerUser);
    nb->user(4, "sue", dbSuper);
    nb->project(1, "Ana's alloys", 1);
    nb->project(2, "Bea's secret", 2);
    nb->item({1, 1, 0, 0, "Alloy run", TItemLevel::Proc});
    nb->item({2, 2, 0, 0, "Secret run", TItemLevel::Proc});
    nb->entry(1, 1, "Alloy protocol", ptExperiment, vsInReview, 1, ago(20));
    nb->entry(2, 2, "Secret protocol", ptExperiment, vsInReview, 2, ago(10));
    nb->entry(3, 2, "Secret draft", ptExperiment, vsDraft, 2, ago(5));
    audit(1, aetProject, 1, 1, "Created project \"Ana's alloys\"", 4);
    // The four entries are 4, 3, 2 and 1 days old, so newest first they are protocol, run, Bea's
    // project, Ana's project, the order of allActivity.
    audit(2, aetProject, 2, 2, "Created project \"Bea's secret\"", 3);
    audit(3, aetItem, 2, 2, "Added \"Secret run\"", 2);
    audit(4, aetProtocol, 2, 2, "Added protocol \"Secret protocol\" to item \"Secret run\"", 1);
  }
  // Milliseconds of the TDateTime that lies the given whole days before Wall.
  qint64 ago(int days) const { return TDateTime::FromQDateTime(Wall.addDays(-days)).Ms; }
  void audit(qint32 id, TAuditEntityType type, qint32 entity, qint32 user, const QString &text, int daysAgo) {
    // Written straight into AuditLog with Operation fixed at 0, bypassing the models.
    nb->exec(
        "INSERT INTO AuditLog (Id, EntityType, EntityId, Operation, UserId, Timestamp, Description) VALUES (?, ?, ?, 0, ?, ?, ?)",
        {qint64(id), qint64(type), qint64(entity), qint64(user), TDateTime(ago(daysAgo)), text});
  }
  // The dashboard of a user as a login binds it.
  std::unique_ptr<TDashboard> as(qint32 userId) {
    TDataModel &dm = nb->dm();
    const auto user = dm.Users().GetUser(userId);
    dm.SetUser(user);
    dm.Projects().AssignUser(user->Id, user->Role);
    dm.Projects().SetPermissionModel(&dm.ProjectPermissions());
    auto d = std::make_unique<TDashboard>(
        [&dm, user] {
          return TDashboardSource{&dm.Manager(), &dm.Items(),    &dm.ProtocolStatus(), &dm.Projects(),
                                  &dm.Users(),   &dm.AuditLog(), user->Id,             user->DisplayName()};
        },
        nullptr, 96.0, [this] { return Wall; });
    d->LoadData(user->Role);
    return d;
  }
  static QStringList titles(TDashboard &d, TDashboardList l) {
    QStringList out;
    for (int i = 0; i < d.List(l)->rowCount(); ++i) out << d.List(l)->Row(i).Title;
    return out;
  }
  const QDateTime Wall{QDate(2025, 3, 10), QTime(12, 0)};
  bool FirstVisit = false;
};

TEST_P(DashboardAccess, ProtocolsAndActivityOnlyOfProjectsTheUserMayRead) {
  if (!nb) return;
  const QStringList anasActivity{"Created project \"Ana's alloys\""};
  const QStringList allActivity{"Added protocol \"Secret protocol\" to item \"Secret run\"", "Added \"Secret run\"",
                                "Created project \"Bea's secret\"", "Created project \"Ana's alloys\""};
  {
    // Ana sees her own project's protocol in review and only the entry on her project. Bea's draft
    // never appears, as it awaits no review.
    auto d = as(1);
    EXPECT_EQ(titles(*d, TDashboardList::Projects), QStringList{"Ana's alloys"});
    EXPECT_EQ(titles(*d, TDashboardList::Protocols), QStringList{"Alloy protocol"});
    EXPECT_EQ(titles(*d, TDashboardList::Activity), anasActivity);
  }
  // A power user without any permission reads no project.
  {
    // Cid wrote one of the entries yet sees none, so activity follows the project's access rule,
    // not authorship.
    auto d = as(3);
    EXPECT_TRUE(titles(*d, TDashboardList::Protocols).isEmpty());
    EXPECT_TRUE(titles(*d, TDashboardList::Activity).isEmpty());
  }
  // Read access to the secret project shows its protocols and activity.
  nb->permission(1, 2, 1, alReadOnly);
  {
    auto d = as(1);
    EXPECT_EQ(titles(*d, TDashboardList::Projects), (QStringList{"Ana's alloys", "Bea's secret"}));
    EXPECT_EQ(titles(*d, TDashboardList::Protocols), (QStringList{"Alloy protocol", "Secret protocol"}));
    EXPECT_EQ(titles(*d, TDashboardList::Activity), allActivity);
  }
  // The owner sees his project; a supervisor sees everything.
  EXPECT_EQ(titles(*as(2), TDashboardList::Protocols), (QStringList{"Secret protocol"}));
  {
    // The supervisor's lists match Ana's once she has read access to both projects.
    auto d = as(4);
    EXPECT_EQ(titles(*d, TDashboardList::Protocols), (QStringList{"Alloy protocol", "Secret protocol"}));
    EXPECT_EQ(titles(*d, TDashboardList::Activity), allActivity);
  }
}

// A user new to the notebook is welcomed, not welcomed back; the date is
// written in full as the user's language writes it.
TEST_F(Dashboard, GreetsANewcomerAndWritesTheDateInTheUsersLanguage) {
  // The date part follows the default locale, while the greeting text does not change with it.
  const struct {
    QLocale locale;
    bool firstVisit;
    const char *greeting, *date;
  } cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), true, "Welcome, Ulf User", "Monday, March 10, 2025"},
      {QLocale(QLocale::English, QLocale::UnitedStates), false, "Welcome back, Ulf User", "Monday, March 10, 2025"},
      {QLocale(QLocale::German, QLocale::Germany), false, "Welcome back, Ulf User", "Montag, 10. M\u00E4rz 2025"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), true, "Welcome, Ulf User", "Monday, 10 March 2025"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    // setDefault is process-wide, so the last line puts back the fixture's US English for later
    // tests.
    QLocale::setDefault(c.locale);
    FirstVisit = c.firstVisit;
    auto d = make(Ulf);
    d->LoadData(dbUser);
    EXPECT_EQ(d->Greeting(), QString::fromUtf8(c.greeting));
    EXPECT_EQ(d->RoleDate(), QStringLiteral("User \u00B7 ") + QString::fromUtf8(c.date));
  }
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// TEST_P cases run only once the suite is instantiated; this macro does that for DashboardAccess.
QOR_BOTH_BACKENDS(DashboardAccess);

// Boundaries: future or 0 minutes is "just now"; under an hour gives minutes; under a day, hours;
// 24 to 47 hours, "yesterday"; 2 to 6 days, days; 7 to 29 days, whole weeks rounded down. From 30
// days on, a date: 30 days before March 10, 2025 is Feb 8.
TEST(DashboardTexts, RelativeTimes) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const QDateTime now(QDate(2025, 3, 10), QTime(12, 0));
  struct Row {
    qint64 minutesAgo;
    const char *text;
  } rows[] = {
      {0, "just now"},       {-5, "just now"},          {1, "1m ago"},          {45, "45m ago"},        {59, "59m ago"},
      {60, "1h ago"},        {23 * 60 + 59, "23h ago"}, {24 * 60, "yesterday"}, {47 * 60, "yesterday"}, {48 * 60, "2d ago"},
      {6 * 1440, "6d ago"},  {7 * 1440, "1w ago"},      {8 * 1440, "1w ago"},   {29 * 1440, "4w ago"},  {30 * 1440, "Feb 8"},
      {40 * 1440, "Jan 29"},
  };
  for (const Row &r : rows) EXPECT_EQ(TDashboard::RelativeTime(now.addSecs(-r.minutesAgo * 60), now), r.text) << r.minutesAgo;
}

TEST(DashboardTexts, InitialsAndRoleLooks) {
  struct Row {
    const char *name, *initials;
  } rows[] = {{"Ada", "A"}, {"Ada Lovelace", "AL"}, {"Ada ", "A"}, {"ada de la Cruz", "ad"}, {"", ""}, {" Bo", " B"}};
  // The rows fit this rule: the first character, plus the character after the first blank when one
  // follows. So " Bo" gives " B" and "ada de la Cruz" gives "ad".
  for (const Row &r : rows) EXPECT_EQ(UserInitials(r.name), r.initials) << r.name;
  EXPECT_EQ(UserPanelLook(dbGuest).RoleText, "Guest");
  // A power user is labelled "User", like an ordinary user.
  EXPECT_EQ(UserPanelLook(dbPowerUser).RoleText, "User");
  EXPECT_EQ(UserPanelLook(dbSuper).AvatarColor, QColor(0x33, 0x66, 0x99));
  EXPECT_EQ(UserPanelLook(dbAdmin).RoleText, "Administrator");
  EXPECT_EQ(UserPanelLook(dbAdmin).RoleColor, QColor(0xC8, 0x96, 0x1E));
  EXPECT_EQ(UserPanelLook(dbUser).RoleColor, QColor(0x80, 0x80, 0x80));
}

}  // namespace
