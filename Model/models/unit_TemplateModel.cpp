/*
 * Templates are JSON form schemas, stored as rows grouped into version families. The first row of
 * a family is its root, later versions point to it through ParentId, and GetRootId maps any row to
 * its family. A template that protocols refer to is never changed in place: SaveOrVersion and
 * ReimportTemplates add the family's next version through newVersion, which deactivates the stored
 * row, and DeleteTemplate only deactivates it. Shipped templates are loaded from a folder of .json
 * files, and a settings row marks that load complete. BuildAutoFillData turns a schema's autoFill
 * fields into a JSON object of values taken from an item.
 */
#include "models/unit_TemplateModel.h"

#include <QDate>
#include <QFileInfo>
#include <map>

#include "models/unit_ValueTypeModel.h"
#include "templates/FileText.h"
#include "templates/JsonText.h"
#include "templates/unit_TemplateHtmlGenerator.h"

using namespace qor::orm;
using namespace qor::json;

namespace {

// The top-level title, description and category of a template file. The flags tell an empty key
// apart from an absent one.
struct FileHeader {
  QString title, description, category;
  bool hasTitle = false, hasDescription = false, hasCategory = false;
};

FileHeader readHeader(const QString &text) {
  FileHeader h;
  auto root = tryParse(text);
  // Text that is not a JSON object yields all fields empty and all flags false.
  if (!root || !root->is_object()) return h;
  h.hasTitle = root->contains("title");
  h.hasDescription = root->contains("description");
  h.hasCategory = root->contains("category");
  h.title = textAt(*root, "title");
  h.description = textAt(*root, "description");
  h.category = textAt(*root, "category");
  return h;
}

// A present title wins even when it is empty. Otherwise the name is the file name without its last
// extension: "a.b.json" gives "a.b".
QString nameOf(const QString &path, const FileHeader &h) { return h.hasTitle ? h.title : QFileInfo(path).completeBaseName(); }

}  // namespace

TTemplateModel::TTemplateModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TTemplate>()) {}

TTemplateModel::TTemplateList TTemplateModel::GetActiveTemplates() {
  // Only active rows, sorted by category and then by name.
  return FManager.Query<TTemplate>().Where(Eq(Dic.IsActive(), true)).OrderBy(Dic.Category()).OrderBy(Dic.Name()).List();
}

TTemplateModel::TTemplateList TTemplateModel::GetAllTemplates() {
  return FManager.Query<TTemplate>().OrderBy(Dic.Category()).OrderBy(Dic.Name()).OrderBy(Dic.Version()).List();
}

std::shared_ptr<TTemplate> TTemplateModel::GetTemplateById(qint32 Id) { return FManager.Find<TTemplate>(Id); }

QString TTemplateModel::GetTemplateHtml(const std::shared_ptr<TTemplate> &Template) {
  // A null template gives an empty string.
  return Template ? TTemplateHtmlGenerator::GenerateHtml(Template->FormSchema) : QString();
}

void TTemplateModel::SaveTemplate(const std::shared_ptr<TTemplate> &Template) {
  FManager.SaveOrUpdate(Template);
  FManager.Flush();
}

void TTemplateModel::DeleteTemplate(qint32 Id) {
  auto t = GetTemplateById(Id);
  if (!t) return;
  // A template in use is only deactivated and stamped, so its protocols still reach their form.
  // One not in use is removed. Either way the change is flushed.
  if (IsTemplateInUse(Id)) {
    t->IsActive = false;
    t->ModifiedDate = TDateTime::Now();
  } else {
    FManager.Remove(t);
  }
  FManager.Flush();
}

bool TTemplateModel::IsTemplateInUse(qint32 TemplateId) {
  TProtocolDictionary p;
  // Only protocols that name this exact row count, not those of other versions in its family.
  return FManager.Query<TProtocol>().Where(Eq(p.TemplateId(), TemplateId)).Count() > 0;
}

// A root has no ParentId and maps to its own Id. For example, root 4 with versions 9 and 12, whose
// ParentId is 4, all map to 4.
qint32 TTemplateModel::GetRootId(const TTemplate &Template) { return Template.ParentId ? *Template.ParentId : Template.Id; }

TTemplateModel::TTemplateList TTemplateModel::GetLatestVersions() {
  std::map<qint32, std::shared_ptr<TTemplate>> latest;
  // Keeps, per family, the active row with the highest version. On a tie the first row in name
  // order stays. The output follows ascending root id.
  for (auto &t : FManager.Query<TTemplate>().Where(Eq(Dic.IsActive(), true)).OrderBy(Dic.Name()).List()) {
    auto &slot = latest[GetRootId(*t)];
    if (!slot || t->Version > slot->Version) slot = t;
  }
  TTemplateList out;
  for (auto &[root, t] : latest) out.push_back(t);
  return out;
}

