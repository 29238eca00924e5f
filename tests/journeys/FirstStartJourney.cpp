// First start on a machine with no settings: the connection wizard, a local
// notebook with the demo data, the user's own administrator account and the
// login with it, the main window with the project tree and the dashboard,
// and the next start on the same notebook.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "Journey.h"
#include "mainwindow/frame_Dashboard.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_MainController.h"
#include "entities/Entities.h"
#include "startup/unit_Session.h"

using journey::TJourney;

TEST(FirstStartJourney, WizardDemoNotebookOwnAdministratorProjectTreeDashboardAndTheNextStart) {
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
  // The demo administrator's password lasts this start: the notebook is kept,
  // so its user makes an administrator account of their own and logs in with it.
  J.OnDialog(QStringLiteral("dlgCreateAdmin"), [&](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edtUsername"), &D), QStringLiteral("mara"));
    for (QLineEdit *e : D.findChildren<QLineEdit *>())
      if (e->echoMode() == QLineEdit::Password) J.Type(e, QStringLiteral("Mara pass 1"));
    J.Click(J.Find<QWidget>(QStringLiteral("btnCreate"), &D));
  });
  J.LoginAs(QStringLiteral("mara"), QStringLiteral("Mara pass 1"));
  const int code = J.Run({}, [&] {
    EXPECT_EQ(J.Session().User()->Username, QStringLiteral("mara"));
    EXPECT_EQ(J.Rows("SELECT Role, IsArchived FROM Users WHERE UserName = 'mara'"),
              (QList<QStringList>{{QString::number(dbAdmin), "0"}}));
    // The notebook lies in the default place, with the seven demo projects.
    EXPECT_TRUE(QFileInfo(J.Controller().DBFileName()).isFile()) << J.Controller().DBFileName().toStdString();
    EXPECT_TRUE(J.Controller().DBFileName().startsWith(J.Path("home"))) << J.Controller().DBFileName().toStdString();
    EXPECT_GE(J.Int("SELECT COUNT(*) FROM Projects"), 7);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Users WHERE UserName = 'demo.admin'"), 1);
    // The demo files lie in the storage root.
    EXPECT_FALSE(J.StoredFiles().isEmpty());
    // The project tree is filled, the dashboard shown.
    EXPECT_TRUE(J.WaitFor([&] { return J.ProjectView().model() && J.ProjectView().model()->rowCount() > 0; }));
    ASSERT_NE(J.Main().frmDashboard, nullptr);
    EXPECT_TRUE(J.WaitFor([&] { return J.Main().frmDashboard->isVisible(); }, 5000)) << "dashboard not shown";
  });
  EXPECT_EQ(code, 0);

  // Started again: the same notebook, administered with that account.
  J.LoginAs(QStringLiteral("mara"), QStringLiteral("Mara pass 1"));
  EXPECT_EQ(J.Run({}, [&] {
    EXPECT_EQ(J.Session().User()->Username, QStringLiteral("mara"));
    EXPECT_EQ(J.Session().Role(), dbAdmin);
    EXPECT_GE(J.Int("SELECT COUNT(*) FROM Projects"), 7);
  }), 0);
}
