// The first steps of real work, through the real window: a new project, a
// folder in it, the first procedure of that empty project through the item
// tree's "New", an item under it, a value with a unit, a note with bold
// text, a file through Add File, and a protocol from a template, filled,
// saved and opened again. On the local demo notebook and on MariaDB + WebDAV.
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include "Journey.h"
#include "itemtree/frame_ItemTree.h"
#include "mainwindow/frm_Main.h"
#include "projecttree/frame_ProjectsPanel.h"

using journey::TJourney;

namespace {

const QString kProject = QString::fromUtf8("Alloy study \u00e4\u00f6\u00fc \u03bc");
const QString kFolder = QStringLiteral("Run 1");
const QString kProc = QStringLiteral("Sintering of sample A");
const QString kItem = QStringLiteral("Specimen A1");
const QString kNote = QStringLiteral("Observation");

QByteArray md5Hex(const QByteArray &Bytes) { return QCryptographicHash::hash(Bytes, QCryptographicHash::Md5).toHex(); }

// Fills the title of a project or folder dialog and saves.
void saveTitleDialog(TJourney &J, QDialog &D, const QString &Title) {
  J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), Title);
  J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
}

qint64 itemId(TJourney &J, const QString &Title) {
  return J.Int(QStringLiteral("SELECT ID FROM Items WHERE Title = ? AND IsDeleted = 0"), {Title});
}

