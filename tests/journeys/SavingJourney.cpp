// What the user saves is stored when the program says so: another program
// on the same notebook file sees it at once and may write itself, whatever
// ran before in the session (an Add File whose browser showed the notebook's
// own folder first).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QLocale>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>

#include "Journey.h"
#include "JourneySteps.h"
#include "OtherSeat.h"
#include "QtTestHelpers.h"
#include "files/unit_PreviewFiles.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "mainwindow/frm_Main.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "startup/unit_Session.h"
#include "db/SqliteConnection.h"
#include "templates/unit_PackageExport.h"
#include "unit_DataModel.h"
#include "unit_PreviewWiring.h"

using journey::TJourney;

namespace {

// A copy of a shipped demo file under a name of the journey's own, beside the notebook.
QString sampleFile(TJourney &J, const QString &Shipped, const QString &Name) {
  const QString path = J.Path(Name);
  QFile::remove(path);
  EXPECT_TRUE(QFile::copy(TJourney::ShippedFile(Shipped), path)) << Shipped.toStdString();
  return path;
}

// The first item of the demo the user may change (its project is not
// archived, it is not signed) that meets Condition on the item "i", shown in
// the item tree: ID, Title, ProjectID, FolderID and the Extra columns.
QStringList changeableItem(TJourney &J, const QString &Condition, const QString &Extra = {}, const QString &Join = {}) {
  const auto rows = J.Rows(QStringLiteral("SELECT i.ID, i.Title, i.ProjectID, i.FolderID") + Extra +
                           QStringLiteral(" FROM Items i JOIN Projects p ON p.Id = i.ProjectID ") + Join +
                           QStringLiteral(" WHERE i.IsDeleted = 0 AND p.IsArchived = 0 AND NOT EXISTS (SELECT 1 FROM Signatures s "
                                          "WHERE s.ItemId = i.ID) AND ") +
                           Condition + QStringLiteral(" ORDER BY i.ID"));
  if (rows.isEmpty()) return {};
  journey::ShowPlace(J, rows[0][2].toInt(), rows[0][3].toInt());
  return rows[0];
}

// Files chosen in the Add File dialog's browser as a user clicks them (the
// first, then the others with Ctrl), under "All files"; the browser lists
// their folder.
void chooseInBrowser(TJourney &J, QDialog &D, const QStringList &Paths) {
  auto *browser = J.Find<QTreeView>(QStringLiteral("Browser"), &D);
  auto *files = qobject_cast<QFileSystemModel *>(browser->model());
  ASSERT_TRUE(files);
  auto *filter = J.Find<QComboBox>(QStringLiteral("FilterCombo"), &D);
  filter->setCurrentIndex(filter->count() - 1);
  // A user starts clicking once the folder's listing stands still: rows read
  // later are sorted in and move the others under the pointer.
  auto settled = [&](const QString &Path) {
    QModelIndex row;
    if (!J.WaitFor([&] { return (row = files->index(Path)).isValid(); })) return;
    const QModelIndex folder = row.parent();
    int count = -1;
    QElapsedTimer still;
    J.WaitFor([&] {
      const int now = files->rowCount(folder);
      if (now != count) count = now, still.restart();
      return still.elapsed() >= 300;
    });
  };
  for (const QString &path : Paths) settled(path);
  for (int i = 0; i < Paths.size(); ++i) {
    // A row can still move away under the pointer: the user clicks it again.
    bool chosen = false;
    for (int attempt = 0; attempt < 5 && !chosen; ++attempt) {
      QModelIndex row;
      ASSERT_TRUE(J.WaitFor([&] { return (row = files->index(Paths[i])).isValid(); })) << Paths[i].toStdString();
      for (QModelIndex p = row.parent(); p.isValid(); p = p.parent()) browser->expand(p);
      browser->scrollTo(row);
      J.ClickRow(*browser, row, i == 0 ? Qt::KeyboardModifiers() : Qt::KeyboardModifiers(Qt::ControlModifier));
      chosen = J.WaitFor([&] { return browser->selectionModel()->isSelected(files->index(Paths[i])); }, 500);
    }
    EXPECT_TRUE(chosen) << Paths[i].toStdString();
  }
  // Rows the browser sorts again can move under a Ctrl-click, which then
  // ticks or unticks a neighbour: the user looks and Ctrl-clicks what is wrong.
  for (int round = 0; round < 5; ++round) {
    QModelIndexList wrong;
    for (const QModelIndex &row : browser->selectionModel()->selectedRows())
      if (!Paths.contains(files->filePath(row))) wrong << row;
    for (const QString &path : Paths)
      if (!browser->selectionModel()->isSelected(files->index(path))) wrong << files->index(path);
    if (wrong.isEmpty()) break;
    const QModelIndex row = wrong.first();
    J.ClickRow(*browser, row, Qt::ControlModifier);
    J.WaitFor([] { return false; }, 100);
  }
  QStringList selected;
  for (const QModelIndex &row : browser->selectionModel()->selectedRows()) selected << files->filePath(row);
  selected.sort();
  QStringList wanted = Paths;
  wanted.sort();
  EXPECT_EQ(selected, wanted) << "a click landed on another file";
}

// Add File on the item, one file chosen in the browser.
void addFileByBrowsing(TJourney &J, const QString &Item, const QString &Source, const QString &Name) {
  J.OnDialog(QStringLiteral("dlgFile"), [&](QDialog &D) {
    chooseInBrowser(J, D, {Source});
    EXPECT_EQ(J.Find<QComboBox>(QStringLiteral("FileOpenComboBox"), &D)->currentText(), Source);
    J.Type(J.Find<QWidget>(QStringLiteral("edName"), &D), Name);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), Item), {QStringLiteral("Add"), QStringLiteral("File...")});
  J.VerifyAllAnswered();
}

