// The protocol review queue: protocols of items in the recycle bin are not
// in it; a power user sees the protocols of the projects they may read,
// approves one in a project shared with them read-write, and finds one in a
// project shared read-only neither decidable nor changeable in its editor.
// The queue and its editor show protocols in the protocol viewer's frame and
// give it back showing the user's protocol.
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <iterator>
#include <map>

#include "Journey.h"
#include "JourneySteps.h"
#include "WebPageProbes.h"
#include "entities/Entities.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProtocolStatusModel.h"
#include "models/unit_UserModel.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"

using journey::TJourney;

namespace {

// Collects the column-0 text of each top-level row in list order, ignoring child rows, so that
// indexOf on the result gives the row number that ClickRow later turns into a model index.
QStringList listedTitles(QTreeWidget &List) {
  QStringList out;
  for (int i = 0; i < List.topLevelItemCount(); ++i) out << List.topLevelItem(i)->text(0);
  return out;
}

// Whether the protocol frame below Parent shows a page whose text holds Text.
bool protocolPageHolds(QWidget &Parent, const QString &Text) {
  // The frame is looked up by object name anywhere below Parent, so the same probe works whether
  // the frame sits in the main window or inside a dialog; a missing frame or web view gives false.
  auto *frame = Parent.findChild<QWidget *>(QStringLiteral("frameProtocolViewer"));
  auto *view = frame ? frame->findChild<QWebEngineView *>() : nullptr;
  // Text is JSON-encoded as a one-element array and the brackets are cut off, leaving a quoted,
  // escaped JavaScript string literal; for example a"b becomes "a\"b". The script then tests
  // whether the page's visible text contains it.
  return view && view->page() &&
         qortest::RunJs(view->page(), QStringLiteral("document.body.innerText.indexOf(%1)>=0")
                                          .arg(QString::fromUtf8(QJsonDocument(QJsonArray{Text}).toJson(QJsonDocument::Compact))
                                                   .mid(1)
                                                   .chopped(1)))
             .toBool();
}

// Flattens query rows into one string, with fields joined by '|' and rows by newlines, so that a
// whole result can be compared with EXPECT_EQ; for example {{"T","{}","1","2"}} becomes
// "T|{}|1|2", and no rows give an empty string.
QString joined(const QList<QStringList> &Rows) {
  QStringList out;
  for (const QStringList &r : Rows) out << r.join(QLatin1Char('|'));
  return out.join(QLatin1Char('\n'));
}

}  // namespace

