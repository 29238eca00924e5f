// Logout and login again, the session lock with its unlock, and quitting
// through File > Exit: the program ends with exit code 0, after its workers.
#include <QElapsedTimer>
#include <QThread>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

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
#include "entities/Entities.h"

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
