/*
 * Keeps audit rules through the object manager and runs the data-quality audit of a project or
 * folder. RunAudit reads the target's items, then each item's file type ids and value type ids. It
 * does this with three SQL statements that share one item filter and one parameter list. It then
 * loads folder titles and records health findings for Proc and Action items. Finally it groups
 * active rules by (action type, equipment) and checks each item matching such a pair against the
 * file and value types the rule requires. Health findings are pushed before rule findings.
 */
#include "models/unit_AuditModel.h"

#include <QHash>
#include <map>
#include <unordered_map>
#include <unordered_set>

using namespace qor::orm;
namespace db = qor::db;

std::vector<std::shared_ptr<TAuditRule>> TAuditModel::GetAllRules() { return FManager.Query<TAuditRule>().List(); }

std::shared_ptr<TAuditRule> TAuditModel::GetRule(qint32 Id) { return FManager.Find<TAuditRule>(Id); }

void TAuditModel::SaveRule(const std::shared_ptr<TAuditRule> &Rule) {
  // Only a new rule (Id 0) is saved. An existing one is already tracked, and Flush writes its
  // changes.
  if (Rule->Id == 0) FManager.Save(Rule);
  FManager.Flush();
}

void TAuditModel::DeleteRule(const std::shared_ptr<TAuditRule> &Rule) {
  FManager.Remove(Rule);
  FManager.Flush();
}

bool TAuditModel::RuleExistsFor(qint32 ActionTypeId, qint32 EquipmentId, qint32 ExcludeRuleId) {
  // Excluding the rule being edited keeps it from counting as its own duplicate.
  return FManager.Query<TAuditRule>()
             .Where(Eq("ActionType.Id", ActionTypeId) && Eq("Equipment.Id", EquipmentId) && Ne("Id", ExcludeRuleId))
             .Count() > 0;
}

namespace {

// Plain values read by SQL, so no item entities are loaded for large projects.
struct AuditItem {
  qint32 id, folderId;
  QString title;
  TItemLevel level;
  qint32 actionType, equipment;  // 0 when none
};

// Item id -> the type ids (file types or value types) of its rows.
using TypeIdsByItem = std::unordered_map<qint32, std::vector<qint32>>;

}  // namespace

