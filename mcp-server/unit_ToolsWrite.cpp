/*
 * Carries out eight write tools through the object manager and the project and item models,
 * storing file bytes in a WebDAV store. Each handler parses its arguments, passes gates (write
 * role, project write access, no signature on the item), and checks that every referenced project,
 * folder, item or type exists and belongs together. Only then does it call a model step with the
 * acting user's key and an audit text from McpAudit. Steps that move or rename stored files get a
 * TWebDAVFileStore only when the stored path changes, and MovingFiles turns a failed file move
 * into a tool error. RegisterWriteTools binds the handlers and marks the four adds as tools the
 * server may run again on a conflict.
 */
#include "unit_ToolsWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "entities/Entities.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_SignatureModel.h"
#include "unit_AuditText.h"
#include "unit_DataModel.h"
#include "unit_FileRelocation.h"
#include "unit_FileStore.h"
#include "unit_NewFileBytes.h"
#include "util/unit_Md5.h"
#include "unit_ToolData.h"
#include "unit_TitleText.h"
#include "unit_ToolEntities.h"
#include "unit_UploadSource.h"
#include "webdav/unit_WebDAVClient.h"
#include "unit_WebDAVFileStore.h"
#include "unit_WriteGates.h"

namespace qormcp {

using namespace qor::orm;

namespace {

std::string Num(std::int64_t v) { return std::to_string(v); }
// The models take a 32-bit user key, so the gate user's id is narrowed here.
qint32 UserKey(const TGateUser &actor) { return static_cast<qint32>(actor.Id); }

// Every audit row the tools write says where the change came from: the
// model's own sentence, or the tool's, after "MCP: ".
QString McpText(const QString &text) { return QStringLiteral("MCP: ") + text; }
// Keeps the model's own audit sentence and adds the prefix in front of it.
TAuditText McpAudit() {
  return [](const QString &own) { return McpText(own); };
}
// Ignores the model's sentence and uses the tool's own. McpAudit("Updated file") records "MCP:
// Updated file" whatever the model would have written.
TAuditText McpAudit(const QString &text) {
  return [text](const QString &) { return McpText(text); };
}

bool IsSigned(TObjectManager &m, qint32 itemId) { return ItemHasSignature(m, itemId); }

// A file title becomes part of a stored name, so it may not name another folder.
void CheckFileTitle(const QString &title) {
  // The general title rules come first. After that only the exact titles "." and ".." are refused,
  // so "..x" passes, while any slash or backslash anywhere, as in "a/b", is refused.
  CheckTitleText(title, "file title");
  bool bad = title == QLatin1String(".") || title == QLatin1String("..");
  for (const QChar c : title)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\')) bad = true;
  if (bad)
    throw EToolError("Invalid file title: " + Text(Quoted(title)) +
                     " (path separators, \"..\" and control characters are not allowed)");
}

// Where an item is filed: the desktop's tree shows a project's top level as
// the items of folder -1, so 0 (what a caller may take for "no folder") is
// stored as -1 too; any other id must be a folder of that project, or the
// item is lost to every tree.
std::int64_t ItemFolderIn(const TProject &project, std::int64_t folderId) {
  constexpr std::int64_t kTopLevel = -1;
  // 0 and -1 both give -1. Any other id, for example 7, is kept only if FolderOf finds it in this
  // project; otherwise the call fails.
  if (folderId == 0 || folderId == kTopLevel) return kTopLevel;
  if (!FolderOf(project, folderId)) throw EToolError("Folder " + Num(folderId) + " not found in project " + Num(project.Id));
  return folderId;
}

// A live (not deleted) item, else the tools' common refusals; one in a
// project the acting user may not read is answered as one that does not exist.
std::shared_ptr<TItem> LiveItem(const TToolContext &ctx, TObjectManager &m, std::int64_t id) {
  auto item = FindById<TItem>(m, id);
  // A missing item and one the user may not read get the same answer. The deleted check comes
  // after, so whether an item is deleted is only told to users who may read it.
  if (!item || !MayReadProject(ctx, RequireWriteRole(ctx), item->ProjectID))
    throw EToolError("Item not found: " + Num(id));
  if (item->IsDeleted) throw EToolError("Item " + Num(id) + " is deleted.");
  return item;
}

// The gate of a change to an item's content: write access to its project and
// no signature. NotFound: the answer when the user may not read the project.
TGateUser RequireItemWrite(const TToolContext &ctx, const TItem &item, const std::string &NotFound = {}) {
  // Without a NotFound text the refusal reads "Item not found: <id>". The signature is checked
  // only once write access is granted.
  TGateUser actor = RequireProjectWrite(ctx, item.ProjectID, NotFound.empty() ? "Item not found: " + Num(item.Id) : NotFound);
  if (IsSigned(*ctx.Manager, item.Id)) throw EToolError("Item is signed and cannot be modified.");
  return actor;
}

// Source gate, and the target's when the target project differs.
TGateUser RequireMoveWrite(const TToolContext &ctx, std::int64_t sourceProject, std::int64_t targetProject,
                           const std::string &SourceNotFound) {
  TGateUser actor = RequireProjectWrite(ctx, sourceProject, SourceNotFound);
  // The target project's gate uses its own default refusal text. It is skipped when both ids are
  // equal, so a move within a project is gated once.
  if (targetProject != sourceProject) RequireProjectWrite(ctx, targetProject);
  return actor;
}

TWebDAVClient &DAVOf(const TToolContext &ctx) {
  // The store is required only where a step actually touches stored files, so tools that do not
  // need it work without WebDAV configured.
  if (!ctx.DAV) throw EToolError("No WebDAV file store configured.");
  return *ctx.DAV;
}

// The store that a move between projects carries stored files in; none for
// a move within the project, which leaves every stored path as it is.
std::optional<TWebDAVFileStore> MoveStore(const TToolContext &ctx, std::int64_t sourceProject, std::int64_t targetProject) {
  if (sourceProject == targetProject) return std::nullopt;
  // The store is built in place inside the optional; callers pass its address, or nullptr when
  // there is no store, to the model step.
  return std::optional<TWebDAVFileStore>(std::in_place, DAVOf(ctx));
}

// A model step that moves stored files; a file that cannot move fails the tool.
template <class F>
auto MovingFiles(const std::string &failMessage, F &&step) -> decltype(step()) {
  try {
    return step();
  } catch (const EFileMoveFailed &e) {
    throw EToolError(failMessage + Text(e.From()));
  }
}

Json CreateProject(const TToolArgs &args, TToolContext &ctx) {
  // The write role is checked before the title, so a user without it is refused whatever the
  // arguments.
  const TGateUser actor = RequireWriteRole(ctx);
  const QString title = QText(args.RequiredText("title"));
  CheckTitleText(title, "title");
  const auto description = args.OptionalText("description");
  const auto ownerName = args.OptionalText("owner_username");
  TObjectManager &m = ManagerOf(ctx);
  std::shared_ptr<TUser> owner;
  if (ownerName) {
    // Naming an owner, even oneself, needs ActsForOthers. Otherwise the acting user becomes the
    // owner.
    if (!ActsForOthers(actor)) throw EToolError("Only Super/Admin can set a different project owner.");
    const TUserDictionary U;
    // The username must match exactly; Take(1) keeps only the first match.
    const auto rows = m.Query<TUser>().Where(Eq(U.Username(), QText(*ownerName))).Take(1).List();
    if (rows.empty()) throw EToolError("User not found: " + *ownerName);
    owner = rows.front();
  } else {
    owner = FindById<TUser>(m, actor.Id);
  }
  const auto p =
      TProjectsModel(m).AddProject(title, description ? QText(*description) : QString(), owner, UserKey(actor), McpAudit());
  // file_folder is the folder name the model assigned to the new project.
  return Json{{"id", p->Id}, {"title", Text(p->Title)}, {"file_folder", Text(p->FileFolder)}};
}

Json CreateFolder(const TToolArgs &args, TToolContext &ctx) {
  const std::int64_t projectId = args.RequiredInt("project_id");
  const QString title = QText(args.RequiredText("title"));
  CheckTitleText(title, "title");
  // 0 means the project root; any other parent must be one of this project's folders.
  const std::int64_t parentId = args.OptionalInt("parent_folder_id").value_or(0);
  const auto description = args.OptionalText("description");
  // Write access is checked before the project row is fetched.
  const TGateUser actor = RequireProjectWrite(ctx, projectId);
  TObjectManager &m = ManagerOf(ctx);
  const auto project = FindById<TProject>(m, projectId);
  // A parent of another project would hide the folder from every tree.
  if (parentId != 0 && !FolderOf(*project, parentId))
    throw EToolError("Parent folder " + Num(parentId) + " not found in project " + Num(projectId));
  const auto f = TProjectsModel(m).AddFolder(title, description ? QText(*description) : QString(), project->Id,
                                             static_cast<qint32>(parentId), UserKey(actor), McpAudit());
  // AddFolder returning null is answered as a missing project.
  if (!f) throw EToolError("Project not found: " + Num(projectId));
  return Json{{"id", f->Id}, {"title", Text(f->Title)}};
}

Json CreateItem(const TToolArgs &args, TToolContext &ctx) {
  const std::int64_t projectId = args.RequiredInt("project_id");
  const std::int64_t folderArg = args.RequiredInt("folder_id");
  const QString title = QText(args.RequiredText("title"));
  CheckTitleText(title, "title");
  const std::string typeText = args.RequiredText("item_type");
  const std::string levelText = args.RequiredText("level");
  // Both enum texts are parsed before any gate or lookup, so a bad name fails early.
  const auto type = ParseItemType(typeText);
  if (!type) throw EToolError("Invalid item_type: " + typeText);
  const auto level = ParseItemLevel(levelText);
  if (!level) throw EToolError("Invalid level: " + levelText);
  const std::int64_t parentId = args.OptionalInt("parent_id").value_or(0);
  const auto description = args.OptionalText("description");
  const auto properties = args.OptionalText("properties");
  const auto actionTypeId = args.OptionalInt("action_type_id");
  const auto equipmentId = args.OptionalInt("equipment_id");

  const TGateUser actor = RequireProjectWrite(ctx, projectId);
  TObjectManager &m = ManagerOf(ctx);
  // Only a positive id that TableKey accepts is checked for a signature. A signed parent is
  // refused before the parent's existence and project are checked below.
  if (parentId > 0 && TableKey(parentId) && IsSigned(m, *TableKey(parentId)))
    throw EToolError("Parent item is signed and cannot be modified.");
  // Maps 0 to the top level, and refuses a folder that is not in this project.
  const std::int64_t folderId = ItemFolderIn(*FindById<TProject>(m, projectId), folderArg);
  // The parent must belong to the project too, or the item is lost to every tree.
  if (parentId != 0) {
    const auto parent = FindById<TItem>(m, parentId);
    if (!parent || parent->ProjectID != projectId)
      throw EToolError("Parent item " + Num(parentId) + " not found in project " + Num(projectId));
  }
  std::shared_ptr<TActionType> actionType;
  std::shared_ptr<TEquipment> equipment;
  // Each optional reference is looked up only when given; a given id that finds nothing refuses
  // the call.
  if (actionTypeId && !(actionType = FindById<TActionType>(m, *actionTypeId)))
    throw EToolError("ActionType not found: " + Num(*actionTypeId));
  if (equipmentId && !(equipment = FindById<TEquipment>(m, *equipmentId)))
    throw EToolError("Equipment not found: " + Num(*equipmentId));

  TItemModel items(m);
  // AddItem takes no project or folder argument, so both are set on the model before it is called.
  items.AssignProject(static_cast<qint32>(projectId), static_cast<qint32>(folderId));
  const auto item = items.AddItem(static_cast<TItemType>(*type), title, static_cast<TItemLevel>(*level),
                                  static_cast<qint32>(parentId), description ? QText(*description) : QString(), actionType,
                                  equipment, UserKey(actor), properties ? QText(*properties) : QString(), McpAudit());
  return Json{{"id", item->Id}, {"title", Text(item->Title)}, {"level", ItemLevelName(*level)}, {"type", ItemTypeName(*type)}};
}

Json UploadFile(const TToolArgs &args, TToolContext &ctx) {
  const std::int64_t itemId = args.RequiredInt("item_id");
  const std::string localPath = args.RequiredText("file_path");
  const std::int64_t typeId = args.RequiredInt("file_type_id");
  const auto titleArg = args.OptionalText("title");
  // A relative path would be taken from wherever the server was started.
  if (!QDir::isAbsolutePath(QText(localPath)))
    throw EToolError("File path must be absolute: " + localPath);
  // Opened once; the hash and the upload read what was judged.
  TUploadSource local(ctx.ClientRoots, localPath);
  TObjectManager &m = ManagerOf(ctx);
  // The item must be live, readable and writable, and unsigned, before any bytes are read or
  // uploaded.
  const auto item = LiveItem(ctx, m, itemId);
  const TGateUser actor = RequireItemWrite(ctx, *item);
  const auto type = FindById<TFileType>(m, typeId);
  if (!type) throw EToolError("FileType not found: " + Num(typeId));
  // The default title is QFileInfo's completeBaseName, so "/data/run.tar.gz" gives "run.tar".
  const QString title = titleArg ? QText(*titleArg) : QFileInfo(QText(localPath)).completeBaseName();
  CheckFileTitle(title);
  // An empty hash is taken as a read failure. The device's own error text is used when it reports
  // one, otherwise "read error".
  if (TMd5::DeviceHex(local.File()).isEmpty()) {
    const QString why = local.File().error() != QFileDevice::NoError ? local.File().errorString() : QStringLiteral("read error");
    throw EToolError("Cannot read file: " + localPath + " (" + Text(why) + ")");
  }
  // The WebDAV client is required only after all local checks have passed.
  TWebDAVClient &dav = DAVOf(ctx);
  const auto project = FindById<TProject>(m, item->ProjectID);

  // The bytes land first, under a name of their own and outside any unit of
  // work, so a long upload holds up no other writer; then the row, their
  // hash, their move to the row's name and the audit entry commit together.
  // Bytes whose row did not commit go again.
  TWebDAVFileStore store(dav);
  TNewFileBytes bytes(store);
  bytes.SetTitle(title);
  // The bytes first go under the project's file folder and the item's folder, with the temporary
  // name from TNewFileBytes.
  const QString incoming = StoredFilePath(TStoreLayout::WebDAV, project->FileFolder, item->FolderName(), bytes.IncomingName());
  const QString stored = store.Put(local.File(), incoming);
  // An empty result means the upload failed. A non-empty one is what the answer reports as the
  // file's hash.
  if (stored.isEmpty()) {
    const QString cause = store.Failure();
    throw EToolError("WebDAV upload failed for: " + Text(incoming) + (cause.isEmpty() ? "" : " (" + Text(cause) + ")"));
  }
  // Tells the byte holder where the bytes landed, so AddFile can move them to the row's name
  // within its unit.
  bytes.Landed(incoming, stored);
  std::shared_ptr<TFile> file;
  try {
    file = TItemModel(m).AddFile(type, title, UserKey(actor), item, bytes, McpAudit());
  } catch (const EStoreStepFailed &e) {
    throw EToolError("WebDAV upload failed for: " + Text(incoming) + " (" + e.what() + ")");
  }
  // A null file with no exception is answered as a signed item.
  if (!file) throw EToolError("Item is signed and cannot be modified.");
  return Json{{"id", file->Id}, {"title", Text(title)}, {"full_name", Text(file->FullName())}, {"hash", Text(stored)}};
}

Json RenameFile(const TToolArgs &args, TToolContext &ctx) {
  const std::int64_t fileId = args.RequiredInt("file_id");
  const auto newTitleArg = args.OptionalText("new_title");
  const auto typeId = args.OptionalInt("file_type_id");
  // At least one change must be asked for, and a new title is checked before any lookup.
  if (!newTitleArg && !typeId) throw EToolError("At least one of new_title or file_type_id is required.");
  if (newTitleArg) CheckFileTitle(QText(*newTitleArg));
  TObjectManager &m = ManagerOf(ctx);
  const auto file = FindById<TFile>(m, fileId);
  if (!file) throw EToolError("File not found: " + Num(fileId));
  const auto item = file->Item.Get();
  // As with items, a file on a missing or unreadable item is answered as a missing file.
  if (!item || !MayReadProject(ctx, RequireWriteRole(ctx), item->ProjectID))
    throw EToolError("File not found: " + Num(fileId));
  if (item->IsDeleted) throw EToolError("Item " + Num(item->Id) + " is deleted.");
  // The write refusal reuses the file-not-found text, so it matches the read refusal above.
  const TGateUser actor = RequireItemWrite(ctx, *item, "File not found: " + Num(fileId));
  std::shared_ptr<TFileType> newType;
  if (typeId && !(newType = FindById<TFileType>(m, *typeId))) throw EToolError("FileType not found: " + Num(*typeId));

  // The old title and extension are kept before the rename, because RenameFile changes the file in
  // place and file->Title afterwards reads the new title.
  const QString oldTitle = file->Title;
  const auto oldType = file->FileType.Get();
  const QString oldExt = oldType ? oldType->Ext : QString();
  const QString title = newTitleArg ? QText(*newTitleArg) : oldTitle;
  const QString ext = newType ? newType->Ext : oldExt;
  // The store is reached only when the stored name changes.
  std::optional<TWebDAVFileStore> store;
  // The store is opened only when the computed stored name differs. For example, a new type with
  // the same extension and an unchanged title needs no WebDAV at all.
  if (StoredFileName(file->Id, title, ext) != file->FullName()) store.emplace(DAVOf(ctx));
  // The audit sentence lists only what changed: the title change, the type change, or both.
  QString text = QStringLiteral("Updated file");
  if (newTitleArg) text += " title " + Quoted(oldTitle) + " -> " + Quoted(title);
  if (newType) text += " type -> " + ext;
  const bool renamed = MovingFiles("WebDAV rename failed for: ", [&] {
    return TItemModel(m).RenameFile(file, title, newType, UserKey(actor), McpAudit(text), store ? &*store : nullptr);
  });
  // false from RenameFile is answered as a signed item.
  if (!renamed) throw EToolError("Item is signed and cannot be modified.");
  return Json{{"id", file->Id},
              {"old_title", Text(oldTitle)},
              {"new_title", Text(file->Title)},
              {"old_extension", Text(oldExt)},
              {"full_name", Text(file->FullName())},
              {"extension", Text(ext)}};
}

Json AddValue(const TToolArgs &args, TToolContext &ctx) {
  const std::int64_t itemId = args.RequiredInt("item_id");
  const double value = args.RequiredNumber("value");
  const std::int64_t typeId = args.RequiredInt("value_type_id");
  const double tolerance = args.OptionalNumber("tolerance").value_or(0);
  const auto description = args.OptionalText("description");
  const auto recText = args.OptionalText("rec_type");
  // Values default to test results; a given rec_type must parse, or the call fails before any
  // lookup.
  int rec = static_cast<int>(TRecType::TEST_RESULT);
  if (recText) {
    const auto parsed = ParseRecType(*recText);
    if (!parsed) throw EToolError("Invalid rec_type: " + *recText + " (use EXP_CONDITION or TEST_RESULT)");
    rec = *parsed;
  }
  TObjectManager &m = ManagerOf(ctx);
  // The item is checked live, readable, writable and unsigned before the value type is looked up.
  const auto item = LiveItem(ctx, m, itemId);
  const TGateUser actor = RequireItemWrite(ctx, *item);
  const auto type = FindById<TValueType>(m, typeId);
  if (!type) throw EToolError("ValueType not found: " + Num(typeId));

  const auto v = TItemModel(m).AddValue(type, static_cast<TRecType>(rec), value, UserKey(actor), item, tolerance,
                                        description ? QText(*description) : QString(), McpAudit());
  // A null value is answered as a signed item.
  if (!v) throw EToolError("Item is signed and cannot be modified.");
  return Json{{"id", v->Id},
              {"value", CompactNumber(value)},
              {"tolerance", CompactNumber(tolerance)},
              {"value_type", Text(type->Title)},
              {"units", Text(type->Units)}};
}

Json MoveItem(const TToolArgs &args, TToolContext &ctx) {
  const std::int64_t itemId = args.RequiredInt("item_id");
  const std::int64_t targetProjectId = args.RequiredInt("target_project_id");
  const std::int64_t targetFolderArg = args.RequiredInt("target_folder_id");
  TObjectManager &m = ManagerOf(ctx);
  const auto item = LiveItem(ctx, m, itemId);
  // Only root items (Parent 0) move; sub-items go with their root.
  if (item->Parent != 0)
    throw EToolError("Item has a parent \u2014 only root-level items can be moved. To move sub-items, move the parent item.");
  // The root's signature is checked after LiveItem has confirmed readability, and before the write
  // gates.
  if (IsSigned(m, item->Id)) throw EToolError("Item is signed and cannot be moved.");
  const TGateUser actor = RequireMoveWrite(ctx, item->ProjectID, targetProjectId, "Item not found: " + Num(itemId));
  const auto target = FindById<TProject>(m, targetProjectId);
  // Maps 0 to the top level, and refuses a folder not in the target project.
  const std::int64_t targetFolderId = ItemFolderIn(*target, targetFolderArg);
  TItemModel items(m);
  // Entry 0 of the tree is the item itself, already checked above, so the loop below starts at 1.
  // tree.size() counts the root, so a root with two children gives 3.
  const auto tree = items.ProcTree(item);
  // A signed descendant is frozen where it is, so the tree cannot go.
  for (std::size_t i = 1; i < tree.size(); ++i)
    if (IsSigned(m, tree[i]->Id))
      throw EToolError("Cannot move item: sub-item " + Text(Quoted(tree[i]->Title)) + " (ID " + Num(tree[i]->Id) +
                       ") is signed.");

  // A move within the project gets no store and moves no stored file.
  auto store = MoveStore(ctx, item->ProjectID, targetProjectId);
  const QString title = item->Title;
  const bool moved = MovingFiles("WebDAV move failed for: ", [&] {
    return items.MoveProc(
        item, static_cast<qint32>(targetProjectId), static_cast<qint32>(targetFolderId), UserKey(actor),
        McpAudit(
            "Moved Proc " + Quoted(title) +
            QStringLiteral(" (%1 items) to project %2, folder %3").arg(tree.size()).arg(targetProjectId).arg(targetFolderId)),
        store ? &*store : nullptr);
  });
  // false from MoveProc is answered as a signed item.
  if (!moved) throw EToolError("Item is signed and cannot be moved.");
  return Json{{"id", item->Id},
              {"title", Text(item->Title)},
              {"moved_count", tree.size()},
              {"target_project_id", targetProjectId},
              {"target_folder_id", targetFolderId}};
}

Json MoveFolder(const TToolArgs &args, TToolContext &ctx) {
  const std::int64_t folderId = args.RequiredInt("folder_id");
  const std::int64_t targetProjectId = args.RequiredInt("target_project_id");
  const std::int64_t parentId = args.OptionalInt("target_parent_folder_id").value_or(0);
  TObjectManager &m = ManagerOf(ctx);
  TProjectsModel projects(m);
  // An id TableKey rejects, a folder with no project, or a project that does not list it all end
  // in the same "Folder not found".
  const auto folderKey = TableKey(folderId);
  const auto source = folderKey ? projects.GetProjectOfFolder(*folderKey) : nullptr;
  const auto folder = source ? FolderOf(*source, folderId) : nullptr;
  if (!folder) throw EToolError("Folder not found: " + Num(folderId));
  const TGateUser actor = RequireMoveWrite(ctx, source->Id, targetProjectId, "Folder not found: " + Num(folderId));
  const auto target = FindById<TProject>(m, targetProjectId);
  // 0 means the target project's root; any other parent must be a folder of the target project.
  if (parentId != 0 && !FolderOf(*target, parentId))
    throw EToolError("Target parent folder " + Num(parentId) + " not found in project " + Num(targetProjectId));
  // The whole subtree moves: its sub-folders and the items filed in any of them
  // (recycled ones too, so a restore puts them back beside their folder).
  const auto subtree = projects.FolderSubtree(folder->Id);
  // The subtree holds the folder itself and every sub-folder. A parent inside it would put the
  // folder under itself; with folder 4 containing folder 9, target parent 9 is refused.
  if (parentId != 0 && std::find(subtree.begin(), subtree.end(), parentId) != subtree.end())
    throw EToolError("Cannot move folder: target parent folder " + Num(parentId) +
                     " is the folder itself or one of its sub-folders.");
  const auto items = projects.FolderSubtreeItems(source->Id, subtree);
  std::size_t live = 0;
  // One signed item anywhere in the subtree, deleted or not, refuses the whole move. Only live
  // items are counted for the audit text and the answer.
  for (const auto &i : items) {
    if (IsSigned(m, i->Id))
      throw EToolError("Cannot move folder: item " + Text(Quoted(i->Title)) + " (ID " + Num(i->Id) + ") is signed.");
    if (!i->IsDeleted) ++live;
  }

  // As for items, only a move between projects carries stored files.
  auto store = MoveStore(ctx, source->Id, targetProjectId);
  const bool moved = MovingFiles("WebDAV move failed for: ", [&] {
    return projects.MoveFolder(folder, source->Id, static_cast<qint32>(targetProjectId), static_cast<qint32>(parentId),
                               UserKey(actor),
                               McpAudit("Moved folder " + Quoted(folder->Title) +
                                        QStringLiteral(" (%1 items) to project %2").arg(live).arg(targetProjectId)),
                               store ? &*store : nullptr);
  });
  // false from MoveFolder is answered as a refused destination.
  if (!moved) throw EToolError("Folder " + Num(folderId) + " cannot be moved there.");
  return Json{{"id", folder->Id},
              {"title", Text(folder->Title)},
              {"moved_items", live},
              {"target_project_id", targetProjectId},
              {"target_parent_folder_id", parentId}};
}

}  // namespace

// Binds the eight write tools. Each schema's Required list names exactly the arguments its handler
// reads with a Required call; all other arguments have the defaults given in their descriptions.
void RegisterWriteTools(TToolRegistry &r) {
  r.Register("create_project", "Create a new project. PowerUser creates as self; Super/Admin can set owner_username.",
             TSchemaBuilder()
                 .String("title", "Project title")
                 .String("description", "Project description")
                 .String("owner_username", "Owner username (Super/Admin only, defaults to current user)")
                 .Required({"title"})
                 .Build(),
             CreateProject);
  r.Register("create_folder", "Create a folder within a project. Requires write access.",
             TSchemaBuilder()
                 .Integer("project_id", "Project ID")
                 .String("title", "Folder title")
                 .Integer("parent_folder_id", "Parent folder ID (default: 0 = root)")
                 .String("description", "Folder description")
                 .Required({"project_id", "title"})
                 .Build(),
             CreateFolder);
  r.Register("create_item",
             "Create an item (experiment, specimen, action) in a project/folder. Requires write access. Types: Synthesis, "
             "Treatment, Measurement, Testing, Characterization, Computing, Specimen, Model, Other. Levels: Proc, Item, "
             "Action, Folder.",
             TSchemaBuilder()
                 .Integer("project_id", "Project ID")
                 .Integer("folder_id", "Folder ID")
                 .String("title", "Item title")
                 .String("item_type",
                         "Item type: Synthesis, Treatment, Measurement, Testing, Characterization, Computing, Specimen, "
                         "Model, Other")
                 .String("level", "Hierarchy level: Proc, Item, Action, Folder")
                 .Integer("parent_id", "Parent item ID (default: 0 = top-level)")
                 .String("description", "Item description")
                 .String("properties", "Free-text properties/metadata")
                 .Integer("action_type_id", "Action type ID")
                 .Integer("equipment_id", "Equipment ID")
                 .Required({"project_id", "folder_id", "title", "item_type", "level"})
                 .Build(),
             CreateItem);
  r.Register("upload_file",
             "Upload a local file and attach it to an item. Reads from disk, uploads to WebDAV, computes MD5 hash. "
             "Requires write access. Item must not be signed. Only files inside the folders this client declares as "
             "its roots can be uploaded; a client that declares no roots may upload only files of the user's home "
             "folder outside hidden folders. Links and \"..\" are resolved before that rule is applied.",
             TSchemaBuilder()
                 .Integer("item_id", "Item ID to attach the file to")
                 .String("file_path", "Absolute local file path")
                 .Integer("file_type_id", "File type ID (from list_file_types)")
                 .String("title", "File title (default: filename without extension)")
                 .Required({"item_id", "file_path", "file_type_id"})
                 .Build(),
             UploadFile);
  r.Register("rename_file",
             "Rename a file (change title and/or file type). Updates the DB record and renames the physical file on "
             "WebDAV. Requires write access. Item must not be signed.",
             TSchemaBuilder()
                 .Integer("file_id", "File ID to rename")
                 .String("new_title", "New file title (without extension). Optional if file_type_id is provided.")
                 .Integer("file_type_id",
                          "New file type ID (from list_file_types). Changes the extension. Optional if new_title is "
                          "provided.")
                 .Required({"file_id"})
                 .Build(),
             RenameFile);
  r.Register("add_value",
             "Add a numeric value (measurement, condition) to an item. Requires write access. Item must not be signed.",
             TSchemaBuilder()
                 .Integer("item_id", "Item ID to attach the value to")
                 .Number("value", "Numeric value")
                 .Integer("value_type_id", "Value type ID (from list_value_types)")
                 .Number("tolerance", "Tolerance (default: 0)")
                 .String("description", "Description / notes")
                 .String("rec_type", "Record type: EXP_CONDITION or TEST_RESULT (default: TEST_RESULT)")
                 .Required({"item_id", "value", "value_type_id"})
                 .Build(),
             AddValue);
  r.Register("move_item",
             "Move a root-level item (Proc, Specimen, etc.) and all its children to a different project/folder. Relocates "
             "WebDAV files for cross-project moves. Requires write access on both source and destination. Signed items "
             "cannot be moved.",
             TSchemaBuilder()
                 .Integer("item_id", "ID of a root-level item to move (Proc, Specimen, etc.)")
                 .Integer("target_project_id", "Destination project ID")
                 .Integer("target_folder_id", "Destination folder ID within the target project")
                 .Required({"item_id", "target_project_id", "target_folder_id"})
                 .Build(),
             MoveItem);
  r.Register("move_folder",
             "Move a folder and all its items to a different project or parent folder. Relocates WebDAV files for "
             "cross-project moves. Requires write access on both source and destination. Folders containing signed "
             "items cannot be moved.",
             TSchemaBuilder()
                 .Integer("folder_id", "ID of the folder to move")
                 .Integer("target_project_id", "Destination project ID")
                 .Integer("target_parent_folder_id", "Parent folder ID in destination (default: 0 = project root)")
                 .Required({"folder_id", "target_project_id"})
                 .Build(),
             MoveFolder);
  // They carry no version their caller read: a server's conflict runs them
  // again, whole. Not an upload (its bytes are stored in its unit), nor moves
  // and renames (they act on what was read).
  for (const char *adds : {"create_project", "create_folder", "create_item", "add_value"}) r.SetRunsAgain(adds);
}

}  // namespace qormcp
