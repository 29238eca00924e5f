#include "templates/unit_PackageImport.h"

#include "unit_Counted.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <functional>
#include <optional>
#include <set>

#include "entities/Entities.h"
#include "models/unit_DBSettingsModel.h"
#include "models/unit_ExperimentTemplateModel.h"
#include "models/unit_FavoritesModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_ProtocolStatusModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TagModel.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "templates/FileText.h"
#include "templates/JsonText.h"
#include "templates/unit_TemplateHtmlGenerator.h"
#include "unit_AuditText.h"
#include "unit_AuditWriter.h"
#include "unit_DataModel.h"
#include "unit_FileStore.h"
#include "unit_NewFileBytes.h"
#include "unit_PrivateFiles.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_DataLog.h"

using namespace qor::orm;
using namespace qor::json;

namespace {

// The package's JSON object; nullopt with Why when there is none.
std::optional<json> readPackage(const QString &path, QString *Why = nullptr) {
  const auto fail = [Why](const QString &why) {
    if (Why) *Why = why;
    return std::nullopt;
  };
  QString text;
  if (!qor::files::TryReadUtf8(path, text)) return fail(QStringLiteral("the file cannot be read"));
  try {
    json root = json::parse(s(text));
    if (!root.is_object()) return fail(QStringLiteral("it holds no JSON object"));
    return root;
  } catch (const json::exception &e) {
    return fail(QStringLiteral("it is no JSON: ") + QString::fromUtf8(e.what()));
  }
}

// Required keys: a missing one fails the import with the key's name.
const json &need(const json &obj, const char *key) {
  auto it = obj.find(key);
  if (it == obj.end()) throw EImportError(QStringLiteral("Missing required key \"%1\"").arg(QString::fromLatin1(key)));
  return *it;
}
QString needText(const json &obj, const char *key) {
  const json &v = need(obj, key);
  if (!v.is_string()) throw EImportError(QStringLiteral("Key \"%1\" must be text").arg(QString::fromLatin1(key)));
  return textOf(v);
}
qint64 needInt(const json &obj, const char *key) {
  const json &v = need(obj, key);
  if (!v.is_number()) throw EImportError(QStringLiteral("Key \"%1\" must be a number").arg(QString::fromLatin1(key)));
  return intAt(obj, key, 0);
}
template <class E>
E enumAt(const json &obj, const char *key, int count, E def) {
  const qint64 v = intAt(obj, key, qint64(def));
  return v >= 0 && v < count ? E(v) : def;
}

// Statuses a user of this role can reach from draft through the review
// workflow (submission is open to everyone, approval and rejection are not).
bool reachableFromDraft(TValidationStatus s, TDBRole role) {
  std::set<TValidationStatus> seen{vsDraft};
  std::vector<TValidationStatus> todo{vsDraft};
  while (!todo.empty()) {
    const TValidationStatus cur = todo.back();
    todo.pop_back();
    for (TValidationStatus next : TProtocolStatusModel::GetAllowedTransitions(cur, role))
      if (seen.insert(next).second) todo.push_back(next);
  }
  return seen.count(s) > 0;
}

// Reference data named in a package, matched ignoring case; nil when this
// notebook has none of that name.
std::shared_ptr<TActionType> findActionType(TObjectManager &m, const QString &title) {
  if (title.isEmpty()) return nullptr;
  for (auto &a : m.Query<TActionType>().OrderBy("Id").List())
    if (a->Title.compare(title, Qt::CaseInsensitive) == 0) return a;
  return nullptr;
}
std::shared_ptr<TFileType> findFileType(TObjectManager &m, const QString &ext) {
  if (ext.isEmpty()) return nullptr;
  for (auto &t : m.Query<TFileType>().OrderBy("Id").List())
    if (t->Ext.compare(ext, Qt::CaseInsensitive) == 0) return t;
  return nullptr;
}

// A package value's type in this notebook, by what names it: the title (any
// case) and the units (exactly: "mN" is not "MN"), the symbol deciding
// between several; failing the title, a symbol with those units that only
// one type has. A package that names no type (written before it did) has
// only the exporter's key to go by.
class TValueTypeMatcher {
 public:
  explicit TValueTypeMatcher(TObjectManager &m) : FManager(m) {
    for (auto &t : m.Query<TValueType>().OrderBy("Id").List()) FTypes.push_back(t);
  }
  // ById (may be null) tells whether only the key was there to go by.
  std::shared_ptr<TValueType> Find(const json &v, bool *ById = nullptr) const {
    const QString title = textAt(v, "valueTypeTitle").trimmed(), symbol = textAt(v, "valueTypeSymbol").trimmed(),
                  units = textAt(v, "valueTypeUnits").trimmed();
    if (ById) *ById = title.isEmpty() && symbol.isEmpty();
    if (title.isEmpty() && symbol.isEmpty()) return FManager.Find<TValueType>(qint32(intAt(v, "valueTypeId", 0)));
    std::shared_ptr<TValueType> byTitle, bySymbol;
    int symbolMatches = 0;
    for (const auto &t : FTypes) {
      if (t->Units.trimmed() != units) continue;
      const bool sameSymbol = !symbol.isEmpty() && t->Symbol.trimmed() == symbol;
      if (!title.isEmpty() && t->Title.trimmed().compare(title, Qt::CaseInsensitive) == 0) {
        if (sameSymbol) return t;
        if (!byTitle) byTitle = t;
      }
      if (sameSymbol) {
        bySymbol = t;
        ++symbolMatches;
      }
    }
    if (byTitle) return byTitle;
    return symbolMatches == 1 ? bySymbol : nullptr;
  }
  // How the package names the type, for the completion message.
  static QString Name(const json &v) {
    const QString title = textAt(v, "valueTypeTitle").trimmed(), symbol = textAt(v, "valueTypeSymbol").trimmed(),
                  units = textAt(v, "valueTypeUnits").trimmed();
    if (title.isEmpty() && symbol.isEmpty()) return QStringLiteral("value type %1").arg(intAt(v, "valueTypeId", 0));
    QString name = title.isEmpty() ? symbol : title;
    if (!title.isEmpty() && !symbol.isEmpty()) name += QStringLiteral(" (%1)").arg(symbol);
    if (!units.isEmpty()) name += QStringLiteral(" [%1]").arg(units);
    return name;
  }

