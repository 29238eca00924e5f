// Logout and login again, the session lock with its unlock, and quitting
// through File > Exit: the program ends with exit code 0, after its workers.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <atomic>
#include <map>
#include <mutex>

#include "ConnectionModule.h"
#include "Journey.h"
#include "JourneySteps.h"
#include "itemtree/frame_ItemTree.h"
#include "settings/unit_StoredLogin.h"
#include "files/frame_ContentViewer.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_MainController.h"
#include "shared/unit_Background.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"
#include "db/CountingConnection.h"
#include "entities/Entities.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_UserModel.h"

using journey::TJourney;

TEST(SessionJourney, LogoutLoginLockUnlockAndQuitWithExitCodeZero) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    ASSERT_TRUE(J.WaitFor([&] { return J.ProjectView().model() && J.ProjectView().model()->rowCount() > 0; }));

    // Logout: the trees empty, the login form comes back; the same user logs in again.
    J.LoginAs(J.DemoUser(), J.DemoPassword());
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
    ASSERT_NE(J.Session().User(), nullptr) << "not logged in again";
    EXPECT_EQ(J.Session().User()->Username, J.DemoUser());
    EXPECT_TRUE(J.WaitFor([&] { return J.ProjectView().model() && J.ProjectView().model()->rowCount() > 0; }))
        << "the project tree is not filled again";
    EXPECT_TRUE(J.Main().isVisible());

    // The idle lock asks for the password; a wrong one is refused, the right one unlocks.
    J.OnDialog(QStringLiteral("frmLogin"), [&](QDialog &D) {
      auto *hint = J.Find<QLabel>(QStringLiteral("lblHint"), &D);
      EXPECT_TRUE(hint && hint->text().contains(QStringLiteral("Session locked"))) << (hint ? hint->text().toStdString() : "");
      J.Type(J.Find<QWidget>(QStringLiteral("edPassword"), &D), QStringLiteral("wrong"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnLogin"), &D));
      EXPECT_TRUE(D.isVisible()) << "a wrong password unlocked";
      J.Type(J.Find<QWidget>(QStringLiteral("edPassword"), &D), J.DemoPassword());
      J.Click(J.Find<QWidget>(QStringLiteral("btnLogin"), &D));
    });
    bool unlocked = false;
    // As the lock's timer calls it.
    QTimer::singleShot(0, &J.Main(), [&] { unlocked = J.Controller().HandleSessionLock(); });
    ASSERT_TRUE(J.WaitFor([&] { return unlocked; }, 10000)) << "not unlocked";
    EXPECT_TRUE(J.Main().isVisible());

    // File > Exit ends the program.
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Exit")});
  });
  EXPECT_EQ(code, 0);
}

// As root (as the README's commands run it), without the sandbox switch of
// the test environment: a protocol shown in the content viewer runs the web
// engine, and the program goes on.
TEST(SessionJourney, WebViewsWorkForRootWithoutTheSandboxSwitch) {
  const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
  qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const auto rows = J.Rows(QStringLiteral(
        "SELECT e.Title, i.Title, p.Title, COALESCE(f.Title, '') FROM LabEntries e JOIN Items i ON i.ID = e.ItemID "
        "JOIN Projects p ON p.Id = i.ProjectID LEFT JOIN Folders f ON f.Id = i.FolderID "
        "WHERE e.EntryType = 'Protocol' AND i.IsDeleted = 0 AND p.IsArchived = 0 ORDER BY e.ID"));
    ASSERT_FALSE(rows.isEmpty()) << "no demo protocol";
    const QModelIndex project = J.FindRow(J.ProjectView(), rows[0][2], 0, Qt::MatchStartsWith);
    J.ClickRow(J.ProjectView(), rows[0][3].isEmpty() ? project : J.FindRow(J.ProjectView(), rows[0][3]));
    QModelIndex protocol;
    ASSERT_TRUE(J.WaitFor([&] { return (protocol = J.FindRow(J.ItemView(), rows[0][0], 1)).isValid(); }))
        << J.RowTexts(J.ItemView()).toStdString();
    J.ClickRow(J.ItemView(), protocol);
    QWebEngineView *view = nullptr;
    ASSERT_TRUE(J.WaitFor([&] { return (view = J.WebView(J.Main().ContentViewer)) != nullptr; }, 10000)) << "no web view shown";
    EXPECT_TRUE(J.WaitFor(
        [&] { return J.RunScript(*view, QStringLiteral("document.readyState"), 3000).toString() == "complete"; }, 20000))
        << "the protocol page never loaded";
  });
  EXPECT_EQ(code, 0);
  if (!saved.isNull()) qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
}