// Add File on the item, several files chosen in the browser, saved as the
// multi-file dialog names them.
void addFilesByBrowsing(TJourney &J, const QString &Item, const QStringList &Sources) {
  J.OnDialog(QStringLiteral("dlgFile"), [&](QDialog &D) {
    chooseInBrowser(J, D, Sources);
    J.OnDialog(QStringLiteral("dlgFileMulti"), [&](QDialog &M) { J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &M)); });
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), Item), {QStringLiteral("Add"), QStringLiteral("File...")});
}

}  // namespace

TEST(SavingJourney, EverySaveAfterAnAddFileIsSeenByAnotherProgramAtOnce) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const QString notebook = J.Path(QStringLiteral("notebook.db"));
    // A procedure with a child.
    const QString unsignedChild = QStringLiteral(
        "FROM Items c WHERE c.ParentID = i.ID AND c.IsDeleted = 0 AND NOT EXISTS (SELECT 1 FROM Signatures s WHERE s.ItemId = c.ID)");
    const QStringList row = changeableItem(J, QStringLiteral("i.Level = 0 AND EXISTS (SELECT 1 %1)").arg(unsignedChild),
                                           QStringLiteral(", (SELECT c.Title %1 ORDER BY c.ID LIMIT 1)").arg(unsignedChild));
    ASSERT_FALSE(row.isEmpty());
    const qint32 procId = row[0].toInt();
    const QString proc = row[1], child = row[4];
    // The package imported at the end, written before anything else happens.
    const QString package = J.Path(QStringLiteral("proc.qorpkg"));
    {
      TDataModel &dm = *J.Session().DataModel();
      ASSERT_TRUE(TQORPackageExporter(dm.Manager()).ExportItems({dm.Items().GetItem(procId)}, package, QStringLiteral("journey"),
                                                                 {}));
    }
    ASSERT_TRUE(J.FindRow(J.ItemView(), child).isValid()) << J.RowTexts(J.ItemView()).toStdString();
    // Another program reads the notebook (and closes it again), then may write.
    const auto seen = [&](const QString &Sql) { return qortest::OtherSeat(notebook, {Sql}).Rows.toStdString(); };
    const auto others = [&] { return qortest::OtherSeatCanWrite(notebook); };

    // Add File: its row is there at once.
    addFileByBrowsing(J, child, sampleFile(J, QStringLiteral("DemoFiles/Measurements/Files/IV_sweep.csv"), "first.csv"),
                      QStringLiteral("First sweep"));
    EXPECT_EQ(seen("SELECT COUNT(*) FROM Files WHERE Title = 'First sweep'"), "1");
    EXPECT_TRUE(others());

    // Then the procedure renamed in its Edit dialog.
    J.OnDialog(QStringLiteral("dlgAction"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), QStringLiteral("Renamed after the file"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.DoubleClickRow(J.ItemView(), J.FindRow(J.ItemView(), proc));
    J.VerifyAllAnswered();
    EXPECT_EQ(seen(QStringLiteral("SELECT Title FROM Items WHERE ID = %1").arg(procId)), "Renamed after the file");
    EXPECT_TRUE(others());

    // Add File again.
    addFileByBrowsing(J, child, sampleFile(J, QStringLiteral("DemoFiles/Measurements/Files/XRD_scan.csv"), "second.csv"),
                      QStringLiteral("Second scan"));
    EXPECT_EQ(seen("SELECT COUNT(*) FROM Files WHERE Title = 'Second scan'"), "1");
    EXPECT_TRUE(others());

    // Import Package: the imported procedure is there at once.
    const QString count = QStringLiteral("SELECT COUNT(*) FROM Items WHERE Title = '%1'").arg(QString(proc).replace('\'', "''"));
    const int before = std::stoi(seen(count));
    J.OnDialog(QStringLiteral("dlgPackageImport"), [&](QDialog &D) {
      J.OnDialog(QStringLiteral("QFileDialog"), [&](QDialog &F) { J.AcceptFileDialog(F, package); });
      J.Click(J.Find<QWidget>(QStringLiteral("btnBrowse"), &D));
      J.Click(J.Find<QWidget>(QStringLiteral("btnImport"), &D));
    });
    J.ExpectInform(QStringLiteral("Import complete."));
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Import Package...")});
    J.VerifyAllAnswered();
    EXPECT_EQ(std::stoi(seen(count)), before + 1);
    EXPECT_TRUE(others());
  });
  EXPECT_EQ(code, 0);
}

