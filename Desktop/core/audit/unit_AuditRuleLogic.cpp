/*
 * Backs the audit rule editor. TAuditRuleListModel mirrors the rules' ids, titles and active flags
 * for the list view. TAuditRuleLogic holds the rules read from TAuditModel, lookup lists read from
 * TObjectManager, the selected index FCurrent and the form on show. The form's combo indexes and
 * check positions are positions in the lookup lists, so FillLookups has to run before rules are
 * shown, or every check vector comes out empty. Editing runs from ShowRule filling FForm to
 * SaveRule, which checks an edited copy, writes the rule together with its required file and value
 * types, then reloads all rules and selects the same position again.
 */
#include "audit/unit_AuditRuleLogic.h"

#include <algorithm>

#include "entities/Entities.h"
#include "models/unit_AuditModel.h"
#include "shared/unit_Prompter.h"

// ---- list model

int TAuditRuleListModel::rowCount(const QModelIndex &Parent) const { return Parent.isValid() ? 0 : int(FLines.size()); }

QVariant TAuditRuleListModel::data(const QModelIndex &Index, int Role) const {
  if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Line &l = FLines[size_t(Index.row())];
  switch (Role) {
    case Qt::DisplayRole:
      // The "(inactive)" mark goes on the displayed text only; TitleRole gives the bare title.
      return l.Active ? l.Title : l.Title + QStringLiteral(" (inactive)");
    case RuleIdRole:
      return l.Id;
    case TitleRole:
      return l.Title;
    case ActiveRole:
      return l.Active;
  }
  return {};
}

QHash<int, QByteArray> TAuditRuleListModel::roleNames() const {
  auto names = QAbstractListModel::roleNames();
  names.insert({{RuleIdRole, "ruleId"}, {TitleRole, "title"}, {ActiveRole, "active"}});
  return names;
}

void TAuditRuleListModel::SetLines(std::vector<Line> Lines) {
  // The whole list is replaced, so the model reports a full reset.
  beginResetModel();
  FLines = std::move(Lines);
  endResetModel();
}

void TAuditRuleListModel::Append(Line L) {
  const int row = int(FLines.size());
  // Inserts one row after the current last one.
  beginInsertRows({}, row, row);
  FLines.push_back(std::move(L));
  endInsertRows();
}

// ---- logic

namespace {

int indexOfId(const std::vector<TAuditLookup> &List, std::optional<qint32> Id) {
  // Gives -1 for an unset id or for one missing from the list, which leaves the matching combo
  // with no selection.
  if (!Id) return -1;
  auto it = std::find_if(List.begin(), List.end(), [&](const TAuditLookup &l) { return l.Id == *Id; });
  return it == List.end() ? -1 : int(it - List.begin());
}

// A position out of range, including -1 for no selection, gives 0, which SaveRule treats as
// nothing chosen.
qint32 idAt(const std::vector<TAuditLookup> &List, int I) { return I >= 0 && size_t(I) < List.size() ? List[size_t(I)].Id : 0; }

bool anyChecked(const std::vector<bool> &Checks) { return std::find(Checks.begin(), Checks.end(), true) != Checks.end(); }

}  // namespace

TAuditRuleLogic::TAuditRuleLogic(TObjectManager &Manager, TAuditModel &Audit, IPrompter &Prompter, qint32 UserId)
    : FManager(Manager), FAudit(Audit), FPrompter(Prompter), FUserId(UserId) {}

TAuditRuleLogic::~TAuditRuleLogic() = default;

// Only power users, super users and admins may manage rules; every other role is refused.
bool TAuditRuleLogic::MayManage(TDBRole Role) { return Role == dbPowerUser || Role == dbSuper || Role == dbAdmin; }

void TAuditRuleLogic::FillLookups() {
  FActionTypes.clear();
  FEquipments.clear();
  FFileTypes.clear();
  FValueTypes.clear();
  // The order of these lists fixes the meaning of every combo index and check position in
  // TAuditRuleForm.
  for (const auto &a : FManager.Query<TActionType>().List()) FActionTypes.push_back({a->Id, a->Title});
  for (const auto &e : FManager.Query<TEquipment>().List()) FEquipments.push_back({e->Id, e->Model + " - " + e->Manufacturer});
  for (const auto &f : FManager.Query<TFileType>().List()) FFileTypes.push_back({f->Id, f->Ext + " - " + f->Description});
  for (const auto &v : FManager.Query<TValueType>().List())
    FValueTypes.push_back({v->Id, v->Symbol + " - " + v->Title + " (" + v->Units + ")"});
}

void TAuditRuleLogic::refreshList() {
  std::vector<TAuditRuleListModel::Line> lines;
  lines.reserve(FRules.size());
  for (const auto &r : FRules) lines.push_back({r->Id, r->Title, r->IsActive});
  FList.SetLines(std::move(lines));
}

void TAuditRuleLogic::LoadRules() {
  FRules = FAudit.GetAllRules();
  // Reset so that no old index points into the newly read rules.
  FCurrent = -1;
  refreshList();
  ShowRule(FRules.empty() ? -1 : 0);
}