 private:
  TObjectManager &FManager;
  std::vector<std::shared_ptr<TValueType>> FTypes;
};

std::shared_ptr<TUser> findUser(TObjectManager &m, const QString &username) {
  for (auto &u : m.Query<TUser>().OrderBy("Id").List())
    if (u->Username.compare(username, Qt::CaseInsensitive) == 0) return u;
  return nullptr;
}

// When a status history row was recorded: the exact time a package writes
// since it did, else its text in the exporting machine's short format (read
// in this machine's, which is right when both are the same).
std::optional<TDateTime> recordedDate(const json &c) {
  QDateTime t = QDateTime::fromString(textAt(c, "changedDateUtc"), Qt::ISODateWithMs);
  if (!t.isValid()) {
    const QString text = textAt(c, "changedDate").trimmed();
    const qsizetype blank = text.lastIndexOf(u' ');
    if (blank > 0) {
      const QDate d = QLocale::system().toDate(text.left(blank), QLocale::ShortFormat);
      const QTime time = QTime::fromString(text.mid(blank + 1), QStringLiteral("HH:mm:ss"));
      if (d.isValid() && time.isValid()) t = QDateTime(d, time);
    }
  }
  if (!t.isValid()) return std::nullopt;
  return TDateTime::FromQDateTime(t.toLocalTime());
}

void noteOnce(QStringList &list, const QString &name) {
  if (!list.contains(name)) list << name;
}

// The caller stopped the import.
class EImportStopped : public std::runtime_error {
 public:
  EImportStopped() : std::runtime_error("The import was cancelled; nothing was imported.") {}
};

// The items and file rows of a package's item trees (checked for depth before).
qint64 stepsOf(const json &Items) {
  qint64 n = 0;
  for (const json &i : Items) {
    if (!i.is_object()) continue;
    ++n;
    if (const json *files = arrayAt(i, "files")) n += qint64(files->size());
    if (const json *children = arrayAt(i, "children")) n += stepsOf(*children);
  }
  return n;
}

// The sample files of a failed import, and the folders that held only them
// (never the storage root or anything above it).
void removeCopies(const std::vector<QString> &Files, const QString &StorageRoot) {
  const QString root = QDir(StorageRoot).absolutePath();
  for (const QString &file : Files) {
    QFile::remove(file);
    for (QDir dir = QFileInfo(file).absoluteDir(); dir.absolutePath().startsWith(root + u'/');) {
      if (!dir.isEmpty() || !QDir().rmdir(dir.absolutePath())) break;
      if (!dir.cdUp()) break;
    }
  }
}

}  // namespace

QString PackageImportMessage(const TQORPackageImportResult &Result) {
  // "1 value was", "2 values were".
  const auto were = [](int Count, const QString &Noun) {
    return Counted(Count, Noun) + (Count == 1 ? QStringLiteral(" was") : QStringLiteral(" were"));
  };
  QString text = QStringLiteral("Import complete. %1, %2 imported.")
                     .arg(Counted(Result.ItemCount, QStringLiteral("item")), Counted(Result.TemplateCount, QStringLiteral("template")));
  if (Result.SkippedValues > 0)
    text += QStringLiteral("\n%1 not imported: this notebook has no value type %2.")
                .arg(were(Result.SkippedValues, QStringLiteral("value")), Result.MissingValueTypes.join(QStringLiteral(", ")));
  if (Result.SkippedFiles > 0)
    text += QStringLiteral("\n%1 not imported: this notebook has no file type %2.")
                .arg(were(Result.SkippedFiles, QStringLiteral("file")), Result.MissingFileTypes.join(QStringLiteral(", ")));
  if (Result.ValuesMatchedById > 0)
    text += QStringLiteral(
                "\n%1 no value type (an older package) and %2 matched by the type's key in the "
                "exporting notebook: check that %3 right.")
                .arg(Counted(Result.ValuesMatchedById, QStringLiteral("value")) +
                         (Result.ValuesMatchedById == 1 ? QStringLiteral(" names") : QStringLiteral(" name")),
                     Result.ValuesMatchedById == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                     Result.ValuesMatchedById == 1 ? QStringLiteral("its type is") : QStringLiteral("their types are"));
  if (Result.FilesWithoutContents > 0)
    text += QStringLiteral(
                "\n%1 without contents: the package holds none, and the store holds no file you "
                "may read with the same hash and the bytes it names. Add %2 contents with Update File.")
                .arg(Counted(Result.FilesWithoutContents, QStringLiteral("file")) + QStringLiteral(" came"),
                     Result.FilesWithoutContents == 1 ? QStringLiteral("its") : QStringLiteral("their"));
  return text;
}

TQORPackageImporter::TQORPackageImporter(TDataModel &DataModel) : FDataModel(DataModel), FManager(DataModel.Manager()) {}

QString TQORPackageImporter::PreviewPackage(const QString &PackagePath) {
  auto root = readPackage(PackagePath);
  if (!root) return QStringLiteral("Invalid package file.");
  QStringList lines;
  if (root->contains("exportedBy")) lines << QStringLiteral("Exported by: ") + textAt(*root, "exportedBy");
  if (root->contains("exportDate")) lines << QStringLiteral("Export date: ") + textAt(*root, "exportDate");
  lines << QString();
  if (auto t = arrayAt(*root, "templates")) lines << QStringLiteral("Templates: %1").arg(t->size());
  if (auto items = arrayAt(*root, "items")) {
    lines << QStringLiteral("Items: %1").arg(items->size()) << QString();
    for (const json &i : *items) lines << QStringLiteral("  - ") + textAt(i, "title");
  }
  return lines.join(QStringLiteral("\r\n"));
}

// One import of a ".qorpkg" into a chosen folder, step by step: what it
// saved (forgotten again when it fails), the items it made with their rows,
// the file rows with the contents copied for them, and how far it got.
struct TQORPackageImporter::Into {
  Into(TQORPackageImporter &Importer, TQORPackageImportResult &Result, qint32 Project, qint32 Folder, qint32 Acting)
      : I(Importer), M(Importer.FManager), R(Result), ProjectId(Project), FolderId(Folder), UserId(Acting) {}
  TQORPackageImporter &I;
  TObjectManager &M;
  TQORPackageImportResult &R;
  const qint32 ProjectId, FolderId, UserId;
  std::shared_ptr<TUser> User;
  std::vector<TEntityPtr> Saved;
  std::vector<std::shared_ptr<TItem>> Imported;
  std::vector<std::shared_ptr<TTemplate>> NewTemplates;
  std::vector<std::shared_ptr<TFile>> NewFiles;
  std::vector<TNewFileBytes *> NewContents;        // each new file row's copy, or none
  std::map<const json *, TNewFileBytes *> Copies;  // a package's file entry's copy
  std::optional<TValueTypeMatcher> ValueTypes;
  qint64 Done = 0, Total = 0;

