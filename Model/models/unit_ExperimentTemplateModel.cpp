/*
 * Stores experiment templates, each a JSON structure that describes an item tree under a "proc" or
 * "item" root, and turns them into items or files. ApplyTemplate parses the stored structure and
 * refuses one that is too deep. It then creates the root item and its children depth first in one
 * unit of work, with an audit row for each item. ExportTemplateToFile replaces each node's action
 * type id with that type's title and writes a versioned "qorTemplate" wrapper as UTF-8 with BOM
 * and CR LF line ends. ImportTemplateFromFile reverses this, matching titles against this database
 * and collecting warnings for names it cannot resolve.
 */
#include "models/unit_ExperimentTemplateModel.h"

#include <functional>
#include <optional>

#include "templates/FileText.h"
#include "templates/JsonText.h"
#include "unit_AuditWriter.h"
#include "unit_DataLog.h"

using namespace qor::orm;
using namespace qor::json;

namespace {

// The file keeps its keys in the order written.
using ojson = ordered_json;

// Existing CR LF pairs are first collapsed to LF, so they do not become CR CR LF when every LF is
// then expanded to CR LF.
QString crlf(const std::string &text) {
  QString t = q(text);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(u'\n', QStringLiteral("\r\n"));
  return t;
}

// The root node: "proc" wins over "item".
ojson *rootNode(ojson &structure, TItemLevel *level = nullptr) {
  // A key whose value is not an object is skipped, and the level is written only when a root is
  // found.
  for (auto [key, lvl] : {std::pair{"proc", TItemLevel::Proc}, std::pair{"item", TItemLevel::Item}}) {
    auto it = structure.find(key);
    if (it != structure.end() && it->is_object()) {
      if (level) *level = lvl;
      return &*it;
    }
  }
  return nullptr;
}

// A structure nested deeper than the item trees it may describe is refused
// before anything is created, copied or written: two JSON levels per item,
// plus the structure object and the deepest "children" array.
bool tooDeep(const ojson &structure) {
  if (NestedDeeperThan(structure, 2 * MaxItemNesting + 1)) return true;
  // Both keys are checked, not only the one rootNode would pick, so a deep tree under the unused
  // key is refused too.
  for (const char *key : {"proc", "item"})
    if (const ojson *root = objectAt(structure, key); root && LevelsDeeperThan(*root, "children", MaxItemNesting)) return true;
  return false;
}
QString tooDeepMessage() { return QStringLiteral("Template structure is nested deeper than %1 levels").arg(MaxItemNesting); }

template <class F>
void eachNode(ojson &node, F &&f) {
  // The node is visited before its children; a "children" value that is not an array, and any
  // child that is not an object, are skipped without error.
  f(node);
  auto it = node.find("children");
  if (it == node.end() || !it->is_array()) return;
  for (auto &c : *it)
    if (c.is_object()) eachNode(c, f);
}

}  // namespace

// Flushes straight after saving, so a failure such as an over-long text surfaces from this call;
// ImportTemplateFromFile relies on catching ETextTooLong here.
std::shared_ptr<TExperimentTemplate> TExperimentTemplateModel::AddTemplate(const QString &Name, const QString &Description,
                                                                           const QString &Category, const QString &StructureJSON,
                                                                           qint32 CreatedBy) {
  auto t = std::make_shared<TExperimentTemplate>();
  t->Name = Name;
  t->Description = Description;
  t->Category = Category;
  t->StructureJSON = StructureJSON;
  t->CreatedBy = CreatedBy;
  t->CreatedDate = TDateTime::Now();
  FManager.Save(t);
  FManager.Flush();
  return t;
}

// A null template is ignored; SaveOrUpdate serves both a new and a stored template, and each call
// restamps ModifiedDate.
void TExperimentTemplateModel::UpdateTemplate(const std::shared_ptr<TExperimentTemplate> &Template) {
  if (!Template) return;
  Template->ModifiedDate = TDateTime::Now();
  FManager.SaveOrUpdate(Template);
  FManager.Flush();
}

// A missing id does nothing; otherwise the removal is flushed at once.
void TExperimentTemplateModel::DeleteTemplate(qint32 TemplateId) {
  if (auto t = GetTemplate(TemplateId)) {
    FManager.Remove(t);
    FManager.Flush();
  }
}

TExperimentTemplateModel::TTemplateList TExperimentTemplateModel::GetAllTemplates() {
  return FManager.Query<TExperimentTemplate>().OrderBy(Dic.Name()).List();
}

std::shared_ptr<TExperimentTemplate> TExperimentTemplateModel::GetTemplate(qint32 TemplateId) {
  return FManager.Find<TExperimentTemplate>(TemplateId);
}