namespace {

// The value dialog: the type of these units chosen, Value typed, then Save.
void fillValue(TJourney &J, QDialog &D, const QString &Units, const QString &Value) {
  auto *types = J.Find<QListWidget>(QStringLiteral("lbValueType"), &D);
  const auto rows = types->findItems(QStringLiteral("(%1)").arg(Units), Qt::MatchEndsWith);
  ASSERT_FALSE(rows.isEmpty()) << Units.toStdString();
  J.ClickRow(*types, types->model()->index(types->row(rows.first()), 0));
  J.Type(J.Find<QWidget>(QStringLiteral("edValue"), &D), Value);
  J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
}

// A property row of the dialog's editor: "+", then name and value typed into its cells.
void addProperty(TJourney &J, QDialog &D, const QString &Name, const QString &Value) {
  auto *table = J.Find<QTableWidget>(QStringLiteral("vleProps"), &D);
  J.Click(J.Find<QWidget>(QStringLiteral("btnAddProp"), &D));
  const int row = table->rowCount() - 1;
  for (const auto &[column, text] : {std::pair{0, Name}, std::pair{1, Value}}) {
    J.DoubleClick(table->viewport(), table->visualRect(table->model()->index(row, column)).center());
    QWidget *editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && table->isAncestorOf(editor)) << "no cell editor";
    J.TypeMore(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
  }
}

}  // namespace

// Under a decimal comma, as a user works through the keyboard and the
// dialogs: New Item starts in the title and refuses a blank one; what is
// typed into the action dialog survives every choice made after it; the
// value dialog refuses numbers it cannot read instead of storing 0; an
// action's own action type survives an edit.
TEST(SavingJourney, DialogsStoreWhatWasTypedUnderADecimalComma) {
  const QByteArray localeBefore = qgetenv("LC_ALL");
  qputenv("LC_ALL", "de_DE.UTF-8");
  const QLocale defaultBefore;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    const QStringList proc = changeableItem(J, QStringLiteral("i.Level = 0 AND i.ParentID = 0"));
    ASSERT_FALSE(proc.isEmpty());
    const qint32 procId = proc[0].toInt();
    auto &view = J.ItemView();

    // New Item from the keyboard: Insert, Enter refused, then the title typed.
    const qint64 items = J.Int("SELECT COUNT(*) FROM Items");
    J.OnDialog(QStringLiteral("dlgItem"), [&](QDialog &D) {
      auto *title = J.Find<QLineEdit>(QStringLiteral("edTitle"), &D);
      // The window system activates a dialog it shows.
      QApplication::setActiveWindow(&D);
      ASSERT_TRUE(J.WaitFor([&] { return QApplication::focusWidget() && D.isAncestorOf(QApplication::focusWidget()); }));
      ASSERT_EQ(QApplication::focusWidget(), title) << "focus is not in the title but in " << QApplication::focusWidget()->metaObject()->className() << " " << QApplication::focusWidget()->objectName().toStdString();
      J.ExpectError(QStringLiteral("Item title cannot be empty."));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      EXPECT_TRUE(D.isVisible());
      EXPECT_EQ(QApplication::focusWidget(), title);
      J.TypeMore(QApplication::focusWidget(), QStringLiteral("Keyboard item"));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    J.ClickRow(view, J.FindRow(view, proc[1]));
    J.Key(&view, Qt::Key_Insert);
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Items"), items + 1);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Items WHERE Title = 'Keyboard item' AND Level = 1 AND ParentID = ?", {qint64(procId)}), 1);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Items WHERE TRIM(Title) = ''"), 0);

    // A new procedure: texts typed first, then every choice that refreshes the dialog.
    J.OnDialog(QStringLiteral("dlgAction"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), QStringLiteral("Typed title"));
      J.Type(J.Find<QWidget>(QStringLiteral("edComment"), &D), QStringLiteral("Typed description"));
      addProperty(J, D, QStringLiteral("batch"), QStringLiteral("B-7"));
      auto *itemTypes = J.Find<QListWidget>(QStringLiteral("lbItemType"), &D);
      auto *actionTypes = J.Find<QListWidget>(QStringLiteral("lbActionType"), &D);
      J.ClickRow(*itemTypes, itemTypes->model()->index(1, 0));
      J.ClickRow(*itemTypes, itemTypes->model()->index(0, 0));
      ASSERT_GT(actionTypes->count(), 0);
      J.ClickRow(*actionTypes, actionTypes->model()->index(0, 0));
      J.ClickRow(*actionTypes, actionTypes->model()->index(0, 0));
      // Values: numbers it cannot read under a decimal comma are refused.
      J.OnDialog(QStringLiteral("dlgValue"), [&](QDialog &V) {
        J.ExpectWarn(QStringLiteral("The value \"2.5 GPa\" is not a number"));
        fillValue(J, V, QStringLiteral("GPa"), QStringLiteral("2.5 GPa"));
        EXPECT_TRUE(V.isVisible());
        J.ExpectWarn(QStringLiteral("The value \"12.75\" is not a number"));
        fillValue(J, V, QStringLiteral("GPa"), QStringLiteral("12.75"));
        EXPECT_TRUE(V.isVisible());
        fillValue(J, V, QStringLiteral("GPa"), QStringLiteral("12,75"));
      });
      J.Click(J.Find<QWidget>(QStringLiteral("btnAddValue"), &D));
      J.OnDialog(QStringLiteral("dlgValue"), [&](QDialog &V) { fillValue(J, V, QStringLiteral("nm"), QStringLiteral("2,5 µm")); });
      J.Click(J.Find<QWidget>(QStringLiteral("btnAddValue"), &D));
      auto *values = J.Find<QListWidget>(QStringLiteral("lbValues"), &D);
      ASSERT_EQ(values->count(), 2);
      J.ClickRow(*values, values->model()->index(0, 0));
      J.OnDialog(QStringLiteral("dlgValue"), [&](QDialog &V) { J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &V)); });
      J.Click(J.Find<QWidget>(QStringLiteral("btnEditValue"), &D));
      EXPECT_EQ(J.Find<QLineEdit>(QStringLiteral("edTitle"), &D)->text(), "Typed title");
      EXPECT_EQ(J.Find<QLineEdit>(QStringLiteral("edComment"), &D)->text(), "Typed description");
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.RightClickRow(view, J.FindRow(view, proc[1]), {QStringLiteral("New...")}, {{QStringLiteral("New Procedure")}});
    J.VerifyAllAnswered();
    const auto stored = J.Rows("SELECT ID, Description, Properties FROM Items WHERE Title = 'Typed title'");
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0][1], "Typed description");
    EXPECT_EQ(stored[0][2], R"({"batch":"B-7"})");
    // Hundredths, in the types' units (GPa, nm).
    EXPECT_EQ(J.Rows("SELECT CAST(ROUND(Value * 100) AS INTEGER) FROM DataValues WHERE ItemID = ? ORDER BY Value",
                     {stored[0][0].toLongLong()}),
              (QList<QStringList>{{"1275"}, {"250000"}}));

    // An action whose action type belongs to another item type: a changed
    // description leaves its action type and equipment as they were.
    const QStringList odd = changeableItem(J, QStringLiteral("a.ItemType <> i.Type AND i.Level IN (0, 2)"),
                                           QStringLiteral(", i.ActionType, COALESCE(i.EquipmentId, 0)"),
                                           QStringLiteral("JOIN ActionTypes a ON a.Id = i.ActionType"));
    ASSERT_FALSE(odd.isEmpty()) << "the demo data has such an action";
    J.OnDialog(QStringLiteral("dlgAction"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edComment"), &D), QStringLiteral("Only the description"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.DoubleClickRow(view, J.FindRow(view, odd[1]));
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Rows("SELECT Description, ActionType, COALESCE(EquipmentId, 0) FROM Items WHERE ID = ?", {odd[0].toLongLong()}),
              (QList<QStringList>{{"Only the description", odd[4], odd[5]}}));
  });
  QLocale::setDefault(defaultBefore);
  if (localeBefore.isNull())
    qunsetenv("LC_ALL");
  else
    qputenv("LC_ALL", localeBefore);
  EXPECT_EQ(code, 0);
}