  void stopIfAsked() const {
    if (I.StopCheck && I.StopCheck()) throw EImportStopped();
  }
  void step(const QString &Text) {
    ++Done;
    if (I.OnProgress) I.OnProgress(Done, Total, Text);
  }

  // The target must exist and take new items from this user.
  std::shared_ptr<TProject> target() {
    auto project = M.Find<TProject>(ProjectId);
    if (!project) throw EImportError(QStringLiteral("The target project does not exist."));
    if (project->IsArchived) throw EImportError(QStringLiteral("The target project is archived."));
    User = M.Find<TUser>(UserId);
    TProjectAccessReader access(M);
    if (!User || !CanWriteProject(access.Access(access.User(UserId), ProjectId)))
      throw EImportError(QStringLiteral("You have no write access to the target project."));
    if (FolderId != -1) {
      auto folder = M.Find<TFolder>(FolderId);
      bool inProject = false;
      if (folder)
        for (const auto &f : project->Folders.Items()) inProject = inProject || f->Id == FolderId;
      if (!inProject) throw EImportError(QStringLiteral("The target folder does not belong to the project."));
    }
    return project;
  }

  void templates(const json &List) {
    TTemplateDictionary td;
    for (const json &t : List) {
      const qint64 originalId = intAt(t, "originalId", 0);
      if (I.FTemplateMap.count(originalId)) {
        ++R.TemplateCount;
        continue;
      }
      const QString name = textAt(t, "name"), schema = textAt(t, "formSchema");
      // A schema that fails validation is never stored; its protocols get no template.
      if (!TTemplateHtmlGenerator::ValidateSchema(schema).isEmpty()) continue;
      std::shared_ptr<TTemplate> found;
      for (auto &c : M.Query<TTemplate>().Where(Eq(td.IsActive(), true) && Eq(td.Name(), name)).OrderBy(td.Id()).List())
        if (c->Name == name && c->FormSchema == schema) found = c;
      if (!found) {
        found = std::make_shared<TTemplate>();
        found->Name = name;
        found->FormSchema = schema;
        found->Version = int(intAt(t, "version", 1));
        found->IsActive = true;
        M.Save(found);
        Saved.push_back(found);
        NewTemplates.push_back(found);
        M.Flush();
      }
      I.FTemplateMap[originalId] = found->Id;
      ++R.TemplateCount;
    }
  }

  void measure(const json &List) {
    for (const json &i : List)
      if (i.is_object() && LevelsDeeperThan(i, "children", MaxItemNesting))
        throw EImportError(QStringLiteral("Items are nested deeper than %1 levels (item \"%2\"); nothing was imported.")
                               .arg(MaxItemNesting)
                               .arg(textAt(i, "title")));
    Total = stepsOf(List);
  }

  // The contents the file entries name by hash, copied under names of their
  // own before the rows are written.
  std::vector<std::unique_ptr<TNewFileBytes>> stage(const json &List, const TProject &Project, IFileStore &Store) {
    std::vector<std::pair<QString, QString>> wanted;  // title, hash
    std::vector<const json *> entries;
    std::function<void(const json &)> want = [&](const json &Node) {
      if (!Node.is_object()) return;
      if (const json *files = arrayAt(Node, "files"))
        for (const json &f : *files)
          if (findFileType(M, textAt(f, "fileTypeExt"))) {
            entries.push_back(&f);
            wanted.emplace_back(textAt(f, "title"), textAt(f, "hash"));
          }
      if (const json *children = arrayAt(Node, "children"))
        for (const json &c : *children) want(c);
    };
    for (const json &i : List) want(i);
    auto staged = I.StageContents(wanted, Project.FileFolder, Store, UserId, [&](const QString &Text) { step(Text); });
    for (std::size_t n = 0; n < entries.size(); ++n)
      if (staged[n]) Copies[entries[n]] = staged[n].get();
    return staged;
  }

  void items(const json &List) {
    ValueTypes.emplace(M);
    for (const json &i : List) item(i, 0);
  }

  // The whole tree the exporter writes: every child under its own parent,
  // with its protocols, values and file rows (the contents are not in the
  // package), and the action type named by title with its equipment.
  void item(const json &Node, qint32 ParentId) {
    stopIfAsked();
    auto item = std::make_shared<TItem>();
    item->Title = needText(Node, "title");
    step(QStringLiteral("Importing \"%1\"...").arg(item->Title));
    if (Node.contains("description")) item->Description = textAt(Node, "description");
    item->Level = enumAt(Node, "level", 4, TItemLevel::Item);
    item->Type_ = enumAt(Node, "type", 9, TItemType::Other);
    if (Node.contains("sortOrder")) item->SortOrder = qint32(intAt(Node, "sortOrder", 0));
    item->Properties = textAt(Node, "properties");
    item->Parent = ParentId;
    item->ProjectID = ProjectId;
    item->FolderID = FolderId;
    item->Expanded = true;
    item->CreatedDate = TDateTime::Now();
    item->CreatedBy = UserId;
    if (const auto type = findActionType(M, textAt(Node, "actionTypeTitle"))) {
      item->ActionType = type;
      if (const auto eq = type->Equipment.Get()) item->Equipment = eq;
    }
    M.Save(item);
    Saved.push_back(item);
    Imported.push_back(item);
    const std::vector<THistory> histories = entries(Node, *item);
    values(Node, *item);
    files(Node, item);
    // This item's new rows only: flushing the whole manager per item
    // would look at every row the import has written so far.
    M.Flush(item);
    for (const THistory &h : histories) statusHistory(*h.Protocol, *h.Rows);
    ++R.ItemCount;
    if (auto children = arrayAt(Node, "children"))
      for (const json &c : *children) this->item(c, item->Id);
  }

  // A protocol's status history, written once the protocol has its key.
  struct THistory {
    std::shared_ptr<TProtocol> Protocol;
    const json *Rows;
  };
  std::vector<THistory> entries(const json &Node, TItem &Item) {
    std::vector<THistory> histories;
    const json *list = arrayAt(Node, "entries");
    if (!list) return histories;
    for (const json &e : *list) {
      auto p = std::make_shared<TProtocol>();
      p->Title = textAt(e, "title");
      p->FormData = textAt(e, "formData");
      p->CreatedDate = TDateTime::Now();
      p->CreatedBy = UserId;
      if (e.contains("protocolType") && !e["protocolType"].is_null()) p->ProtocolType = enumAt(e, "protocolType", 7, ptOther);
      const auto status = enumAt(e, "validationStatus", 4, vsDraft);
      // A status this user could not reach through the workflow is not
      // taken over; the protocol starts as a draft, without the history.
      const bool keepStatus = reachableFromDraft(status, User->Role);
      p->ValidationStatus = keepStatus ? status : vsDraft;
      if (e.contains("templateOriginalId") && e["templateOriginalId"].is_number()) {
        auto it = I.FTemplateMap.find(intAt(e, "templateOriginalId", 0));
        if (it != I.FTemplateMap.end()) p->TemplateId = it->second;
      }
      Item.Entries.Add(p);
      const json *rows = arrayAt(e, "statusHistory");
      if (keepStatus && rows && !rows->empty()) histories.push_back({p, rows});
    }
    return histories;
  }