TTemplateModel::TTemplateList TTemplateModel::GetVersionHistory(qint32 RootId) {
  // The root and each row whose ParentId is the root, sorted by version. Given a non-root id, this
  // returns that row plus any rows that point to it.
  return FManager.Query<TTemplate>().Where(Eq(Dic.ParentId(), RootId) || Eq(Dic.Id(), RootId)).OrderBy(Dic.Version()).List();
}

// Copies only the content fields. Without Stored, the new row keeps the default Version and no
// ParentId. With Stored, the version is one higher, the parent is Stored's root, and Stored is
// deactivated; flushing is left to the caller.
std::shared_ptr<TTemplate> TTemplateModel::newVersion(const std::shared_ptr<TTemplate> &Stored, const TTemplate &Content) {
  auto next = std::make_shared<TTemplate>();
  next->Name = Content.Name;
  next->Description = Content.Description;
  next->Category = Content.Category;
  next->FormSchema = Content.FormSchema;
  next->IsActive = true;
  next->CreatedDate = TDateTime::Now();
  if (Stored) {
    next->Version = Stored->Version + 1;
    next->ParentId = GetRootId(*Stored);
    Stored->IsActive = false;
    Stored->ModifiedDate = TDateTime::Now();
  }
  return next;
}

std::shared_ptr<TTemplate> TTemplateModel::SaveOrVersion(const std::shared_ptr<TTemplate> &Template) {
  if (!Template) return nullptr;
  // Only a saved (Id > 0) template that is in use gets a new version. Any other is saved in place.
  if (Template->Id > 0 && IsTemplateInUse(Template->Id)) {
    TTemplate edit;
    edit.Name = Template->Name;
    edit.Description = Template->Description;
    edit.Category = Template->Category;
    edit.FormSchema = Template->FormSchema;
    // The version and root come from the caller's copy before the Find and Refresh below. They are
    // set on the new row afterwards, so the numbering holds even when the stored row is gone and
    // newVersion set neither.
    const qint32 version = Template->Version + 1, root = GetRootId(*Template);
    // The stored row keeps the form its protocols were filled in with: drop
    // the caller's edits to it (held copy or detached one alike).
    auto stored = FManager.Find<TTemplate>(Template->Id);
    if (stored && FManager.IsAttached(*stored)) FManager.Refresh(stored);
    auto next = newVersion(stored, edit);
    next->Version = version;
    next->ParentId = root;
    FManager.Save(next);
    FManager.Flush();
    return next;
  }
  // A template not in use is stamped and saved as given.
  Template->ModifiedDate = TDateTime::Now();
  FManager.SaveOrUpdate(Template);
  FManager.Flush();
  return Template;
}

