// Package export of a procedure with its descendants, values, files and
// protocols, then import into another project: the same tree under the same
// parents, one audit row for the import, and the item tree showing it.
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "Journey.h"
#include "JourneySteps.h"
#include "entities/Entities.h"
#include "itemtree/frame_ItemTree.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"

using journey::TJourney;

namespace {

// What the import has to bring back: each item of a tree with its parent's
// title, level, action type and the number of its values, entries and files.
QStringList treeShape(TJourney &J, qint32 RootId) {
  QStringList rows;
  std::function<void(qint32, const QString &)> walk = [&](qint32 Id, const QString &Parent) {
    const auto row = J.Rows(
        "SELECT i.Title, i.Level, COALESCE(a.Title, ''), "
        "(SELECT COUNT(*) FROM DataValues v WHERE v.ItemID = i.ID), "
        "(SELECT COUNT(*) FROM LabEntries e WHERE e.ItemID = i.ID), "
        "(SELECT COUNT(*) FROM Files f WHERE f.ItemID = i.ID) "
        "FROM Items i LEFT JOIN ActionTypes a ON a.Id = i.ActionType WHERE i.ID = ?",
        {qint64(Id)});
    if (row.isEmpty()) return;
    rows << QStringLiteral("%1 <- %2").arg(row.first().join(QStringLiteral(" | ")), Parent);
    for (const auto &c : J.Rows("SELECT ID FROM Items WHERE ParentID = ? AND IsDeleted = 0 ORDER BY SortOrder, ID", {qint64(Id)}))
      walk(c.first().toInt(), row.first().first());
  };
  walk(RootId, QStringLiteral("-"));
  return rows;
}

void exportAndImport(TJourney &J, const QString &User, const QString &Procedure, const QString &TargetProject) {
  const qint32 source = qint32(J.Int("SELECT ID FROM Items WHERE Title = ? AND ParentID = 0", {Procedure}));
  ASSERT_GT(source, 0);
  const QStringList shape = treeShape(J, source);
  ASSERT_GE(shape.size(), 3) << "a procedure with descendants";
  const qint32 sourceProject = qint32(J.Int("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(source)}));
  const qint32 sourceFolder = qint32(J.Int("SELECT FolderID FROM Items WHERE ID = ?", {qint64(source)}));

  // The procedure's place in the project tree, then the procedure.
  journey::ShowPlace(J, sourceProject, sourceFolder);
  const QModelIndex proc = J.FindRow(J.ItemView(), Procedure);
  ASSERT_TRUE(proc.isValid());
  J.ClickRow(J.ItemView(), proc);

  // Export: only the procedure ticked, a path typed without an extension.
  const QString typed = J.Path("packages/run");
  J.OnDialog("dlgPackageExport", [&](QDialog &D) {
    auto *list = J.Find<QListWidget>("clbItems", &D);
    for (int r = 0; list && r < list->count(); ++r) {
      QListWidgetItem *row = list->item(r);
      const bool wanted = row->text() == Procedure;
      if ((row->checkState() == Qt::Checked) != wanted) {
        J.Click(list->viewport(), list->visualItemRect(row).center());
        J.Key(list, Qt::Key_Space);
      }
      EXPECT_EQ(row->checkState() == Qt::Checked, wanted) << row->text().toStdString();
    }
    J.Type(J.Find<QWidget>("edtPath", &D), typed);
    J.Click(J.Find<QWidget>("btnExport", &D));
  });
  J.ExpectInform("Export complete. 1 items exported to: " + typed + ".qorpkg");
  J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), Procedure), {"Export..."});
  J.VerifyAllAnswered();
  const QString package = typed + ".qorpkg";
  ASSERT_TRUE(QFileInfo(package).isFile());

  // Import into the other project through the File menu.
  const qint32 target = qint32(J.Int("SELECT Id FROM Projects WHERE Title = ?", {TargetProject}));
  ASSERT_GT(target, 0);
  journey::ShowPlace(J, target, -1);
  const qint64 auditBefore = J.Int("SELECT COUNT(*) FROM AuditLog");
  J.OnDialog("dlgPackageImport", [&](QDialog &D) {
    J.OnDialog("QFileDialog", [&](QDialog &F) { J.AcceptFileDialog(F, package); });
    J.Click(J.Find<QWidget>("btnBrowse", &D));
    EXPECT_EQ(J.Find<QLineEdit>("edtFile", &D)->text(), package);
    EXPECT_TRUE(J.Find<QPlainTextEdit>("mmoPreview", &D)->toPlainText().contains("  - " + Procedure));
    J.Click(J.Find<QWidget>("btnImport", &D));
  });
  J.ExpectInform(QStringLiteral("Import complete. %1 items").arg(shape.size()));
  J.ChooseMenu({"File", "Import Package..."});
  J.VerifyAllAnswered();