  void values(const json &Node, TItem &Item) {
    const json *list = arrayAt(Node, "values");
    if (!list) return;
    for (const json &v : *list) {
      // A type this notebook does not have is reported, never replaced by another.
      bool byId = false;
      auto type = ValueTypes->Find(v, &byId);
      if (!type) {
        ++R.SkippedValues;
        noteOnce(R.MissingValueTypes, TValueTypeMatcher::Name(v));
        continue;
      }
      if (byId) ++R.ValuesMatchedById;
      auto value = std::make_shared<TValue>();
      value->ValueType = type;
      value->RecType = enumAt(v, "category", 2, TRecType::EXP_CONDITION);
      value->Value = v.contains("value") && v["value"].is_number() ? v["value"].get<double>() : 0;
      value->Tol = v.contains("uncertainty") && v["uncertainty"].is_number() ? v["uncertainty"].get<double>() : 0;
      value->Description = textAt(v, "label");
      value->CreatedDate = TDateTime::Now();
      value->CreatedBy = UserId;
      Item.Values.Add(value);
    }
  }

  void files(const json &Node, const std::shared_ptr<TItem> &Item) {
    const json *list = arrayAt(Node, "files");
    if (!list) return;
    for (const json &f : *list) {
      const QString ext = textAt(f, "fileTypeExt");
      auto type = findFileType(M, ext);
      if (!type) {
        ++R.SkippedFiles;
        noteOnce(R.MissingFileTypes, ext.isEmpty() ? QStringLiteral("(none)") : ext);
        continue;
      }
      auto file = std::make_shared<TFile>();
      file->Title = textAt(f, "title");
      file->Hash = textAt(f, "hash");
      file->Description = textAt(f, "description");
      file->FileType = type;
      file->Item = Item;
      file->CreatedDate = TDateTime::Now();
      file->CreatedBy = UserId;
      Item->Files.Add(file);
      NewFiles.push_back(file);
      const auto copy = Copies.find(&f);
      NewContents.push_back(copy == Copies.end() ? nullptr : copy->second);
    }
  }

  void statusHistory(const TProtocol &Protocol, const json &Rows) {
    for (const json &c : Rows) {
      auto change = std::make_shared<TProtocolStatusChange>();
      change->ProtocolId = Protocol.Id;
      change->OldStatus = enumAt(c, "oldStatus", 4, vsDraft);
      change->NewStatus = enumAt(c, "newStatus", 4, vsDraft);
      // Who and when as recorded, marked as imported; a person this
      // notebook does not know is named in the comment (key 0: nobody here).
      const QString username = textAt(c, "changedByUsername").trimmed();
      const auto here = username.isEmpty() ? nullptr : findUser(M, username);
      change->ChangedBy = here ? here->Id : 0;
      QString mark = QStringLiteral("[Imported]");
      if (!here) {
        const QString name = textAt(c, "changedByName").trimmed();
        const QString who = name.isEmpty()       ? username
                            : username.isEmpty() ? name
                                                 : QStringLiteral("%1, %2").arg(name, username);
        mark = who.isEmpty() ? QStringLiteral("[Imported; by a person the package does not name]")
                             : QStringLiteral("[Imported; by %1, not in this notebook]").arg(who);
      }
      const auto when = recordedDate(c);
      change->ChangedDate = when ? *when : TDateTime::Now();
      if (!when) mark.insert(mark.size() - 1, QStringLiteral("; date not recorded"));
      const QString comment = textAt(c, "comment");
      change->Comment = (comment.isEmpty() ? mark : mark + u' ' + comment).left(500);
      M.Save(change);
      Saved.push_back(change);
    }
  }

  // The copies take their rows' names; how many did.
  int nameContents(IFileStore &Store) {
    int named = 0;
    for (std::size_t k = 0; k < NewFiles.size(); ++k) {
      if (!NewContents[k]) continue;
      stopIfAsked();
      try {
        NewContents[k]->Name(I.FDataModel.GetStoredPath(NewFiles[k]->Id, Store.Layout()), NewFiles[k]->Id);
      } catch (const EStoreStepFailed &e) {
        stopIfAsked();
        throw EImportError(QStringLiteral("The contents of file \"%1\" could not be copied in the file store: %2")
                               .arg(NewFiles[k]->Title, QString::fromUtf8(e.what())));
      }
      ++named;
    }
    return named;
  }

  // Rows the server may have taken after all (Unknown) keep their bytes for now.
  void contentsNotCommitted(bool Unknown) {
    for (TNewFileBytes *copy : NewContents)
      if (copy) copy->Undo(Unknown);
  }
  void contentsCommitted() {
    for (TNewFileBytes *copy : NewContents)
      if (copy) copy->Committed();
  }

  // Every row the package brought has an audit row of its own, as when made by hand.
  void audit(const QString &PackagePath, const TProject &Project) {
    const QString from = QStringLiteral(" from package ") + Quoted(QFileInfo(PackagePath).fileName());
    for (const auto &t : NewTemplates)
      WriteAuditLog(M, aetProtocolTemplate, t->Id, aoCreate, UserId, "Imported protocol template " + Quoted(t->Name) + from);
    for (const auto &item : Imported) {
      WriteAuditLog(M, aetItem, item->Id, aoCreate, UserId, "Imported item " + Quoted(item->Title) + from);
      for (const auto &e : item->Entries.Items()) {
        const auto protocol = std::dynamic_pointer_cast<TProtocol>(e);
        WriteAuditLog(
            M, protocol && protocol->ProtocolType == ptNote ? aetNote : aetProtocol, e->Id, aoCreate, UserId,
            "Imported entry " + Quoted(protocol ? protocol->Title : QString()) + " of item " + Quoted(item->Title) + from);
      }
      for (const auto &v : item->Values.Items())
        WriteAuditLog(M, aetValue, v->Id, aoCreate, UserId, "Imported value of item " + Quoted(item->Title) + from);
      for (const auto &f : item->Files.Items())
        WriteAuditLog(M, aetFile, f->Id, aoCreate, UserId,
                      "Imported file " + Quoted(f->Title) + " of item " + Quoted(item->Title) + from);
    }
    WriteAuditLog(M, aetProject, ProjectId, aoUpdate, UserId,
                  QStringLiteral("Imported package %1 into project %2: %3 items")
                      .arg(Quoted(QFileInfo(PackagePath).fileName()), Quoted(Project.Title))
                      .arg(R.ItemCount));
  }
};