// A tolerance in the value dialog is read as the value is: a bare one in the
// unit the value was typed in (the dialog says which), one with a unit of
// its own converted as a difference (1 \u00B0C is 1 K), one that cannot be
// the type's unit refused; a value whose unit cannot be the type's is refused
// too, never stored as a number of the type's unit. What is stored is in the
// type's units.
TEST(SavingJourney, ToleranceIsReadInTheUnitTheValueWasTypedIn) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const QStringList proc = changeableItem(J, QStringLiteral("i.Level = 0 AND i.ParentID = 0"));
    ASSERT_FALSE(proc.isEmpty());
    const qint64 procId = proc[0].toLongLong();
    const qint64 lastValue = J.Int("SELECT COALESCE(MAX(Id), 0) FROM DataValues");
    auto &view = J.ItemView();
    const auto addValue = [&](const QString &Units, const QString &Value, const QStringList &Tolerances, const QString &Shown,
                              const QString &RefusedValue = {}) {
      J.OnDialog(QStringLiteral("dlgValue"), [&](QDialog &D) {
        auto *types = J.Find<QListWidget>(QStringLiteral("lbValueType"), &D);
        const auto rows = types->findItems(QStringLiteral("(%1)").arg(Units), Qt::MatchEndsWith);
        ASSERT_FALSE(rows.isEmpty()) << Units.toStdString();
        J.ClickRow(*types, types->model()->index(types->row(rows.first()), 0));
        if (!RefusedValue.isEmpty()) {
          J.ExpectWarn(QStringLiteral("The value \"%1\" cannot be stored: \"kg\" does not convert to \"%2\"").arg(RefusedValue, Units));
          J.Type(J.Find<QWidget>(QStringLiteral("edValue"), &D), RefusedValue);
          J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
          EXPECT_TRUE(D.isVisible());
        }
        J.Type(J.Find<QWidget>(QStringLiteral("edValue"), &D), Value);
        EXPECT_EQ(J.Find<QLabel>(QStringLiteral("lblToleranceUnit"), &D)->text(), Shown);
        // Every tolerance but the last is refused and the dialog stays.
        for (const QString &tolerance : Tolerances) {
          if (tolerance != Tolerances.last()) J.ExpectWarn(QStringLiteral("The tolerance \"%1\" cannot be stored").arg(tolerance));
          J.Type(J.Find<QWidget>(QStringLiteral("edTolerance"), &D), tolerance);
          J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
          if (tolerance != Tolerances.last()) EXPECT_TRUE(D.isVisible());
        }
      });
      J.RightClickRow(view, J.FindRow(view, proc[1]), {QStringLiteral("Add"), QStringLiteral("Value...")});
      J.VerifyAllAnswered();
    };
    const auto number = [](double V) { return QLocale().toString(V); };
    addValue(QStringLiteral("s"), number(8) + QStringLiteral(" h"), {QStringLiteral("1 kg"), number(0.25)}, QStringLiteral("in h"),
             number(3) + QStringLiteral(" kg"));
    addValue(QStringLiteral("K"), number(25) + QStringLiteral(" \u00B0C"), {number(1)}, QStringLiteral("in \u00B0C"));
    addValue(QStringLiteral("K"), number(300), {number(0.5) + QStringLiteral(" \u00B0C")}, QStringLiteral("in K"));
    // Hundredths, in the types' units.
    EXPECT_EQ(J.Rows("SELECT CAST(ROUND(v.Value * 100) AS INTEGER), CAST(ROUND(v.Tolerance * 100) AS INTEGER), t.Units "
                     "FROM DataValues v JOIN ValueTypes t ON t.Id = v.TypeID WHERE v.ItemID = ? AND v.Id > ? ORDER BY v.Id",
                     {procId, lastValue}),
              (QList<QStringList>{{"2880000", "90000", "s"}, {"29815", "100", "K"}, {"30000", "50", "K"}}));
  });
  EXPECT_EQ(code, 0);
}

