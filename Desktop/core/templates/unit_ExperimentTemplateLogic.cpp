/*
 * Converts experiment template structures between their stored JSON and a tree of nodes, formats
 * node texts and groups templates for the list and the chooser. The JSON has one root object under
 * "proc" or "item", and that key gives the root's level. Lower nodes carry their own level, type,
 * optional action type id and children. TExperimentTemplateCommands wraps
 * TExperimentTemplateModel: it asks the user through IPrompter before adding or deleting, and
 * turns failures to save, export or import into messages instead of passing the exception on.
 */
#include "templates/unit_ExperimentTemplateLogic.h"

#include <QCollator>
#include <QDir>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "entities/Entities.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_ExperimentTemplateModel.h"
#include "unit_DataModel.h"
#include "shared/unit_Prompter.h"
#include "shared/unit_DesktopLog.h"

using ojson = nlohmann::ordered_json;

const QString UncategorizedCategory = QStringLiteral("(Uncategorized)");

TStructureNode MakeStructureNode(const QString &Title, TItemLevel Level, TItemType Type, qint32 ActionTypeId) {
  TStructureNode n;
  n.Data.Title = Title;
  n.Data.Level = Level;
  n.Data.ItemType = Type;
  n.Data.ActionTypeId = ActionTypeId;
  return n;
}

TItemLevel DefaultChildLevel(TItemLevel ParentLevel) {
  // An Item parent gets Action children by default; a parent of any other level gets Item
  // children.
  return ParentLevel == TItemLevel::Item ? TItemLevel::Action : TItemLevel::Item;
}

namespace {

QString text(const ojson &O, const char *Key, const QString &Default) {
  const auto it = O.find(Key);
  // A missing key or a value of another JSON type gives Default, so a numeric title falls back
  // too.
  return it != O.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : Default;
}

qint64 number(const ojson &O, const char *Key, qint64 Default) {
  const auto it = O.find(Key);
  if (it == O.end() || !it->is_number()) return Default;
  // A float is truncated toward zero: "level": 2.9 reads as 2.
  return it->is_number_float() ? qint64(it->get<double>()) : it->get<qint64>();
}

// Depth is the node's nesting, 1 for the root as ParseTemplateStructure passes it. With Clamp,
// out-of-range values become defaults; without it, they are cast unchanged into the enums.
TStructureNode readNode(const ojson &O, std::optional<TItemLevel> RootLevel, bool Clamp, const QString &TitleDefault, int Depth) {
  TStructureNode n;
  n.Data.Title = text(O, "title", TitleDefault);
  if (RootLevel) {
    // The root's level comes from the key it stood under, and any "level" inside the root is
    // ignored.
    n.Data.Level = *RootLevel;
  } else {
    qint64 level = number(O, "level", 1);
    // With Clamp, level 7 or -1 becomes 1, the same value a missing level gets.
    if (Clamp && (level < 0 || level > 3)) level = 1;
    n.Data.Level = TItemLevel(int(level));
  }
  qint64 type = number(O, "type", 8);
  // With Clamp, type 9 becomes 8, the same value a missing type gets.
  if (Clamp && (type < 0 || type > 8)) type = 8;
  n.Data.ItemType = TItemType(int(type));
  // Negative ids become 0, which means no action type.
  n.Data.ActionTypeId = qint32(std::max<qint64>(0, number(O, "actionTypeId", 0)));
  // Deeper than any item tree may be: the rest is not shown (the model
  // refuses to apply it anyway).
  if (Depth >= MaxItemNesting) return n;
  const auto it = O.find("children");
  // Entries of "children" that are not objects are skipped, and a child without a title reads as
  // "Untitled".
  if (it != O.end() && it->is_array())
    for (const auto &c : *it)
      if (c.is_object()) n.Children.push_back(readNode(c, std::nullopt, Clamp, QStringLiteral("Untitled"), Depth + 1));
  return n;
}

ojson writeNode(const TStructureNode &N, bool Root) {
  ojson o = ojson::object();
  o["title"] = N.Data.Title.toStdString();
  // The root writes no level, since its key carries it. A zero action type id is left out, and
  // "children" is always written, even when empty.
  if (!Root) o["level"] = int(N.Data.Level);
  o["type"] = int(N.Data.ItemType);
  if (N.Data.ActionTypeId > 0) o["actionTypeId"] = N.Data.ActionTypeId;
  ojson children = ojson::array();
  for (const auto &c : N.Children) children.push_back(writeNode(c, false));
  o["children"] = std::move(children);
  return o;
}

QString trimmedCategory(const TExperimentTemplate &T) {
  const QString c = T.Category.trimmed();
  // A blank or whitespace-only category falls under "(Uncategorized)".
  return c.isEmpty() ? UncategorizedCategory : c;
}

}  // namespace

