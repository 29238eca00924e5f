#pragma once
// Audit rules (which file and value types the items of an action type on a
// piece of equipment must have) and the data-quality audit of a project or
// folder.
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

enum TAuditCategory : int { acHealth, acRule };

struct TAuditViolation {
  TAuditCategory Category = acHealth;
  QString RuleTitle;  // "Missing values" / "Missing files" for health findings
  TAuditSeverity RuleSeverity = asWarning;
  qint32 ItemId = 0;
  QString ItemTitle;
  qint32 ProjectId = 0;
  qint32 FolderId = 0;
  QString ProjectPath;    // project title [+ " > " + folder title]
  QString MissingFiles;   // file type descriptions joined by ", "
  QString MissingValues;  // value type titles joined by ", "
};

struct TAuditReport {
  QString TargetTitle;
  std::vector<TAuditViolation> Violations;  // health findings first, then rule findings
  qint32 TotalItemsChecked = 0;
  qint32 TotalRulesApplied = 0;
  TDateTime RunDate;
};

class TAuditModel : public TManagerModel {
 public:
  explicit TAuditModel(TObjectManager &Manager) : TManagerModel(Manager) {}

  std::vector<std::shared_ptr<TAuditRule>> GetAllRules();
  std::shared_ptr<TAuditRule> GetRule(qint32 Id);
  // Inserts a new rule, then flushes (which writes an existing rule's changes).
  void SaveRule(const std::shared_ptr<TAuditRule> &Rule);
  // Removes the rule with its required files and values.
  void DeleteRule(const std::shared_ptr<TAuditRule> &Rule);
  // True when another rule than ExcludeRuleId has that action type and equipment.
  bool RuleExistsFor(qint32 ActionTypeId, qint32 EquipmentId, qint32 ExcludeRuleId);
  // Health checks and active rules over the non-deleted items of a project
  // (FolderId > 0: only that folder's own items). A fixed number of queries,
  // whatever the number of items.
  TAuditReport RunAudit(qint32 ProjectId, qint32 FolderId);

 private:
  TItemDictionary Dic;
};
