// Package export of a procedure with its descendants, values, files and
// protocols, then import into another project: the same tree under the same
// parents, one audit row for the import, and the item tree showing it.
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QApplication>
#include <QTimer>
#include <QStackedWidget>
#include <QTreeView>

#include <gtest/gtest.h>

#include "Journey.h"
#include "JourneySteps.h"
#include "entities/Entities.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "mainwindow/frm_Main.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_UserModel.h"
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

QStringList storedContents(TJourney &J, qint32 ItemId);

// The stored contents of every file of a tree, item by item in tree order.
QStringList treeContents(TJourney &J, qint32 RootId) {
  QStringList out = storedContents(J, RootId);
  for (const auto &c : J.Rows("SELECT ID FROM Items WHERE ParentID = ? AND IsDeleted = 0 ORDER BY SortOrder, ID", {qint64(RootId)}))
    out << treeContents(J, c.first().toInt());
  return out;
}

// TypedPath: the package's path is typed into the import's file field (and
// Enter pressed there) instead of browsed for.
void exportAndImport(TJourney &J, const QString &User, const QString &Procedure, const QString &TargetProject,
                     bool TypedPath = false) {
  const qint32 source = qint32(J.Int("SELECT ID FROM Items WHERE Title = ? AND ParentID = 0", {Procedure}));
  ASSERT_GT(source, 0);
  const QStringList shape = treeShape(J, source);
  ASSERT_GE(shape.size(), 3) << "a procedure with descendants";
  const QStringList contents = treeContents(J, source);
  ASSERT_TRUE(std::any_of(contents.begin(), contents.end(), [](const QString &c) { return !c.endsWith(": missing"); }))
      << "a stored file in the tree";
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
    auto *file = J.Find<QLineEdit>("edtFile", &D);
    if (TypedPath) {
      J.Type(file, package);
      J.Key(file, Qt::Key_Tab);  // leaving the field shows what the package holds
    } else {
      J.OnDialog("QFileDialog", [&](QDialog &F) { J.AcceptFileDialog(F, package); });
      J.Click(J.Find<QWidget>("btnBrowse", &D));
    }
    EXPECT_EQ(file->text(), package);
    EXPECT_TRUE(J.Find<QPlainTextEdit>("mmoPreview", &D)->toPlainText().contains("  - " + Procedure));
    if (TypedPath)
      J.Key(file, Qt::Key_Return);
    else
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
  // The file rows came with the contents the store holds under their hash.
  EXPECT_EQ(treeContents(J, copy), contents);
  // One audit row for the import, naming the importer, and one for every row it made
  // (the copied tree's items are numbered from its root on; the project may hold others).
  const struct {
    const char *Table, *Key, *Types;
  } tables[] = {{"Items", "ID", "2"}, {"LabEntries", "ID", "4, 5"}, {"DataValues", "Id", "6"}, {"Files", "Id", "3"}};
  for (const auto &t : tables)
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM %1 r WHERE %2 AND NOT EXISTS (SELECT 1 FROM AuditLog a WHERE a.Id > ? "
                                   "AND a.EntityId = r.%3 AND a.EntityType IN (%4) AND a.Operation = 0)")
                        .arg(QLatin1String(t.Table),
                             qstrcmp(t.Table, "Items") == 0 ? QStringLiteral("r.ProjectID = ? AND r.ID >= ?")
                                                            : QStringLiteral("r.ItemID IN (SELECT ID FROM Items WHERE ProjectID = ? AND ID >= ?)"),
                             QLatin1String(t.Key), QLatin1String(t.Types)),
                    {qint64(target), qint64(copy), J.Int("SELECT COALESCE(MAX(Id), 0) FROM AuditLog") - (J.Int("SELECT COUNT(*) FROM AuditLog") - auditBefore)}),
              0)
        << t.Table << " rows imported without their own audit row";
  EXPECT_GT(J.Int("SELECT COUNT(*) FROM AuditLog"), auditBefore + qint64(shape.size()));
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
  ASSERT_FALSE(type.empty());
  TItemModel &items = dm.Items();
  items.AssignProject(source->Id, -1);
  auto proc = items.AddItem(TItemType::Synthesis, Procedure, TItemLevel::Proc, 0, "two steps", nullptr, nullptr, user->Id, {});
  auto step = items.AddItem(TItemType::Treatment, "Heating", TItemLevel::Item, proc->Id, {}, nullptr, nullptr, user->Id, {});
  auto action = items.AddItem(TItemType::Measurement, "Weighing", TItemLevel::Action, step->Id, {}, nullptr, nullptr, user->Id, {});
  ASSERT_TRUE(items.AddValue(type.front(), TRecType::EXP_CONDITION, 850, user->Id, items.GetItem(proc->Id), 5, "hold"));
  ASSERT_TRUE(items.AddValue(type.front(), TRecType::TEST_RESULT, 1.25, user->Id, items.GetItem(action->Id), 0, "mass"));
  ASSERT_TRUE(items.AddProtocol("Run sheet", ptExperiment, 0, user->Id, items.GetItem(proc->Id), "{}"));
  ASSERT_TRUE(items.AddNote("Observation", "grain growth", user->Id, items.GetItem(step->Id)));
}

}  // namespace