std::optional<TStructureNode> ParseTemplateStructure(const QString &Json, bool Clamp, const QString &RootTitleDefault) {
  const QString trimmed = Json.trimmed();
  // Empty or blank text, text that is not JSON, JSON that is not an object, or an object with
  // neither root key all give nullopt; a parse error does not throw.
  if (trimmed.isEmpty()) return std::nullopt;
  const ojson doc = ojson::parse(trimmed.toStdString(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  // "proc" is tried before "item", so a document with both reads as a procedure. A root key whose
  // value is not an object is passed over.
  for (const auto &[key, level] : {std::pair{"proc", TItemLevel::Proc}, {"item", TItemLevel::Item}}) {
    const auto it = doc.find(key);
    if (it != doc.end() && it->is_object()) return readNode(*it, level, Clamp, RootTitleDefault, 1);
  }
  return std::nullopt;
}

QString WriteTemplateStructure(const TStructureNode &Root) {
  ojson doc = ojson::object();
  // Every root level other than Item is written under "proc", and so reads back as Proc.
  doc[Root.Data.Level == TItemLevel::Item ? "item" : "proc"] = writeNode(Root, true);
  return QString::fromStdString(doc.dump(2));
}

QString StructureNodeText(const TTemplateNodeData &Node) {
  QString s = ItemLevelDisplayName(Node.Level) + QStringLiteral(": ") + Node.Title;
  // The action type's name is shown only for a positive id whose name has already been filled in,
  // for example by ResolveActionTypes.
  if (Node.ActionTypeId > 0 && !Node.ActionTypeName.isEmpty()) s += QStringLiteral(" [") + Node.ActionTypeName + u']';
  return s;
}

QString PreviewNodeText(const TTemplateNodeData &Node) {
  QString s = ItemLevelDisplayName(Node.Level) + QStringLiteral(": ") + Node.Title;
  // The equipment name takes the place of the action type's name when both are set.
  if (!Node.EquipmentName.isEmpty())
    s += QStringLiteral(" (") + Node.EquipmentName + u')';
  else if (!Node.ActionTypeName.isEmpty())
    s += QStringLiteral(" [") + Node.ActionTypeName + u']';
  return s;
}

void ResolveActionTypes(TStructureNode &Root, TActionTypeModel &Types) {
  // When GetType yields nothing, the names stay as they were: they are never cleared here.
  if (Root.Data.ActionTypeId > 0) {
    if (const auto type = Types.GetType(Root.Data.ActionTypeId)) {
      Root.Data.ActionTypeName = type->Title;
      if (const auto eq = type->Equipment.Get()) {
        Root.Data.EquipmentName = eq->Model;
        // Model "M1" with manufacturer "Maker" gives "M1 (Maker)"; without a manufacturer the
        // result is just "M1".
        if (!eq->Manufacturer.isEmpty()) Root.Data.EquipmentName += QStringLiteral(" (") + eq->Manufacturer + u')';
      }
    }
  }
  for (auto &c : Root.Children) ResolveActionTypes(c, Types);
}

std::vector<TTemplateListCategory> BuildTemplateList(const std::vector<std::shared_ptr<TExperimentTemplate>> &Templates) {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::vector<TTemplateListCategory> cats;
  auto find = [&](const QString &Name) -> TTemplateListCategory * {
    // Categories match ignoring case, and the first template's spelling names the group: "Cells"
    // and "cells" share one group.
    for (auto &c : cats)
      if (c.Node.Name.compare(Name, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
  };
  for (const auto &t : Templates) {
    const QString name = trimmedCategory(*t);
    TTemplateListCategory *cat = find(name);
    if (!cat) {
      TTemplateListCategory c;
      c.Node.Kind = tnkCategory;
      c.Node.Name = name;
      cats.push_back(c);
      // The pointer is taken after push_back and used before the next push_back, so reallocation
      // of cats never leaves it dangling.
      cat = &cats.back();
    }
    // The entry keeps the template's own, untrimmed category; only the grouping uses the trimmed
    // one.
    cat->Templates.push_back({tnkTemplate, t->Id, t->Name, t->Category, t->Description});
  }
  // Templates keep their input order within a group. Groups are sorted by locale-aware,
  // case-insensitive collation, and "(Uncategorized)" takes its sorted place among them.
  std::stable_sort(cats.begin(), cats.end(),
                   [&](const auto &a, const auto &b) { return collator.compare(a.Node.Name, b.Node.Name) < 0; });
  return cats;
}

std::vector<TChooserGroup> BuildChooserGroups(const std::vector<std::shared_ptr<TExperimentTemplate>> &Templates) {
  // std::map orders names by QString's operator<, which compares code units case-sensitively:
  // "Zeta" comes before "alpha", and "Cells" and "cells" stay apart.
  std::map<QString, std::vector<std::shared_ptr<TExperimentTemplate>>> groups;
  std::vector<std::shared_ptr<TExperimentTemplate>> uncategorized;
  for (const auto &t : Templates) {
    // A category that literally reads "(Uncategorized)" joins the blank ones in the last group.
    const QString c = trimmedCategory(*t);
    (c == UncategorizedCategory ? uncategorized : groups[c]).push_back(t);
  }
  std::vector<TChooserGroup> out;
  for (auto &[name, list] : groups) out.push_back({name, std::move(list)});
  // The uncategorized group comes last, and only when it has members.
  if (!uncategorized.empty()) out.push_back({UncategorizedCategory, std::move(uncategorized)});
  return out;
}

TExperimentTemplateCommands::TExperimentTemplateCommands(TExperimentTemplateModel &Model, IPrompter &Prompter, qint32 UserId)
    : FModel(Model), FPrompter(Prompter), FUserId(UserId) {}

TExperimentTemplateCommands::TExperimentTemplateCommands(TDataModel &Dm, IPrompter &Prompter, qint32 UserId)
    : FModel(Dm.ExperimentTemplates()), FActionTypes(&Dm.ActionTypes()), FPrompter(Prompter), FUserId(UserId) {}

std::vector<std::shared_ptr<TExperimentTemplate>> TExperimentTemplateCommands::Templates() { return FModel.GetAllTemplates(); }

std::shared_ptr<TExperimentTemplate> TExperimentTemplateCommands::TemplateById(qint32 TemplateId) {
  return FModel.GetTemplate(TemplateId);
}

std::vector<std::shared_ptr<TActionType>> TExperimentTemplateCommands::ActionTypes() {
  // The list is empty when no action type model was given.
  return FActionTypes ? FActionTypes->GetTypes() : std::vector<std::shared_ptr<TActionType>>{};
}

void TExperimentTemplateCommands::ResolveNames(TStructureNode &Root) {
  if (FActionTypes) ResolveActionTypes(Root, *FActionTypes);
}

std::shared_ptr<TItem> TExperimentTemplateCommands::Apply(qint32 TemplateId, qint32 ProjectId, qint32 FolderId,
                                                          const QString &Title) {
  return FModel.ApplyTemplate(TemplateId, ProjectId, FolderId, FUserId, Title);
}

std::optional<bool> TExperimentTemplateCommands::AskRootIsProc() {
  // Yes is preselected. Cancel, or any answer that is neither Yes nor No, gives nullopt.
  const auto b =
      FPrompter.Ask(QStringLiteral("Create root as Procedure or Item (Specimen)?\n\n[Yes] = Procedure\n[No] = Item (Specimen)"),
                    IPrompter::Yes | IPrompter::No | IPrompter::Cancel, IPrompter::Yes);
  if (b == IPrompter::Yes) return true;
  if (b == IPrompter::No) return false;
  return std::nullopt;
}

std::shared_ptr<TExperimentTemplate> TExperimentTemplateCommands::Add(const QString &Name) {
  const QString name = Name.trimmed();
  // A blank name stops here, before the user is asked anything.
  if (name.isEmpty()) return nullptr;
  const auto proc = AskRootIsProc();
  if (!proc) return nullptr;
  ojson root = ojson::object();
  root["title"] = name.toStdString();
  // The new structure is a single childless root titled with the name, under the key the answer
  // chose, in the layout ParseTemplateStructure reads.
  root["type"] = *proc ? 8 : 6;
  root["children"] = ojson::array();
  ojson doc = ojson::object();
  doc[*proc ? "proc" : "item"] = std::move(root);
  return FModel.AddTemplate(name, QString(), QString(), QString::fromStdString(doc.dump()), FUserId);
}

bool TExperimentTemplateCommands::Delete(qint32 TemplateId) {
  // Ids of 0 or less are refused without a question.
  if (TemplateId <= 0) return false;
  if (FPrompter.Ask(QStringLiteral("Delete this template?"), IPrompter::Yes | IPrompter::No, IPrompter::No) != IPrompter::Yes)
    return false;
  FModel.DeleteTemplate(TemplateId);
  return true;
}

std::shared_ptr<TExperimentTemplate> TExperimentTemplateCommands::Duplicate(qint32 TemplateId) {
  if (TemplateId <= 0) return nullptr;
  return FModel.DuplicateTemplate(TemplateId, FUserId);
}

bool TExperimentTemplateCommands::Save(qint32 TemplateId, const std::optional<TTemplateListNodeData> &Details,
                                       const std::optional<TStructureNode> &Root) {
  // The changes go into the object GetTemplate returned before UpdateTemplate stores it. Only the
  // parts given are set, so passing Root alone leaves the name, category and description as they
  // were.
  const auto t = TemplateId > 0 ? FModel.GetTemplate(TemplateId) : nullptr;
  if (!t) return false;
  if (Root) t->StructureJSON = WriteTemplateStructure(*Root);
  if (Details) {
    t->Name = Details->Name;
    t->Category = Details->Category;
    t->Description = Details->Description;
  }
  try {
    FModel.UpdateTemplate(t);
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Saving the experiment template"));
    // A structure too long for its column, for one: the stored row stays.
    FModel.Manager().Refresh(t);
    FPrompter.Error(QStringLiteral("The template was not saved: ") + QString::fromUtf8(e.what()));
    return false;
  }
  return true;
}

bool TExperimentTemplateCommands::Export(qint32 TemplateId, const QString &FilePath) {
  if (TemplateId <= 0 || FilePath.isEmpty()) return false;
  try {
    FModel.ExportTemplateToFile(TemplateId, FilePath);
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Exporting the experiment template to ") + FilePath);
    FPrompter.Error(QStringLiteral("Export failed: ") + QString::fromUtf8(e.what()));
    return false;
  }
  // Success is reported only after the export returned without throwing.
  FPrompter.Inform(QStringLiteral("Template exported successfully."));
  return true;
}

std::shared_ptr<TExperimentTemplate> TExperimentTemplateCommands::Import(const QString &FilePath) {
  if (FilePath.isEmpty()) return nullptr;
  try {
    QString warnings;
    auto t = FModel.ImportTemplateFromFile(FilePath, FUserId, warnings);
    // A null template without an exception is passed on with no message.
    if (t) {
      QString msg = QStringLiteral("Template \"%1\" imported successfully.").arg(t->Name);
      if (!warnings.trimmed().isEmpty()) msg += QStringLiteral("\n\nWarnings:\n") + warnings.trimmed();
      FPrompter.Inform(msg);
    }
    return t;
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Importing an experiment template"));
    FPrompter.Error(QStringLiteral("Import failed: ") + QString::fromUtf8(e.what()));
    return nullptr;
  }
}

int TExperimentTemplateCommands::ImportAll(const QString &Folder) {
  // Hidden files are included, in name order, and only files matching the .qortemplate filter are
  // taken.
  const QFileInfoList files =
      QDir(Folder).entryInfoList({QStringLiteral("*.qortemplate")}, QDir::Files | QDir::Hidden, QDir::Name);
  if (files.isEmpty()) {
    FPrompter.Warn(QStringLiteral("No .qortemplate files found in selected folder."));
    return 0;
  }
  int imported = 0, failed = 0;
  QString notes;
  for (const QFileInfo &f : files) {
    try {
      QString warnings;
      if (FModel.ImportTemplateFromFile(f.absoluteFilePath(), FUserId, warnings)) {
        ++imported;
        if (!warnings.trimmed().isEmpty()) notes += f.fileName() + QStringLiteral(": ") + warnings.trimmed() + u'\n';
      } else {
        // A null result counts as failed but adds no line to the details.
        ++failed;
      }
    } catch (const std::exception &e) {
      qor::log::Caught(lcDesktop, QStringLiteral("Importing the experiment template ") + f.fileName());
      ++failed;
      notes += f.fileName() + QStringLiteral(": ") + QString::fromUtf8(e.what()) + u'\n';
    }
  }
  // Three files with one of them throwing give "Imported 2 template(s), 1 failed.", followed by
  // that file's name and error. The summary is shown even when nothing was imported.
  QString msg = QStringLiteral("Imported %1 template(s), %2 failed.").arg(imported).arg(failed);
  if (!notes.isEmpty()) msg += QStringLiteral("\n\nDetails:\n") + notes;
  FPrompter.Inform(msg);
  return imported;
}