// The user editor's Cancel, again and again: every click returns at once and
// the program keeps answering.
TEST(SessionJourney, UserEditorCancelTwiceStaysResponsive) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    J.OnDialog(QStringLiteral("edUsers"), [&](QDialog &D) {
      auto *cancel = J.Find<QWidget>(QStringLiteral("btnCancel"), &D);
      ASSERT_TRUE(cancel);
      // On a user, on a new record, and on a user whose fields were typed into.
      const auto timedCancels = [&](const char *Case) {
        for (int i = 0; i < 2; ++i) {
          QElapsedTimer clock;
          clock.start();
          J.Click(cancel);
          bool answered = false;
          QTimer::singleShot(0, &D, [&] { answered = true; });
          EXPECT_TRUE(J.WaitFor([&] { return answered; })) << Case;
          EXPECT_LT(clock.elapsed(), 2000) << Case << ": Cancel " << i + 1 << " held the program for " << clock.elapsed()
                                           << " ms";
        }
      };
      timedCancels("user");
      J.Click(J.Find<QWidget>(QStringLiteral("btnInsert"), &D));
      timedCancels("new record");
      auto *grid = J.Find<QAbstractItemView>(QStringLiteral("DBGrid1"), &D);
      if (grid && grid->model()->rowCount() > 0) J.ClickRow(*grid, grid->model()->index(0, 0));
      for (QLineEdit *e : D.findChildren<QLineEdit *>())
        if (e->isVisible() && e->objectName().startsWith(QStringLiteral("ed")) && e->objectName() != QLatin1String("edFilter"))
          J.Type(e, QString::fromUtf8("Typed \u00e9"));
      timedCancels("typed");
      // The CSV file chooser, cancelled twice.
      for (int i = 0; i < 2; ++i) {
        QElapsedTimer clock;
        clock.start();
        J.OnDialog(QStringLiteral("QFileDialog"), [&](QDialog &F) { J.ClickButton(&F, QStringLiteral("Cancel")); });
        J.Click(J.Find<QWidget>(QStringLiteral("btnLoadCSV"), &D));
        EXPECT_LT(clock.elapsed(), 3000) << "the CSV chooser's Cancel " << i + 1 << " took " << clock.elapsed() << " ms";
      }
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Users...")});
  });
  EXPECT_EQ(code, 0);
}

// Logging in again starts where the session ended: the project tree shows
// the last folder and the item tree the last item. Logout asks about
// credentials only when some are remembered.
TEST(SessionJourney, LoggingInAgainReselectsTheLastPlaceAndLogoutAsksOnlyAboutRememberedCredentials) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const auto places = J.Rows(QStringLiteral(
        "SELECT i.ProjectID, i.FolderID, i.Title, f.Title FROM Items i JOIN Folders f ON f.Id = i.FolderID "
        "JOIN Projects p ON p.Id = i.ProjectID WHERE i.ParentID = 0 AND i.IsDeleted = 0 AND p.IsArchived = 0 ORDER BY i.ID"));
    ASSERT_FALSE(places.isEmpty()) << "no demo item in a folder";
    const QStringList last = places.last();
    journey::ShowPlace(J, qint32(last[0].toInt()), qint32(last[1].toInt()));
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), last[2]));

    // Nothing remembered (demo credentials never are): no question.
    J.LoginAs(J.DemoUser(), J.DemoPassword());
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
    J.VerifyAllAnswered();
    ASSERT_NE(J.Session().User(), nullptr) << "not logged in again";
    EXPECT_TRUE(J.WaitFor([&] { return J.ItemTree().Location().FolderID == last[1].toInt(); }))
        << "the last folder is not selected again";
    EXPECT_EQ(J.ProjectView().currentIndex().data().toString(), last[3]);
    EXPECT_TRUE(J.WaitFor([&] { return J.ItemView().currentIndex().siblingAtColumn(0).data().toString() == last[2]; }))
        << "the last item is not selected again";

    // Remembered: asked, and "No" forgets them.
    TStoredLogin::WriteStoredLogin(QString::fromLatin1(TMainController::LoginTarget), J.DemoUser(), J.DemoPassword(),
                                   QStringLiteral("DB User"));
    J.ExpectAsk(QStringLiteral("Keep your credentials?"), IPrompter::No);
    J.LoginAs(J.DemoUser(), J.DemoPassword());
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
    J.VerifyAllAnswered();
    QString user, password;
    EXPECT_FALSE(TStoredLogin::ReadStoredLogin(QString::fromLatin1(TMainController::LoginTarget), user, password));
  });
  EXPECT_EQ(code, 0);
}