QString TTemplateModel::BuildAutoFillData(const std::shared_ptr<TTemplate> &Template, const std::shared_ptr<TItem> &Item,
                                          const QString &UserDisplayName) {
  // A null template or item, a schema that does not parse, or a schema without "sections" gives an
  // empty string, not "{}".
  if (!Template || !Item) return {};
  auto root = tryParse(Template->FormSchema);
  if (!root || !root->is_object()) return {};
  const json *sections = arrayAt(*root, "sections");
  if (!sections) return {};

  // Lookups made once, on first need.
  bool haveAction = false, haveEquipment = false, haveParent = false, haveValues = false;
  std::shared_ptr<TActionType> action;
  std::shared_ptr<TEquipment> equipment;
  std::shared_ptr<TItem> parent;
  std::vector<std::shared_ptr<TValue>> values;
  auto actionType = [&] {
    if (!haveAction) action = Item->ActionType.Get(), haveAction = true;
    return action;
  };
  auto equip = [&] {
    if (!haveEquipment) {
      haveEquipment = true;
      if (auto a = actionType()) {
        equipment = a->Equipment.Get();
        // An action type with no equipment but an equipment type takes the first equipment of that
        // type in key order. Finding it reads every equipment row.
        if (!equipment && a->EquipmentType) {
          const auto typeId = a->EquipmentType.Id();
          for (auto &e : FManager.Query<TEquipment>().OrderBy(TEquipmentDictionary().Id()).List())
            if (e->EquipmentType.Id() == typeId) {
              equipment = e;
              break;
            }
        }
      }
    }
    return equipment;
  };
  auto parentItem = [&] {
    if (!haveParent) {
      haveParent = true;
      // A Parent of zero or less means the item has no parent.
      if (Item->Parent > 0) parent = FManager.Find<TItem>(Item->Parent);
    }
    return parent;
  };
  auto itemValues = [&]() -> const std::vector<std::shared_ptr<TValue>> & {
    if (!haveValues) values = Item->Values.Items(), haveValues = true;
    return values;
  };
  auto symbolOf = [](const TValue &v) {
    auto vt = v.ValueType.Get();
    return vt ? vt->Symbol : QString();
  };
  auto withUnits = [](const TValue &v) {
    auto vt = v.ValueType.Get();
    return FormatValueWithUnits(v.Value, vt ? vt->Units : QString());
  };
  auto listOf = [&](TRecType rt) {
    QStringList parts;
    for (auto &v : itemValues())
      if (v->RecType == rt) parts << symbolOf(*v) + QStringLiteral(" = ") + withUnits(*v);
    return parts.join(QStringLiteral(";  "));
  };
  // The first of the item's values whose type symbol matches, limited to rt when given. Empty when
  // there is none.
  auto firstOf = [&](const QString &symbol, const TRecType *rt) {
    for (auto &v : itemValues())
      if ((!rt || v->RecType == *rt) && symbolOf(*v) == symbol) return withUnits(*v);
    return QString();
  };

  // Exact sources are checked first, then the prefixed forms, whose rest is a symbol.
  // "conditions.T" gives mid(11) = "T", because "conditions." is 11 characters long. Since
  // "conditions.all" is matched earlier, a symbol named "all" is never looked up by prefix.
  auto resolve = [&](const QString &src) -> QString {
    if (src == u"item.title") return Item->Title;
    if (src == u"item.description") return Item->Description;
    if (src == u"item.type") return ItemTypeName(Item->Type_);
    if (src == u"actionType.title") return actionType() ? action->Title : QString();
    if (src == u"actionType.description") return actionType() ? action->Description : QString();
    if (src == u"equipment.model") return equip() ? equipment->Model : QString();
    if (src == u"equipment.manufacturer") return equip() ? equipment->Manufacturer : QString();
    if (src == u"equipment.location") return equip() ? equipment->Location : QString();
    if (src == u"parent.title") return parentItem() ? parent->Title : QString();
    if (src == u"parent.description") return parentItem() ? parent->Description : QString();
    if (src == u"user.name") return UserDisplayName;
    if (src == u"date.today") return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (src == u"conditions.all") return listOf(TRecType::EXP_CONDITION);
    if (src == u"results.all") return listOf(TRecType::TEST_RESULT);
    if (src == u"values.all") return FormatValueList(itemValues());
    // Static, so the pointers passed to firstOf always point at live objects.
    static const TRecType cond = TRecType::EXP_CONDITION, res = TRecType::TEST_RESULT;
    if (src.startsWith(u"conditions.")) return firstOf(src.mid(11), &cond);
    if (src.startsWith(u"results.")) return firstOf(src.mid(8), &res);
    if (src.startsWith(u"values.")) return firstOf(src.mid(7), nullptr);
    return {};
  };

  // Written by hand: a name met twice stays twice, in field order.
  QString out;
  for (const json &sec : *sections) {
    const json *rows = arrayAt(sec, "rows");
    if (!rows) continue;
    for (const json &row : *rows) {
      const json *fields = arrayAt(row, "fields");
      if (!fields) continue;
      for (const json &f : *fields) {
        if (!f.is_object()) continue;
        const QString src = textAt(f, "autoFill"), name = textAt(f, "name");
        // A field missing either key is skipped. A source that resolves to empty text leaves the
        // field out.
        if (src.isEmpty() || name.isEmpty()) continue;
        const QString text = resolve(src);
        if (text.isEmpty()) continue;
        out += out.isEmpty() ? QStringLiteral("{") : QStringLiteral(",");
        // Name and text are each encoded as JSON strings by dump, so quotes and escapes come out
        // right.
        out += q(json(s(name)).dump()) + u':' + q(json(s(text)).dump());
      }
    }
  }
  // When nothing resolved, the result is empty. Otherwise the closing brace is added.
  return out.isEmpty() ? out : out + u'}';
}

// Saves without flushing; the callers flush once after all their files.
std::shared_ptr<TTemplate> TTemplateModel::newFromFile(const QString &Path, const QString &Text) {
  const FileHeader h = readHeader(Text);
  auto t = std::make_shared<TTemplate>();
  t->Name = nameOf(Path, h);
  t->Description = h.description;
  t->Category = h.category;
  t->FormSchema = Text;
  t->IsActive = true;
  t->CreatedDate = TDateTime::Now();
  FManager.Save(t);
  return t;
}

namespace {
// Written once the first filling of the Templates table is complete; each
// template is inserted on its own, so a stop part way leaves some.
const QString kShippedLoadedKey = QStringLiteral("ShippedTemplatesLoaded");
}  // namespace