TQORPackageImportResult TQORPackageImporter::ImportPackage(const QString &PackagePath, qint32 ProjectId, qint32 FolderId,
                                                           qint32 UserId, IFileStore *Store) {
  TQORPackageImportResult r;
  FTemplateMap.clear();
  QString why;
  auto root = readPackage(PackagePath, &why);
  if (!root) {
    qCWarning(lcData).noquote() << QStringLiteral("Package import of %1 failed: %2").arg(PackagePath, why);
    r.ErrorMessage = QStringLiteral("Failed to parse package file.");
    return r;
  }
  // While this import runs, a stop also gives up the store's request in flight.
  const std::function<bool()> storeStop = Store ? Store->StopCheck() : std::function<bool()>();
  const auto restoreStore = qScopeGuard([&] {
    if (Store) Store->SetStopCheck(storeStop);
  });
  if (Store && StopCheck) Store->SetStopCheck([this, storeStop] { return StopCheck() || (storeStop && storeStop()); });
  Into run(*this, r, ProjectId, FolderId, UserId);
  try {
    const auto project = run.target();
    const json *items = arrayAt(*root, "items");
    if (items) run.measure(*items);
    // The contents are copied first, before the unit opens: a long copy holds
    // up no other writer. Each copy goes again unless its row takes it and
    // commits.
    std::vector<std::unique_ptr<TNewFileBytes>> staged;
    if (Store && items) staged = run.stage(*items, *project, *Store);
    // One unit of work: a failed import leaves nothing behind (no row, no
    // audit row), and many items commit once rather than once each.
    TUnitOfWork work(FManager);
    if (auto templates = arrayAt(*root, "templates")) run.templates(*templates);
    if (items) run.items(*items);
    FManager.Flush();
    // The copies take their rows' names before anything commits: rows never
    // stand without the contents they were to get.
    r.FilesWithoutContents = int(run.NewFiles.size());
    if (Store) r.FilesWithoutContents -= run.nameContents(*Store);
    run.stopIfAsked();
    run.audit(PackagePath, *project);
    FManager.Flush();
    run.stopIfAsked();
    try {
      work.Commit();
    } catch (const std::exception &e) {
      run.contentsNotCommitted(TNewFileBytes::CommitAnswerLost(e));
      throw;
    }
    run.contentsCommitted();
    r.Success = true;
  } catch (const std::exception &e) {
    const bool stopped = dynamic_cast<const EImportStopped *>(&e) != nullptr;
    if (stopped)
      qCInfo(lcData).noquote() << QStringLiteral("Package import of %1 cancelled").arg(PackagePath);
    else
      qCWarning(lcData).noquote() << QStringLiteral("Package import of %1 failed: %2").arg(PackagePath, qor::log::Describe(e));
    // Rolled back: what this import saved is no row any more, and no bytes stay without their row.
    for (const TEntityPtr &s : run.Saved) FManager.Evict(s);
    r = TQORPackageImportResult{};
    r.ErrorMessage = QString::fromUtf8(e.what());
    r.Cancelled = stopped;
  }
  return r;
}

std::vector<std::unique_ptr<TNewFileBytes>> TQORPackageImporter::StageContents(
    const std::vector<std::pair<QString, QString>> &Wanted, const QString &ProjectFolder, IFileStore &Store, qint32 UserId,
    const std::function<void(const QString &)> &Step) {
  std::vector<std::unique_ptr<TNewFileBytes>> staged(Wanted.size());
  if (Wanted.empty()) return staged;
  const auto stopped = [this] { return StopCheck && StopCheck(); };
  // A store that fails fails the import (a request given up because the
  // import was stopped is the stop, not a failure).
  const auto storeFailed = [&](const QString &What, const QString &Why) {
    if (stopped()) throw EImportStopped();
    throw EImportError(Why.isEmpty() ? What + u'.' : QStringLiteral("%1: %2").arg(What, Why));
  };
  const TStoreLayout layout = Store.Layout();
  // What a failed import copied goes again; the user cannot stop that, and a
  // server that stalls is given up after a while all the same.
  const qint64 patienceMs = 10000 + 1000 * qint64(Wanted.size());
  const TNewFileBytes::TRunStep run = [&Store, patienceMs](const QString &, bool Undoing,
                                                            const std::function<void(IFileStore &)> &Step) {
    if (!Undoing) {
      Step(Store);
      return true;
    }
    const std::function<bool()> before = Store.StopCheck();
    const QDeadlineTimer patience(patienceMs);
    Store.SetStopCheck([patience] { return patience.hasExpired(); });
    const auto restore = qScopeGuard([&] { Store.SetStopCheck(before); });
    Step(Store);
    return true;
  };
  // A package names bytes only by their hash: they are taken only from
  // files the importer may see, and kept only when they are what the hash says.
  TProjectAccessReader access(FManager);
  const TItemSight sight = access.Sight(access.User(UserId));
  const auto readable = [&](const TFile &file) {
    const auto itemId = file.Item.Id();
    const auto item = itemId ? FManager.Find<TItem>(*itemId) : nullptr;
    return item && sight.Sees(item->ProjectID, item->IsDeleted);
  };
  TFileDictionary fd;
  std::map<QString, QString> sourceOf;  // hash -> a stored path whose copy held it ("" when none)
  for (std::size_t n = 0; n < Wanted.size(); ++n) {
    const QString &title = Wanted[n].first, &given = Wanted[n].second;
    if (stopped()) throw EImportStopped();
    Step(QStringLiteral("Copying the contents of \"%1\"...").arg(title));
    const QString hash = given.trimmed().toLower();
    if (hash.isEmpty()) continue;
    // The copy's own bytes are checked: the source may change meanwhile.
    const auto copyFrom = [&](const QString &source) {
      auto bytes = std::make_unique<TNewFileBytes>(layout, run);
      bytes->SetTitle(title);
      const QString incoming = StoredProjectPath(layout, ProjectFolder, bytes->IncomingName());
      // Given up half-way, a copy may still land: it goes again unless its row takes it.
      bytes->Landed(incoming, hash);
      if (!Store.CopyFile(source, incoming)) {
        // Another writer removed the source meanwhile: only that source is out.
        if (!stopped() && Store.Absent(source)) return false;
        storeFailed(QStringLiteral("The contents of file \"%1\" could not be copied in the file store").arg(title),
                    Store.Failure());
      }
      const std::optional<QString> md5 = Store.Md5Hex(incoming);
      if (!md5)
        storeFailed(QStringLiteral("The copied contents of file \"%1\" could not be read back from the file store").arg(title),
                    {});
      if (*md5 == hash) {
        staged[n] = std::move(bytes);
        return true;
      }
      qCWarning(lcData).noquote() << QStringLiteral(
                                         "Package import: the bytes of %1 do not have the hash %2 recorded for them; "
                                         "not used for file \"%3\"")
                                         .arg(source, hash, title);
      if (!Store.RemoveFile(incoming))
        storeFailed(
            QStringLiteral("Bytes that are not the contents of file \"%1\" could not be removed from the file store").arg(title),
            {});
      return false;
    };
    auto known = sourceOf.find(hash);
    if (known != sourceOf.end()) {
      if (!known->second.isEmpty()) copyFrom(known->second);
      continue;
    }
    QString found;
    for (const auto &other : FManager.Query<TFile>().Where(Eq(fd.Hash(), given.trimmed())).OrderBy(fd.Id()).List()) {
      if (!readable(*other)) continue;
      const QString path = FDataModel.GetStoredPath(other->Id, layout);
      // Passed over only where the store says nothing is there; one it cannot reach fails the copy.
      if (path.isEmpty() || Store.Absent(path)) continue;
      if (copyFrom(path)) {
        found = path;
        break;
      }
    }
    sourceOf.emplace(hash, found);
  }
  return staged;
}