// Work still running when the user quits is told to stop and waited for
// before the viewer packages (which workers read files with) are unloaded.
TEST(SessionJourney, QuitStopsRunningWorkersAndWaitsForThemBeforeTheViewersGo) {
  TJourney J;
  std::mutex lock;
  QStringList order;
  const auto note = [&](const QString &What) {
    std::lock_guard<std::mutex> guard(lock);
    order << What;
  };
  std::atomic<bool> running{false};
  const int code = J.RunDemoNotebook([&] {
    auto *viewer = dynamic_cast<QObject *>(J.Main().ContentViewer->FindPlugin(QStringLiteral(".dat")));
    ASSERT_NE(viewer, nullptr);
    QObject::connect(viewer, &QObject::destroyed, [&] { note(QStringLiteral("viewers unloaded")); });
    // A worker waiting on something slow (a stalled server) until it is told to stop.
    StartWork(nullptr, [&](TWork &Work) {
      running = true;
      while (!Work.Stopped()) QThread::msleep(2);
      QThread::msleep(200);  // it takes a while to let go
      note(QStringLiteral("worker ended"));
    });
    ASSERT_TRUE(J.WaitFor([&] { return running.load(); }));
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Exit")});
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(order.join(", ").toStdString(), "worker ended, viewers unloaded");
}

namespace {

// The statements a login ran until its window was built (the login's own
// look-up, the trees, the dashboard, the panes): how many in all, and how
// many read each table.
struct TLoginReads {
  int Statements = 0;
  std::map<QString, int> Tables;
};

// Logs out and in as User, counting on every connection the program opened.
TLoginReads loginReads(TJourney &J, const std::vector<std::shared_ptr<qor::db::CountingConnection>> &Connections,
                       const QString &User, const QString &Password) {
  J.OnDialog(QStringLiteral("frmLogin"), [&](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edUser"), &D), User);
    J.Type(J.Find<QWidget>(QStringLiteral("edPassword"), &D), Password);
    for (const auto &c : Connections) {
      c->reset();
      c->keepStatements(true);
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnLogin"), &D));
  });
  // The window is built before the command returns.
  J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
  J.VerifyAllAnswered();
  static const QRegularExpression from(
      QStringLiteral(R"(^\s*SELECT\b.*?\bFROM\s+["`]?(\w+))"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  TLoginReads r;
  for (const auto &c : Connections) {
    for (const QString &sql : c->statements()) {
      ++r.Statements;
      if (const auto m = from.match(sql); m.hasMatch()) ++r.Tables[m.captured(1)];
    }
    c->keepStatements(false);
    c->reset();
  }
  EXPECT_TRUE(J.Session().User() && J.Session().User()->Username == User) << "not logged in as " << User.toStdString();
  return r;
}

std::string describe(const TLoginReads &R) {
  std::string s = std::to_string(R.Statements) + " statements:";
  for (const auto &[table, n] : R.Tables) s += " " + table.toStdString() + " " + std::to_string(n);
  return s;
}

// A login reads the users, the projects and the user's viewer states once
// for the whole window (the project tree, the dashboard and its filters, the
// panes), whatever the notebook holds: an administrator, a supervisor and a
// user with a shared project, before and after more users, projects,
// folders and shares are added.
void aLoginReadsEachListOnce(TJourney &J, const std::vector<std::shared_ptr<qor::db::CountingConnection>> &Connections) {
  TDataModel &dm = *J.Session().DataModel();
  const QString admin = J.DemoUser(), adminPassword = J.DemoPassword();
  dm.Users().AddUser(QStringLiteral("sue"), QStringLiteral("Sue"), QStringLiteral("Super"), QStringLiteral("Sue pass 1"),
                     dbSuper);
  const auto una = dm.Users().AddUser(QStringLiteral("una"), QStringLiteral("Una"), QStringLiteral("User"),
                                      QStringLiteral("Una pass 1"), dbUser);
  const auto grow = [&](int Round) {
    TDataModel &now = *J.Session().DataModel();
    const auto owner = now.Users().GetUser(una->Id);
    for (int i = 0; i < 4; ++i) {
      const auto p = now.Projects().AddProject(QStringLiteral("Grown %1.%2").arg(Round).arg(i), QString(),
                                               i % 2 ? owner : now.User(), now.User()->Id);
      now.Projects().AddFolder(QStringLiteral("F"), QString(), p->Id, 0, now.User()->Id);
      if (i % 2 == 0) now.ProjectPermissions().GrantAccess(p, owner, alReadOnly, now.User()->Id);
    }
    now.Users().AddUser(QStringLiteral("extra%1").arg(Round), QStringLiteral("Extra"), QString::number(Round),
                        QStringLiteral("Extra pass 1"), dbUser);
  };
  grow(1);
  struct TWho {
    QString User, Password;
    int Projects;  // statements reading Projects: a user's own, and those shared with them by key
  } const who[] = {{admin, adminPassword, 1},
                   {QStringLiteral("sue"), QStringLiteral("Sue pass 1"), 1},
                   {QStringLiteral("una"), QStringLiteral("Una pass 1"), 2}};
  std::map<QString, TLoginReads> first;
  for (const TWho &w : who) {
    SCOPED_TRACE(w.User.toStdString());
    const TLoginReads r = loginReads(J, Connections, w.User, w.Password);
    // The login's own look-up of the name, then one list for the tree, the dashboard and its filter.
    EXPECT_EQ(r.Tables.count("Users") ? r.Tables.at("Users") : 0, 2) << describe(r);
    EXPECT_EQ(r.Tables.count("Projects") ? r.Tables.at("Projects") : 0, w.Projects) << describe(r);
    EXPECT_EQ(r.Tables.count("ViewerStates") ? r.Tables.at("ViewerStates") : 0, 1) << describe(r);
    first[w.User] = r;
  }
  // Back as the administrator, who adds more of everything.
  loginReads(J, Connections, admin, adminPassword);
  grow(2);
  for (const TWho &w : who) {
    SCOPED_TRACE(w.User.toStdString());
    const TLoginReads r = loginReads(J, Connections, w.User, w.Password);
    EXPECT_EQ(r.Statements, first[w.User].Statements) << describe(r) << " after " << describe(first[w.User]);
    EXPECT_EQ(r.Tables, first[w.User].Tables) << describe(r);
  }
}

// Every connection the program opens counts its statements (not those that
// fill the demo notebook before the program starts).
struct TCountedConnections {
  std::vector<std::shared_ptr<qor::db::CountingConnection>> All;
  TCountedConnections() {
    TConnectionModule::WrapConnection = [this](std::shared_ptr<qor::db::Connection> c) -> std::shared_ptr<qor::db::Connection> {
      if (!QCoreApplication::instance()) return c;
      return All.emplace_back(std::make_shared<qor::db::CountingConnection>(std::move(c)));
    };
  }
  ~TCountedConnections() { TConnectionModule::WrapConnection = nullptr; }
};

}  // namespace

TEST(SessionJourney, ALoginReadsEachListOnceForTheWholeWindow) {
  TCountedConnections counted;
  TJourney J;
  EXPECT_EQ(J.RunDemoNotebook([&] { aLoginReadsEachListOnce(J, counted.All); }), 0);
}

TEST(SessionJourney, RemoteALoginReadsEachListOnceForTheWholeWindow) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TCountedConnections counted;
  TJourney J;
  EXPECT_EQ(J.RunRemoteDemoNotebook(*notebook, [&] { aLoginReadsEachListOnce(J, counted.All); }), 0);
}
