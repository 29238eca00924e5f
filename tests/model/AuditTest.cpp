// Audit log queries, audit rules and the data-quality audit.
#include <gtest/gtest.h>

#include "RowFixture.h"
#include "models/unit_AuditLogModel.h"
#include "models/unit_AuditModel.h"
#include "models/unit_ProjectAccess.h"

#include <set>

using namespace qortest;

namespace {

class Audit : public NotebookOnBothBackends {
 protected:
  std::shared_ptr<TAuditRule> rule(const QString &title, qint32 actionType, qint32 equipment, std::vector<qint32> files,
                                   std::vector<qint32> values, bool active = true, TAuditSeverity sev = asError) {
    auto r = std::make_shared<TAuditRule>();
    r->Title = title;
    r->ActionType.SetId(actionType);
    r->Equipment.SetId(equipment);
    r->Severity = sev;
    r->IsActive = active;
    for (qint32 f : files) {
      auto rf = std::make_shared<TAuditRuleFile>();
      rf->FileType.SetId(f);
      rf->AuditRule = r;
      r->RequiredFiles.Add(rf);
    }
    for (qint32 v : values) {
      auto rv = std::make_shared<TAuditRuleValue>();
      rv->ValueType.SetId(v);
      rv->AuditRule = r;
      r->RequiredValues.Add(rv);
    }
    nb->dm().AuditRules().SaveRule(r);
    return r;
  }
};

// Project "Alloys" with folder "Furnace": a procedure and actions with and
// without files and values, an item-level node, a deleted action and an item
// of another folder.
TEST_P(Audit, HealthChecksThenRulesInItemOrder) {
  nb->project(1, "Alloys", 0);
  nb->folder(5, 1, "Furnace");
  nb->folder(6, 1, "Other");
  nb->fileType(1, ".csv", "Table");
  nb->fileType(2, ".tif", "Image");
  nb->valueType(1, "T", "Temperature", "K");
  nb->valueType(2, "t", "Time", "s");
  nb->equipment(1, "Oven");
  nb->equipment(2, "Press");
  nb->actionType(1, "Anneal");
  using L = TItemLevel;
  nb->item({1, 1, 5, 0, "Proc without values", L::Proc});
  nb->item({2, 1, 5, 1, "Bare action", L::Action, {}, {}, 1, 1});
  nb->item({3, 1, 5, 1, "Action with a file", L::Action, {}, {}, 1, 1});
  nb->item({4, 1, 5, 1, "Sample", L::Item});
  nb->item({5, 1, 5, 1, "Complete action", L::Action, {}, {}, 1, 1});
  nb->item({6, 1, 5, 1, "Other equipment", L::Action, {}, {}, 1, 2});
  nb->item({7, 1, 5, 1, "Deleted", L::Action, {}, {}, 1, 1, true});
  nb->item({8, 1, 6, 0, "Elsewhere", L::Action});
  nb->file(1, 3, 1, "table");
  nb->file(2, 5, 1, "table");
  nb->file(3, 5, 2, "image");
  nb->file(4, 6, 1, "table");
  nb->value(1, 3, 1, 300);
  nb->value(2, 5, 1, 300);
  nb->value(3, 5, 2, 60);
  nb->value(4, 6, 1, 300);

  auto &audit = nb->dm().AuditRules();
  // No rules: health findings only.
  TAuditReport r = audit.RunAudit(1, 5);
  EXPECT_EQ(r.TargetTitle, QString("Alloys > Furnace"));
  EXPECT_EQ(r.TotalItemsChecked, 6);
  EXPECT_EQ(r.TotalRulesApplied, 0);
  EXPECT_FALSE(r.RunDate.IsEmpty());
  struct Finding {
    TAuditCategory cat;
    const char *rule;
    qint32 item;
    const char *files, *values;
  };
  auto expect = [&](const TAuditReport &rep, std::vector<Finding> want) {
    ASSERT_EQ(rep.Violations.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      const auto &v = rep.Violations[i];
      EXPECT_EQ(v.Category, want[i].cat) << i;
      EXPECT_EQ(v.RuleTitle, QString(want[i].rule)) << i;
      EXPECT_EQ(v.ItemId, want[i].item) << i;
      EXPECT_EQ(v.MissingFiles, QString(want[i].files)) << i;
      EXPECT_EQ(v.MissingValues, QString(want[i].values)) << i;
      EXPECT_EQ(v.ProjectPath, QString("Alloys > Furnace")) << i;
    }
  };
  expect(r, {{acHealth, "Missing values", 1, "", "(none)"},
             {acHealth, "Missing values", 2, "", "(none)"},
             {acHealth, "Missing files", 2, "(none)", ""}});

  rule("Anneal needs table, image, T", 1, 1, {1, 2}, {1}, true, asError);
  rule("Anneal needs time", 1, 1, {}, {2}, true, asWarning);
  rule("Inactive", 1, 1, {1}, {1}, false);
  rule("Press rule", 1, 2, {1}, {1});
  r = audit.RunAudit(1, 5);
  EXPECT_EQ(r.TotalRulesApplied, 3);
  expect(r, {{acHealth, "Missing values", 1, "", "(none)"},
             {acHealth, "Missing values", 2, "", "(none)"},
             {acHealth, "Missing files", 2, "(none)", ""},
             {acRule, "Anneal needs table, image, T", 2, "Table, Image", "Temperature"},
             {acRule, "Anneal needs time", 2, "", "Time"},
             {acRule, "Anneal needs table, image, T", 3, "Image", ""},
             {acRule, "Anneal needs time", 3, "", "Time"}});
  EXPECT_EQ(r.Violations[4].RuleSeverity, asWarning);
  EXPECT_EQ(r.Violations[3].RuleSeverity, asError);

  // The whole project: the other folder's action adds its health findings.
  r = audit.RunAudit(1, 0);
  EXPECT_EQ(r.TargetTitle, QString("Alloys"));
  EXPECT_EQ(r.TotalItemsChecked, 7);
  EXPECT_EQ(audit.RunAudit(99, 0).Violations.size(), 0u);
}

TEST_P(Audit, RulesStoredWithTheirRequirements) {
  nb->fileType(1, ".csv", "Table");
  nb->valueType(1, "T", "Temperature", "K");
  nb->equipment(1, "Oven");
  nb->actionType(1, "Anneal");
  auto &audit = nb->dm().AuditRules();
  auto r1 = rule("R1", 1, 1, {1}, {1});
  EXPECT_FALSE(audit.RuleExistsFor(1, 1, r1->Id));
  EXPECT_TRUE(audit.RuleExistsFor(1, 1, 0));
  auto r2 = rule("R2", 1, 1, {}, {}, false);
  EXPECT_TRUE(audit.RuleExistsFor(1, 1, r1->Id));
  r2->Title = "R2 renamed";
  audit.SaveRule(r2);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM AuditRules WHERE Title = 'R2 renamed'"), 1);
  EXPECT_EQ(audit.GetAllRules().size(), 2u);
  audit.DeleteRule(r1);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM AuditRuleFiles"), 0);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM AuditRuleValues"), 0);
  EXPECT_FALSE(audit.GetRule(r1->Id));
}