  // The same tree under the same parents in the target project.
  const qint32 copy =
      qint32(J.Int("SELECT ID FROM Items WHERE Title = ? AND ParentID = 0 AND ProjectID = ?", {Procedure, qint64(target)}));
  ASSERT_GT(copy, 0);
  EXPECT_EQ(treeShape(J, copy), shape);
  // One audit row for the import, naming the importer.
  EXPECT_EQ(J.Int("SELECT COUNT(*) FROM AuditLog"), auditBefore + 1);
  EXPECT_EQ(J.Text("SELECT Description FROM AuditLog ORDER BY Id DESC"),
            QStringLiteral("Imported package \"run.qorpkg\" into project \"%1\": %2 items").arg(TargetProject).arg(shape.size()));
  EXPECT_EQ(J.Int("SELECT UserId FROM AuditLog ORDER BY Id DESC"), J.Int("SELECT Id FROM Users WHERE Username = ?", {User}));
  // The item tree shows what came in.
  EXPECT_TRUE(J.FindRow(J.ItemView(), Procedure).isValid());
}

// A fresh notebook has no demo data: a procedure with two levels below it,
// values, a protocol and a file row, in a project of its own, and a second
// project to import into.
void makeSourceTree(TJourney &J, const QString &Procedure, const QString &Target) {
  TDataModel &dm = *J.Session().DataModel();
  const auto user = dm.User();
  ASSERT_TRUE(user);
  auto source = dm.Projects().AddProject("Package source", QString(), user, user->Id);
  dm.Projects().AddProject(Target, QString(), user, user->Id);
  auto type = J.Session().DataModel()->Manager().Query<TValueType>().OrderBy("Id").List();
  auto fileTypes = dm.Manager().Query<TFileType>().OrderBy("Id").List();
  ASSERT_FALSE(type.empty());
  ASSERT_FALSE(fileTypes.empty());
  TItemModel &items = dm.Items();
  items.AssignProject(source->Id, -1);
  auto proc = items.AddItem(TItemType::Synthesis, Procedure, TItemLevel::Proc, 0, "two steps", nullptr, nullptr, user->Id, {});
  auto step = items.AddItem(TItemType::Treatment, "Heating", TItemLevel::Item, proc->Id, {}, nullptr, nullptr, user->Id, {});
  auto action = items.AddItem(TItemType::Measurement, "Weighing", TItemLevel::Action, step->Id, {}, nullptr, nullptr, user->Id, {});
  ASSERT_TRUE(items.AddValue(type.front(), TRecType::EXP_CONDITION, 850, user->Id, items.GetItem(proc->Id), 5, "hold"));
  ASSERT_TRUE(items.AddValue(type.front(), TRecType::TEST_RESULT, 1.25, user->Id, items.GetItem(action->Id), 0, "mass"));
  ASSERT_TRUE(items.AddProtocol("Run sheet", ptExperiment, 0, user->Id, items.GetItem(proc->Id), "{}"));
  ASSERT_TRUE(items.AddNote("Observation", "grain growth", user->Id, items.GetItem(step->Id)));
  ASSERT_TRUE(items.AddFile(fileTypes.front(), "log", user->Id, items.GetItem(action->Id)));
}

}  // namespace

TEST(PackageJourney, ProcedureTreeExportedAndImportedIntoAnotherProject) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] { exportAndImport(J, J.DemoUser(), "Run R-112: TiN on HSS inserts", "Lattice Imaging"); });
  EXPECT_EQ(code, 0);
}

TEST(PackageJourney, RemoteProcedureTreeExportedAndImportedIntoAnotherProject) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TJourney J;
  const int code = J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Journey-secret1"), [&] {
    journey::ImportReferenceData(J);
    makeSourceTree(J, "Sintering run 7", "Package target");
    // The project tree shows the new projects after a refresh.
    J.Key(&J.ProjectView(), Qt::Key_F5);
    J.WaitFor([&] { return journey::FindRowStarting(J, J.ProjectView(), "Package target").isValid(); }, 5000);
    exportAndImport(J, "admin", "Sintering run 7", "Package target");
  });
  EXPECT_EQ(code, 0);
}