// The administration editors: Escape (or the window's close button) posts
// nothing; it asks, keeps the edit on No and discards it on Yes.
TEST(SavingJourney, EscapeInAnAdministrationEditorDiscardsOnlyWhenTheUserSaysSo) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    struct TEditor {
      QString Menu, Form, Field, Sql;
    };
    const TEditor editors[] = {
        {"Users...", "edUsers", "FirstName", "SELECT FirstName FROM Users WHERE UserName = ?"},
        {"File Types...", "edFileTypes", "Description", "SELECT Description FROM FileTypes WHERE Ext = ?"},
    };
    for (const TEditor &e : editors) {
      QString key, before;
      J.OnDialog(e.Form, [&](QDialog &D) {
        auto *grid = J.Find<QTableView>(QStringLiteral("DBGrid1"), &D);
        ASSERT_GT(grid->model()->rowCount(), 0);
        key = grid->model()->index(0, 0).data().toString();
        J.ClickRow(*grid, grid->model()->index(0, 0));
        before = J.Text(e.Sql, {key});
        auto *field = J.Find<QLineEdit>(QStringLiteral("ed") + e.Field, &D);
        J.Type(field, QStringLiteral("Typed, then Escape"));
        J.ExpectAsk(QStringLiteral("Discard your unsaved changes to this record?"), IPrompter::No);
        J.Key(field, Qt::Key_Escape);
        EXPECT_TRUE(D.isVisible());
        EXPECT_EQ(field->text(), "Typed, then Escape");
        EXPECT_EQ(J.Text(e.Sql, {key}), before);
        J.ExpectAsk(QStringLiteral("Discard your unsaved changes to this record?"), IPrompter::Yes);
        J.Key(field, Qt::Key_Escape);
      });
      J.ChooseMenu({QStringLiteral("Administration"), e.Menu});
      J.VerifyAllAnswered();
      EXPECT_FALSE(key.isEmpty());
      EXPECT_EQ(J.Text(e.Sql, {key}), before) << e.Menu.toStdString();
    }
  });
  EXPECT_EQ(code, 0);
}

