/*
 * Writes chosen items as a JSON package. Each top item becomes a nested object holding its
 * protocol entries, its files when requested, its values and its undeleted children, and the
 * templates those protocols use follow the items. ExportItems resets FTemplateIds and FOptions on
 * each call, and the recursive itemObject adds template ids while it walks, so the template list
 * can only be built once every item is written. An item whose ancestor is also chosen is nested
 * rather than repeated. Parent cycles or too deep nesting raise before any file is written.
 */
#include "templates/unit_PackageExport.h"

#include <QLocale>
#include <algorithm>
#include <functional>
#include <set>
#include <cmath>

#include "orm/ObjectManager.h"
#include "templates/FileText.h"
#include "templates/JsonText.h"

using namespace qor::orm;
using namespace qor::json;

namespace {

using ojson = ordered_json;

// JSON cannot hold NaN or infinity, so such values are written as null.
ojson number(double v) { return std::isfinite(v) ? ojson(v) : ojson(nullptr); }

}  // namespace

// Local time as the system locale's short date plus a fixed 24-hour time. The text depends on the
// machine, which is why the status history also gets a UTC field.
QString TQORPackageExporter::FormatDateTime(TDateTime Value) {
  const QLocale loc = QLocale::system();
  const QDateTime dt = Value.ToQDateTime();
  return loc.toString(dt.date(), QLocale::ShortFormat) + u' ' + dt.time().toString(QStringLiteral("HH:mm:ss"));
}