// The full-package reader: one pass over the sections in their fixed order.
struct TQORPackageImporter::Full {
  TQORPackageImporter &I;
  TObjectManager &M;
  TQORPackageImportResult &R;
  std::vector<QString> &Copied;                   // sample files written to storage, removed again when the import fails
  std::unique_ptr<TValueTypeMatcher> ValueTypes;  // read at the first value

  qint32 ref(const json &obj, const char *key) {
    auto it = obj.find(key);
    if (it == obj.end()) return 0;
    if (it->is_number()) return qint32(intAt(obj, key, 0));
    if (it->is_string()) {
      auto m = I.FRefMap.find(textOf(*it));
      return m == I.FRefMap.end() ? 0 : m->second;
    }
    return 0;
  }
  void mapRef(const json &obj, qint32 id) {
    if (obj.contains("$ref")) I.FRefMap[textAt(obj, "$ref")] = id;
  }

  void users(const json &list) {
    TUserDictionary d;
    for (const json &u : list) {
      const QString name = needText(u, "username");
      auto existing = M.Query<TUser>().Where(Eq(d.Username(), name)).OrderBy(d.Id()).List();
      if (!existing.empty()) {
        mapRef(u, existing.front()->Id);
        continue;
      }
      // No password in the package: the account gets one nobody knows.
      QString password = textAt(u, "password");
      if (password.isEmpty()) {
        QByteArray random(24, '\0');
        for (auto &c : random) c = char(QRandomGenerator::system()->generate() & 0xFF);
        password = QString::fromLatin1(random.toBase64());
      }
      auto user = I.FDataModel.Users().AddUser(name, textAt(u, "firstName"), textAt(u, "lastName"), password,
                                               enumAt(u, "role", 5, dbUser));
      // Demo accounts only author demo content; they never log in.
      if (u.value("demo", false)) {
        user->IsArchived = true;
        M.Flush();
      }
      mapRef(u, user->Id);
    }
  }

  void projects(const json &list) {
    for (const json &p : list) {
      const QString title = needText(p, "title"), description = needText(p, "description");
      auto project = I.FDataModel.Projects().AddProject(title, description, M.Find<TUser>(ref(p, "owner")));
      mapRef(p, project->Id);
    }
  }

  void folders(const json &list) {
    for (const json &f : list) {
      const QString title = needText(f, "title"), description = needText(f, "description");
      const qint32 projectId = ref(f, "project");
      auto project = M.Find<TProject>(projectId);
      const qint32 owner = project ? project->Owner.Id().value_or(0) : 0;
      auto folder = I.FDataModel.Projects().AddFolder(title, description, projectId, ref(f, "parent"), owner);
      if (!folder)
        throw EImportError(QStringLiteral("Folder \"%1\" could not be created in project %2").arg(title).arg(projectId));
      mapRef(f, folder->Id);
    }
  }

  // The storage copy of a sample file; a missing source leaves the file row
  // without content.
  QString copySample(const QString &source, qint32 fileId) {
    if (I.FDemoFilesDir.isEmpty() || I.FStorageRoot.isEmpty() || source.isEmpty()) return {};
    const QString root = QDir(I.FDemoFilesDir).canonicalPath();
    const QString from = QFileInfo(QDir(I.FDemoFilesDir).filePath(source)).canonicalFilePath();
    // Only files below the demo's own folder are copied.
    if (root.isEmpty() || from.isEmpty() || !from.startsWith(root + u'/') || !QFileInfo(from).isFile()) return {};
    QString relative = I.FDataModel.GetFileName(fileId);
    if (relative.isEmpty()) return {};
    relative.replace(u'\\', u'/');
    const QString to = QDir(I.FStorageRoot).filePath(relative);
    MakePrivateFolder(QFileInfo(to).absolutePath());
    QFile::remove(to);
    QString why;
    if (!CopyPrivateFile(from, to, &why))
      throw EImportError(QStringLiteral("Cannot copy \"%1\" to \"%2\": %3").arg(from, to, why));
    Copied.push_back(to);
    QFile f(to);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(&f);
    return QString::fromLatin1(md5.result().toHex());
  }