// The experiment-template editor as the administration editors: Escape asks
// before dropping a typed name or description (No keeps it, Yes drops it),
// and "Close" saves what was typed.
TEST(SavingJourney, TheExperimentTemplateEditorAsksBeforeDroppingTypedDetails) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const QList<QStringList> stored = J.Rows("SELECT Id, Name, COALESCE(Description, '') FROM ExperimentTemplates ORDER BY Id");
    ASSERT_FALSE(stored.isEmpty()) << "the demo brings experiment templates";
    const QString id = stored[0][0], name = stored[0][1], description = stored[0][2];
    const QString sql = QStringLiteral("SELECT Name, COALESCE(Description, '') FROM ExperimentTemplates WHERE Id = ?");
    const auto editTemplate = [&](const std::function<void(QDialog &, QLineEdit &, QPlainTextEdit &)> &Body) {
      J.OnDialog(QStringLiteral("dlgExperimentTemplate"), [&](QDialog &D) {
        auto *list = J.Find<QTreeWidget>(QStringLiteral("tvTemplates"), &D);
        const auto found = list->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_FALSE(found.isEmpty()) << name.toStdString();
        J.ClickRow(*list, list->indexFromItem(found.front()));
        Body(D, *J.Find<QLineEdit>(QStringLiteral("edtName"), &D), *J.Find<QPlainTextEdit>(QStringLiteral("memDescription"), &D));
      });
      J.ChooseMenu({QStringLiteral("Tools"), QStringLiteral("Experiment Templates")});
      J.VerifyAllAnswered();
    };
    editTemplate([&](QDialog &D, QLineEdit &edName, QPlainTextEdit &edDescription) {
      J.TypeMore(&edDescription, QStringLiteral(" Typed, then Escape"));
      J.ExpectAsk(QStringLiteral("Discard your unsaved changes to this template?"), IPrompter::No);
      J.Key(&edDescription, Qt::Key_Escape);
      EXPECT_TRUE(D.isVisible());
      EXPECT_TRUE(edDescription.toPlainText().contains(QStringLiteral("Typed, then Escape"))) << edDescription.toPlainText().toStdString();
      J.ExpectAsk(QStringLiteral("Discard your unsaved changes to this template?"), IPrompter::Yes);
      J.Key(&edName, Qt::Key_Escape);
    });
    EXPECT_EQ(J.Rows(sql, {id}), (QList<QStringList>{{name, description}}));
    editTemplate([&](QDialog &D, QLineEdit &edName, QPlainTextEdit &) {
      J.Type(&edName, QStringLiteral("Renamed, then Close"));
      J.ClickButton(&D, QStringLiteral("Close"));
    });
    EXPECT_EQ(J.Rows(sql, {id}), (QList<QStringList>{{"Renamed, then Close", description}}));
  });
  EXPECT_EQ(code, 0);
}

// Files whose extension no file type knows: a batch stores the others and
// names the ones left out; a single one keeps the dialog open. Either way
// the user is told to add the extension in the File Types editor, and the
// status bar is not left with the upload's progress.
TEST(SavingJourney, AddFileTellsWhichFilesHaveNoFileTypeAndStoresTheOthers) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const QStringList proc = changeableItem(J, QStringLiteral("i.Level = 0"));
    ASSERT_FALSE(proc.isEmpty());
    const qint64 item = proc[0].toLongLong();
    ASSERT_TRUE(QDir().mkpath(J.Path(QStringLiteral("batch"))));
    const QString alpha = sampleFile(J, QStringLiteral("DemoFiles/Measurements/Files/IV_sweep.csv"), "batch/alpha.csv");
    const QString beta = sampleFile(J, QStringLiteral("DemoFiles/Measurements/Files/XRD_scan.csv"), "batch/beta.csv");
    const QString notes = J.Path(QStringLiteral("batch/notes.xyz"));
    {
      QFile f(notes);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("observations\n");
    }
    const qint64 before = J.Int("SELECT COUNT(*) FROM Files");

    // All three chosen in the browser; the multi-file dialog saves them.
    J.ExpectWarn(QStringLiteral("No file type is known for \"notes.xyz\", so it was not added.\n\nAdd the extension .xyz under "
                                "Administration > File Types..., then add the file again."));
    addFilesByBrowsing(J, proc[1], {alpha, beta, notes});
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Files"), before + 2);
    EXPECT_EQ(J.Rows("SELECT Title FROM Files WHERE ItemID = ? AND Title IN ('alpha', 'beta', 'notes') ORDER BY Title", {item}),
              (QList<QStringList>{{"alpha"}, {"beta"}}));
    for (const auto &[title, source] : {std::pair{QStringLiteral("alpha"), alpha}, std::pair{QStringLiteral("beta"), beta}}) {
      const qint64 id = J.Int("SELECT Id FROM Files WHERE ItemID = ? AND Title = ?", {item, title});
      QString stored;
      for (const QString &p : J.StoredFiles())
        if (QFileInfo(p).fileName() == QStringLiteral("[%1]%2.csv").arg(id, 4, 10, QLatin1Char('0')).arg(title)) stored = p;
      QFile original(source);
      ASSERT_TRUE(original.open(QIODevice::ReadOnly));
      EXPECT_EQ(J.StoredBytes(stored), std::optional<QByteArray>(original.readAll())) << title.toStdString();
    }
    EXPECT_FALSE(J.Find<QLabel>(QStringLiteral("spCurrentFilePath"))->text().startsWith(QStringLiteral("Uploading file")));

    // The unknown one alone: the dialog stays open and says what to do.
    J.OnDialog(QStringLiteral("dlgFile"), [&](QDialog &D) {
      J.Type(J.Find<QComboBox>(QStringLiteral("FileOpenComboBox"), &D), notes);
      J.Type(J.Find<QWidget>(QStringLiteral("edName"), &D), QStringLiteral("notes"));
      auto *filter = J.Find<QComboBox>(QStringLiteral("FilterCombo"), &D);
      filter->setCurrentIndex(filter->count() - 1);
      J.ExpectWarn(QStringLiteral("No file type is known for \"notes.xyz\". Choose its type under \"File type\", or add "
                                  "the extension .xyz under Administration > File Types..., then add the file again."));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      EXPECT_TRUE(D.isVisible());
      J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), proc[1]), {QStringLiteral("Add"), QStringLiteral("File...")});
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Files"), before + 2);
  });
  EXPECT_EQ(code, 0);
}