TEST_P(Audit, LogsOfOneDayNewestFirstWithFilters) {
  const auto at = [](int d, int h) { return TDateTime::FromParts(2024, 3, d, h); };
  struct Row {
    TDateTime when;
    TAuditEntityType type;
    TAuditOperation op;
    qint32 user;
  } rows[] = {{at(4, 23), aetItem, aoCreate, 1}, {at(5, 0), aetItem, aoCreate, 1}, {at(5, 9), aetFile, aoUpdate, 2},
              {at(5, 23), aetItem, aoDelete, 1}, {at(6, 0), aetItem, aoCreate, 1}, {at(6, 1), aetItem, aoCreate, 1}};
  int id = 1;
  for (const Row &r : rows)
    nb->exec(
        "INSERT INTO AuditLog (Id, EntityType, EntityId, Operation, UserId, Timestamp, Description) "
        "VALUES (?, ?, 1, ?, ?, ?, 'x')",
        {qint64(id++), qint64(r.type), qint64(r.op), qint64(r.user), r.when});
  auto &log = nb->dm().AuditLog();
  auto ids = [](const std::vector<std::shared_ptr<TAuditLog>> &l) {
    std::vector<qint32> out;
    for (const auto &e : l) out.push_back(e->Id);
    return out;
  };
  const TDateTime day = TDateTime::FromParts(2024, 3, 5);
  // DateTo plus one day reaches midnight of the next day.
  EXPECT_EQ(ids(log.GetLogs(day, day, -1, -1, 0)), (std::vector<qint32>{5, 4, 3, 2}));
  EXPECT_EQ(ids(log.GetLogs(day, day, aetItem, -1, 0)), (std::vector<qint32>{5, 4, 2}));
  EXPECT_EQ(ids(log.GetLogs(day, day, -1, aoUpdate, 0)), (std::vector<qint32>{3}));
  EXPECT_EQ(ids(log.GetLogs(day, day, -1, -1, 2)), (std::vector<qint32>{3}));
}

