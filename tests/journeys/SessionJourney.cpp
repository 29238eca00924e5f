// Logout and login again, the session lock with its unlock, and quitting
// through File > Exit: the program ends with exit code 0.
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include "Journey.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_MainController.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"
#include "entities/Entities.h"

using journey::TJourney;

TEST(SessionJourney, LogoutLoginLockUnlockAndQuitWithExitCodeZero) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    ASSERT_TRUE(J.WaitFor([&] { return J.ProjectView().model() && J.ProjectView().model()->rowCount() > 0; }));

    // Logout: the trees empty, the login form comes back; the same user logs in again.
    J.ExpectAsk(QStringLiteral("Keep your credentials?"), IPrompter::Yes);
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