void TTemplateModel::CreateDefaultTemplates(const QString &TemplatesDir) {
  // An empty table loads every file that passes ValidateSchema. A non-empty table without the
  // marker means an earlier load stopped part way, so a reimport without overwrite adds only the
  // names still missing.
  if (FManager.Query<TTemplate>().Count() == 0) {
    const QStringList files = qor::files::ListFiles(TemplatesDir, QStringLiteral("*.json"), true);
    for (const QString &path : files) {
      const QString text = qor::files::ReadUtf8(path);
      if (!TTemplateHtmlGenerator::ValidateSchema(text).isEmpty()) continue;
      newFromFile(path, text);
    }
    FManager.Flush();
  } else if (!FManager.Find<TDBSetting>(kShippedLoadedKey)) {
    ReimportTemplates(TemplatesDir, false);
  }
  // The marker is written whichever branch ran; when it exists already, the call returns at once.
  NoteShippedTemplatesLoaded();
}

void TTemplateModel::NoteShippedTemplatesLoaded() {
  if (FManager.Find<TDBSetting>(kShippedLoadedKey)) return;
  auto row = std::make_shared<TDBSetting>();
  row->SettingKey = kShippedLoadedKey;
  row->SettingValue = QStringLiteral("1");
  FManager.Save(row);
  FManager.Flush();
}

void TTemplateModel::ReimportTemplates(const QString &TemplatesDir, bool Overwrite, const QStringList &Categories) {
  std::map<QString, std::shared_ptr<TTemplate>> byName;
  // Keyed by lower-case name in Id order, so among rows that share a name the one with the highest
  // Id is kept.
  for (auto &t : FManager.Query<TTemplate>().OrderBy(Dic.Id()).List()) byName[t->Name.toLower()] = t;

  bool changed = false;
  for (const QString &path : qor::files::ListFiles(TemplatesDir, QStringLiteral("*.json"), true)) {
    // Filters by the name of the file's parent folder, ignoring case. For example,
    // ".../Tensile/x.json" matches "tensile".
    if (!Categories.isEmpty()) {
      const QString folder = QFileInfo(QFileInfo(path).absolutePath()).fileName();
      if (!Categories.contains(folder, Qt::CaseInsensitive)) continue;
    }
    const QString text = qor::files::ReadUtf8(path);
    if (!TTemplateHtmlGenerator::ValidateSchema(text).isEmpty()) continue;
    const FileHeader h = readHeader(text);
    const QString key = nameOf(path, h).toLower();
    auto it = byName.find(key);
    // Registers the new row, so a later file of the same name in this run is treated as existing.
    if (it == byName.end()) {
      byName[key] = newFromFile(path, text);
      changed = true;
    } else if (Overwrite) {
      auto &t = it->second;
      if (IsTemplateInUse(t->Id)) {
        // Filled-in protocols keep showing their own form: the file's form
        // becomes the family's next version, active as the template was.
        if (t->FormSchema == text && t->Description == h.description && t->Category == h.category) continue;
        TTemplate content;
        content.Name = t->Name;
        content.Description = h.description;
        content.Category = h.category;
        content.FormSchema = text;
        // newVersion marks the new row active, so the old row's state is saved first and then
        // restored onto it.
        const bool active = t->IsActive;
        auto next = newVersion(t, content);
        next->IsActive = active;
        FManager.Save(next);
        // A later file of the same name in this run versions again from this new row.
        t = next;
      } else {
        // Not in use: overwritten in place. The name is kept, and the change is flushed at the
        // end.
        t->FormSchema = text;
        t->Description = h.description;
        t->Category = h.category;
        t->ModifiedDate = TDateTime::Now();
      }
      changed = true;
    }
  }
  if (changed) FManager.Flush();
}

void TTemplateModel::UpdateTemplateCategories(const QString &TemplatesDir) {
  // Rows whose category is empty or null.
  auto uncategorised = FManager.Query<TTemplate>().Where(Eq(Dic.Category(), QString()) || IsNull(Dic.Category())).List();
  if (uncategorised.empty()) return;
  std::map<QString, QString> categoryByTitle;
  for (const QString &path : qor::files::ListFiles(TemplatesDir, QStringLiteral("*.json"), true)) {
    const FileHeader h = readHeader(qor::files::ReadUtf8(path));
    // Keyed by the lower-case title. Files without a title are ignored, and a later file with the
    // same title replaces an earlier one.
    if (!h.title.isEmpty() && !h.category.isEmpty()) categoryByTitle[h.title.toLower()] = h.category;
  }
  if (categoryByTitle.empty()) return;
  bool changed = false;
  for (auto &t : uncategorised) {
    auto it = categoryByTitle.find(t->Name.toLower());
    if (it == categoryByTitle.end()) continue;
    t->Category = it->second;
    changed = true;
  }
  // Flushes only when at least one template got a category.
  if (changed) FManager.Flush();
}
