// First start on a machine with no settings: the connection wizard, a local
// notebook with the demo data, the user's own administrator account and the
// login with it, the main window with the project tree and the dashboard,
// and the next start on the same notebook.
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ConnectionModule.h"
#include "Journey.h"
#include "folders/QorProgramFolders.h"
#include "mainwindow/frame_Dashboard.h"
#include "mainwindow/unit_Dashboard.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_MainController.h"
#include "entities/Entities.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"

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
  // The question says why: the demo administrator is there, for this start only.
  J.OnDialog(QStringLiteral("dlgCreateAdmin"), [&](QDialog &D) {
    const QString info = J.Find<QLabel>(QStringLiteral("lblInfo"), &D)->text();
    EXPECT_TRUE(info.startsWith(QStringLiteral("This notebook holds demo data."))) << info.toStdString();
    EXPECT_FALSE(info.contains(QStringLiteral("No administrator account exists")));
    J.Type(J.Find<QWidget>(QStringLiteral("edtUsername"), &D), QStringLiteral("mara"));
    for (QLineEdit *e : D.findChildren<QLineEdit *>())
      if (e->echoMode() == QLineEdit::Password) J.Type(e, QStringLiteral("Mara pass 1"));
    J.Click(J.Find<QWidget>(QStringLiteral("btnCreate"), &D));
  });
  J.LoginAs(QStringLiteral("mara"), QStringLiteral("Mara pass 1"));
  QString notebook, errorLog;
  const int code = J.Run({}, [&] {
    notebook = J.Controller().DBFileName();
    errorLog = J.Controller().LogFile();
    EXPECT_EQ(J.Session().User()->Username, QStringLiteral("mara"));
    // The account is audited as made by its own administrator.
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND Operation = ? AND UserId = EntityId AND "
                    "EntityId = (SELECT Id FROM Users WHERE UserName = 'mara')",
                    {qint64(aetUser), qint64(aoCreate)}),
              1);
    // All four shipped experiment templates are offered beside the demo's own.
    for (const char *name : {"MD Annealing Study", "Nanoindentation Series", "TEM Specimen Workflow", "Thin Film Coating Run"})
      EXPECT_EQ(J.Int("SELECT COUNT(*) FROM ExperimentTemplates WHERE Name = ?", {QString::fromLatin1(name)}), 1) << name;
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
    EXPECT_TRUE(J.WaitFor([&] { return J.Main().frmDashboard->isVisible(); })) << "dashboard not shown";
    // Her first visit: welcomed, not welcomed back.
    EXPECT_EQ(J.Controller().Dashboard()->Greeting().toStdString(), "Welcome, " + J.Session().User()->DisplayName().toStdString());
  });
  EXPECT_EQ(code, 0);
  // Making the notebook is no structure fault: the error log says nothing of it.
  {
    QFile log(errorLog);
    const QString text = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    EXPECT_FALSE(text.contains(QStringLiteral("Invalid database structure"))) << text.left(300).toStdString();
  }

  // A first start stopped part way through the shipped protocol templates:
  // one is missing and the filling was not noted as complete.
  QString missing;
  {
    TConnectionModule c;
    c.ConnectSQLite(notebook);
    qor::db::Connection &db = *c.DBConnection();
    const QList<QStringList> unused = TJourney::RowsOf(
        db, QStringLiteral("SELECT Id, Name FROM Templates WHERE Id NOT IN (SELECT TemplateId FROM LabEntries WHERE TemplateId IS NOT NULL) "
                           "ORDER BY Id DESC"));
    ASSERT_FALSE(unused.isEmpty());
    missing = unused[0][1];
    db.exec(QStringLiteral("DELETE FROM Templates WHERE Id = ?"), {unused[0][0].toLongLong()});
    db.exec(QStringLiteral("DELETE FROM DBSettings WHERE SettingKey = 'ShippedTemplatesLoaded'"));
    c.Disconnect();
  }

  // Started again: the same notebook, administered with that account, and the
  // missing template is back, once.
  J.LoginAs(QStringLiteral("mara"), QStringLiteral("Mara pass 1"));
  EXPECT_EQ(J.Run({}, [&] {
    EXPECT_EQ(J.Session().User()->Username, QStringLiteral("mara"));
    EXPECT_EQ(J.Session().Role(), dbAdmin);
    EXPECT_GE(J.Int("SELECT COUNT(*) FROM Projects"), 7);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Templates WHERE Name = ?", {missing}), 1) << missing.toStdString();
    EXPECT_TRUE(J.Controller().Dashboard()->Greeting().startsWith(QStringLiteral("Welcome back, ")));
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM (SELECT Name FROM Templates GROUP BY Name, Version HAVING COUNT(*) > 1)"), 0);
  }), 0);
}

namespace {

// Store-relative paths of every file below Root, sorted.
QStringList filesBelow(const QString &Root) {
  QStringList out;
  QDirIterator it(Root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(Root).relativeFilePath(it.next());
  out.sort();
  return out;
}

qint64 count(qor::db::Connection &Db, const QString &Table) {
  auto st = Db.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + Table);
  st->execute();
  return st->next() ? qor::db::toInt(st->value(0, qor::db::ValueType::Integer)) : -1;
}

}  // namespace

// The storage runs out in the middle of a demo package (after one of its
// sample files was written): the start stops with the error, and the
// notebook holds nothing of that package, neither rows nor bytes.
TEST(FirstStartJourney, DemoDataThatCannotBeStoredWholeLeavesNothingOfItsPackage) {
  const QString demo = QStringLiteral("nanoindentation");
  // Where the package's last sample file goes in a fresh notebook.
  QString last;
  {
    QTemporaryDir scratch;
    TConnectionModule c;
    c.ConnectSQLite(scratch.filePath(QStringLiteral("n.db")));
    {
      TDataModel dm(c);
      dm.CreateDemoData(qor::folders::DataFolder() + QStringLiteral("/CSV"), scratch.filePath(QStringLiteral("store")), demo);
    }
    c.Disconnect();
    const QStringList stored = filesBelow(scratch.filePath(QStringLiteral("store")));
    ASSERT_GE(stored.size(), 2) << "two sample files in the package";
    for (const QString &f : stored)
      if (last.isEmpty() || QFileInfo(f).fileName() > QFileInfo(last).fileName()) last = f;
  }
  TJourney J;
  const QString root = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/QOR3");
  // The last copy cannot be written there.
  ASSERT_TRUE(QDir().mkpath(QDir(root).filePath(last)));
  const QString notebook = J.Path(QStringLiteral("notebook.db"));
  J.ExpectError(QStringLiteral("Demo data import failed (nanoindentation_demo.json): Cannot copy"));
  const int code = J.Run({QStringLiteral("-r"), QStringLiteral("-f"), notebook, QStringLiteral("-d"), QStringLiteral("-demo-filter"), demo},
                         [] { ADD_FAILURE() << "the program started on a notebook without its demo"; });
  EXPECT_EQ(code, 1);

  TConnectionModule c;
  c.ConnectSQLite(notebook);
  qor::db::Connection &db = *c.DBConnection();
  for (const char *table : {"Projects", "Folders", "Items", "Files", "DataValues", "LabEntries", "AuditLog"})
    EXPECT_EQ(count(db, QString::fromLatin1(table)), 0) << table;
  EXPECT_GT(count(db, QStringLiteral("ValueTypes")), 0) << "the reference data came before the package";
  c.Disconnect();
  const QString projects = QDir(root).filePath(QStringLiteral("Projects"));
  EXPECT_TRUE(filesBelow(projects).isEmpty()) << filesBelow(projects).join(QStringLiteral(", ")).toStdString();
}