TEST(PackageJourney, ProcedureTreeExportedAndImportedIntoAnotherProject) {
  TJourney J;
  const int code =
      J.RunDemoNotebook([&] { exportAndImport(J, J.DemoUser(), "Run R-112: TiN on HSS inserts", "Lattice Imaging", true); });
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
    J.WaitFor([&] { return journey::FindRowStarting(J, J.ProjectView(), "Package target").isValid(); });
    // A file with its bytes in the store, as Add File leaves it.
    const QString local = J.Path("log.csv");
    {
      QFile f(local);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("t;m\n0;1.25\n");
    }
    journey::ShowPlace(J, qint32(J.Int("SELECT Id FROM Projects WHERE Title = 'Package source'")), -1);
    journey::AddFile(J, "Weighing", local, "weighing log");
    ASSERT_TRUE(J.WaitFor([&] { return J.Int("SELECT COUNT(*) FROM Files WHERE Title = 'weighing log'") == 1; }, 20000));
    exportAndImport(J, "admin", "Sintering run 7", "Package target");
  });
  EXPECT_EQ(code, 0);
}

namespace {

QJsonObject readPackage(const QString &Path) {
  QFile f(Path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray bytes = f.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.mid(3);
  return QJsonDocument::fromJson(bytes).object();
}

int countItems(const QJsonArray &Items) {
  int n = 0;
  for (const auto &i : Items) n += 1 + countItems(i.toObject()["children"].toArray());
  return n;
}

// Every stored file of an item as "title: md5 of the stored bytes" ("missing" without bytes).
QStringList storedContents(TJourney &J, qint32 ItemId) {
  QStringList out;
  for (const auto &f : J.Rows("SELECT Id FROM Files WHERE ItemID = ? ORDER BY Id", {qint64(ItemId)})) {
    const qint32 id = f[0].toInt();
    TDataModel &dm = *J.Session().DataModel();
    QString path = J.Remote() ? dm.GetFilePathDAV(id) : dm.GetFileName(id);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const auto bytes = J.StoredBytes(path);
    out << J.Text("SELECT Title FROM Files WHERE Id = ?", {qint64(id)}) + ": " +
               (bytes ? QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Md5).toHex()) : "missing");
  }
  return out;
}

}  // namespace