  void item(const json &node, qint32 projectId, qint32 folderId, qint32 parentId, qint32 userId, bool count,
            std::vector<qint32> *topIds) {
    auto it = std::make_shared<TItem>();
    it->Title = needText(node, "title");
    if (node.contains("description") && !node["description"].is_null()) it->Description = textAt(node, "description");
    it->Level = enumAt(node, "level", 4, TItemLevel::Item);
    needInt(node, "level");
    it->Type_ = enumAt(node, "type", 9, TItemType::Other);
    needInt(node, "type");
    it->ProjectID = projectId;
    it->FolderID = folderId;
    it->Parent = parentId;
    it->Expanded = true;
    it->CreatedDate = TDateTime::Now();
    if (userId > 0) it->CreatedBy = userId;
    if (node.contains("sortOrder")) it->SortOrder = qint32(intAt(node, "sortOrder", 0));
    if (const auto type = findActionType(M, textAt(node, "actionTypeTitle"))) it->ActionType = type;
    M.Save(it);
    M.Flush();
    mapRef(node, it->Id);
    if (count) ++R.ItemCount;
    if (topIds) topIds->push_back(it->Id);
    const qint32 id = it->Id;
    M.Evict(it);
    auto item = M.Find<TItem>(id);

    TItemModel &items = I.FDataModel.Items();
    if (auto values = arrayAt(node, "values"))
      for (const json &v : *values) {
        // By title, units and symbol as a package's values: keys differ
        // between notebooks (a server whose keys step by more than one).
        if (!ValueTypes) ValueTypes = std::make_unique<TValueTypeMatcher>(M);
        auto type = ValueTypes->Find(v);
        if (!type) {
          ++R.SkippedValues;
          noteOnce(R.MissingValueTypes, TValueTypeMatcher::Name(v));
          continue;
        }
        const double value = v.contains("value") && v["value"].is_number() ? v["value"].get<double>() : 0;
        const double tol = v.contains("uncertainty") && v["uncertainty"].is_number() ? v["uncertainty"].get<double>() : 0;
        items.AddValue(type, enumAt(v, "category", 2, TRecType::EXP_CONDITION), value, userId, item, tol, textAt(v, "label"));
      }
    if (auto files = arrayAt(node, "files"))
      for (const json &f : *files) {
        auto type = findFileType(M, textAt(f, "fileTypeExt"));
        if (!type) continue;
        auto file = items.AddFile(type, textAt(f, "title"), userId, item);
        if (!file || !f.contains("sourceFile") || f["sourceFile"].is_null()) continue;
        const QString hash = copySample(textAt(f, "sourceFile"), file->Id);
        if (!hash.isEmpty()) {
          file->Hash = hash;
          M.Flush();
        }
      }
    if (auto notes = arrayAt(node, "notes"))
      for (const json &n : *notes) items.AddNote(textAt(n, "title"), textAt(n, "content"), userId, item);
    if (auto children = arrayAt(node, "children"))
      for (const json &c : *children) this->item(c, projectId, folderId, id, userId, count, nullptr);
  }

  // Item trees deeper than MaxItemNesting levels fail the import before
  // anything is written.
  static void checkNesting(const json &root) {
    for (const char *section : {"itemGroups", "softDeletes"})
      if (const json *groups = arrayAt(root, section))
        for (const json &g : *groups)
          if (const json *items = arrayAt(g, "items"))
            for (const json &i : *items)
              if (i.is_object() && LevelsDeeperThan(i, "children", MaxItemNesting))
                throw EImportError(QStringLiteral("Items are nested deeper than %1 levels (item \"%2\"); nothing was imported.")
                                       .arg(MaxItemNesting)
                                       .arg(textAt(i, "title")));
  }

  void itemGroups(const json &list, bool softDelete) {
    for (const json &g : list) {
      const qint32 projectId = ref(g, "project"), folderId = g.contains("folder") ? ref(g, "folder") : -1;
      const qint32 userId = ref(g, "userId");
      const json &items = need(g, "items");
      if (!items.is_array()) throw EImportError(QStringLiteral("Key \"items\" must be an array"));
      std::vector<qint32> top;
      for (const json &i : items) item(i, projectId, folderId == 0 ? -1 : folderId, 0, userId, !softDelete, &top);
      if (!softDelete) continue;
      size_t k = 0;
      for (const json &i : items) {
        const qint32 id = top[k++];
        if (i.contains("$ref")) softDeleteTree(id, userId);
      }
    }
  }

  void softDeleteTree(qint32 id, qint32 userId) {
    if (auto it = M.Find<TItem>(id)) I.FDataModel.Items().SoftDeleteItemTree(it, userId);
  }