// The activity of a reader: entries about records of projects he may read,
// for every kind of record, and entries about records that are gone only
// when they are his own.
TEST_P(Audit, ReadableLogsFollowTheProjectAccessRule) {
  nb->user(1, "ana", dbUser);
  nb->user(2, "bea", dbUser);
  nb->user(3, "sue", dbSuper);
  nb->user(4, "gus", dbGuest);
  nb->project(1, "Ana's", 1);
  nb->project(2, "Bea's", 2);
  nb->project(3, "Shared with ana", 2);
  nb->permission(1, 3, 1, alReadOnly);
  nb->permission(2, 2, 4, alReadOnly);
  nb->fileType(1, ".csv", "Table");
  nb->valueType(1, "T", "Temperature", "K");
  // In each project: a folder, an item, a file, a protocol, a note, a value
  // and a signature, keyed 10 x project + n.
  for (qint32 p = 1; p <= 3; ++p) {
    nb->folder(10 * p, p, "F");
    nb->item({10 * p, p, 0, 0, "Run"});
    nb->file(10 * p, 10 * p, 1, "f");
    nb->entry(10 * p, 10 * p, "protocol");
    nb->entry(10 * p + 1, 10 * p, "note", ptNote);
    nb->value(10 * p, 10 * p, 1, 1.0);
    nb->sign(10 * p, 10 * p, 1);
  }
  // Entry ids: 100 x project + 10 x kind + n; kind 9 names a record that is gone.
  qint32 id = 0;
  std::vector<qint32> ids;
  auto entry = [&](qint32 entryId, TAuditEntityType type, qint32 entity, qint32 user) {
    nb->exec(
        "INSERT INTO AuditLog (Id, EntityType, EntityId, Operation, UserId, Timestamp, Description) VALUES (?, ?, ?, 0, ?, ?, 'x')",
        {qint64(entryId), qint64(type), qint64(entity), qint64(user), TDateTime::FromParts(2024, 3, 5, 9, 0, ++id)});
  };
  for (qint32 p = 1; p <= 3; ++p) {
    const qint32 key = 10 * p, base = 100 * p;
    entry(base + 0, aetProject, p, 2);
    entry(base + 1, aetFolder, key, 2);
    entry(base + 2, aetItem, key, 2);
    entry(base + 3, aetFile, key, 2);
    entry(base + 4, aetProtocol, key, 2);
    entry(base + 5, aetNote, key + 1, 2);
    entry(base + 6, aetValue, key, 2);
    entry(base + 7, aetSignature, key, 2);
  }
  // Records that are gone: ana's own entries and bea's.
  const TAuditEntityType kinds[] = {aetProject, aetFolder, aetItem, aetFile, aetProtocol, aetNote, aetValue, aetSignature};
  for (qint32 k = 0; k < 8; ++k) {
    entry(490 + k, kinds[k], 9000 + k, 1);
    entry(590 + k, kinds[k], 9000 + k, 2);
  }

  auto &log = nb->dm().AuditLog();
  TProjectAccessReader access(nb->m());
  const TDateTime from = TDateTime::FromParts(2024, 3, 5), to = TDateTime::FromParts(2024, 3, 6);
  auto seen = [&](qint32 reader, std::optional<TDBRole> role = std::nullopt, qint32 user = 0, int limit = 500) {
    std::set<qint32> out;
    for (const auto &r : log.GetReadableLogs(from, to, user, access.User(reader, role), limit)) out.insert(r.Id);
    return out;
  };
  auto range = [](std::initializer_list<std::pair<qint32, qint32>> spans) {
    std::set<qint32> out;
    for (auto [first, last] : spans)
      for (qint32 i = first; i <= last; ++i) out.insert(i);
    return out;
  };
  // Ana: her project and the shared one, and what she did to records now gone.
  EXPECT_EQ(seen(1), range({{100, 107}, {300, 307}, {490, 497}}));
  // Bea: her two projects and her own gone records.
  EXPECT_EQ(seen(2), range({{200, 207}, {300, 307}, {590, 597}}));
  // The guest reads Bea's project through his permission.
  EXPECT_EQ(seen(4), range({{200, 207}}));
  // Supervisors, and anyone acting with such a role, see everything.
  const std::set<qint32> all = range({{100, 107}, {200, 207}, {300, 307}, {490, 497}, {590, 597}});
  EXPECT_EQ(seen(3), all);
  EXPECT_EQ(seen(1, dbAdmin), all);
  // Nobody sees nothing.
  EXPECT_TRUE(seen(0, dbUser).empty());
  // Filtered by user, newest first and limited.
  EXPECT_EQ(seen(1, std::nullopt, 2), range({{100, 107}, {300, 307}}));
  const auto newest = log.GetReadableLogs(from, to, 0, access.User(1), 3);
  ASSERT_EQ(newest.size(), 3u);
  EXPECT_EQ(newest[0].Id, 497);
  EXPECT_EQ(newest[2].Id, 495);
  // The time window is exact at both ends.
  const TDateTime first = TDateTime::FromParts(2024, 3, 5, 9, 0, 1), last = TDateTime::FromParts(2024, 3, 5, 9, 0, 40);
  EXPECT_EQ(log.GetReadableLogs(first, last, 0, access.User(3), 500).size(), 40u);
  EXPECT_EQ(log.GetReadableLogs(TDateTime(first.Ms + 1), TDateTime(last.Ms - 1), 0, access.User(3), 500).size(), 38u);
}

QOR_BOTH_BACKENDS(Audit);

}  // namespace