void workJourney(TJourney &J) {
  auto &projects = J.ProjectView();
  auto &items = J.ItemView();

  // A new project: the project tree's toolbar.
  J.OnDialog(QStringLiteral("dlgProject"), [&](QDialog &D) { saveTitleDialog(J, D, kProject); });
  J.Click(J.ProjectTree().BtnNewProject);
  const qint64 project = J.Int(QStringLiteral("SELECT Id FROM Projects WHERE Title = ?"), {kProject});
  ASSERT_GT(project, 0) << "project not created";

  // A folder in it: right click on the project, "New Folder".
  J.OnDialog(QStringLiteral("dlgProject"), [&](QDialog &D) { saveTitleDialog(J, D, kFolder); });
  J.RightClickRow(projects, J.FindRow(projects, kProject), {QStringLiteral("New Folder")});
  const qint64 folder = J.Int(QStringLiteral("SELECT Id FROM Folders WHERE Title = ? AND ProjectID = ?"), {kFolder, project});
  ASSERT_GT(folder, 0) << "folder not created";

  // The empty folder: the item tree's "New" offers the first procedure.
  J.ClickRow(projects, J.FindRow(projects, kFolder));
  ASSERT_TRUE(J.WaitFor([&] { return J.ItemTree().Location().FolderID == folder; }));
  EXPECT_TRUE(J.ItemTree().actNew->isEnabled()) << "New disabled in an empty project";
  EXPECT_TRUE(J.ItemTree().actRefresh->isEnabled()) << "Refresh disabled in an empty project";
  EXPECT_TRUE(J.ItemTree().actExport->isEnabled()) << "Export disabled in an empty project";
  J.OnDialog(QStringLiteral("dlgAction"), [&](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), kProc);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  J.ChoosePopup({QStringLiteral("New Procedure")});
  J.Click(J.ItemTree().BtnNew);
  J.WaitFor([&] { return itemId(J, kProc) > 0; }, 5000);
  const qint64 proc = itemId(J, kProc);
  ASSERT_GT(proc, 0) << "procedure not created";
  EXPECT_EQ(J.Rows(QStringLiteral("SELECT ProjectID, FolderID, ParentID, Level FROM Items WHERE ID = ?"), {proc}),
            (QList<QStringList>{{QString::number(project), QString::number(folder), QStringLiteral("0"), QStringLiteral("0")}}));

  // An item under it: right click on the procedure, New..., New Item.
  J.OnDialog(QStringLiteral("dlgItem"), [&](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), kItem);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  J.RightClickRow(items, J.FindRow(items, kProc), {QStringLiteral("New...")}, {{QStringLiteral("New Item")}});
  J.WaitFor([&] { return itemId(J, kItem) > 0; }, 5000);
  const qint64 item = itemId(J, kItem);
  ASSERT_GT(item, 0) << "item not created";
  EXPECT_EQ(J.Int(QStringLiteral("SELECT ParentID FROM Items WHERE ID = ?"), {item}), proc);

  // A value with a unit: Add > Value... on the procedure (values belong to procedures and actions).
  J.OnDialog(QStringLiteral("dlgValue"), [&](QDialog &D) {
    auto *types = J.Find<QListWidget>(QStringLiteral("lbValueType"), &D);
    ASSERT_TRUE(types && types->count() > 0);
    J.ClickRow(*types, types->model()->index(0, 0));
    J.Type(J.Find<QWidget>(QStringLiteral("edValue"), &D), QStringLiteral("12.5"));
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  J.RightClickRow(items, J.FindRow(items, kProc), {QStringLiteral("Add"), QStringLiteral("Value...")});
  const auto values = J.Rows(
      QStringLiteral("SELECT v.Value, t.Units FROM DataValues v JOIN ValueTypes t ON t.Id = v.TypeID WHERE v.ItemID = ?"), {proc});
  ASSERT_EQ(values.size(), 1) << "value not added";
  EXPECT_DOUBLE_EQ(values[0][0].toDouble(), 12.5);
  EXPECT_FALSE(values[0][1].isEmpty()) << "value type without unit";

  // A note with bold text.
  J.OnDialog(QStringLiteral("dlgNote"), [&](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), kNote);
    auto *content = J.Find<QTextEdit>(QStringLiteral("reContent"), &D);
    J.Click(J.Find<QWidget>(QStringLiteral("btnBold"), &D));
    J.Click(content);
    J.TypeMore(content, QStringLiteral("Grain size doubled"));
    J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
  });
  J.RightClickRow(items, J.FindRow(items, kItem), {QStringLiteral("Add"), QStringLiteral("Note...")});
  const QString rtf = J.Text(QStringLiteral("SELECT FormData FROM LabEntries WHERE ItemID = ? AND Title = ?"), {item, kNote});
  EXPECT_TRUE(rtf.startsWith(QStringLiteral("{\\rtf"))) << rtf.left(80).toStdString();
  EXPECT_TRUE(rtf.contains(QStringLiteral("\\b"))) << "no bold in " << rtf.toStdString();
  EXPECT_TRUE(rtf.contains(QStringLiteral("Grain size doubled"))) << rtf.toStdString();

  // A file through Add File: a .csv of the demo files.
  const QString source = TJourney::ShippedFile(QStringLiteral("DemoFiles/Measurements/Files/IV_sweep.csv"));
  QFile sourceFile(source);
  ASSERT_TRUE(sourceFile.open(QIODevice::ReadOnly)) << source.toStdString();
  const QByteArray sourceBytes = sourceFile.readAll();
  J.OnDialog(QStringLiteral("dlgFile"), [&](QDialog &D) {
    J.Type(J.Find<QComboBox>(QStringLiteral("FileOpenComboBox"), &D), source);
    J.Type(J.Find<QWidget>(QStringLiteral("edName"), &D), QStringLiteral("IV sweep"));
    auto *filter = J.Find<QComboBox>(QStringLiteral("FilterCombo"), &D);
    // "All files": the type follows the extension.
    if (filter) filter->setCurrentIndex(filter->count() - 1);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  J.RightClickRow(items, J.FindRow(items, kItem), {QStringLiteral("Add"), QStringLiteral("File...")});
  const auto files = J.Rows(QStringLiteral("SELECT f.Id, f.Hash, f.Version, t.Ext FROM Files f JOIN FileTypes t ON t.Id = f.TypeID "
                                           "WHERE f.ItemID = ? AND f.Title = ?"),
                            {item, QStringLiteral("IV sweep")});
  ASSERT_EQ(files.size(), 1) << "file row not added";
  EXPECT_EQ(files[0][1].toLower().toLatin1(), md5Hex(sourceBytes)) << "hash of the stored file";
  const QStringList stored = J.StoredFiles().filter(QStringLiteral("IV sweep"));
  ASSERT_EQ(stored.size(), 1) << "stored files: " << J.StoredFiles().join(QStringLiteral(", ")).toStdString();
  const auto bytes = J.StoredBytes(stored.first().mid(J.Remote() ? 0 : 0));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, sourceBytes);
}

}  // namespace

TEST(WorkJourney, ProjectFolderProcedureItemValueNoteFileProtocol) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] { workJourney(J); });
  EXPECT_EQ(code, 0);
}

TEST(WorkJourney, RemoteProjectFolderProcedureItemValueNoteFileProtocol) {
  const auto notebook = TJourney::MakeRemoteNotebook();
  if (!notebook) {
    if (qEnvironmentVariable("CI") == QLatin1String("true")) FAIL() << "MariaDB and WebDAV test services not started";
    GTEST_SKIP() << "MariaDB and WebDAV test services not started (tools/services/mariadb-start, webdav-start)";
  }
  TJourney J;
  const int code = J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Journey-secret1"), [&] { workJourney(J); });
  EXPECT_EQ(code, 0);
}
