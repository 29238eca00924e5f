// The review workflow of protocols.
#include <gtest/gtest.h>

#include "RowFixture.h"
#include "models/unit_ProtocolStatusModel.h"

using namespace qortest;

namespace {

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
        const bool expected = r.to[to][role] == roleLetter[role];
        EXPECT_EQ(TProtocolStatusModel::CanTransition(r.from, TValidationStatus(to), TDBRole(role)), expected)
            << "from " << r.from << " to " << to << " as role " << role;
      }
  EXPECT_EQ(TProtocolStatusModel::GetAllowedTransitions(vsInReview, dbPowerUser),
            (std::vector<TValidationStatus>{vsApproved, vsRejected}));
  EXPECT_TRUE(TProtocolStatusModel::GetAllowedTransitions(TValidationStatus(7), dbAdmin).empty());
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
  nb->exec("UPDATE LabEntries SET ProtocolType = NULL WHERE ID = 13");
  nb->exec("UPDATE LabEntries SET ValidationStatus = 1 WHERE ID = 13");  // untyped, never listed

  auto &ps = nb->dm().ProtocolStatus();
  auto inReview = ps.GetProtocolsByStatus(vsInReview, 0);
  ASSERT_EQ(inReview.size(), 2u);
  EXPECT_EQ(inReview[0]->Title, QString("early"));
  EXPECT_EQ(inReview[1]->Title, QString("late"));
  ASSERT_EQ(ps.GetProtocolsByStatus(vsInReview, 2).size(), 1u);

  auto p = nb->m().Find<TProtocol>(10);
  p->ValidationStatus = vsRejected;
  ps.RecordStatusChange(10, vsInReview, vsRejected, 5, "needs units");
  p->ValidationStatus = vsDraft;
  ps.RecordStatusChange(10, vsRejected, vsDraft, 2, "");
  EXPECT_EQ(nb->count("SELECT ValidationStatus FROM LabEntries WHERE ID = 10"), vsDraft);
  auto history = ps.GetStatusHistory(10);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]->NewStatus, vsRejected);
  EXPECT_EQ(history[0]->Comment, QString("needs units"));
  EXPECT_EQ(history[0]->ChangedBy, 5);
  EXPECT_EQ(history[1]->NewStatus, vsDraft);
  EXPECT_TRUE(ps.GetStatusHistory(11).empty());
}

QOR_BOTH_BACKENDS(ProtocolStatus);

}  // namespace