TEST(ReviewJourney, APowerUserReviewsWhereTheyMayReadAndDecidesWhereTheyMayChange) {
  TJourney J;
  // The lambda runs against the demo notebook, and the returned code is expected to be zero at the
  // end of the test.
  const int code = J.RunDemoNotebook([&] {
    TDataModel &dm = *J.Session().DataModel();
    const qint32 admin = J.Session().User()->Id;
    // One protocol of each of three projects (unsigned items, projects in use) goes to review.
    std::map<qint64, QString> byProject;
    // Picks unsigned protocols that are not of type 6 or status 2, on live items in unarchived
    // projects, in entry-ID order. emplace does not overwrite an existing key, so each project
    // keeps its lowest-ID protocol.
    for (const QStringList &r : J.Rows(QStringLiteral(
             "SELECT e.ID, i.ProjectID FROM LabEntries e JOIN Items i ON i.ID = e.ItemID JOIN Projects p ON p.Id = i.ProjectID "
             "WHERE e.EntryType = 'Protocol' AND e.ProtocolType <> 6 AND e.ValidationStatus <> 2 AND i.IsDeleted = 0 "
             "AND p.IsArchived = 0 AND NOT EXISTS (SELECT 1 FROM Signatures s WHERE s.ItemId = i.ID) ORDER BY e.ID")))
      byProject.emplace(r[1].toLongLong(), r[0]);
    // Three distinct projects are needed: one to approve in, one to view read-only, and one whose
    // protocol is binned.
    ASSERT_GE(byProject.size(), 3u) << "the demo notebook has too few projects with protocols";
    auto it = byProject.begin();
    // std::map iterates in key order, so the lowest project ID becomes the writable one and the
    // next becomes read-only; for example, with projects 4, 7 and 9, project 9 supplies the
    // protocol that is binned.
    const qint64 writable = it->first, readable = std::next(it)->first;
    const QString toApprove = it->second, toEdit = std::next(it)->second, hidden = std::next(it, 2)->second;
    // Each protocol is moved to review in memory and in the status history, with the administrator
    // as the one who changed it and its previous status recorded as the old one.
    for (const QString &id : {toApprove, toEdit, hidden}) {
      const auto p = dm.Manager().Find<TProtocol>(id.toInt());
      ASSERT_TRUE(p);
      const TValidationStatus old = p->ValidationStatus;
      p->ValidationStatus = vsInReview;
      dm.ProtocolStatus().RecordStatusChange(p->Id, old, vsInReview, admin, QString());
    }
    const auto title = [&](const QString &Id) { return J.Text(QStringLiteral("SELECT Title FROM LabEntries WHERE ID = ?"), {Id}); };
    // Snapshots the fields a reviewer could change, so that a later comparison shows whether
    // anything was written.
    const auto row = [&](const QString &Id) {
      return joined(J.Rows(QStringLiteral("SELECT Title, FormData, ValidationStatus, Version FROM LabEntries WHERE ID = ?"), {Id}))
          .toStdString();
    };
    // Taken after the move to review, so that the comparisons at the end detect only what the
    // reviewer does.
    const std::string editBefore = row(toEdit), hiddenBefore = row(hidden);

    // The administrator deletes the item of the third one: the queue leaves it out with its item.
    const auto binned = J.Rows(QStringLiteral("SELECT i.ID, i.Title, i.ProjectID, i.FolderID FROM Items i JOIN LabEntries e "
                                              "ON e.ItemID = i.ID WHERE e.ID = ?"),
                               {hidden});
    ASSERT_EQ(binned.size(), 1);
    // Columns 2 and 3 hold the project and folder, which bring the item into the item view; column
    // 1 is its title, used to find its row.
    journey::ShowPlace(J, binned[0][2].toInt(), binned[0][3].toInt());
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), binned[0][1]));
    // The answer is registered before the Delete key, so the confirmation prompt that mentions the
    // recycle bin is answered Yes.
    J.ExpectAsk(QStringLiteral("recycle bin"), IPrompter::Yes);
    J.Key(&J.ItemView(), Qt::Key_Delete);
    ASSERT_EQ(J.Int(QStringLiteral("SELECT IsDeleted FROM Items WHERE ID = ?"), {binned[0][0]}), 1);
    // The handler is registered first and runs when the menu choice below opens the dialog; the
    // dialog is closed inside it.
    J.OnDialog(QStringLiteral("dlgProtocolReview"), [&](QDialog &D) {
      const QStringList listed = listedTitles(*J.Find<QTreeWidget>(QStringLiteral("ListView"), &D));
      EXPECT_TRUE(listed.contains(title(toApprove)) && listed.contains(title(toEdit))) << listed.join(u", ").toStdString();
      EXPECT_FALSE(listed.contains(title(hidden))) << "a protocol of an item in the recycle bin is listed";
      J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    });
    J.ChooseMenu({QStringLiteral("Tools"), QStringLiteral("Protocol Review Queue...")});

    const QString name = QStringLiteral("reviewer"), password = QStringLiteral("Rev-iew-42!");
    const auto reviewer = dm.Users().AddUser(name, QStringLiteral("Rita"), QStringLiteral("Reviewer"), password, dbPowerUser);
    ASSERT_TRUE(reviewer);
    // The reviewer gets read-write access to the first project and read-only access to the second;
    // the third project is granted nothing.
    dm.ProjectPermissions().GrantAccess(dm.Manager().Find<TProject>(qint32(writable)), reviewer, alReadWrite, admin);
    dm.ProjectPermissions().GrantAccess(dm.Manager().Find<TProject>(qint32(readable)), reviewer, alReadOnly, admin);
    // The reviewer's credentials are set up before Logout is chosen, and the wait confirms that
    // the session has switched to the reviewer before anything else is checked.
    J.LoginAs(name, password);
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
    ASSERT_TRUE(J.WaitFor([&] { return J.Session().User() && J.Session().User()->Username == name; }));

    // The item tree shows the protocol to approve, in review.
    const auto approvedItem = J.Rows(QStringLiteral("SELECT i.ProjectID, i.FolderID FROM Items i JOIN LabEntries e ON e.ItemID = i.ID "
                                                    "WHERE e.ID = ?"),
                                     {toApprove});
    ASSERT_EQ(approvedItem.size(), 1);
    journey::ShowPlace(J, approvedItem[0][0].toInt(), approvedItem[0][1].toInt());
    // Column 1 of the item view is matched by prefix, because the status tag comes before the
    // title.
    ASSERT_TRUE(J.FindRow(J.ItemView(), QStringLiteral("[In Review] ") + title(toApprove), 1, Qt::MatchStartsWith).isValid())
        << J.RowTexts(J.ItemView()).toStdString();
    J.OnDialog(QStringLiteral("dlgProtocolReview"), [&](QDialog &D) {
      auto *list = J.Find<QTreeWidget>(QStringLiteral("ListView"), &D);
      ASSERT_TRUE(list);
      const QStringList listed = listedTitles(*list);
      EXPECT_TRUE(listed.contains(title(toApprove)) && listed.contains(title(toEdit))) << listed.join(u", ").toStdString();
      EXPECT_FALSE(listed.contains(title(hidden))) << "a protocol of a project the reviewer may not read is listed";

      // Read-only: no decision, and its editor changes nothing (a user tries).
      J.ClickRow(*list, list->model()->index(int(listed.indexOf(title(toEdit))), 0));
      EXPECT_FALSE(J.Find<QWidget>(QStringLiteral("btnApprove"), &D)->isEnabled());
      EXPECT_FALSE(J.Find<QWidget>(QStringLiteral("btnReject"), &D)->isEnabled());
      // Registered before btnView is clicked; the editor that opens is checked for a save button.
      J.OnDialog(QStringLiteral("edProtocols"), [&](QDialog &E) {
        auto *save = J.Find<QPushButton>(QStringLiteral("btnSave"), &E);
        EXPECT_FALSE(save->isVisible()) << "the editor offers to save a protocol of a read-only project";
        // If the save button is shown anyway, a change is really attempted, so that the comparison
        // below shows whether it reached the database.
        if (save->isVisible()) {
          J.Type(J.Find<QLineEdit>(QStringLiteral("edtTitle"), &E), QStringLiteral("Rewritten by the reviewer"));
          J.Click(save);
        }
        // Saving may already have closed the editor, so Cancel is clicked only while it is still
        // open.
        if (E.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &E));
      });
      J.Click(J.Find<QWidget>(QStringLiteral("btnView"), &D));
      EXPECT_EQ(row(toEdit), editBefore);

      // Read-write: approved in the reviewer's name.
      J.ExpectAsk(QStringLiteral("Approve this protocol?"), IPrompter::Yes);
      // The row is looked up again from the list as it is now, not taken from the earlier listing.
      J.ClickRow(*list, list->model()->index(int(listedTitles(*list).indexOf(title(toApprove))), 0));
      J.Click(J.Find<QWidget>(QStringLiteral("btnApprove"), &D));
      J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    });
    J.ChooseMenu({QStringLiteral("Tools"), QStringLiteral("Protocol Review Queue...")});
    EXPECT_EQ(J.Int(QStringLiteral("SELECT ValidationStatus FROM LabEntries WHERE ID = ?"), {toApprove}), int(vsApproved));
    // The newest history row for the protocol must record the change from review to approved, with
    // the reviewer as the one who made it.
    EXPECT_EQ(joined(J.Rows(QStringLiteral("SELECT OldStatus, NewStatus, ChangedBy FROM ProtocolStatusHistory WHERE ProtocolId = ? "
                                           "ORDER BY Id DESC LIMIT 1"),
                            {toApprove}))
                  .toStdString(),
              QStringLiteral("%1|%2|%3").arg(int(vsInReview)).arg(int(vsApproved)).arg(reviewer->Id).toStdString());
    // The protocol's own audit row says so, in the reviewer's name.
    EXPECT_EQ(joined(J.Rows(QStringLiteral("SELECT Operation, UserId, Description FROM AuditLog WHERE EntityType = ? AND "
                                           "EntityId = ? ORDER BY Id DESC LIMIT 1"),
                            {qint64(aetProtocol), toApprove}))
                  .toStdString(),
              QStringLiteral("%1|%2|Changed the status of protocol \"%3\" from In Review to Approved")
                  .arg(int(aoUpdate))
                  .arg(reviewer->Id)
                  .arg(title(toApprove))
                  .toStdString());
    // The binned protocol of the unshared project is left exactly as it was.
    EXPECT_EQ(row(hidden), hiddenBefore);
    // The item tree says what was decided, without a refresh by hand.
    EXPECT_TRUE(J.FindRow(J.ItemView(), QStringLiteral("[Approved] ") + title(toApprove), 1, Qt::MatchStartsWith).isValid())
        << J.RowTexts(J.ItemView()).toStdString();
  });
  EXPECT_EQ(code, 0);
}

