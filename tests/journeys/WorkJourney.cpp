// The first steps of real work, through the real window: a new project, a
// folder in it, the first procedure of that empty project through the item
// tree's "New", an item under it, a value with a unit, a note with bold
// text, a file through Add File, and a protocol from a template, filled,
// saved and opened again. On the local demo notebook and on MariaDB + WebDAV.
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include "Journey.h"
#include "itemtree/frame_ItemTree.h"
#include "mainwindow/frame_Dashboard.h"
#include "mainwindow/frm_Main.h"
#include "projecttree/frame_ProjectsPanel.h"

using journey::TJourney;

namespace {

// The project title carries letters outside ASCII (umlauts and a Greek mu), so the title has to
// survive the dialog, the database and the project tree unchanged for the lookups by title below
// to find it.
const QString kProject = QString::fromUtf8("Alloy study \u00e4\u00f6\u00fc \u03bc");
const QString kFolder = QStringLiteral("Run 1");
const QString kProc = QStringLiteral("Sintering of sample A");
const QString kItem = QStringLiteral("Specimen A1");
const QString kNote = QStringLiteral("Observation");
const QString kProtocol = QStringLiteral("Sintering protocol");

// Lower-case hex of the MD5 digest, the form the file check compares against the stored Hash
// column after lower-casing it.
QByteArray md5Hex(const QByteArray &Bytes) { return QCryptographicHash::hash(Bytes, QCryptographicHash::Md5).toHex(); }

// Fills the title of a project or folder dialog and saves.
void saveTitleDialog(TJourney &J, QDialog &D, const QString &Title) {
  // The same two steps serve both the project and the folder dialog, since both are shown as
  // "dlgProject" with the same field and button names.
  J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), Title);
  J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
}

// Deleted items are left out, so an item in the recycle bin with the same title is not found; the
// waits below treat a result above zero as found.
qint64 itemId(TJourney &J, const QString &Title) {
  return J.Int(QStringLiteral("SELECT ID FROM Items WHERE Title = ? AND IsDeleted = 0"), {Title});
}

