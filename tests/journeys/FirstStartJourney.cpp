// First start on a machine with no settings: the connection wizard, a local
// notebook with the demo data, the login with the demo password the login
// form shows, and the main window with the project tree and the dashboard.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "Journey.h"
#include "mainwindow/frame_Dashboard.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_MainController.h"

using journey::TJourney;

TEST(FirstStartJourney, WizardDemoNotebookLoginProjectTreeAndDashboard) {
  TJourney J;
  J.OnDialog(QStringLiteral("ConnectionWizard"), [&](QDialog &W) {
    // Local is the default; the next page offers the demo data for a new file.
    EXPECT_TRUE(J.Find<QAbstractButton>(QStringLiteral("rbLocal"), &W)->isChecked());
    J.Click(J.Find<QWidget>(QStringLiteral("btnForward"), &W));
    auto *demo = J.Find<QCheckBox>(QStringLiteral("chkDemoData"), &W);
    ASSERT_TRUE(demo && demo->isVisible());
    if (!demo->isChecked()) J.Click(demo);
    J.Click(J.Find<QWidget>(QStringLiteral("btnForward"), &W));
    J.ClickButton(&W, QStringLiteral("Finish"));
  });
  J.LoginWithShownDemoCredentials();
  const int code = J.Run({}, [&] {
    EXPECT_EQ(J.DemoUser(), QStringLiteral("demo.admin"));
    EXPECT_FALSE(J.DemoPassword().isEmpty());
    // The notebook lies in the default place, with the seven demo projects.
    EXPECT_TRUE(QFileInfo(J.Controller().DBFileName()).isFile()) << J.Controller().DBFileName().toStdString();
    EXPECT_TRUE(J.Controller().DBFileName().startsWith(J.Path("home"))) << J.Controller().DBFileName().toStdString();
    EXPECT_GE(J.Int("SELECT COUNT(*) FROM Projects"), 7);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Users WHERE UserName = ?", {J.DemoUser()}), 1);
    // The demo files lie in the storage root.
    EXPECT_FALSE(J.StoredFiles().isEmpty());
    // The project tree is filled, the dashboard shown.
    EXPECT_TRUE(J.WaitFor([&] { return J.ProjectView().model() && J.ProjectView().model()->rowCount() > 0; }));
    ASSERT_NE(J.Main().frmDashboard, nullptr);
    EXPECT_TRUE(J.WaitFor([&] { return J.Main().frmDashboard->isVisible(); }, 5000)) << "dashboard not shown";
  });
  EXPECT_EQ(code, 0);
}