TAuditReport TAuditModel::RunAudit(qint32 ProjectId, qint32 FolderId) {
  TAuditReport report;
  report.RunDate = TDateTime::Now();
  auto &c = FManager.Connection();
  auto q = [&](const char *name) { return c.quote(QString::fromLatin1(name)); };

  // The target's items and, per item, the types of its files and values:
  // three statements, joined on the same item filter.
  const QString itemFilter = " WHERE i." + q("ProjectID") + " = ? AND i." + q("IsDeleted") + " = 0" +
                             (FolderId > 0 ? " AND i." + q("FolderID") + " = ?" : QString());
  // The values follow the filter's placeholders, project first and then folder. Each of the three
  // statements uses itemFilter once, so all of them reuse this list.
  db::Params params{qint64(ProjectId)};
  if (FolderId > 0) params.push_back(qint64(FolderId));

  std::vector<AuditItem> items;
  {
    // Ordering by ID keeps the items, and so the findings, in id order.
    auto st = c.prepare("SELECT i." + q("ID") + ", i." + q("FolderID") + ", i." + q("Title") + ", i." + q("Level") + ", i." +
                        q("ActionType") + ", i." + q("EquipmentId") + " FROM " + q("Items") + " i" + itemFilter + " ORDER BY i." +
                        q("ID"));
    st->bindAll(params);
    st->execute();
    while (st->next())
      items.push_back(
          {qint32(db::toInt(st->value(0, db::ValueType::Integer))), qint32(db::toInt(st->value(1, db::ValueType::Integer))),
           db::toText(st->value(2, db::ValueType::Text)), TItemLevel(db::toInt(st->value(3, db::ValueType::Integer))),
           qint32(db::toInt(st->value(4, db::ValueType::Integer))), qint32(db::toInt(st->value(5, db::ValueType::Integer)))});
  }
  // An item with no rows in the table gets no key in the map; the checks below rely on that.
  auto typesOf = [&](const char *table) {
    TypeIdsByItem out;
    auto st = c.prepare("SELECT x." + q("ItemID") + ", x." + q("TypeID") + " FROM " + q(table) + " x INNER JOIN " + q("Items") +
                        " i ON i." + q("ID") + " = x." + q("ItemID") + itemFilter);
    st->bindAll(params);
    st->execute();
    while (st->next())
      out[qint32(db::toInt(st->value(0, db::ValueType::Integer)))].push_back(
          qint32(db::toInt(st->value(1, db::ValueType::Integer))));
    return out;
  };
  const TypeIdsByItem fileTypes = typesOf("Files");
  const TypeIdsByItem valueTypes = typesOf("DataValues");

  report.TotalItemsChecked = qint32(items.size());
  const auto project = FManager.Find<TProject>(ProjectId);
  // A missing project leaves the title empty.
  const QString projectTitle = project ? project->Title : QString();
  std::unordered_map<qint32, QString> folderTitles;
  // Titles cover the whole project, so each item's folder can be named even without a folder
  // filter.
  for (const auto &f : FManager.Query<TFolder>().Where(Eq("ProjectID", ProjectId)).List()) folderTitles[f->Id] = f->Title;
  report.TargetTitle = projectTitle;
  // The folder is added only when it belongs to the project's folders.
  if (FolderId > 0 && folderTitles.count(FolderId)) report.TargetTitle += " > " + folderTitles[FolderId];

  auto violation = [&](const AuditItem &it, TAuditCategory cat, const QString &title, TAuditSeverity sev) {
    TAuditViolation v;
    v.Category = cat;
    v.RuleTitle = title;
    v.RuleSeverity = sev;
    v.ItemId = it.id;
    v.ItemTitle = it.title;
    v.ProjectId = ProjectId;
    v.FolderId = it.folderId;
    v.ProjectPath = projectTitle;
    auto f = folderTitles.find(it.folderId);
    // An item with folder 0 or an unknown folder keeps the bare project title.
    if (it.folderId > 0 && f != folderTitles.end()) v.ProjectPath += " > " + f->second;
    return v;
  };

  for (const auto &it : items) {
    // Only Proc and Action items get health checks; only Action items must also have files.
    if (it.level != TItemLevel::Proc && it.level != TItemLevel::Action) continue;
    if (!valueTypes.count(it.id)) {
      auto v = violation(it, acHealth, QStringLiteral("Missing values"), asWarning);
      v.MissingValues = QStringLiteral("(none)");
      report.Violations.push_back(std::move(v));
    }
    if (it.level == TItemLevel::Action && !fileTypes.count(it.id)) {
      auto v = violation(it, acHealth, QStringLiteral("Missing files"), asWarning);
      v.MissingFiles = QStringLiteral("(none)");
      report.Violations.push_back(std::move(v));
    }
  }

  // Active rules with both an action type and equipment, grouped by that pair.
  struct Requirement {
    qint32 typeId;
    QString name;
  };
  struct Rule {
    QString title;
    TAuditSeverity severity;
    std::vector<Requirement> files, values;
  };
  std::map<std::pair<qint32, qint32>, std::vector<Rule>> rulesByKey;
  for (const auto &r : FManager.Query<TAuditRule>().Where(Eq("IsActive", true)).OrderBy("Id").List()) {
    const auto at = r->ActionType.Id(), eq = r->Equipment.Id();
    // A rule lacking either key, or holding a 0, is skipped and is not counted in
    // TotalRulesApplied.
    if (!at || !eq || *at == 0 || *eq == 0) continue;
    Rule rule{r->Title, r->Severity, {}, {}};
    for (const auto &f : r->RequiredFiles.Items())
      if (auto ft = f->FileType.Get()) rule.files.push_back({ft->Id, ft->Description});
    for (const auto &v : r->RequiredValues.Items())
      if (auto vt = v->ValueType.Get()) rule.values.push_back({vt->Id, vt->Title});
    // Several rules can share one pair, and each of them is applied.
    rulesByKey[{*at, *eq}].push_back(std::move(rule));
    ++report.TotalRulesApplied;
  }
  // With no usable rules the report holds the health findings only.
  if (rulesByKey.empty()) return report;

  // A null have means the item has no rows of that kind, so every requirement is missing. Required
  // A (1) and B (2) against have {2, 5} gives "A".
  auto missing = [](const std::vector<Requirement> &required, const std::vector<qint32> *have) {
    QStringList out;
    for (const auto &r : required)
      if (!have || std::find(have->begin(), have->end(), r.typeId) == have->end()) out << r.name;
    return out.join(QStringLiteral(", "));
  };
  for (const auto &it : items) {
    // An item without an action type or equipment cannot match any rule.
    if (it.actionType == 0 || it.equipment == 0) continue;
    auto rules = rulesByKey.find({it.actionType, it.equipment});
    if (rules == rulesByKey.end()) continue;
    auto files = fileTypes.find(it.id);
    auto values = valueTypes.find(it.id);
    for (const Rule &rule : rules->second) {
      const QString mf = missing(rule.files, files == fileTypes.end() ? nullptr : &files->second);
      const QString mv = missing(rule.values, values == valueTypes.end() ? nullptr : &values->second);
      // A rule fully met by the item adds no finding.
      if (mf.isEmpty() && mv.isEmpty()) continue;
      auto v = violation(it, acRule, rule.title, rule.severity);
      v.MissingFiles = mf;
      v.MissingValues = mv;
      report.Violations.push_back(std::move(v));
    }
  }
  return report;
}