// The export dialog's default (every listed item ticked) writes each item once,
// under its parent; the import brings the tree back with the procedure's
// properties, the values on their own types and the files with their contents.
// A package from another notebook: its values find their types by name and
// units, whatever key they had there; a type this notebook lacks and a file
// whose contents are nowhere are reported, and showing that file says so.
TEST(PackageJourney, DefaultExportWritesEachItemOnceAndImportKeepsTypesPropertiesAndContents) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const QString procedure = "Run R-112: TiN on HSS inserts";
    const qint32 source = qint32(J.Int("SELECT ID FROM Items WHERE Title = ? AND ParentID = 0", {procedure}));
    ASSERT_GT(source, 0);
    {
      TItemModel &items = J.Session().DataModel()->Items();
      auto proc = items.GetItem(source);
      proc->Properties = QStringLiteral("Chamber=2\nBias=-80 V");
      ASSERT_TRUE(items.UpdateItem(proc, J.Session().DataModel()->User()->Id));
    }
    const qint32 sourceProject = qint32(J.Int("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(source)}));
    const qint32 sourceFolder = qint32(J.Int("SELECT FolderID FROM Items WHERE ID = ?", {qint64(source)}));
    const qint64 inTree = J.Int("SELECT COUNT(*) FROM Items WHERE ProjectID = ? AND FolderID = ? AND IsDeleted = 0",
                                {qint64(sourceProject), qint64(sourceFolder)});
    ASSERT_GE(inTree, 4);
    journey::ShowPlace(J, sourceProject, sourceFolder);
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), procedure));

    const QString package = J.Path("all.qorpkg");
    J.OnDialog("dlgPackageExport", [&](QDialog &D) {
      auto *list = J.Find<QListWidget>("clbItems", &D);
      for (int r = 0; r < list->count(); ++r) EXPECT_EQ(list->item(r)->checkState(), Qt::Checked);
      J.Type(J.Find<QWidget>("edtPath", &D), package);
      J.Click(J.Find<QWidget>("btnExport", &D));
    });
    J.ExpectInform(QStringLiteral("Export complete. %1 items exported").arg(inTree));
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), procedure), {"Export..."});
    J.VerifyAllAnswered();
    const QJsonArray top = readPackage(package)["items"].toArray();
    ASSERT_EQ(top.size(), 1) << "only the procedure at the top";
    EXPECT_EQ(countItems(top), inTree) << "each item once";

    const auto valuesOf = [&](qint32 Root) {
      return J.Rows(
          "SELECT i.Title, v.TypeID, v.Value, v.Description FROM DataValues v JOIN Items i ON i.ID = v.ItemID "
          "WHERE i.ID = ? OR i.ParentID = ? ORDER BY i.Title, v.TypeID, v.Value",
          {qint64(Root), qint64(Root)});
    };
    const qint32 target = qint32(J.Int("SELECT Id FROM Projects WHERE Title = ?", {QString("Lattice Imaging")}));
    journey::ShowPlace(J, target, -1);
    const auto importFile = [&](const QString &Path) {
      J.OnDialog("dlgPackageImport", [&](QDialog &D) {
        J.OnDialog("QFileDialog", [&](QDialog &F) { J.AcceptFileDialog(F, Path); });
        J.Click(J.Find<QWidget>("btnBrowse", &D));
        J.Click(J.Find<QWidget>("btnImport", &D));
      });
      J.ChooseMenu({"File", "Import Package..."});
    };
    const qint64 before = J.Int("SELECT COUNT(*) FROM Items WHERE ProjectID = ?", {qint64(target)});
    J.ExpectInform(QStringLiteral("Import complete. %1 items, 1 template imported.").arg(inTree));
    importFile(package);
    J.VerifyAllAnswered();
    EXPECT_FALSE(J.Prompts().last().contains("without contents")) << J.Prompts().last().toStdString();
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Items WHERE ProjectID = ?", {qint64(target)}), before + inTree);
    const qint32 copy = qint32(J.Int("SELECT ID FROM Items WHERE Title = ? AND ProjectID = ?", {procedure, qint64(target)}));
    ASSERT_GT(copy, 0);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Items WHERE ProjectID = ? AND ParentID = 0 AND ID >= ?", {qint64(target), qint64(copy)}),
              1);
    EXPECT_EQ(J.Text("SELECT Properties FROM Items WHERE ID = ?", {qint64(copy)}), QStringLiteral("Chamber=2\nBias=-80 V"));
    EXPECT_EQ(valuesOf(copy), valuesOf(source));
    const qint32 step = qint32(J.Int("SELECT ID FROM Items WHERE Title = ? AND ParentID = ?", {QString("TiN deposition, 3 loops"), qint64(source)}));
    const qint32 stepCopy =
        qint32(J.Int("SELECT ID FROM Items WHERE Title = ? AND ParentID = ?", {QString("TiN deposition, 3 loops"), qint64(copy)}));
    ASSERT_FALSE(storedContents(J, step).isEmpty());
    EXPECT_EQ(storedContents(J, stepCopy), storedContents(J, step));

    // A package from a notebook whose value types came in another order.
    const auto types = J.Rows("SELECT Id, Symbol, Title, Units FROM ValueTypes ORDER BY Id");
    ASSERT_GE(types.size(), 2);
    const QStringList hardness = types[0], modulus = types[1];
    const QJsonObject foreign{
        {"version", 1},
        {"items", QJsonArray{QJsonObject{
                      {"title", "Foreign indent"},
                      {"level", int(TItemLevel::Proc)},
                      {"type", int(TItemType::Testing)},
                      {"values", QJsonArray{QJsonObject{{"valueTypeId", hardness[0].toInt()},
                                                        {"valueTypeSymbol", modulus[1]},
                                                        {"valueTypeTitle", modulus[2]},
                                                        {"valueTypeUnits", modulus[3]},
                                                        {"value", 71.5}},
                                            QJsonObject{{"valueTypeId", hardness[0].toInt()},
                                                        {"valueTypeSymbol", "K_IC"},
                                                        {"valueTypeTitle", "Fracture toughness"},
                                                        {"valueTypeUnits", "MPa m^0.5"},
                                                        {"value", 0.8}}}},
                      {"files", QJsonArray{QJsonObject{{"title", "indent log"},
                                                       {"hash", "0123456789abcdef0123456789abcdef"},
                                                       {"fileTypeExt", ".csv"}}}}}}}};
    const QString foreignPath = J.Path("foreign.qorpkg");
    {
      QFile f(foreignPath);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QJsonDocument(foreign).toJson());
    }
    J.ExpectInform("1 value was not imported: this notebook has no value type Fracture toughness (K_IC) [MPa m^0.5].");
    importFile(foreignPath);
    J.VerifyAllAnswered();
    EXPECT_TRUE(J.Prompts().last().contains("1 file came without contents")) << J.Prompts().last().toStdString();
    const qint32 indent = qint32(J.Int("SELECT ID FROM Items WHERE Title = ?", {QString("Foreign indent")}));
    EXPECT_EQ(J.Rows("SELECT TypeID, Value FROM DataValues WHERE ItemID = ?", {qint64(indent)}),
              (QList<QStringList>{{modulus[0], "71.5"}}));
    EXPECT_EQ(storedContents(J, indent), QStringList{"indent log: missing"});

    // Shown, the file says its contents are not in the store.
    const qint32 file = qint32(J.Int("SELECT Id FROM Files WHERE ItemID = ?", {qint64(indent)}));
    J.WaitFor([&] { return J.FindRow(J.ItemView(), "Foreign indent").isValid(); });
    const QModelIndex fileRow = J.ItemTree().Model()->IndexOfFile(file);
    if (auto *tree = qobject_cast<QTreeView *>(&J.ItemView()))
      for (QModelIndex p = fileRow.parent(); p.isValid(); p = p.parent()) tree->expand(p);
    J.ClickRow(J.ItemView(), fileRow);
    auto *cards = J.Find<QStackedWidget>("Cards");
    EXPECT_TRUE(J.WaitFor([&] { return cards->currentWidget()->objectName() == "MessageCard"; }));
    EXPECT_TRUE(J.Find<QLabel>("lblMessage", J.Find<QWidget>("MessageCard", cards))->text().contains("are not in the store"));
    const QString status = J.Find<QLabel>("spCurrentFilePath")->text();
    EXPECT_FALSE(QFileInfo(status).isAbsolute()) << "no path that does not exist: " << status.toStdString();
  });
  EXPECT_EQ(code, 0);
}