namespace {

// The item's values (type and number), in a stable order.
QList<QStringList> valueRows(TJourney &J, qint64 Item) {
  return J.Rows("SELECT TypeID, Value FROM DataValues WHERE ItemID = ? ORDER BY TypeID, Value, Id", {Item});
}

// Every file has its picture here and the queue is done.
bool pictured(TJourney &J, qint64 Item, const QList<QStringList> &Files) {
  for (const QStringList &f : Files)
    if (!QFileInfo::exists(LocalPreviewPath(J.StorageRoot(), qint32(Item), f[0].toInt()))) return false;
  auto *wiring = J.Main().findChild<TPreviewWiring *>();
  return wiring && !wiring->Queue().IsRunning();
}

// Three nanoindentation files (two the same) added at once to the shown
// item, whose thumbnails are shown: each is pictured, and the item gets each
// value the files give once; "Extract Values..." on the copy adds nothing.
void addedFilesStoreTheirValuesOnce(TJourney &J, qint64 Item, const QString &Title) {
  const QString addedText = QStringLiteral("Added value to item \"%1\"").arg(Title);
  const QString addedAudit = QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE Description = ?");
  const auto before = valueRows(J, Item);
  const qint64 auditBefore = J.Int(addedAudit, {addedText});
  ASSERT_TRUE(QDir().mkpath(J.Path(QStringLiteral("mit"))));
  const QString shipped = QStringLiteral("DemoFiles/Nanoindentation/Files/");
  const QStringList added{sampleFile(J, shipped + "FusedSilica_5x10mN.mit", "mit/first.mit"),
                          sampleFile(J, shipped + "FusedSilica_5x10mN.mit", "mit/copy.mit"),
                          sampleFile(J, shipped + "FusedSilica_LoadSeries.mit", "mit/series.mit")};
  addFilesByBrowsing(J, Title, added);
  J.VerifyAllAnswered();
  const auto newFiles = J.Rows("SELECT Id FROM Files WHERE ItemID = ? AND Title IN ('first', 'copy', 'series')", {Item});
  ASSERT_EQ(newFiles.size(), 3);
  ASSERT_TRUE(J.WaitFor([&] { return pictured(J, Item, newFiles); }, 60000)) << "the added files are pictured";
  J.WaitFor([] { return false; }, 1000);  // a second render would come now
  const auto after = valueRows(J, Item);
  EXPECT_GT(after.size(), before.size()) << "the added files' values are stored";
  // Each value the files gave is there once (the item's own rows aside).
  QList<QStringList> newValues = after;
  for (const QStringList &old : before) newValues.removeOne(old);
  for (int i = 1; i < newValues.size(); ++i) EXPECT_NE(newValues[i], newValues[i - 1]) << "stored twice";
  EXPECT_EQ(J.Int(addedAudit, {addedText}), auditBefore + newValues.size());

  // Extract Values on the copy: nothing the item holds is added again.
  J.OnDialog(QStringLiteral("dlgExtractValues"), [&](QDialog &D) { J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D)); });
  const QModelIndex copy =
      J.ItemTree().Model()->IndexOfFile(qint32(J.Int("SELECT Id FROM Files WHERE ItemID = ? AND Title = 'copy'", {Item})));
  if (auto *tree = qobject_cast<QTreeView *>(&J.ItemView()))
    for (QModelIndex p = copy.parent(); p.isValid(); p = p.parent()) tree->expand(p);
  J.RightClickRow(J.ItemView(), copy, {QStringLiteral("Extract Values...")});
  J.VerifyAllAnswered();
  EXPECT_EQ(valueRows(J, Item), after);
}

}  // namespace

// Key values are stored once however a file was queued: showing an item
// whose files have no picture yet pictures them and adds nothing; files
// added while the item's thumbnails are shown add their values once.
TEST(SavingJourney, KeyValuesAreStoredOnceHoweverAFileWasQueued) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const QStringList row = changeableItem(
        J, QStringLiteral("EXISTS (SELECT 1 FROM Files f JOIN FileTypes t ON t.Id = f.TypeID WHERE f.ItemID = i.ID AND t.Ext = '.mit')"));
    ASSERT_FALSE(row.isEmpty()) << "a demo item with a nanoindentation file";
    const qint64 item = row[0].toLongLong();
    const QString title = row[1];

    // Shown: its demo files get pictures, the item no values.
    const auto demoFiles = J.Rows("SELECT Id FROM Files WHERE ItemID = ?", {item});
    const auto before = valueRows(J, item);
    const qint64 audit = J.Int("SELECT COUNT(*) FROM AuditLog");
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), title));
    ASSERT_TRUE(J.WaitFor([&] { return pictured(J, item, demoFiles); }, 30000)) << "the shown files are pictured";
    EXPECT_EQ(valueRows(J, item), before);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM AuditLog"), audit);

    addedFilesStoreTheirValuesOnce(J, item, title);
  });
  EXPECT_EQ(code, 0);
}