// The copy gets " (Copy)" after the name, the new creator and a fresh creation date; the structure
// text is copied as it is.
std::shared_ptr<TExperimentTemplate> TExperimentTemplateModel::DuplicateTemplate(qint32 TemplateId, qint32 CreatedBy) {
  auto t = GetTemplate(TemplateId);
  if (!t) return nullptr;
  return AddTemplate(t->Name + QStringLiteral(" (Copy)"), t->Description, t->Category, t->StructureJSON, CreatedBy);
}

std::shared_ptr<TItem> TExperimentTemplateModel::ApplyTemplate(qint32 TemplateId, qint32 ProjectId, qint32 FolderId,
                                                               qint32 UserId, const QString &TitleOverride) {
  auto t = GetTemplate(TemplateId);
  if (!t) return nullptr;
  // Every refusal here happens before the unit of work opens, so an unparsable, non-object, too
  // deep or rootless structure returns nullptr with nothing written.
  auto structure = tryParse<ojson>(t->StructureJSON);
  if (!structure || !structure->is_object() || tooDeep(*structure)) return nullptr;
  TItemLevel rootLevel{};
  ojson *root = rootNode(*structure, &rootLevel);
  if (!root) return nullptr;

  auto makeItem = [&](const ojson &node, TItemLevel level, const QString &title, qint32 parentId) {
    auto item = std::make_shared<TItem>();
    item->Title = title;
    item->Level = level;
    // A "type" outside 0 to 8 becomes Other: 5 keeps TItemType(5), while 9 or -1 gives
    // TItemType::Other.
    const qint64 type = intAt(node, "type", 8);
    item->Type_ = type >= 0 && type <= 8 ? TItemType(type) : TItemType::Other;
    item->Parent = parentId;
    item->ProjectID = ProjectId;
    item->FolderID = FolderId;
    item->CreatedDate = TDateTime::Now();
    item->CreatedBy = UserId;
    item->Expanded = true;
    // The id is used only when it fits qint32 and names an existing action type; otherwise the
    // item gets none, with no error.
    const qint64 at = intAt(node, "actionTypeId", 0);
    if (at > 0 && at <= INT32_MAX)
      if (auto a = FManager.Find<TActionType>(qint32(at))) item->ActionType = a;
    try {
      // Save inserts at once; flushing the item alone keeps the cost of each
      // node apart from how many entities the manager holds (a window's
      // manager holds the folder it shows).
      FManager.Save(item);
      FManager.Flush(item);
    } catch (...) {
      // Its row goes with the rolled-back transaction.
      FManager.Evict(item);
      throw;
    }
    return item;
  };

  // The whole tree is written in one transaction: one commit instead of one
  // per item, and a failure leaves no part of the tree behind.
  TUnitOfWork work(FManager);
  // An empty override falls back to the root's "title" and then to the template name.
  const QString rootTitle = TitleOverride.isEmpty() ? textAt(*root, "title", t->Name) : TitleOverride;
  auto top = makeItem(*root, rootLevel, rootTitle, 0);
  WriteAuditLog(FManager, aetItem, top->Id, aoCreate, UserId, QStringLiteral("Created from template \"%1\"").arg(t->Name));
  // Evicted after its audit row is written, so the manager does not grow with the tree; the
  // returned pointer still carries the stored Id.
  FManager.Evict(top);

  // Depth first, in array order; each child is stored before its own children.
  std::function<void(const ojson &, qint32)> children = [&](const ojson &node, qint32 parentId) {
    const ojson *list = arrayAt(node, "children");
    if (!list) return;
    for (const ojson &c : *list) {
      if (!c.is_object()) continue;
      // A missing level reads as 1 and one outside 0 to 3 becomes Item: level 2 is kept, level 7
      // gives TItemLevel::Item. A missing title becomes "Untitled".
      const qint64 lvl = intAt(c, "level", 1);
      auto item = makeItem(c, lvl >= 0 && lvl <= 3 ? TItemLevel(lvl) : TItemLevel::Item,
                           textAt(c, "title", QStringLiteral("Untitled")), parentId);
      // Every item made has its own audit row, in the same commit.
      WriteAuditLog(FManager, aetItem, item->Id, aoCreate, UserId,
                    QStringLiteral("Created item \"%1\" from template \"%2\"").arg(item->Title, t->Name));
      FManager.Evict(item);
      // Recursing with the new item's Id makes each grandchild point at its stored parent; the Id
      // is read from the pointer still held after eviction.
      children(c, item->Id);
    }
  };
  children(*root, top->Id);
  // Reached only after every item and audit row is written; an exception above leaves the unit of
  // work uncommitted, and its rows go with the rollback.
  work.Commit();
  return top;
}