const TAuditRuleForm &TAuditRuleLogic::ShowRule(int I) {
  // Starting from a default form means an index out of range shows a default, empty form with
  // FCurrent at -1.
  FForm = TAuditRuleForm{};
  if (I < 0 || size_t(I) >= FRules.size()) {
    FCurrent = -1;
    return FForm;
  }
  FCurrent = I;
  const auto &r = FRules[size_t(I)];
  FForm.Enabled = true;
  FForm.Title = r->Title;
  FForm.Severity = int(r->Severity);
  FForm.Active = r->IsActive;
  FForm.Description = r->Description;
  // The check vectors match the lookup sizes, so position i stands for lookup entry i.
  FForm.FileTypes.assign(FFileTypes.size(), false);
  FForm.ValueTypes.assign(FValueTypes.size(), false);
  // A rule not yet stored (Id 0) keeps the default selections and shows no checks.
  if (r->Id != 0) {
    FForm.ActionType = indexOfId(FActionTypes, r->ActionType.Id());
    FForm.Equipment = indexOfId(FEquipments, r->Equipment.Id());
    for (const auto &f : r->RequiredFiles.Items()) {
      const int at = indexOfId(FFileTypes, f->FileType.Id());
      // A requirement whose type is missing from the lookups is skipped.
      if (at >= 0) FForm.FileTypes[size_t(at)] = true;
    }
    for (const auto &v : r->RequiredValues.Items()) {
      const int at = indexOfId(FValueTypes, v->ValueType.Id());
      if (at >= 0) FForm.ValueTypes[size_t(at)] = true;
    }
  }
  return FForm;
}

void TAuditRuleLogic::AddRule() {
  auto r = std::make_shared<TAuditRule>();
  r->Title = QStringLiteral("New Rule");
  r->IsActive = true;
  r->Severity = asError;
  r->CreatedBy = FUserId;
  r->CreatedDate = TDateTime::Now();
  // The new rule is held only in memory; nothing is written until SaveRule, and its list line
  // carries Id 0.
  FRules.push_back(r);
  FList.Append({0, r->Title, true});
  ShowRule(int(FRules.size()) - 1);
}

bool TAuditRuleLogic::DeleteRule() {
  if (FCurrent < 0) return false;
  const auto rule = FRules[size_t(FCurrent)];
  // No is the default answer, so dismissing the question keeps the rule.
  if (FPrompter.Ask(DeleteQuestion(rule->Title), IPrompter::Yes | IPrompter::No, IPrompter::No) != IPrompter::Yes)
    return false;
  // A rule never stored is only dropped from the list; reloading leaves it out.
  if (rule->Id >= 1) FAudit.DeleteRule(rule);
  FCurrent = -1;
  // The reload drops every rule not yet stored, not only the deleted one, and then selects the
  // first rule.
  LoadRules();
  return true;
}

TAuditRuleField TAuditRuleLogic::SaveRule(const TAuditRuleForm &Edited) {
  if (FCurrent < 0) return TAuditRuleField::None;
  const QString title = Edited.Title.trimmed();
  const qint32 actionType = idAt(FActionTypes, Edited.ActionType);
  const qint32 equipment = idAt(FEquipments, Edited.Equipment);
  // The checks run in a fixed order and stop at the first failure, returning the field to focus;
  // the rule object is not changed until every check passes.
  if (title.isEmpty()) {
    FPrompter.Warn(QStringLiteral("Title is required."));
    return TAuditRuleField::Title;
  }
  if (actionType == 0) {
    FPrompter.Warn(QStringLiteral("Please select an Action Type."));
    return TAuditRuleField::ActionType;
  }
  if (equipment == 0) {
    FPrompter.Warn(QStringLiteral("Please select an Equipment."));
    return TAuditRuleField::Equipment;
  }
  if (!anyChecked(Edited.FileTypes) && !anyChecked(Edited.ValueTypes)) {
    FPrompter.Warn(QStringLiteral("At least one required file type or value type must be checked."));
    return TAuditRuleField::FileTypes;
  }

  const int position = FCurrent;
  const auto rule = FRules[size_t(position)];
  rule->Title = title;
  rule->Description = Edited.Description;
  rule->IsActive = Edited.Active;
  // A severity outside the two known values leaves the rule's previous severity in place.
  if (Edited.Severity == asError || Edited.Severity == asWarning) rule->Severity = TAuditSeverity(Edited.Severity);
  rule->ActionType.SetId(actionType);
  rule->Equipment.SetId(equipment);
  rule->ModifiedBy = FUserId;
  rule->ModifiedDate = TDateTime::Now();
  // A rule for the same action type and equipment only brings a warning; the save still goes
  // ahead.
  if (FAudit.RuleExistsFor(actionType, equipment, rule->Id)) FPrompter.Warn(DuplicateWarning());

  // The requirements go with the rule in the same write, so a failure never
  // leaves a stored rule without them.
  rule->RequiredFiles.Clear();
  // Bounded by both sizes, so a form built for other lookups cannot index past either vector.
  for (size_t i = 0; i < Edited.FileTypes.size() && i < FFileTypes.size(); ++i) {
    if (!Edited.FileTypes[i]) continue;
    auto f = std::make_shared<TAuditRuleFile>();
    f->AuditRule = rule;
    f->FileType.SetId(FFileTypes[i].Id);
    rule->RequiredFiles.Add(f);
  }
  rule->RequiredValues.Clear();
  for (size_t i = 0; i < Edited.ValueTypes.size() && i < FValueTypes.size(); ++i) {
    if (!Edited.ValueTypes[i]) continue;
    auto v = std::make_shared<TAuditRuleValue>();
    v->AuditRule = rule;
    v->ValueType.SetId(FValueTypes[i].Id);
    rule->RequiredValues.Add(v);
  }
  FAudit.SaveRule(rule);

  // Reloading discards any other added rules not yet stored, and the selection is restored by
  // position, so it shows whichever rule GetAllRules places at that index.
  FRules = FAudit.GetAllRules();
  refreshList();
  ShowRule(position);
  return TAuditRuleField::None;
}