// A package names file contents by their hash only. A user with one project
// imports a hand-made package carrying the hash of a stored file of a project
// she may not read: her file comes without contents. Once that project is
// shared with her, the same package brings the bytes.
TEST(PackageJourney, NamingAHashTakesNoBytesOfAProjectTheImporterMayNotRead) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TDataModel &dm = *J.Session().DataModel();
    // A stored file of the demo whose bytes are there and have its hash.
    qint32 source = 0, sourceProject = 0;
    QString hash, ext;
    for (const auto &r : J.Rows("SELECT f.Id, f.Hash, t.Ext, i.ProjectID FROM Files f JOIN FileTypes t ON t.Id = f.TypeID "
                                "JOIN Items i ON i.ID = f.ItemID WHERE f.Hash <> '' AND i.IsDeleted = 0 ORDER BY f.Id")) {
      const auto bytes = J.StoredBytes(dm.GetFileName(r[0].toInt()).replace(QLatin1Char('\\'), QLatin1Char('/')));
      if (!bytes || QCryptographicHash::hash(*bytes, QCryptographicHash::Md5).toHex() != r[1].toLower().toLatin1()) continue;
      source = r[0].toInt();
      hash = r[1];
      ext = r[2];
      sourceProject = r[3].toInt();
      break;
    }
    ASSERT_GT(source, 0) << "no stored demo file with its bytes";
    const auto una = dm.Users().AddUser("una", "Una", "Tester", "Una-pass-42!", dbUser);
    ASSERT_TRUE(una);
    const auto own = dm.Projects().AddProject("Una's notes", QString(), una);
    ASSERT_TRUE(own);
    const QString package = J.Path("borrowed.qorpkg");
    {
      QFile f(package);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QJsonDocument(QJsonObject{{"version", 1},
                                        {"items", QJsonArray{QJsonObject{
                                                      {"title", "Borrowed"},
                                                      {"level", int(TItemLevel::Proc)},
                                                      {"type", int(TItemType::Testing)},
                                                      {"files", QJsonArray{QJsonObject{{"title", "borrowed scan"}, {"hash", hash}, {"fileTypeExt", ext}}}}}}}})
                  .toJson());
    }
    J.LoginAs("una", "Una-pass-42!");
    J.ChooseMenu({"File", "Logout"});
    ASSERT_TRUE(J.WaitFor([&] { return J.Session().User() && J.Session().User()->Username == "una"; }));
    const QString imported = "SELECT ID FROM Items WHERE Title = 'Borrowed' AND ProjectID = ? ORDER BY ID DESC";
    journey::ShowPlace(J, own->Id, -1);
    J.ExpectInform("1 file came without contents");
    journey::ImportPackage(J, package);
    const qint32 first = qint32(J.Int(imported, {qint64(own->Id)}));
    ASSERT_GT(first, 0);
    EXPECT_EQ(storedContents(J, first), QStringList{"borrowed scan: missing"});

    // Shared read-only: now hers to read, so hers to copy.
    // The session's data model is another one since the login.
    TDataModel &now = *J.Session().DataModel();
    now.ProjectPermissions().GrantAccess(now.Manager().Find<TProject>(sourceProject), now.Manager().Find<TUser>(una->Id),
                                         alReadOnly, una->Id);
    J.ExpectInform("Import complete.");
    journey::ImportPackage(J, package);
    EXPECT_FALSE(J.Prompts().last().contains("without contents")) << J.Prompts().last().toStdString();
    const qint32 second = qint32(J.Int(imported, {qint64(own->Id)}));
    ASSERT_GT(second, first);
    EXPECT_EQ(storedContents(J, second), QStringList{"borrowed scan: " + hash.toLower()});
  });
  EXPECT_EQ(code, 0);
}

