// The analysis window through the real window, on the folder of the demo
// notebook whose items hold the most values: it shows while its values are
// read, lists the folder's procedures as the notebook holds them and plots
// what a read of the notebook gives. Local and on MariaDB.
#include <QListWidget>
#include <QPushButton>
#include <QSet>

#include <gtest/gtest.h>

#include "Journey.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"
#include "values/frm_Analysis.h"
#include "values/unit_AnalysisLogic.h"

using journey::TJourney;

namespace {

void plotsTheFolderWithTheMostValues(TJourney &J) {
  // The place whose undeleted items hold the most values; ties go to the lower project id, then
  // the lower folder id, so each run picks the same one.
  const auto place = J.Rows(QStringLiteral(
      "SELECT i.ProjectID, i.FolderID FROM Items i JOIN DataValues v ON v.ItemID = i.ID WHERE i.IsDeleted = 0 "
      "GROUP BY i.ProjectID, i.FolderID ORDER BY COUNT(*) DESC, i.ProjectID, i.FolderID LIMIT 1"));
  ASSERT_EQ(place.size(), 1);
  const qint64 project = place[0][0].toLongLong(), folder = place[0][1].toLongLong();
  // A folder id above zero names a folder row to click; otherwise the items lie at the project's
  // top, and the project's own row is clicked by its title.
  const QString title = folder > 0 ? J.Text(QStringLiteral("SELECT Title FROM Folders WHERE Id = ?"), {folder})
                                   : J.Text(QStringLiteral("SELECT Title FROM Projects WHERE Id = ?"), {project});
  QStringList procs;
  // Level 0 rows are the procedures; SortOrder, then ID, is the order in which the window must
  // list them.
  for (const QStringList &r : J.Rows(QStringLiteral("SELECT Title FROM Items WHERE ProjectID = ? AND FolderID = ? AND "
                                                    "IsDeleted = 0 AND Level = 0 ORDER BY SortOrder, ID"),
                                     {project, folder}))
    procs << r[0];
  ASSERT_FALSE(procs.isEmpty());
  J.ClickRow(J.ProjectView(), J.FindRow(J.ProjectView(), title));

  bool shown = false;
  // The handler is set before the menu choice at the end of this function opens the window.
  J.OnDialog(QStringLiteral("frmAnalysis"), [&](QDialog &D) {
    shown = true;
    auto *frm = dynamic_cast<TfrmAnalysis *>(&D);
    ASSERT_TRUE(frm);
    // The window shows before its values are read, so the list is compared only once the window
    // reports it is filled, waiting up to a minute.
    ASSERT_TRUE(J.WaitFor([&] { return frm->IsFilled(); }, 60000));
    QStringList listed;
    for (int i = 0; i < frm->clbProcs->count(); ++i) listed << frm->clbProcs->item(i)->text();
    EXPECT_EQ(listed, procs);
    // What the window plots is what a read of the notebook gives.
    TDataModel &dm = *J.Session().DataModel();
    const auto items = TAnalysisLogic::ReadItems(dm, qint32(project), qint32(folder));
    const auto fill = TAnalysisLogic::Fill(items);
    // Plot must be offered exactly when the fill finds at least one X type and one Y type.
    ASSERT_EQ(frm->btnPlot->isEnabled(), !fill.XTypes.empty() && !fill.YTypes.empty());
    if (frm->btnPlot->isEnabled()) {
      J.Click(frm->btnPlot);
      QSet<qint32> all;
      for (const auto &p : fill.Procs) all.insert(p.Id);
      // The expected points take every procedure the fill lists and the first X and Y type.
      const auto expected = TAnalysisLogic::Plot(items, all, fill.XTypes[0]->Id, fill.YTypes[0]->Id);
      const auto &plotted = frm->PlottedData();
      ASSERT_EQ(plotted.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(plotted[i].ProcTitle, expected[i].ProcTitle);
        EXPECT_DOUBLE_EQ(plotted[i].XVal, expected[i].XVal);
        EXPECT_DOUBLE_EQ(plotted[i].YVal, expected[i].YVal);
      }
    }
    D.reject();
  });
  J.ChooseMenu({QStringLiteral("Data"), QStringLiteral("Analysis...")});
  // shown stays false if the menu choice opened no analysis window.
  EXPECT_TRUE(shown);
  J.VerifyAllAnswered();
}

}  // namespace

TEST(AnalysisJourney, ListsAndPlotsTheFolderAsTheNotebookHoldsIt) {
  TJourney J;
  EXPECT_EQ(J.RunDemoNotebook([&] { plotsTheFolderWithTheMostValues(J); }), 0);
}

TEST(AnalysisJourney, RemoteListsAndPlotsTheFolderAsTheNotebookHoldsIt) {
  const auto notebook = TJourney::MakeRemoteNotebook();
  if (!notebook) {
    // On CI a missing service fails the test; elsewhere the test is skipped.
    if (qEnvironmentVariable("CI") == QLatin1String("true")) FAIL() << "MariaDB or WebDAV test service missing";
    GTEST_SKIP() << "MariaDB or WebDAV test service not started";
  }
  TJourney J;
  EXPECT_EQ(J.RunRemoteDemoNotebook(*notebook, [&] { plotsTheFolderWithTheMostValues(J); }), 0);
}
