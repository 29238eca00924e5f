#pragma once
// The audit rule editor's logic: the rules with their lookups (action types,
// equipment, file types, value types), the rule being edited as plain values
// for the form, and adding, saving and deleting through the audit model.
// Questions and warnings go through the prompter.
#include <QAbstractListModel>
#include <QDateTime>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "entities/unit_Types.h"

class IPrompter;
class TAuditModel;
class TAuditRule;
class TObjectManager;

struct TAuditLookup {
  qint32 Id = 0;
  QString Text;
};

// What the form shows of the current rule; indexes are positions in the
// lookups (-1: none selected).
struct TAuditRuleForm {
  bool Enabled = false;  // a rule is current: editors, Save and Delete enabled
  QString Title;
  int ActionType = -1;
  int Equipment = -1;
  int Severity = -1;  // TAuditSeverity ordinal
  bool Active = false;
  QString Description;
  std::vector<bool> FileTypes;   // checked, by position in FileTypes()
  std::vector<bool> ValueTypes;  // checked, by position in ValueTypes()
};

// The control a failed save puts the focus on.
enum class TAuditRuleField { None, Title, ActionType, Equipment, FileTypes };

// The rules as the list shows them: the title, " (inactive)" when not active.
class TAuditRuleListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Roles { RuleIdRole = Qt::UserRole + 1, TitleRole, ActiveRole };
  struct Line {
    qint32 Id = 0;
    QString Title;
    bool Active = true;
  };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex &Parent = {}) const override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;
  void SetLines(std::vector<Line> Lines);
  void Append(Line L);

 private:
  std::vector<Line> FLines;
};

class TAuditRuleLogic {
 public:
  TAuditRuleLogic(TObjectManager &Manager, TAuditModel &Audit, IPrompter &Prompter, qint32 UserId);
  ~TAuditRuleLogic();

  static bool MayManage(TDBRole Role);
  static QString PermissionText() { return QStringLiteral("You do not have permission to manage audit rules."); }
  static QStringList SeverityNames() { return {QStringLiteral("Error"), QStringLiteral("Warning")}; }

  // Fills the four lookups, in the order the database returns the rows.
  void FillLookups();
  const std::vector<TAuditLookup> &ActionTypes() const { return FActionTypes; }
  const std::vector<TAuditLookup> &Equipments() const { return FEquipments; }
  const std::vector<TAuditLookup> &FileTypes() const { return FFileTypes; }
  const std::vector<TAuditLookup> &ValueTypes() const { return FValueTypes; }

  // Reads the rules; the first becomes current when there is one.
  void LoadRules();
  TAuditRuleListModel &Rules() { return FList; }
  int RuleCount() const { return int(FRules.size()); }

  // Makes rule I current (outside the list: none) and returns its form.
  const TAuditRuleForm &ShowRule(int I);
  const TAuditRuleForm &Form() const { return FForm; }
  int CurrentIndex() const { return FCurrent; }

  // A new rule, not stored until saved; becomes current.
  void AddRule();
  // Asks, then discards a new rule or deletes a stored one; false when the
  // user said No (the rule stays current and the form keeps its edits).
  bool DeleteRule();
  // Validates Edited (warning and the field to focus on failure), then
  // stores the current rule with its requirements and shows it again.
  TAuditRuleField SaveRule(const TAuditRuleForm &Edited);

  static QString DeleteQuestion(const QString &Title) { return QStringLiteral("Delete rule \"%1\"?").arg(Title); }
  static QString DuplicateWarning() {
    return QStringLiteral(
        "A rule already exists for this Action Type and Equipment combination. The rule will be saved, but you may want to "
        "review for duplicates.");
  }

 private:
  void refreshList();

  TObjectManager &FManager;
  TAuditModel &FAudit;
  IPrompter &FPrompter;
  qint32 FUserId;
  std::vector<TAuditLookup> FActionTypes, FEquipments, FFileTypes, FValueTypes;
  std::vector<std::shared_ptr<TAuditRule>> FRules;
  int FCurrent = -1;
  TAuditRuleForm FForm;
  TAuditRuleListModel FList;
};