  void tags(const json &list) {
    for (const json &t : list) {
      auto tag = std::make_shared<TTag>();
      tag->Name = textAt(t, "name");
      tag->Color = textAt(t, "color");
      tag->CreatedBy = ref(t, "createdBy");
      tag->CreatedDate = TDateTime::Now();
      M.Save(tag);
      M.Flush();
      mapRef(t, tag->Id);
    }
  }
  // Through the tag model, which keeps one row per pair; a reference that
  // names no item or tag is skipped.
  void tagAssignments(const json &list) {
    for (const json &a : list) {
      const qint32 item = ref(a, "item"), tag = ref(a, "tag");
      if (item <= 0 || tag <= 0 || !M.Find<TItem>(item) || !M.Find<TTag>(tag)) continue;
      I.FDataModel.Tags().AssignTag(item, tag);
    }
  }
  void comments(const json &list) {
    for (const json &c : list) {
      const qint32 item = ref(c, "item");
      if (!M.Find<TItem>(item)) continue;
      auto comment = std::make_shared<TComment>();
      comment->ItemId = item;
      comment->UserId = ref(c, "userId");
      comment->UserName = textAt(c, "userName");
      comment->Text = textAt(c, "text");
      comment->CreatedDate = TDateTime::Now();
      M.Save(comment);
    }
    M.Flush();
  }
  // Through the favourites model, which keeps one row per target. Skipped:
  // a user that does not exist, an id that names nothing, and a favourite
  // without the id its type points at.
  void favorites(const json &list) {
    for (const json &f : list) {
      const qint32 user = ref(f, "userId"), project = ref(f, "projectId"), folder = ref(f, "folderId"), item = ref(f, "itemId");
      const TFavoriteType type = enumAt(f, "type", 3, ftItem);
      if (user <= 0 || !M.Find<TUser>(user)) continue;
      if ((project > 0 && !M.Find<TProject>(project)) || (folder > 0 && !M.Find<TFolder>(folder)) ||
          (item > 0 && !M.Find<TItem>(item)))
        continue;
      if ((type == ftProject ? project : type == ftFolder ? folder : item) <= 0) continue;
      I.FDataModel.Favorites().AddFavorite(user, type, project, folder, item, textAt(f, "title"));
    }
  }
  void protocols(const json &list) {
    TTemplateDictionary td;
    for (const json &p : list) {
      auto item = M.Find<TItem>(ref(p, "item"));
      if (!item) continue;
      qint32 templateId = 0;
      const QString title = textAt(p, "templateTitle");
      if (!title.isEmpty()) {
        std::shared_ptr<TTemplate> best;
        for (auto &t : M.Query<TTemplate>().Where(Eq(td.IsActive(), true) && Eq(td.Name(), title)).OrderBy(td.Id()).List())
          if (t->Name == title && (!best || t->Version > best->Version)) best = t;
        if (best) templateId = best->Id;
      }
      if (templateId == 0) templateId = ref(p, "templateId");
      if (templateId > 0 && !M.Find<TTemplate>(templateId)) templateId = 0;
      auto protocol = I.FDataModel.Items().AddProtocol(textAt(p, "title"), enumAt(p, "protocolType", 7, ptOther), templateId,
                                                       ref(p, "userId"), item, textAt(p, "formData"));
      // No template is stored as none, not as key 0.
      if (protocol && templateId <= 0 && protocol->TemplateId) {
        protocol->TemplateId.reset();
        M.Flush();
      }
    }
  }
  void experimentTemplates(const json &list) {
    for (const json &t : list)
      I.FDataModel.ExperimentTemplates().AddTemplate(textAt(t, "name"), textAt(t, "description"), textAt(t, "category"),
                                                     textAt(t, "structureJSON"), ref(t, "createdBy"));
  }
  void permissions(const json &list) {
    for (const json &p : list) {
      auto project = M.Find<TProject>(ref(p, "project"));
      auto user = M.Find<TUser>(ref(p, "user"));
      if (!project || !user) continue;
      I.FDataModel.ProjectPermissions().GrantAccess(project, user, enumAt(p, "level", 2, alReadOnly), ref(p, "grantedBy"));
    }
  }
  void signatures(const json &list) {
    for (const json &sg : list) {
      auto item = M.Find<TItem>(ref(sg, "item"));
      auto user = M.Find<TUser>(ref(sg, "user"));
      if (!item || !user) continue;
      // What was copied for the item's files is what is signed; a sample
      // that was not copied (none is without a storage root) is signed as
      // not stored.
      std::optional<TFileDigests> digests;
      QString why;
      if (I.FStorageRoot.isEmpty()) {
        digests.emplace();
        for (const auto &f : item->Files.Items()) (*digests)[f->Id] = {};
      } else {
        TLocalFileStore store(I.FStorageRoot);
        digests = ReadFileDigests(StoredFileRefs(M, *item, TStoreLayout::Local), store, true, &why);
      }
      if (!digests) throw EImportError(why);
      I.FDataModel.Signatures().SignItem(item, user, textAt(sg, "password"), textAt(sg, "meaning"), textAt(sg, "comment"),
                                         *digests);
    }
  }
  void auditEntries(const json &list) {
    for (const json &a : list)
      WriteAuditLog(M, enumAt(a, "entityType", 8, aetItem), ref(a, "entityRef"), enumAt(a, "operation", 3, aoCreate),
                    ref(a, "userId"), textAt(a, "description"));
  }
  void settings(const json &list) {
    for (const json &s : list) I.FDataModel.DBSettings().SetValue(textAt(s, "key"), textAt(s, "value"));
  }
  void archived(const json &list) {
    for (const json &p : list) {
      qint32 id = 0;
      if (p.is_number())
        id = qint32(p.get<double>());
      else if (p.is_string())
        id = I.FRefMap.count(textOf(p)) ? I.FRefMap[textOf(p)] : 0;
      if (auto project = M.Find<TProject>(id)) {
        project->IsArchived = true;
        M.Flush();
      }
    }
  }
  void userHistory(const json &h) {
    const qint32 user = ref(h, "userId");
    if (user <= 0) return;
    TUsersHistoryDictionary d;
    auto rows = M.Query<TUsersHistory>().Where(Eq(d.UserID(), user)).OrderBy(d.Id()).List();
    auto row = rows.empty() ? std::make_shared<TUsersHistory>() : rows.front();
    row->UserID = user;
    row->LastProject = ref(h, "lastProject");
    row->LastFolder = ref(h, "lastFolder");
    M.SaveOrUpdate(row);
    M.Flush();
  }
};

TQORPackageImportResult TQORPackageImporter::ImportFullPackage(const QString &PackagePath) {
  TQORPackageImportResult r;
  FRefMap.clear();
  FTemplateMap.clear();
  QString why;
  auto root = readPackage(PackagePath, &why);
  if (!root) {
    qCWarning(lcData).noquote() << QStringLiteral("Package import of %1 failed: %2").arg(PackagePath, why);
    r.ErrorMessage = QStringLiteral("Failed to parse package file: ") + PackagePath;
    return r;
  }
  // One unit of work: a package is stored whole (rows, their audit rows and
  // sample files) or not at all.
  const bool own = !FManager.InWork() && !FManager.Connection().inTransaction();
  std::optional<TUnitOfWork> work;
  work.emplace(FManager);
  std::vector<QString> copied;
  try {
    Full f{*this, FManager, r, copied};
    const json &p = *root;
    Full::checkNesting(p);
    auto arr = [&](const char *key) { return arrayAt(p, key); };
    if (auto a = arr("users")) f.users(*a);
    if (auto a = arr("projects")) f.projects(*a);
    if (auto a = arr("folders")) f.folders(*a);
    if (auto a = arr("itemGroups")) f.itemGroups(*a, false);
    if (auto a = arr("tags")) f.tags(*a);
    if (auto a = arr("tagAssignments")) f.tagAssignments(*a);
    if (auto a = arr("comments")) f.comments(*a);
    if (auto a = arr("favorites")) f.favorites(*a);
    if (auto a = arr("protocols")) f.protocols(*a);
    if (auto a = arr("experimentTemplates")) f.experimentTemplates(*a);
    // Signed with the signer's password, checked as when a user signs.
    if (auto a = arr("signatures")) f.signatures(*a);
    if (auto a = arr("permissions")) f.permissions(*a);
    if (auto a = arr("auditEntries")) f.auditEntries(*a);
    if (auto a = arr("dbSettings")) f.settings(*a);
    if (auto a = arr("softDeletes")) f.itemGroups(*a, true);
    if (auto a = arr("archivedProjects")) f.archived(*a);
    if (auto h = objectAt(p, "userHistory")) f.userHistory(*h);
    FManager.Flush();
    work->Commit();
    r.Success = true;
  } catch (const std::exception &e) {
    qor::log::Caught(lcData, QStringLiteral("Importing the full package"));
    work.reset();
    // Rolled back: no entity held stands for a row any more.
    if (own) FManager.Clear();
    removeCopies(copied, FStorageRoot);
    r = TQORPackageImportResult{};
    r.ErrorMessage = QString::fromUtf8(e.what());
  }
  return r;
}