// What Add File queued is read whatever ends the session: a file added just
// before a logout, and one added just before a quit, give the item their
// values at the user's next login, each value once with its audit row.
TEST(SavingJourney, ValuesOfFilesAddedJustBeforeLogoutOrQuitAreReadAtTheNextLogin) {
  TJourney J;
  qint64 item = 0;
  QString title;
  QList<QStringList> before;
  qint64 auditBefore = 0;
  const QString shipped = QStringLiteral("DemoFiles/Nanoindentation/Files/");
  const QString auditSql = QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE Description = ?");
  const QString pendingSql = QStringLiteral("SELECT COUNT(*) FROM ViewerStates WHERE PluginName = '(key values pending)'");
  // Added with the queue held, so that the session ends before it reaches the file.
  const auto addHeld = [&](const QString &Sample, const QString &Name) {
    auto *wiring = J.Main().findChild<TPreviewWiring *>();
    ASSERT_TRUE(wiring);
    wiring->Queue().SetInterval(24 * 3600 * 1000);
    ASSERT_TRUE(QDir().mkpath(J.Path(QStringLiteral("mit"))));
    addFileByBrowsing(J, title, sampleFile(J, shipped + Sample, QStringLiteral("mit/%1.mit").arg(Name)), Name);
    ASSERT_EQ(J.Int("SELECT COUNT(*) FROM Files WHERE ItemID = ? AND Title = ?", {item, Name}), 1);
    EXPECT_EQ(wiring->Queue().PendingValues(), 1);
    EXPECT_EQ(valueRows(J, item), before) << "read before the session ended";
    before = valueRows(J, item);
    auditBefore = J.Int(auditSql, {QStringLiteral("Added value to item \"%1\"").arg(title)});
  };
  // The values the next login read: new ones, each once, each audited.
  const auto expectRead = [&] {
    ASSERT_TRUE(J.WaitFor([&] { return valueRows(J, item).size() > before.size(); }, 60000)) << "no values read at login";
    J.WaitFor([] { return false; }, 1000);  // a second reading would come now
    QList<QStringList> added = valueRows(J, item);
    for (const QStringList &old : before) added.removeOne(old);
    for (int i = 1; i < added.size(); ++i) EXPECT_NE(added[i], added[i - 1]) << "stored twice";
    EXPECT_EQ(J.Int(auditSql, {QStringLiteral("Added value to item \"%1\"").arg(title)}), auditBefore + added.size());
    EXPECT_TRUE(J.WaitFor([&] { return J.Int(pendingSql) == 0; }));
    before = valueRows(J, item);
  };

  int code = J.RunDemoNotebook([&] {
    const QStringList row = changeableItem(
        J, QStringLiteral("EXISTS (SELECT 1 FROM Files f JOIN FileTypes t ON t.Id = f.TypeID WHERE f.ItemID = i.ID AND t.Ext = '.mit')"));
    ASSERT_FALSE(row.isEmpty()) << "a demo item with a nanoindentation file";
    item = row[0].toLongLong();
    title = row[1];
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), title));
    before = valueRows(J, item);

    // Logout at once, and the same user logs in again.
    addHeld(QStringLiteral("FusedSilica_5x10mN.mit"), QStringLiteral("before logout"));
    EXPECT_EQ(J.Int(pendingSql), 1);
    J.LoginAs(J.DemoUser(), J.DemoPassword());
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
    ASSERT_NE(J.Session().User(), nullptr) << "not logged in again";
    J.Main().findChild<TPreviewWiring *>()->Queue().SetInterval(200);
    expectRead();

    // Quit at once.
    journey::ShowPlace(J, row[2].toInt(), row[3].toInt());
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), title));
    addHeld(QStringLiteral("FusedSilica_LoadSeries.mit"), QStringLiteral("before quit"));
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Exit")});
  });
  ASSERT_EQ(code, 0);
  {
    qor::db::SqliteConnection closed(J.NotebookFile());
    EXPECT_EQ(TJourney::RowsOf(closed, pendingSql), (QList<QStringList>{{"1"}})) << "the quit left no note of the file";
    EXPECT_EQ(TJourney::RowsOf(closed, QStringLiteral("SELECT TypeID, Value FROM DataValues WHERE ItemID = ? ORDER BY TypeID, Value, Id"),
                               {item}),
              before);
  }

  // The program started again on the same notebook, by the same user (an
  // administrator made first should the program ask for one).
  LogInAgainAsTheDemoUser(J);
  code = J.Run({QStringLiteral("-f"), J.NotebookFile()}, [&] { expectRead(); });
  EXPECT_EQ(code, 0);
}

// The same on the shared notebook: the new files' pictures are not in the
// store when the strip first asks for them, which must not picture (and
// read) them a second time.
TEST(SavingJourney, RemoteKeyValuesAreStoredOnceHoweverAFileWasQueued) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TJourney J;
  const int code = J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Journey-secret1"), [&] {
    const qint32 project = journey::NewProjectWithReferenceData(J, QStringLiteral("Fused silica"));
    ASSERT_GT(project, 0);
    auto proc = J.Session().DataModel()->Items().AddItem(TItemType::Testing, "Indentation", TItemLevel::Proc, 0, {}, nullptr,
                                                         nullptr, J.Session().User()->Id, {});
    J.Key(&J.ProjectView(), Qt::Key_F5);
    journey::ShowPlace(J, project, -1);
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("Indentation")));
    addedFilesStoreTheirValuesOnce(J, proc->Id, QStringLiteral("Indentation"));
  });
  EXPECT_EQ(code, 0);
}
