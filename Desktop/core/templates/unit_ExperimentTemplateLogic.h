#pragma once
// The experiment-template dialogs without widgets: the structure tree read
// from and written to the stored JSON, the manager's category list, the
// chooser's card groups and preview, and the manager's template commands
// with their messages.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "entities/unit_Types.h"

class IPrompter;
class TActionType;
class TDataModel;
class TExperimentTemplate;
class TExperimentTemplateModel;
class TActionTypeModel;
class TItem;

// One node of a template's structure tree.
struct TTemplateNodeData {
  QString Title;
  TItemLevel Level = TItemLevel::Item;
  TItemType ItemType = TItemType::Other;
  qint32 ActionTypeId = 0;  // 0 = none
  QString ActionTypeName;
  QString EquipmentName;  // the chooser's preview only
};

struct TStructureNode {
  TTemplateNodeData Data;
  std::vector<TStructureNode> Children;
};

TStructureNode MakeStructureNode(const QString &Title, TItemLevel Level, TItemType Type = TItemType::Other,
                                 qint32 ActionTypeId = 0);

// Action under an Item, Item under anything else.
TItemLevel DefaultChildLevel(TItemLevel ParentLevel);

// The root of a stored structure; nullopt for empty or unreadable text or a
// text with neither "proc" nor "item". Clamp (the manager) maps levels
// outside Proc..Folder to Item and types outside the list to Other; the
// chooser keeps them as read (and a missing root title is RootTitleDefault).
std::optional<TStructureNode> ParseTemplateStructure(const QString &Json, bool Clamp,
                                                     const QString &RootTitleDefault = QStringLiteral("Untitled"));
// The stored form: root under "item" for an Item root, else "proc"; indented by 2.
QString WriteTemplateStructure(const TStructureNode &Root);
// "Level: Title", then " [action type]" when the node has one.
QString StructureNodeText(const TTemplateNodeData &Node);
// The chooser's text: " (equipment)" before " [action type]".
QString PreviewNodeText(const TTemplateNodeData &Node);
// Fills action type and equipment names from the action types (unknown ids
// keep no names).
void ResolveActionTypes(TStructureNode &Root, TActionTypeModel &Types);

// The manager's template list.
enum TTemplateListNodeKind { tnkCategory, tnkTemplate };
struct TTemplateListNodeData {
  TTemplateListNodeKind Kind = tnkCategory;
  qint32 TemplateId = 0;
  QString Name;
  QString Category;
  QString Description;
};
struct TTemplateListCategory {
  TTemplateListNodeData Node;
  std::vector<TTemplateListNodeData> Templates;
};
extern const QString UncategorizedCategory;  // "(Uncategorized)"
// Categories sorted case-insensitively; texts that differ only in case are
// one category spelled as the first template (name order) spells it, and
// their templates all go under it.
std::vector<TTemplateListCategory> BuildTemplateList(const std::vector<std::shared_ptr<TExperimentTemplate>> &Templates);

// The chooser's card groups: by exact category text, ordinal order,
// "(Uncategorized)" last; templates keep the model's name order.
struct TChooserGroup {
  QString Category;
  std::vector<std::shared_ptr<TExperimentTemplate>> Templates;
};
std::vector<TChooserGroup> BuildChooserGroups(const std::vector<std::shared_ptr<TExperimentTemplate>> &Templates);

// The manager's commands that reach the model, each with its messages.
class TExperimentTemplateCommands {
 public:
  TExperimentTemplateCommands(TExperimentTemplateModel &Model, IPrompter &Prompter, qint32 UserId);
  // Also reaches the action types, for the dialogs' lists and previews.
  TExperimentTemplateCommands(TDataModel &Dm, IPrompter &Prompter, qint32 UserId);

  std::vector<std::shared_ptr<TExperimentTemplate>> Templates();
  std::shared_ptr<TExperimentTemplate> TemplateById(qint32 TemplateId);
  // Empty without the data model's action types.
  std::vector<std::shared_ptr<TActionType>> ActionTypes();
  // ResolveActionTypes against the data model's action types (no-op without them).
  void ResolveNames(TStructureNode &Root);
  // The new experiment's root item; nullptr when the template is missing or unusable.
  std::shared_ptr<TItem> Apply(qint32 TemplateId, qint32 ProjectId, qint32 FolderId, const QString &Title);

  // The root question; nullopt on Cancel, else True for a Procedure root.
  std::optional<bool> AskRootIsProc();
  // A new template with the trimmed name; nullptr for an empty name or Cancel.
  std::shared_ptr<TExperimentTemplate> Add(const QString &Name);
  bool Delete(qint32 TemplateId);
  std::shared_ptr<TExperimentTemplate> Duplicate(qint32 TemplateId);
  // Writes the details and, when Root is given, the structure; False when
  // the template no longer exists.
  bool Save(qint32 TemplateId, const std::optional<TTemplateListNodeData> &Details, const std::optional<TStructureNode> &Root);
  bool Export(qint32 TemplateId, const QString &FilePath);
  std::shared_ptr<TExperimentTemplate> Import(const QString &FilePath);
  // Every "*.qortemplate" directly in the folder; the count imported.
  int ImportAll(const QString &Folder);

 private:
  TExperimentTemplateModel &FModel;
  TActionTypeModel *FActionTypes = nullptr;
  IPrompter &FPrompter;
  qint32 FUserId;
};