bool TQORPackageExporter::ExportItems(const std::vector<std::shared_ptr<TItem>> &Items, const QString &OutputPath,
                                      const QString &ExportedBy, const TQORPackageExportOptions &Options) {
  // Templates collected by an earlier call are cleared, so each package lists only its own.
  FTemplateIds.clear();
  FOptions = Options;
  TItemDictionary itemDic;

  // The items from the top one down to the one being written: a parent link
  // back into it is a cycle, and the nesting is limited.
  std::vector<qint32> path;
  // Held in a std::function so the lambda can call itself for children. It captures path, itemDic
  // and this by reference.
  std::function<ojson(const TItem &)> itemObject = [&](const TItem &item) {
    if (std::find(path.begin(), path.end(), item.Id) != path.end())
      throw EImportError(QStringLiteral("Item %1 \"%2\" is its own ancestor (its parent links form a cycle); the package "
                                        "was not written.")
                             .arg(item.Id)
                             .arg(item.Title));
    // path holds the ancestors of item. With a limit of 3, an item under three ancestors would be
    // the fourth level and is refused.
    if (path.size() >= size_t(MaxItemNesting))
      throw EImportError(QStringLiteral("Items are nested deeper than %1 levels (item %2 \"%3\"); the package was not written.")
                             .arg(MaxItemNesting)
                             .arg(item.Id)
                             .arg(item.Title));
    // Pushed before the children are walked and popped at the end, so path always holds just the
    // current branch.
    path.push_back(item.Id);
    ojson o = ojson::object();
    o["originalId"] = item.Id;
    o["title"] = s(item.Title);
    o["description"] = s(item.Description);
    o["level"] = int(item.Level);
    o["type"] = int(item.Type_);
    o["sortOrder"] = item.SortOrder;
    auto action = item.ActionType.Get();
    o["actionTypeTitle"] = s(action ? action->Title : QString());
    o["properties"] = s(item.Properties);

    ojson entries = ojson::array();
    for (const auto &entry : item.Entries.Items()) {
      // Only protocol entries are written; other kinds of entry are skipped.
      auto p = std::dynamic_pointer_cast<TProtocol>(entry);
      if (!p) continue;
      ojson e = ojson::object();
      e["title"] = s(p->Title);
      e["formData"] = s(p->FormData);
      // An unset protocol type is written as null, not 0.
      e["protocolType"] = p->ProtocolType ? ojson(int(*p->ProtocolType)) : ojson(nullptr);
      e["validationStatus"] = int(p->ValidationStatus);
      if (p->TemplateId) {
        e["templateOriginalId"] = *p->TemplateId;
        // Ids of 0 or below are written on the entry but never listed for export. Each positive id
        // is listed once, in order of first use.
        if (*p->TemplateId > 0 && std::find(FTemplateIds.begin(), FTemplateIds.end(), *p->TemplateId) == FTemplateIds.end())
          FTemplateIds.push_back(*p->TemplateId);
      } else {
        e["templateOriginalId"] = nullptr;
      }
      e["createdDate"] = s(FormatDateTime(p->CreatedDate));
      ojson history = ojson::array();
      // History is queried only for stored protocols (positive Id). Ordering by date and then by
      // id keeps changes with equal times in a fixed order.
      if (FOptions.IncludeStatusHistory && p->Id > 0) {
        for (const auto &c : FManager.Query<TProtocolStatusChange>()
                                 .Where(Eq(FStatusDic.ProtocolId(), p->Id))
                                 .OrderBy(FStatusDic.ChangedDate())
                                 .OrderBy(FStatusDic.Id())
                                 .List()) {
          ojson h = ojson::object();
          h["oldStatus"] = int(c->OldStatus);
          h["newStatus"] = int(c->NewStatus);
          h["changedBy"] = c->ChangedBy;
          // Keys mean nothing in another notebook: the person by name, the
          // time unambiguously.
          if (const auto who = FManager.Find<TUser>(c->ChangedBy)) {
            h["changedByUsername"] = s(who->Username);
            h["changedByName"] = s(who->DisplayName());
          }
          h["changedDate"] = s(FormatDateTime(c->ChangedDate));
          // ISO 8601 in UTC with milliseconds, independent of the exporting machine's locale and
          // time zone.
          h["changedDateUtc"] = s(c->ChangedDate.ToQDateTime().toUTC().toString(Qt::ISODateWithMs));
          h["comment"] = s(c->Comment);
          history.push_back(std::move(h));
        }
      }
      e["statusHistory"] = std::move(history);
      entries.push_back(std::move(e));
    }
    o["entries"] = std::move(entries);

    ojson files = ojson::array();
    // Without IncludeFiles the files key is still written, as an empty array.
    if (FOptions.IncludeFiles) {
      for (const auto &f : item.Files.Items()) {
        ojson fo = ojson::object();
        fo["title"] = s(f->Title);
        fo["hash"] = s(f->Hash);
        auto ft = f->FileType.Get();
        fo["fileTypeExt"] = s(ft ? ft->Ext : QString());
        fo["description"] = s(f->Description);
        files.push_back(std::move(fo));
      }
    }
    o["files"] = std::move(files);

    ojson values = ojson::array();
    for (const auto &v : item.Values.Items()) {
      ojson vo = ojson::object();
      // A value without a type link gets 0 here.
      vo["valueTypeId"] = v->ValueType.Id().value_or(0);
      // Ids differ between notebooks: the importer matches the type by these.
      const auto type = v->ValueType.Get();
      vo["valueTypeTitle"] = s(type ? type->Title : QString());
      vo["valueTypeSymbol"] = s(type ? type->Symbol : QString());
      vo["valueTypeUnits"] = s(type ? type->Units : QString());
      vo["category"] = int(v->RecType);
      vo["value"] = number(v->Value);
      vo["uncertainty"] = number(v->Tol);
      vo["label"] = s(v->Description);
      values.push_back(std::move(vo));
    }
    o["values"] = std::move(values);

    // Items in the recycle bin stay out of the package.
    ojson children = ojson::array();
    // Children are queried from the store, not taken from the item, and filtered to undeleted
    // ones. They are ordered by sort order and then id, so equal sort orders keep a stable order.
    // Each recursive call may raise for a cycle or for depth.
    for (const auto &c : FManager.Query<TItem>()
                             .Where(Eq(itemDic.ParentID(), item.Id) && Eq(itemDic.IsDeleted(), false))
                             .OrderBy(itemDic.SortOrder())
                             .OrderBy(itemDic.ID())
                             .List())
      children.push_back(itemObject(*c));
    o["children"] = std::move(children);
    path.pop_back();
    return o;
  };

  ojson root = ojson::object();
  root["version"] = 1;
  root["exportDate"] = s(FormatDateTime(TDateTime::Now()));
  root["exportedBy"] = s(ExportedBy);
  // An item whose ancestor is exported too is written under that ancestor only.
  std::set<qint32> chosen;
  // Null pointers in Items are ignored here and below.
  for (const auto &item : Items)
    if (item) chosen.insert(item->Id);
  // Walks parent links upward until it meets a chosen item. seen stops the walk on a parent cycle,
  // and a missing or deleted ancestor ends the search. If items 5 and 9 are chosen and 9's parent
  // is 5, then 9 is written only inside 5.
  const auto ancestorChosen = [&](const TItem &item) {
    std::set<qint32> seen{item.Id};
    for (qint32 parent = item.Parent; parent > 0 && seen.insert(parent).second;) {
      if (chosen.count(parent)) return true;
      const auto p = FManager.Find<TItem>(parent);
      if (!p || p->IsDeleted) return false;
      parent = p->Parent;
    }
    return false;
  };
  ojson items = ojson::array();
  for (const auto &item : Items)
    if (item && !ancestorChosen(*item)) items.push_back(itemObject(*item));
  root["items"] = std::move(items);

  ojson templates = ojson::array();
  // Runs after every item is written, because itemObject fills FTemplateIds. Ids whose template no
  // longer exists are dropped.
  for (qint32 id : FTemplateIds) {
    auto t = FManager.Find<TTemplate>(id);
    if (!t) continue;
    ojson to = ojson::object();
    to["originalId"] = t->Id;
    to["name"] = s(t->Name);
    to["description"] = s(t->Description);
    to["formSchema"] = s(t->FormSchema);
    to["version"] = t->Version;
    to["isActive"] = t->IsActive;
    templates.push_back(std::move(to));
  }
  root["templates"] = std::move(templates);

  // Written with two-space indentation. A write failure raises from WriteUtf8Bom, so this function
  // never returns false.
  qor::files::WriteUtf8Bom(OutputPath, q(root.dump(2)));
  return true;
}