// Cancel on the import's progress window: the user is told that the import
// was cancelled and nothing was stored, and nothing was (no item, no audit
// row); the same package then comes in whole.
TEST(PackageJourney, ACancelledImportSaysSoAndStoresNothing) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TDataModel &dm = *J.Session().DataModel();
    const auto project = dm.Projects().AddProject("Imports", QString(), dm.User());
    ASSERT_TRUE(project);
    // Large enough that the import is still running when Cancel is pressed.
    QJsonArray items;
    for (int i = 0; i < 3000; ++i)
      items.append(QJsonObject{{"title", QStringLiteral("Imported run %1").arg(i)},
                               {"level", int(TItemLevel::Proc)},
                               {"type", int(TItemType::Testing)},
                               {"entries", QJsonArray{QJsonObject{{"title", "Log"}, {"formData", "{}"}}}}});
    const QString package = J.Path("runs.qorpkg");
    {
      QFile f(package);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QJsonDocument(QJsonObject{{"version", 1}, {"items", items}}).toJson());
    }
    J.Key(&J.ProjectView(), Qt::Key_F5);
    journey::ShowPlace(J, project->Id, -1);
    const qint64 audits = J.Int("SELECT COUNT(*) FROM AuditLog");
    // Cancel as soon as the progress window shows.
    bool cancelled = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<QProgressDialog *>(w); p && p->isVisible() && !cancelled) {
          cancelled = true;
          J.Click(p->findChild<QPushButton *>());
        }
    });
    watch.start(2);
    J.ExpectInform(QStringLiteral("The import was cancelled. Nothing of the package was stored."));
    journey::ImportPackage(J, package);
    watch.stop();
    ASSERT_TRUE(cancelled) << "no progress window to cancel";
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Items WHERE Title LIKE 'Imported run %'"), 0);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM AuditLog"), audits);

    J.ExpectInform(QStringLiteral("Import complete. 3000 items, 0 templates imported."));
    journey::ImportPackage(J, package);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Items WHERE Title LIKE 'Imported run %' AND ProjectID = ?", {qint64(project->Id)}), 3000);
  });
  EXPECT_EQ(code, 0);
}