TEST(ReviewJourney, TheQueueAndItsEditorGiveTheProtocolViewerBackShowingTheUsersProtocol) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TDataModel &dm = *J.Session().DataModel();
    // Two protocols of other titles on unsigned items: the user's, and one another seat sends to review.
    const QList<QStringList> protocols = J.Rows(QStringLiteral(
        "SELECT e.ID, e.Title, i.ProjectID, i.FolderID FROM LabEntries e JOIN Items i ON i.ID = e.ItemID "
        "WHERE e.EntryType = 'Protocol' AND e.ProtocolType <> 6 AND e.ValidationStatus = 0 AND i.IsDeleted = 0 "
        "AND NOT EXISTS (SELECT 1 FROM Signatures s WHERE s.ItemId = i.ID) ORDER BY e.ID"));
    // Status 0 here is the draft status that the history row below records as the old status.
    ASSERT_GE(protocols.size(), 2);
    const QStringList mine = protocols[0];
    QStringList other;
    // Keeps the last protocol whose title neither contains nor is contained in the user's title,
    // so that a text search of one page can never match the other; for example, "Assay" and "Assay
    // 2" would not be paired.
    for (const QStringList &p : protocols)
      if (!p[1].contains(mine[1]) && !mine[1].contains(p[1])) other = p;
    ASSERT_FALSE(other.isEmpty()) << "no second protocol of another title";
    const auto p = dm.Manager().Find<TProtocol>(other[0].toInt());
    ASSERT_TRUE(p);
    p->ValidationStatus = vsInReview;
    // Only the other protocol goes to review; the user's own stays a draft and stays selected.
    dm.ProtocolStatus().RecordStatusChange(p->Id, vsDraft, vsInReview, J.Session().User()->Id, QString());

    journey::ShowPlace(J, mine[2].toInt(), mine[3].toInt());
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), mine[1], 1));
    // Selecting the user's protocol makes the main window's viewer frame show it; page loads get
    // up to 20 seconds.
    ASSERT_TRUE(J.WaitFor([&] { return protocolPageHolds(J.Main(), mine[1]); }, 20000)) << "the user's protocol is not shown";

    J.OnDialog(QStringLiteral("dlgProtocolReview"), [&](QDialog &D) {
      auto *list = J.Find<QTreeWidget>(QStringLiteral("ListView"), &D);
      // A negative index means the protocol in review is not listed.
      const qsizetype row = listedTitles(*list).indexOf(other[1]);
      ASSERT_GE(row, 0);
      J.ClickRow(*list, list->model()->index(int(row), 0));
      // The probe searches below the dialog, so this passes only while the viewer frame is inside
      // the queue.
      EXPECT_TRUE(J.WaitFor([&] { return protocolPageHolds(D, other[1]); }, 20000)) << "the queue does not preview it";
      // Its editor borrows the frame from the queue and gives it back there.
      J.OnDialog(QStringLiteral("edProtocols"), [&](QDialog &E) { J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &E)); });
      J.Click(J.Find<QWidget>(QStringLiteral("btnView"), &D));
      J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    });
    J.ChooseMenu({QStringLiteral("Tools"), QStringLiteral("Protocol Review Queue...")});
    // After the queue closes, the frame must be back in the main window, showing the user's
    // protocol and not the one last previewed.
    EXPECT_TRUE(J.WaitFor([&] { return protocolPageHolds(J.Main(), mine[1]); }, 20000))
        << "the content viewer does not show the selected protocol again";
    EXPECT_FALSE(protocolPageHolds(J.Main(), other[1])) << "the content viewer shows the protocol the queue showed last";
    // Opening and cancelling the editor must leave the protocol in review.
    EXPECT_EQ(J.Int(QStringLiteral("SELECT ValidationStatus FROM LabEntries WHERE ID = ?"), {other[0]}), int(vsInReview));
  });
  EXPECT_EQ(code, 0);
}
