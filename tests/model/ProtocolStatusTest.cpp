// The review workflow of protocols.
#include <gtest/gtest.h>

#include "RowFixture.h"
#include "QtTestHelpers.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_ProtocolStatusModel.h"

using namespace qortest;

namespace {

// Each cell holds one character per role, in the order G U P S A. The role's letter means the
// transition is allowed, and '-' means it is refused.
TEST(ProtocolWorkflow, EveryStatusNewStatusAndRole) {
  // Rows: current status; columns: new status; cells: roles allowed (G U P S A).
  struct Row {
    TValidationStatus from;
    const char *to[4];  // to draft, in review, approved, rejected
  } table[] = {
      {vsDraft, {"-----", "GUPSA", "-----", "-----"}},
      {vsInReview, {"-----", "-----", "--PSA", "--PSA"}},
      {vsApproved, {"-----", "-----", "-----", "-----"}},
      {vsRejected, {"GUPSA", "-----", "-----", "-----"}},
  };
  const char roleLetter[] = "GUPSA";
  for (const Row &r : table)
    for (int to = 0; to < 4; ++to)
      for (int role = 0; role < 5; ++role) {
        // Role numbers 0 to 4 are matched by position with "GUPSA", and new statuses 0 to 3 with
        // the table's columns. For example, from in review to approved is "--PSA": role 2 finds
        // 'P' and is allowed, while role 1 finds '-' and is refused.
        const bool expected = r.to[to][role] == roleLetter[role];
        EXPECT_EQ(TProtocolStatusModel::CanTransition(r.from, TValidationStatus(to), TDBRole(role)), expected)
            << "from " << r.from << " to " << to << " as role " << role;
      }
  EXPECT_EQ(TProtocolStatusModel::GetAllowedTransitions(vsInReview, dbPowerUser),
            (std::vector<TValidationStatus>{vsApproved, vsRejected}));
  // A status value outside the table gives no transitions, even for an admin.
  EXPECT_TRUE(TProtocolStatusModel::GetAllowedTransitions(TValidationStatus(7), dbAdmin).empty());
  // Of the four statuses, only approved makes a protocol read-only.
  for (int s = 0; s < 4; ++s) EXPECT_EQ(TProtocolStatusModel::IsProtocolReadOnly(TValidationStatus(s)), s == vsApproved);
}

class ProtocolStatus : public NotebookOnBothBackends {};

TEST_P(ProtocolStatus, ChangesRecordedWithTheProtocolAndListedByStatus) {
  nb->project(1, "P", 0);
  nb->item({1, 1, 0, 0, "Run"});
  const qint64 t0 = TDateTime::FromParts(2024, 3, 5, 9).Ms;
  nb->entry(10, 1, "late", ptExperiment, vsInReview, 2, t0 + 60000);
  nb->entry(11, 1, "early", ptAnalysis, vsInReview, 3, t0);
  nb->entry(12, 1, "note", ptNote, vsInReview, 2, t0);
  nb->entry(13, 1, "draft", ptExperiment, vsDraft, 2, t0);
  // Entry 13 loses its type and is set to status 1 by raw SQL. It must still not be listed, which
  // shows that untyped entries are left out.
  nb->exec("UPDATE LabEntries SET ProtocolType = NULL WHERE ID = 13");
  nb->exec("UPDATE LabEntries SET ValidationStatus = 1 WHERE ID = 13");  // untyped, never listed

  auto &ps = nb->dm().ProtocolStatus();
  // Creator 0 lists every author. The note of type ptNote is left out, and "early" (t0) comes
  // before "late" (one minute later).
  auto inReview = ps.GetProtocolsByStatus(vsInReview, 0);
  ASSERT_EQ(inReview.size(), 2u);
  EXPECT_EQ(inReview[0]->Title, QString("early"));
  EXPECT_EQ(inReview[1]->Title, QString("late"));
  // Among in-review entries by creator 2, only "late" remains once the note is left out.
  ASSERT_EQ(ps.GetProtocolsByStatus(vsInReview, 2).size(), 1u);

  auto p = nb->m().Find<TProtocol>(10);
  // The loaded object is given the new status before each change is recorded.
  p->ValidationStatus = vsRejected;
  ps.RecordStatusChange(10, vsInReview, vsRejected, 5, "needs units");
  p->ValidationStatus = vsDraft;
  ps.RecordStatusChange(10, vsRejected, vsDraft, 2, "");
  // The stored row ends with the status last set on the loaded object.
  EXPECT_EQ(nb->count("SELECT ValidationStatus FROM LabEntries WHERE ID = 10"), vsDraft);
  auto history = ps.GetStatusHistory(10);
  // The history comes oldest first, with the comment and who made each change.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]->NewStatus, vsRejected);
  EXPECT_EQ(history[0]->Comment, QString("needs units"));
  EXPECT_EQ(history[0]->ChangedBy, 5);
  EXPECT_EQ(history[1]->NewStatus, vsDraft);
  // A protocol with no recorded change has an empty history.
  EXPECT_TRUE(ps.GetStatusHistory(11).empty());
}

// Who reads the list by status sees only protocols of projects the access
// rule lets him read; the order stays that of the whole list.
TEST_P(ProtocolStatus, ListedByStatusForAReaderFollowsTheAccessRule) {
  nb->user(1, "ana", dbUser);
  nb->user(2, "bea", dbUser);
  nb->user(3, "sue", dbSuper);
  nb->user(4, "gus", dbGuest);
  nb->user(5, "old", dbUser);
  // User 5 is archived, yet keeps a read-write grant on Ana's project below.
  nb->exec("UPDATE Users SET IsArchived = 1 WHERE Id = 5");
  nb->project(1, "Ana's", 1);
  nb->project(2, "Bea's", 2);
  nb->project(3, "Shared with ana", 2);
  nb->project(4, "Revoked for ana", 2);
  // Arguments run permission id, project, user, level: ana and gus may read project 3, while no
  // grant touches project 4.
  nb->permission(1, 3, 1, alReadOnly);
  nb->permission(2, 3, 4, alReadOnly);
  nb->permission(3, 1, 5, alReadWrite);
  for (qint32 p = 1; p <= 4; ++p) nb->item({p, p, 0, 0, "Run"});
  const qint64 t0 = TDateTime::FromParts(2024, 3, 5, 9).Ms;
  nb->entry(10, 2, "bea's", ptExperiment, vsInReview, 2, t0);
  nb->entry(11, 3, "shared", ptExperiment, vsInReview, 2, t0 + 1000);
  nb->entry(12, 1, "ana's", ptExperiment, vsInReview, 2, t0 + 2000);
  nb->entry(13, 4, "revoked", ptExperiment, vsInReview, 1, t0 + 3000);
  nb->entry(14, 1, "ana's draft", ptExperiment, vsDraft, 1, t0);
  nb->entry(15, 1, "ana's note", ptNote, vsInReview, 1, t0);

  auto &ps = nb->dm().ProtocolStatus();
  TProjectAccessReader access(nb->m());
  // The listing is filtered by the access rule for the reader. Passing a role replaces the role
  // stored for that user.
  auto titles = [&](qint32 reader, std::optional<TDBRole> role, TValidationStatus status, qint32 createdBy = -1) {
    QStringList out;
    for (const auto &p : ps.GetProtocolsByStatus(status, createdBy, access.User(reader, role))) out << p->Title;
    return out;
  };
  // Ana sees the shared project's entry and her own, in time order. Bea's project and the revoked
  // one are not readable for her.
  EXPECT_EQ(titles(1, std::nullopt, vsInReview), QStringList({"shared", "ana's"}));
  EXPECT_EQ(titles(1, std::nullopt, vsInReview, 2), QStringList({"shared", "ana's"}));
  // Entries by creator 1 are the revoked one, a draft and a note, so none of them qualify.
  EXPECT_EQ(titles(1, std::nullopt, vsInReview, 1), QStringList());
  EXPECT_EQ(titles(1, std::nullopt, vsDraft), QStringList({"ana's draft"}));
  // Bea owns projects 2, 3 and 4, and sees their entries in time order.
  EXPECT_EQ(titles(2, std::nullopt, vsInReview), QStringList({"bea's", "shared", "revoked"}));
  // The guest reads only the project shared with him.
  EXPECT_EQ(titles(4, std::nullopt, vsInReview), QStringList({"shared"}));
  // The role the session acts with counts: a supervisor reaches everything.
  EXPECT_EQ(titles(3, std::nullopt, vsInReview), QStringList({"bea's", "shared", "ana's", "revoked"}));
  // Ana's own row says dbUser, but the dbAdmin role given here reaches every project.
  EXPECT_EQ(titles(1, dbAdmin, vsInReview), QStringList({"bea's", "shared", "ana's", "revoked"}));
  // Nobody, and an archived user, read nothing.
  EXPECT_EQ(titles(5, std::nullopt, vsInReview), QStringList());
  EXPECT_EQ(titles(0, dbUser, vsInReview), QStringList());
}

// A protocol of an item in the recycle bin (the item itself or its tree
// deleted) is listed nowhere: not for who reaches every project, not for a
// reader, not by author; it is listed again once the item is restored.
TEST_P(ProtocolStatus, ProtocolsOfItemsInTheRecycleBinAreNotListed) {
  nb->user(1, "ana", dbUser);
  nb->user(2, "sue", dbSuper);
  nb->project(1, "Ana's", 1);
  nb->item({1, 1, 0, 0, "Kept"});
  nb->item({2, 1, 0, 0, "Binned"});
  // Item 3 has item 2 as its parent, so binning item 2's tree covers it too.
  nb->item({3, 1, 0, 2, "Under binned"});
  const qint64 t0 = TDateTime::FromParts(2024, 3, 5, 9).Ms;
  nb->entry(10, 1, "kept", ptExperiment, vsInReview, 1, t0);
  nb->entry(11, 2, "binned", ptExperiment, vsInReview, 1, t0 + 1000);
  nb->entry(12, 3, "under binned", ptExperiment, vsInReview, 1, t0 + 2000);
  nb->entry(13, 2, "binned draft", ptExperiment, vsDraft, 1, t0);
  // Both the binned item and its child are marked deleted by raw SQL.
  nb->exec("UPDATE Items SET IsDeleted = 1 WHERE ID IN (2, 3)");

  auto &ps = nb->dm().ProtocolStatus();
  TProjectAccessReader access(nb->m());
  const auto titles = [&](std::vector<std::shared_ptr<TProtocol>> List) {
    QStringList out;
    for (const auto &p : List) out << p->Title;
    return out;
  };
  // The four listings differ: all projects, by author, by the owner under the access rule, and by
  // a supervisor under the rule. Each must leave binned protocols out.
  struct {
    const char *who;
    std::vector<std::shared_ptr<TProtocol>> (*list)(TProtocolStatusModel &, TProjectAccessReader &, TValidationStatus);
  } readers[] = {
      {"every project", [](TProtocolStatusModel &m, TProjectAccessReader &, TValidationStatus s) {
         return m.GetProtocolsByStatus(s, 0);
       }},
      {"the author", [](TProtocolStatusModel &m, TProjectAccessReader &, TValidationStatus s) {
         return m.GetProtocolsByStatus(s, 1);
       }},
      {"the owner by the rule", [](TProtocolStatusModel &m, TProjectAccessReader &a, TValidationStatus s) {
         return m.GetProtocolsByStatus(s, -1, a.User(1, std::nullopt));
       }},
      {"a supervisor by the rule", [](TProtocolStatusModel &m, TProjectAccessReader &a, TValidationStatus s) {
         return m.GetProtocolsByStatus(s, -1, a.User(2, std::nullopt));
       }},
  };
  for (const auto &r : readers) {
    SCOPED_TRACE(r.who);
    EXPECT_EQ(titles(r.list(ps, access, vsInReview)), QStringList({"kept"}));
    // The only draft belongs to a binned item, so no reader lists any draft.
    EXPECT_EQ(titles(r.list(ps, access, vsDraft)), QStringList());
  }
  // Clearing the flags restores both items, and their protocols appear again in time order.
  nb->exec("UPDATE Items SET IsDeleted = 0 WHERE ID IN (2, 3)");
  for (const auto &r : readers) {
    SCOPED_TRACE(r.who);
    EXPECT_EQ(titles(r.list(ps, access, vsInReview)), QStringList({"kept", "binned", "under binned"}));
  }
}

// Instantiates the TEST_P cases of this fixture; gtest runs none of them without it.
QOR_BOTH_BACKENDS(ProtocolStatus);

}  // namespace