void TExperimentTemplateModel::ExportTemplateToFile(qint32 TemplateId, const QString &FilePath) {
  auto t = GetTemplate(TemplateId);
  if (!t) throw EImportError(QStringLiteral("Template not found"));
  auto structure = tryParse<ojson>(t->StructureJSON);
  if (!structure || !structure->is_object()) throw EImportError(QStringLiteral("Invalid template structure JSON"));
  if (tooDeep(*structure)) throw EImportError(tooDeepMessage());
  // A structure without a usable root is still exported unchanged; only the node rewrite is
  // skipped.
  if (ojson *root = rootNode(*structure)) {
    eachNode(*root, [&](ojson &node) {
      const qint64 id = intAt(node, "actionTypeId", 0);
      // An id of zero or less is dropped with no name. A positive id becomes "actionTypeName",
      // which is null when no such action type exists here or the id exceeds qint32; the importer
      // reads null as no action type.
      if (id <= 0) {
        node.erase("actionTypeId");
        return;
      }
      node.erase("actionTypeId");
      auto a = id <= INT32_MAX ? FManager.Find<TActionType>(qint32(id)) : nullptr;
      node["actionTypeName"] = a ? ojson(s(a->Title)) : ojson(nullptr);
    });
  }
  // Keys are written in this order because ordered_json keeps insertion order; version 1 is the
  // lowest the importer accepts.
  ojson body = ojson::object();
  body["version"] = 1;
  body["name"] = s(t->Name);
  body["description"] = s(t->Description);
  body["category"] = s(t->Category);
  body["structure"] = std::move(*structure);
  ojson file = ojson::object();
  file["qorTemplate"] = std::move(body);
  // Indented by two spaces, with a final CR LF added after the closing brace.
  qor::files::WriteUtf8Bom(FilePath, crlf(file.dump(2)) + QStringLiteral("\r\n"));
}

std::shared_ptr<TExperimentTemplate> TExperimentTemplateModel::ImportTemplateFromFile(const QString &FilePath, qint32 CreatedBy,
                                                                                      QString &Warnings) {
  // Cleared first, so a failed import never leaves the warnings of an earlier call behind.
  Warnings.clear();
  auto file = tryParse<ojson>(qor::files::ReadUtf8(FilePath));
  if (!file) throw EImportError(QStringLiteral("Invalid JSON file"));
  if (!file->is_object()) throw EImportError(QStringLiteral("The template file does not hold a JSON object"));
  const ojson *body = objectAt(*file, "qorTemplate");
  if (!body) throw EImportError(QStringLiteral("Missing \"qorTemplate\" object in file"));
  const qint64 version = intAt(*body, "version", 0);
  // A missing version reads as the default 0 and is refused, like any value below 1.
  if (version < 1) throw EImportError(QStringLiteral("Unsupported template version: %1").arg(version));
  const QString name = textAt(*body, "name"), description = textAt(*body, "description"), category = textAt(*body, "category");
  if (name.isEmpty()) throw EImportError(QStringLiteral("Template name is required"));
  const ojson *structureIn = objectAt(*body, "structure");
  if (!structureIn) throw EImportError(QStringLiteral("Missing \"structure\" object in template"));
  if (tooDeep(*structureIn)) throw EImportError(tooDeepMessage());

  // The changes go into a copy of the parsed structure, and that copy is what gets stored.
  ojson structure = *structureIn;
  QStringList warnings;
  if (ojson *root = rootNode(structure)) {
    // Loaded once and ordered by key, so when two action types share a title (ignoring case) the
    // one with the lower key is chosen.
    const auto actionTypes = FManager.Query<TActionType>().OrderBy(TActionTypeDictionary().Id()).List();
    eachNode(*root, [&](ojson &node) {
      const QString wanted = textAt(node, "actionTypeName");
      if (wanted.isEmpty()) {
        node.erase("actionTypeName");  // null: the exporting database had no such type
        return;
      }
      node.erase("actionTypeName");
      // A stale id from another database must not survive next to the name.
      node.erase("actionTypeId");
      // The match uses the trimmed name, while the warning quotes it as written; " balance "
      // matches a type titled "BALANCE".
      const QString trimmed = wanted.trimmed();
      for (const auto &a : actionTypes)
        if (a->Title.compare(trimmed, Qt::CaseInsensitive) == 0) {
          node["actionTypeId"] = a->Id;
          return;
        }
      // An unmatched name leaves the node with no action type, so the template still imports.
      warnings << QStringLiteral("Action type not found: \"%1\"").arg(wanted);
    });
  }
  std::shared_ptr<TExperimentTemplate> t;
  try {
    t = AddTemplate(name, description, category, q(structure.dump(2)), CreatedBy);
  } catch (const ETextTooLong &e) {
    // A file from elsewhere may carry texts longer than the columns: refused, not a crash.
    qCWarning(lcData, "Experiment template refused: %s", e.what());
    throw EImportError(QString::fromUtf8(e.what()));
  }
  // Warnings are filled only after the template is stored, so a refused import leaves them empty.
  for (const QString &w : warnings) Warnings += w + QStringLiteral("\r\n");
  return t;
}
