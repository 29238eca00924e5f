// What the user saves is stored when the program says so: another program
// on the same notebook file sees it at once and may write itself, whatever
// ran before in the session (an Add File whose browser showed the notebook's
// own folder first).
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTreeView>

#include <gtest/gtest.h>

#include <string>

#include "Journey.h"
#include "JourneySteps.h"
#include "OtherSeat.h"
#include "models/unit_ItemModel.h"
#include "startup/unit_Session.h"
#include "templates/unit_PackageExport.h"
#include "unit_DataModel.h"

using journey::TJourney;

namespace {

// A copy of a shipped demo file under a name of the journey's own, beside the notebook.
QString sampleFile(TJourney &J, const QString &Shipped, const QString &Name) {
  const QString path = J.Path(Name);
  QFile::remove(path);
  EXPECT_TRUE(QFile::copy(TJourney::ShippedFile(Shipped), path)) << Shipped.toStdString();
  return path;
}

// Add File on the item, the file chosen in the dialog's browser as a user
// clicks it (the browser lists the file's folder).
void addFileByBrowsing(TJourney &J, const QString &Item, const QString &Source, const QString &Name) {
  J.OnDialog(QStringLiteral("dlgFile"), [&](QDialog &D) {
    auto *browser = J.Find<QTreeView>(QStringLiteral("Browser"), &D);
    auto *files = qobject_cast<QFileSystemModel *>(browser->model());
    ASSERT_TRUE(files);
    // "All files": the folder shows every file.
    auto *filter = J.Find<QComboBox>(QStringLiteral("FilterCombo"), &D);
    filter->setCurrentIndex(filter->count() - 1);
    QModelIndex row;
    ASSERT_TRUE(J.WaitFor([&] { return (row = files->index(Source)).isValid(); })) << Source.toStdString();
    for (QModelIndex p = row.parent(); p.isValid(); p = p.parent()) browser->expand(p);
    browser->scrollTo(row);
    J.ClickRow(*browser, row);
    EXPECT_EQ(J.Find<QComboBox>(QStringLiteral("FileOpenComboBox"), &D)->currentText(), Source);
    J.Type(J.Find<QWidget>(QStringLiteral("edName"), &D), Name);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), Item), {QStringLiteral("Add"), QStringLiteral("File...")});
  J.VerifyAllAnswered();
}

}  // namespace

TEST(SavingJourney, EverySaveAfterAnAddFileIsSeenByAnotherProgramAtOnce) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const QString notebook = J.Path(QStringLiteral("notebook.db"));
    // A procedure with a child, in a project that is not archived.
    const auto rows = J.Rows(
        "SELECT i.ID, i.Title, i.ProjectID, i.FolderID, c.Title FROM Items i JOIN Projects p ON p.Id = i.ProjectID "
        "JOIN Items c ON c.ParentID = i.ID AND c.IsDeleted = 0 WHERE i.Level = 0 AND i.IsDeleted = 0 AND p.IsArchived = 0 "
        "AND NOT EXISTS (SELECT 1 FROM Signatures s WHERE s.ItemId IN (i.ID, c.ID)) ORDER BY i.ID, c.ID");
    ASSERT_FALSE(rows.isEmpty());
    const qint32 procId = rows[0][0].toInt();
    const QString proc = rows[0][1], child = rows[0][4];
    // The package imported at the end, written before anything else happens.
    const QString package = J.Path(QStringLiteral("proc.qorpkg"));
    {
      TDataModel &dm = *J.Session().DataModel();
      ASSERT_TRUE(TQORPackageExporter(dm.Manager()).ExportItems({dm.Items().GetItem(procId)}, package, QStringLiteral("journey"),
                                                                 {}));
    }
    journey::ShowPlace(J, rows[0][2].toInt(), rows[0][3].toInt());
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