void workJourney(TJourney &J) {
  auto &projects = J.ProjectView();
  auto &items = J.ItemView();

  // A new project: the project tree's toolbar.
  J.OnDialog(QStringLiteral("dlgProject"), [&](QDialog &D) { saveTitleDialog(J, D, kProject); });
  // The handler for "dlgProject" is set before the click that shows the dialog, so it is already
  // in place when the dialog appears; the same order holds for every OnDialog below.
  J.Click(J.ProjectTree().BtnNewProject);
  const qint64 project = J.Int(QStringLiteral("SELECT Id FROM Projects WHERE Title = ?"), {kProject});
  ASSERT_GT(project, 0) << "project not created";

  // A folder in it: right click on the project, "New Folder".
  J.OnDialog(QStringLiteral("dlgProject"), [&](QDialog &D) { saveTitleDialog(J, D, kFolder); });
  J.RightClickRow(projects, J.FindRow(projects, kProject), {QStringLiteral("New Folder")});
  // The folder is looked up by title and project together, so a folder named "Run 1" in another
  // project does not count.
  const qint64 folder = J.Int(QStringLiteral("SELECT Id FROM Folders WHERE Title = ? AND ProjectID = ?"), {kFolder, project});
  ASSERT_GT(folder, 0) << "folder not created";

  // The empty folder: the item tree's "New" offers the first procedure.
  J.ClickRow(projects, J.FindRow(projects, kFolder));
  // The New, Refresh and Export actions are only checked once the item tree shows this folder;
  // otherwise they would reflect the tree's state from before the click.
  ASSERT_TRUE(J.WaitFor([&] { return J.ItemTree().Location().FolderID == folder; }));
  EXPECT_TRUE(J.ItemTree().actNew->isEnabled()) << "New disabled in an empty project";
  EXPECT_TRUE(J.ItemTree().actRefresh->isEnabled()) << "Refresh disabled in an empty project";
  EXPECT_TRUE(J.ItemTree().actExport->isEnabled()) << "Export disabled in an empty project";
  J.OnDialog(QStringLiteral("dlgAction"), [&](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), kProc);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  // The popup choice is set up before the button that opens the popup menu.
  J.ChoosePopup({QStringLiteral("New Procedure")});
  J.Click(J.ItemTree().BtnNew);
  // The result of the wait is not asserted here; if the procedure never appears, the ASSERT two
  // lines down reports it.
  J.WaitFor([&] { return itemId(J, kProc) > 0; });
  const qint64 proc = itemId(J, kProc);
  ASSERT_GT(proc, 0) << "procedure not created";
  // A procedure made from the empty folder is top level: it sits in the chosen project and folder
  // with ParentID 0 and Level 0.
  EXPECT_EQ(J.Rows(QStringLiteral("SELECT ProjectID, FolderID, ParentID, Level FROM Items WHERE ID = ?"), {proc}),
            (QList<QStringList>{{QString::number(project), QString::number(folder), QStringLiteral("0"), QStringLiteral("0")}}));

  // An item under it: right click on the procedure, New..., New Item.
  J.OnDialog(QStringLiteral("dlgItem"), [&](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), kItem);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  // The last argument names the submenu entry under "New...".
  J.RightClickRow(items, J.FindRow(items, kProc), {QStringLiteral("New...")}, {{QStringLiteral("New Item")}});
  J.WaitFor([&] { return itemId(J, kItem) > 0; });
  const qint64 item = itemId(J, kItem);
  ASSERT_GT(item, 0) << "item not created";
  // The item was made from the procedure's row, so its parent must be that procedure.
  EXPECT_EQ(J.Int(QStringLiteral("SELECT ParentID FROM Items WHERE ID = ?"), {item}), proc);

  // A value with a unit: Add > Value... on the procedure (values belong to procedures and actions).
  J.OnDialog(QStringLiteral("dlgValue"), [&](QDialog &D) {
    auto *types = J.Find<QListWidget>(QStringLiteral("lbValueType"), &D);
    // An ASSERT inside a handler only leaves the handler, so with no value types the dialog is
    // left unsaved and the check after the menu reports "value not added".
    ASSERT_TRUE(types && types->count() > 0);
    J.ClickRow(*types, types->model()->index(0, 0));
    // As the user's locale writes the number.
    J.Type(J.Find<QWidget>(QStringLiteral("edValue"), &D), QLocale().toString(12.5));
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  // Values are added on the procedure, not the item, and are looked up by the procedure's ID.
  J.RightClickRow(items, J.FindRow(items, kProc), {QStringLiteral("Add"), QStringLiteral("Value...")});
  const auto values = J.Rows(
      QStringLiteral("SELECT v.Value, t.Units FROM DataValues v JOIN ValueTypes t ON t.Id = v.TypeID WHERE v.ItemID = ?"), {proc});
  ASSERT_EQ(values.size(), 1) << "value not added";
  EXPECT_DOUBLE_EQ(values[0][0].toDouble(), 12.5);
  // The value type is the list's first entry, and the check only asks that its unit is not empty.
  EXPECT_FALSE(values[0][1].isEmpty()) << "value type without unit";

  // A note with bold text.
  J.OnDialog(QStringLiteral("dlgNote"), [&](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), kNote);
    auto *content = J.Find<QTextEdit>(QStringLiteral("reContent"), &D);
    // Bold is switched on before the content gets focus and the text is typed, so the typed words
    // carry bold and the stored RTF must contain a \b control word.
    J.Click(J.Find<QWidget>(QStringLiteral("btnBold"), &D));
    J.Click(content);
    J.TypeMore(content, QStringLiteral("Grain size doubled"));
    J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
  });
  J.RightClickRow(items, J.FindRow(items, kItem), {QStringLiteral("Add"), QStringLiteral("Note...")});
  const QString rtf = J.Text(QStringLiteral("SELECT FormData FROM LabEntries WHERE ItemID = ? AND Title = ?"), {item, kNote});
  // The note's content is stored as RTF text in FormData, and the check looks at the start of that
  // text.
  EXPECT_TRUE(rtf.startsWith(QStringLiteral("{\\rtf"))) << rtf.left(80).toStdString();
  EXPECT_TRUE(rtf.contains(QStringLiteral("\\b"))) << "no bold in " << rtf.toStdString();
  EXPECT_TRUE(rtf.contains(QStringLiteral("Grain size doubled"))) << rtf.toStdString();

  // A file through Add File: a .csv of the demo files.
  const QString source = TJourney::ShippedFile(QStringLiteral("DemoFiles/Measurements/Files/IV_sweep.csv"));
  QFile sourceFile(source);
  ASSERT_TRUE(sourceFile.open(QIODevice::ReadOnly)) << source.toStdString();
  // The source bytes are read before the dialog opens; they are later compared with the hash and
  // with the copy in storage.
  const QByteArray sourceBytes = sourceFile.readAll();
  J.OnDialog(QStringLiteral("dlgFile"), [&](QDialog &D) {
    // Nothing remembered yet: the browser opens in the home folder.
    auto *browser = J.Find<QAbstractItemView>(QStringLiteral("Browser"), &D);
    // This only holds while no earlier folder has been remembered for this dialog, as on a fresh
    // home.
    EXPECT_TRUE(browser && browser->currentIndex().data(QFileSystemModel::FilePathRole).toString() == QDir::homePath())
        << (browser ? browser->currentIndex().data(QFileSystemModel::FilePathRole).toString().toStdString() : "");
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
  // The hash must match the source's bytes, and the bytes themselves are compared against storage
  // further below.
  EXPECT_EQ(files[0][1].toLower().toLatin1(), md5Hex(sourceBytes)) << "hash of the stored file";
  // Exactly one stored file may carry the title; the same check runs against the demo notebook's
  // storage and the WebDAV variant.
  const QStringList stored = J.StoredFiles().filter(QStringLiteral("IV sweep"));
  ASSERT_EQ(stored.size(), 1) << "stored files: " << J.StoredFiles().join(QStringLiteral(", ")).toStdString();
  const auto bytes = J.StoredBytes(stored.first());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, sourceBytes);

  // A protocol from a template: chosen, filled in the form, saved.
  const QString field = QStringLiteral("input[type=text], textarea");
  const QString filled = QString::fromUtf8("Furnace 3, 1250 \u00b0C");
  J.OnDialog(QStringLiteral("dlgTemplateSelect"), [&](QDialog &D) {
    auto *categories = J.Find<QListWidget>(QStringLiteral("lbCategories"), &D);
    auto *templates = J.Find<QListWidget>(QStringLiteral("lbTemplates"), &D);
    ASSERT_TRUE(categories && templates);
    // The template is the first entry under "General", so that category must exist and hold at
    // least one template.
    J.ClickRow(*categories, J.FindRow(*categories, QStringLiteral("General")));
    ASSERT_GT(templates->count(), 0);
    J.ClickRow(*templates, templates->model()->index(0, 0));
    J.ClickButton(&D, QStringLiteral("OK"));
  });
  J.OnDialog(QStringLiteral("edProtocols"), [&](QDialog &D) {
    QWebEngineView *view = nullptr;
    ASSERT_TRUE(J.WaitFor([&] { return (view = J.WebView(&D)) != nullptr; })) << "no form shown";
    ASSERT_TRUE(J.WaitForElement(*view, field)) << "no field in the form";
    J.TypeIntoElement(*view, field, filled);
    J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), kProtocol);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  J.RightClickRow(items, J.FindRow(items, kItem), {QStringLiteral("Add"), QStringLiteral("Protocol...")});
  const auto protocol = J.Rows(QStringLiteral("SELECT ID, FormData, TemplateId FROM LabEntries WHERE ItemID = ? AND Title = ?"),
                               {item, kProtocol});
  ASSERT_EQ(protocol.size(), 1) << "protocol not saved under its title";
  // FormData holds the typed text verbatim, including the degree sign.
  EXPECT_TRUE(protocol[0][1].contains(filled)) << protocol[0][1].toStdString();
  EXPECT_GT(protocol[0][2].toLongLong(), 0) << "no template";

  // Opened again (a double click on it), the form shows what was filled in.
  J.OnDialog(QStringLiteral("edProtocols"), [&](QDialog &D) {
    QWebEngineView *view = nullptr;
    ASSERT_TRUE(J.WaitFor([&] { return (view = J.WebView(&D)) != nullptr; }));
    ASSERT_TRUE(J.WaitForElement(*view, field));
    EXPECT_TRUE(J.WaitFor([&] {
      // The value is pasted into a single-quoted script string, so it must contain no single quote
      // or backslash for the comparison to mean anything.
      return J.RunScript(*view, QStringLiteral("[...document.querySelectorAll('%1')].some(e => e.value === '%2')")
                                    .arg(field, filled))
          .toBool();
    })) << "the filled value is not shown again; fields: "
        << J.RunScript(*view, QStringLiteral("JSON.stringify([...document.querySelectorAll('input,textarea,select')].map(e => [e.name || e.id, e.value]))"))
               .toString().toStdString()
        << "\nstored: " << J.Text(QStringLiteral("SELECT FormData FROM LabEntries WHERE Title = ?"), {kProtocol}).toStdString();
    // The dialog is cancelled so the reopened protocol is not saved a second time.
    J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  // Entry nodes: "Protocol:" and the title beside it.
  const QModelIndex protocolRow = J.FindRow(items, kProtocol, 1);
  ASSERT_TRUE(protocolRow.isValid()) << J.RowTexts(items).toStdString();
  // The double click opens "edProtocols" again, which is answered by the handler set up just
  // before.
  J.DoubleClickRow(items, protocolRow);

  // The dashboard (Edit > Dashboard) counts what was just made.
  J.ChooseMenu({QStringLiteral("Edit"), QStringLiteral("Dashboard")});
  ASSERT_TRUE(J.WaitFor([&] { return J.Main().frmDashboard && J.Main().frmDashboard->isVisible(); })) << "dashboard not shown";
  // Each row becomes "title|subtitle" from the dashboard model's UserRole+1 and UserRole+2; a
  // missing list gives an empty result.
  const auto titles = [&](const char *List) {
    QStringList out;
    auto *view = J.Find<QAbstractItemView>(QString::fromLatin1(List), J.Main().frmDashboard);
    for (int r = 0; view && r < view->model()->rowCount(); ++r)
      out << view->model()->index(r, 0).data(Qt::UserRole + 1).toString() + QLatin1Char('|') +
                 view->model()->index(r, 0).data(Qt::UserRole + 2).toString();
    return out;
  };
  EXPECT_FALSE(titles("lbRecentItems").filter(kProc).isEmpty()) << titles("lbRecentItems").join(QStringLiteral("; ")).toStdString();
  // For example, the project row reads "Alloy study … μ|1 procedure · 1 sub-item": the one
  // procedure and the item made under it.
  EXPECT_TRUE(titles("lbProjects").contains(kProject + QStringLiteral("|1 procedure \u00b7 1 sub-item")))
      << titles("lbProjects").join(QStringLiteral("; ")).toStdString();
}

}  // namespace

TEST(WorkJourney, ProjectFolderProcedureItemValueNoteFileProtocol) {
  TJourney J;
  // The exit code of the demo notebook run is expected to be 0.
  const int code = J.RunDemoNotebook([&] { workJourney(J); });
  EXPECT_EQ(code, 0);
}

TEST(WorkJourney, RemoteProjectFolderProcedureItemValueNoteFileProtocol) {
  const auto notebook = TJourney::MakeRemoteNotebook();
  if (!notebook) {
    // On CI, missing services fail the test instead of skipping it, so the remote variant cannot
    // drop out there unnoticed.
    if (qEnvironmentVariable("CI") == QLatin1String("true")) FAIL() << "MariaDB and WebDAV test services not started";
    GTEST_SKIP() << "MariaDB and WebDAV test services not started (tools/services/mariadb-start, webdav-start)";
  }
  TJourney J;
  const int code = J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Journey-secret1"), [&] {
    // A new server notebook has no reference data: the administrator imports the shipped CSV files.
    J.OnDialog(QStringLiteral("dlgServiceImport"), [&](QDialog &D) {
      // The file dialog handler is set inside the import handler, before btnBrowse opens that
      // dialog, and it accepts the shipped CSV folder.
      J.OnDialog(QStringLiteral("QFileDialog"), [&](QDialog &F) { J.AcceptFileDialog(F, TJourney::ShippedFile(QStringLiteral("CSV"))); });
      J.Click(J.Find<QWidget>(QStringLiteral("btnBrowse"), &D));
      J.Click(J.Find<QWidget>(QStringLiteral("btnImport"), &D));
      J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    });
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Import Service Data...")});
    // The journey needs value types for the value step, so an empty import stops the run here.
    ASSERT_GT(J.Int(QStringLiteral("SELECT COUNT(*) FROM ValueTypes")), 0) << "no value types imported";
    // ... and the shipped protocol templates, through the template manager.
    J.OnDialog(QStringLiteral("edTemplates"), [&](QDialog &D) {
      J.OnDialog(QStringLiteral("dlgCategorySelect"), [&](QDialog &C) { J.Click(J.Find<QWidget>(QStringLiteral("btnImport"), &C)); });
      // The expected information message is registered before the button that shows it.
      J.ExpectInform(QStringLiteral("Templates reimported."));
      J.Click(J.Find<QWidget>(QStringLiteral("btnReimport"), &D));
      J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    });
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Templates...")});
    // Templates are needed for the protocol step, which picks the first one under "General".
    ASSERT_GT(J.Int(QStringLiteral("SELECT COUNT(*) FROM Templates")), 0) << "no protocol templates imported";
    workJourney(J);
  });
  EXPECT_EQ(code, 0);
}
