/*
 * Holds the project tree as a Qt item model. FillTree reads favourites, users, projects and
 * folders into a tree of TTreeNode built apart, then swaps it in under one model reset, so every
 * index taken before a fill points into freed nodes. Indexes carry a raw node pointer, and nodeOf
 * turns them back. Check and CheckDrop judge commands by the access read at the last fill, while
 * the operations read access again, leave a reason through refuse or emit Changed through changed.
 * Moves into another project carry their stored files through moveWithStoredFiles before the rows
 * are written.
 */
#include "projecttree/unit_ProjectTreeVM.h"

#include <QColor>
#include <QLocale>
#include <QMimeData>

#include <algorithm>
#include <map>
#include <set>

#include "shared/dm_TreeImages.h"
#include "entities/Entities.h"
#include "models/unit_FavoritesModel.h"
#include "models/unit_FolderModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "unit_DataModel.h"
#include "unit_FileRelocation.h"
#include "unit_FileStore.h"
#include "projecttree/unit_TreeMime.h"
#include "shared/unit_DesktopLog.h"
#include "shared/unit_StoreWork.h"

using namespace qor;
using namespace qor::orm;

// One node of the tree. The root is a node of kind None with no parent. Only the entity pointer
// that matches Kind is set. Row must equal the node's position in its parent's Children, because
// index and indexOf hand it to createIndex; add keeps this by only appending.
struct TTreeNode {
  TTreeNodeKind Kind = TTreeNodeKind::None;
  TTreeNode *Parent = nullptr;
  int Row = 0;
  std::vector<std::unique_ptr<TTreeNode>> Children;

  std::shared_ptr<TUser> User;          // user node
  std::shared_ptr<TProject> Project;    // project node
  std::shared_ptr<TFolder> Folder;      // folder node
  std::shared_ptr<TFavorite> Favorite;  // favourite node
  qint32 ProjectId = 0;                 // project, folder, favourite
  QString ProjectTitle;                 // folder
  TProjectAccess Access = paNone;       // project, folder (of their project)
  bool Shared = false;                  // project listed for a user who does not own it
  QString OwnerInitials;                // shared project
  qint32 BranchUserId = 0;              // the user branch the node lies in; 0 at the root
  bool Expanded = false;
  bool Binned = false;                  // favourite of an item in the recycle bin

  // Takes ownership and appends. The child inherits the branch user: a user node passes its own
  // Id, any other node passes its BranchUserId, so a folder under a project under user 7 carries
  // 7. A user node needs User set before anything is added to it, since add reads User->Id.
  TTreeNode *add(std::unique_ptr<TTreeNode> Child) {
    Child->Parent = this;
    Child->Row = int(Children.size());
    Child->BranchUserId = Kind == TTreeNodeKind::User ? User->Id : BranchUserId;
    Children.push_back(std::move(Child));
    return Children.back().get();
  }
  // The entity key for the node's kind. The root and the favourites branch give 0. findNode
  // compares it together with Kind, so a project and a folder may share a number.
  qint32 Id() const {
    switch (Kind) {
      case TTreeNodeKind::User:
        return User->Id;
      case TTreeNodeKind::Project:
        return Project->Id;
      case TTreeNodeKind::Folder:
        return Folder->Id;
      case TTreeNodeKind::Favorite:
        return Favorite->Id;
      default:
        return 0;
    }
  }
};

namespace {

std::unique_ptr<TTreeNode> node(TTreeNodeKind Kind) {
  auto n = std::make_unique<TTreeNode>();
  n->Kind = Kind;
  return n;
}

// An empty name gives an empty letter, so a first name "Ann" and an empty last name give the
// initials "A".
QString firstLetter(const QString &s) { return s.isEmpty() ? QString() : s.left(1); }

// Pre-order walk of a subtree.
template <class F>
void walk(TTreeNode *Node, F &&Visit) {
  // Children are pushed in reverse so that the first child is popped first. The order is then the
  // same as a recursive pre-order: a node, then its children top to bottom.
  std::vector<TTreeNode *> stack{Node};
  while (!stack.empty()) {
    TTreeNode *n = stack.back();
    stack.pop_back();
    Visit(n);
    for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it) stack.push_back(it->get());
  }
}

// Also true when Node is Ancestor itself. A folder dropped on itself or on any folder below it is
// refused through this.
bool isBelow(const TTreeNode *Node, const TTreeNode *Ancestor) {
  for (const TTreeNode *p = Node; p; p = p->Parent)
    if (p == Ancestor) return true;
  return false;
}

const QString kReadOnlyUser = QStringLiteral("Read-only user.");
const QString kSelectNode = QStringLiteral("Select a project or folder first.");
const QString kBinnedSuffix = QStringLiteral(" (in the recycle bin)");
const QString kBinnedFavorite =
    QStringLiteral("This item is in the recycle bin. Restore it with Tools > Recycle Bin to see it in the item tree again.");

}  // namespace

// FRoot starts as an empty node, so the model has no rows until FillTree runs. FBold and FItalic
// are the fonts that data returns for FontRole.
TProjectTreeVM::TProjectTreeVM(const TProjectTreeModels &Models, std::shared_ptr<TUser> ActingUser, QObject *Parent)
    : QAbstractItemModel(Parent), FModels(Models), FUser(std::move(ActingUser)), FRoot(std::make_unique<TTreeNode>()) {
  FBold.setBold(true);
  FItalic.setItalic(true);
}

TProjectTreeVM::~TProjectTreeVM() = default;

// With either list null, DecorationRole returns no icon for the images it would take from that
// list.
void TProjectTreeVM::SetImages(const TImageList *ProjectTree, const TImageList *Menu) {
  FProjectImages = ProjectTree;
  FMenuImages = Menu;
}

TObjectManager &TProjectTreeVM::manager() const { return FModels.Projects->Manager(); }

// Supervisor mode means the role is dbSuper or dbAdmin. With no user it is false.
bool TProjectTreeVM::IsSupervisorMode() const { return FUser && (FUser->Role == dbSuper || FUser->Role == dbAdmin); }
// Having no user counts as read-only, as does the guest role.
bool TProjectTreeVM::IsReadOnly() const { return !FUser || FUser->Role == dbGuest; }
qint32 TProjectTreeVM::UserId() const { return FUser ? FUser->Id : 0; }

// An empty date gives an empty string. Otherwise the date is written in the current locale's short
// format.
QString TProjectTreeVM::FormatDateTime(TDateTime Value) {
  if (Value.IsEmpty()) return {};
  return QLocale().toString(Value.ToQDateTime(), QLocale::ShortFormat);
}

// ---------------------------------------------------------------- filling

void TProjectTreeVM::FillTree() {
  // Read and built in full before the views are told: a database failure
  // half-way (a lost connection) leaves the nodes they hold as they were.
  auto root = std::make_unique<TTreeNode>();
  TTreeNode *selectAfter = nullptr;
  // FSelectAfterFill points into the new tree, so it is set inside the same reset as FRoot. Views
  // are told only after both are in place.
  const auto replace = [&] {
    beginResetModel();
    FRoot = std::move(root);
    FSelectAfterFill = selectAfter;
    endResetModel();
  };
  // With no user, an empty tree replaces the old one.
  if (!FUser) return replace();
  TObjectManager &m = manager();
  const qint32 uid = UserId();
  // Every user in one read: owners' names for the share labels, and a
  // supervisor's branches.
  const auto everyone = FModels.Users->List();

  // The favourites branch is added only when the user has favourites, and it comes first under the
  // root. It starts expanded.
  const auto favorites = FModels.Favorites->GetFavorites(uid);
  if (!favorites.empty()) {
    TTreeNode *favoritesRoot = root->add(node(TTreeNodeKind::FavoritesRoot));
    favoritesRoot->Expanded = true;
    for (const auto &f : favorites) {
      auto fav = node(TTreeNodeKind::Favorite);
      fav->Favorite = f;
      fav->ProjectId = f->ProjectId;
      // Binned is set only for item favourites whose item is still found; a deleted item marks the
      // favourite as binned.
      if (f->FavoriteType == ftItem && f->ItemId > 0)
        if (const auto item = m.Find<TItem>(f->ItemId)) fav->Binned = item->IsDeleted;
      favoritesRoot->add(std::move(fav));
    }
  }

  // Archived projects are left out unless FShowArchived is set.
  auto visible = [this](const std::vector<std::shared_ptr<TProject>> &list) {
    std::vector<std::shared_ptr<TProject>> out;
    for (const auto &p : list)
      if (FShowArchived || !p->IsArchived) out.push_back(p);
    return out;
  };

  // Counts the users who are not archived. This decides between user branches and one flat list
  // below.
  size_t active = 0;
  for (const auto &u : everyone) active += u->IsArchived ? 0 : 1;
  if (IsSupervisorMode()) {
    // Every project is reached; each branch lists what its user owns. With
    // one active user the root lists every project (owners may be archived).
    std::map<qint32, std::vector<std::shared_ptr<TProject>>> byOwner;
    std::vector<std::shared_ptr<TProject>> all;
    // Ordered by SortOrder and then by Id. A project without an owner has no branch and is skipped
    // here.
    for (const auto &p : m.Query<TProject>().OrderBy("SortOrder").OrderBy("Id").List()) {
      if (!(FShowArchived || !p->IsArchived)) continue;
      const auto owner = p->Owner.Id();
      if (!owner) continue;
      byOwner[*owner].push_back(p);
      all.push_back(p);
    }
    // Loads the Folders list of every shown project in one call, before fillProjects reads each
    // project's folders.
    m.LoadLists(all, QStringLiteral("Folders"));
    if (active > 1) {
      // A branch per owner of something shown, whatever the owner's role or
      // state (a student who left keeps their projects in sight), and one per
      // active ordinary user, for whom projects can be made.
      for (const auto &u : everyone) {
        // A branch is made for the acting user, for every active user who is neither super nor
        // admin, and for anyone who owns a shown project. For example, an archived admin with no
        // projects gets no branch, and an archived student with one project keeps one.
        const bool ordinary = !u->IsArchived && u->Role != dbSuper && u->Role != dbAdmin;
        if (u->Id != uid && !ordinary && byOwner[u->Id].empty()) continue;
        auto branch = node(TTreeNodeKind::User);
        branch->User = u;
        TTreeNode *b = root->add(std::move(branch));
        fillProjects(b, u->Id, byOwner[u->Id]);
      }
    } else {
      // With at most one active user, every project is listed flat under the root. The acting user
      // is the listing user, so projects owned by someone else are marked shared.
      fillProjects(root.get(), uid, all);
    }
  } else {
    // Shared projects read in one go, so the access rule finds them held
    // (its permission rows are this read, in its order).
    const auto perms = m.Query<TProjectPermission>().Where(Eq(TProp("User"), uid)).OrderBy("Id").List();
    std::vector<db::Value> shared;
    for (const auto &perm : perms)
      if (const auto id = perm->Project.Id()) shared.push_back(qint64(*id));
    // The result is not kept; the read is only there so that the shared projects are held, as the
    // comment above says.
    if (!shared.empty()) m.Query<TProject>().Where(In(TProp("Id"), shared)).List();
    // The projects model is given the user and role before its List is read.
    FModels.Projects->AssignUser(uid, FUser->Role);
    const auto list = visible(FModels.Projects->List());
    m.LoadLists(list, QStringLiteral("Folders"));
    fillProjects(root.get(), uid, list);
  }

  // The last selection: the first project whose subtree holds a match
  // decides; within it the last match walked (a folder over its project).
  const qint32 lastProject = LastProjectId(), lastFolder = LastFolderId();
  std::vector<TTreeNode *> projects;
  walk(root.get(), [&](TTreeNode *n) {
    if (n->Kind == TTreeNodeKind::Project) projects.push_back(n);
  });
  // Projects are tried in tree order and the first one whose subtree matches wins. Inside it,
  // match is overwritten during the walk, so a folder matching lastFolder beats its project. For
  // example, last project 5 and last folder 12 inside project 5 select folder 12.
  for (TTreeNode *p : projects) {
    TTreeNode *match = nullptr;
    walk(p, [&](TTreeNode *n) {
      if ((n->Kind == TTreeNodeKind::Project && n->Project->Id == lastProject) ||
          (n->Kind == TTreeNodeKind::Folder && n->Folder->Id == lastFolder))
        match = n;
    });
    if (match) {
      selectAfter = match;
      break;
    }
  }
  replace();
}

void TProjectTreeVM::fillProjects(TTreeNode *Parent, qint32 ListingUserId,
                                  const std::vector<std::shared_ptr<TProject>> &Projects) {
  // One access reader serves every project of this call.
  TProjectAccessReader reader(manager());
  const TAccessUser acting = reader.User(UserId(), FUser->Role);
  for (const auto &p : Projects) {
    auto pn = node(TTreeNodeKind::Project);
    pn->Project = p;
    pn->ProjectId = p->Id;
    // A supervisor's access is worked out from facts: the project exists, and the user owns it or
    // not. Other users' access comes from the projects model.
    if (IsSupervisorMode()) {
      TAccessFacts facts;
      facts.User = acting;
      facts.ProjectExists = true;
      facts.Owns = p->Owner.Id() == acting.Id;
      pn->Access = ProjectAccess(facts);
    } else {
      pn->Access = FModels.Projects->GetProjectAccess(p->Id);
    }
    // Shared: listed for someone who is not its owner (not decided by the
    // access level: a guest's own project is read-only, yet not shared).
    pn->Shared = p->Owner.Id() != std::optional<qint32>(ListingUserId);
    if (pn->Shared) {
      // Initials are the first letters of the first and last names; "Ann Lee" gives "AL".
      if (const auto owner = p->Owner.Get()) pn->OwnerInitials = firstLetter(owner->FirstName) + firstLetter(owner->LastName);
    }
    pn->Expanded = p->Expanded;
    TTreeNode *projectNode = Parent->add(std::move(pn));
    // A user branch is expanded when any of its projects is stored as expanded.
    if (p->Expanded && Parent->Kind == TTreeNodeKind::User) Parent->Expanded = true;

    // Folders by parent, each list by sort order then key; placed from the
    // top level down, so sub-folders keep their order. A folder whose parent
    // is not in the project (or that lies in a cycle) has no place and is left out.
    std::multimap<qint32, std::shared_ptr<TFolder>> byParent;
    auto folders = p->Folders.Items();
    // Folders are sorted by SortOrder and then by Id. They are inserted into the multimap in that
    // order, so each equal_range yields the siblings in sort order.
    std::stable_sort(folders.begin(), folders.end(), [](const auto &a, const auto &b) {
      return a->SortOrder != b->SortOrder ? a->SortOrder < b->SortOrder : a->Id < b->Id;
    });
    // The key is the parent folder id, and 0 means the project's top level.
    for (const auto &f : folders) byParent.emplace(f->ParentFolderID, f);
    // Pending holds pairs of a tree node and its folder id, starting with the project node and 0
    // so that top-level folders are placed first.
    std::vector<std::pair<TTreeNode *, qint32>> pending{{projectNode, 0}};
    std::set<qint32> placed;
    while (!pending.empty()) {
      auto [parentNode, parentId] = pending.back();
      pending.pop_back();
      auto [from, to] = byParent.equal_range(parentId);
      std::vector<std::pair<TTreeNode *, qint32>> next;
      for (auto it = from; it != to; ++it) {
        const auto &f = it->second;
        // A folder id is placed only once. A folder in a cycle, or one whose parent is missing, is
        // never reached from 0 and is left out.
        if (!placed.insert(f->Id).second) continue;
        auto fn = node(TTreeNodeKind::Folder);
        fn->Folder = f;
        fn->ProjectId = p->Id;
        fn->ProjectTitle = p->Title;
        // A folder has its project's access.
        fn->Access = projectNode->Access;
        fn->Expanded = f->Expanded;
        next.emplace_back(parentNode->add(std::move(fn)), f->Id);
      }
      // Siblings are pushed in reverse so that the first sibling's sub-folders are placed next.
      // Each parent's children are still added in sort order, so their Rows follow it.
      for (auto it = next.rbegin(); it != next.rend(); ++it) pending.push_back(*it);
    }
  }
}

// This is an invalid index when no node matched the last place at the last fill.
QModelIndex TProjectTreeVM::SelectionAfterFill() const { return FSelectAfterFill ? indexOf(FSelectAfterFill) : QModelIndex(); }

// A linear pre-order walk of the whole tree that returns the first node of that kind and key, or
// null.
TTreeNode *TProjectTreeVM::findNode(TTreeNodeKind Kind, qint32 Id) const {
  TTreeNode *found = nullptr;
  walk(FRoot.get(), [&](TTreeNode *n) {
    if (!found && n->Kind == Kind && n->Id() == Id) found = n;
  });
  return found;
}

QModelIndex TProjectTreeVM::IndexOfProject(qint32 ProjectId) const {
  TTreeNode *n = findNode(TTreeNodeKind::Project, ProjectId);
  return n ? indexOf(n) : QModelIndex();
}

QModelIndex TProjectTreeVM::IndexOfFolder(qint32 FolderId) const {
  TTreeNode *n = findNode(TTreeNodeKind::Folder, FolderId);
  return n ? indexOf(n) : QModelIndex();
}

// ---------------------------------------------------------------- node facts

TTreeNode *TProjectTreeVM::nodeOf(const QModelIndex &Index) const {
  // Indexes of other models, such as the filter proxy's, give null, so a proxy index must be
  // mapped to the source first.
  if (!Index.isValid() || Index.model() != this) return nullptr;
  return static_cast<TTreeNode *>(Index.internalPointer());
}

// The root has an invalid index, which is how Qt marks the top level.
QModelIndex TProjectTreeVM::indexOf(const TTreeNode *Node, int Column) const {
  if (!Node || Node == FRoot.get()) return {};
  return createIndex(Node->Row, Column, const_cast<TTreeNode *>(Node));
}

TTreeNodeKind TProjectTreeVM::KindOf(const QModelIndex &Index) const {
  const TTreeNode *n = nodeOf(Index);
  return n ? n->Kind : TTreeNodeKind::None;
}

qint32 TProjectTreeVM::IdOf(const QModelIndex &Index) const {
  const TTreeNode *n = nodeOf(Index);
  return n ? n->Id() : 0;
}

qint32 TProjectTreeVM::ProjectIdOf(const QModelIndex &Index) const {
  const TTreeNode *n = nodeOf(Index);
  return n ? n->ProjectId : 0;
}

qint32 TProjectTreeVM::BranchUserIdOf(const QModelIndex &Index) const {
  const TTreeNode *n = nodeOf(Index);
  if (!n) return 0;
  // A user node answers its own id. Its stored BranchUserId comes from its parent, which is 0 at
  // the root.
  return n->Kind == TTreeNodeKind::User ? n->User->Id : n->BranchUserId;
}

TNodeDetails TProjectTreeVM::Details(const QModelIndex &Index) const {
  const TTreeNode *n = nodeOf(Index);
  TNodeDetails d;
  if (!n) return d;
  // Modified stays empty when there is no modified date or it is empty.
  auto stamps = [&](TDateTime created, const std::optional<TDateTime> &modified) {
    d.Created = QStringLiteral("Created ") + FormatDateTime(created);
    d.Modified = modified && !modified->IsEmpty() ? QStringLiteral("Modified ") + FormatDateTime(*modified) : QString();
  };
  switch (n->Kind) {
    case TTreeNodeKind::Project:
      d.Title = n->Project->Title;
      d.Description = n->Project->Description;
      d.DataFolder = SanitizeFileName(n->Project->FileFolder);
      stamps(n->Project->CreatedDate, n->Project->ModifiedDate);
      break;
    case TTreeNodeKind::Folder:
      d.Title = n->Folder->Title;
      d.Description = n->Folder->Description;
      stamps(n->Folder->CreatedDate, n->Folder->ModifiedDate);
      break;
    case TTreeNodeKind::Favorite:
      d.Title = n->Favorite->Title;
      // The item tree leaves the item out: the user learns where it went.
      if (n->Binned) d.Description = kBinnedFavorite;
      break;
    default:
      break;
  }
  return d;
}

// Gives the text of a tool call for the node. Project 5 gives "list_items(project_id: 5)", and
// folder 12 in it gives "list_items(project_id: 5, folder_id: 12)". Other kinds give an empty
// string.
QString TProjectTreeVM::McpLink(const QModelIndex &Index) const {
  const TTreeNode *n = nodeOf(Index);
  if (!n) return {};
  if (n->Kind == TTreeNodeKind::Project) return QStringLiteral("list_items(project_id: %1)").arg(n->ProjectId);
  if (n->Kind == TTreeNodeKind::Folder)
    return QStringLiteral("list_items(project_id: %1, folder_id: %2)").arg(n->ProjectId).arg(n->Folder->Id);
  return {};
}

QString TProjectTreeVM::ArchiveCaption(const QModelIndex &Index) const {
  const TTreeNode *n = nodeOf(Index);
  // Only an archived project reads "Unarchive". Every other node, and an invalid index, reads
  // "Archive".
  return n && n->Kind == TTreeNodeKind::Project && n->Project->IsArchived ? QStringLiteral("Unarchive")
                                                                          : QStringLiteral("Archive");
}

// Only projects and folders can be favourites here; user and favourite nodes give false.
bool TProjectTreeVM::IsFavoriteNode(const QModelIndex &Index) const {
  const TTreeNode *n = nodeOf(Index);
  if (!n) return false;
  if (n->Kind == TTreeNodeKind::Project) return IsFavorite(ftProject, n->ProjectId, 0);
  if (n->Kind == TTreeNodeKind::Folder) return IsFavorite(ftFolder, n->ProjectId, n->Folder->Id);
  return false;
}

// Builds the place to show, records it in the user's history through SelectNode and emits
// LocationPublished. FolderID -1 means the project itself, while history gets 0 for it. A null
// result means nothing was emitted.
std::optional<TLocation> TProjectTreeVM::Click(const QModelIndex &Index) {
  const TTreeNode *n = nodeOf(Index);
  if (!n) return std::nullopt;
  TLocation loc;
  switch (n->Kind) {
    case TTreeNodeKind::Project:
      loc.ProjectID = n->ProjectId;
      loc.FolderID = -1;
      loc.Path = QStringLiteral("[%1]").arg(n->Project->Title);
      loc.Access = GetProjectAccess(n->ProjectId);
      SelectNode(n->ProjectId, 0);
      break;
    case TTreeNodeKind::Folder:
      loc.ProjectID = n->ProjectId;
      loc.FolderID = n->Folder->Id;
      loc.Path = n->Folder->Path(n->ProjectTitle);
      loc.Access = GetProjectAccess(n->ProjectId);
      SelectNode(n->ProjectId, n->Folder->Id);
      break;
    case TTreeNodeKind::Favorite: {
      // A favourite outlives the user's access to its project; such a place is not shown.
      const TProjectAccess access = GetProjectAccess(n->ProjectId);
      if (!CanReadProject(access)) return std::nullopt;
      // A favourite with no folder id shows the project itself, so its FolderID is -1 and history
      // gets 0.
      const qint32 folder = n->Favorite->FolderId > 0 ? n->Favorite->FolderId : -1;
      loc.ProjectID = n->ProjectId;
      loc.FolderID = folder;
      loc.Path = QStringLiteral("Favorites > %1").arg(n->Favorite->Title);
      loc.Access = access;
      SelectNode(n->ProjectId, folder > 0 ? folder : 0);
      break;
    }
    default:
      return std::nullopt;
  }
  emit LocationPublished(loc);
  return loc;
}

// ---------------------------------------------------------------- access

TProjectAccess TProjectTreeVM::GetProjectAccess(qint32 ProjectId) const {
  // Reads the access anew on each call instead of taking the one stored at the last fill.
  if (!FUser) return paNone;
  TProjectAccessReader reader(manager());
  return reader.Access(reader.User(UserId(), FUser->Role), ProjectId);
}

bool TProjectTreeVM::writable(qint32 ProjectId) const { return !IsReadOnly() && CanWriteProject(GetProjectAccess(ProjectId)); }
bool TProjectTreeVM::owned(qint32 ProjectId) const { return !IsReadOnly() && GetProjectAccess(ProjectId) == paOwner; }

// A read-only user gets the read-only reason before any project is looked at.
TRuleAnswer TProjectTreeVM::needWrite(qint32 ProjectId) const {
  if (IsReadOnly()) return TRuleAnswer::No(kReadOnlyUser);
  return writable(ProjectId) ? TRuleAnswer::Yes() : TRuleAnswer::No(QStringLiteral("You cannot change this project."));
}

TRuleAnswer TProjectTreeVM::needOwner(qint32 ProjectId) const {
  if (IsReadOnly()) return TRuleAnswer::No(kReadOnlyUser);
  return owned(ProjectId) ? TRuleAnswer::Yes() : TRuleAnswer::No(QStringLiteral("Only the project's owner can do this."));
}

// An OwnerId of 0 or below, or the acting user's own id, means the acting user. For example, a
// supervisor who selected user 9's branch makes projects for user 9. Owner is written only when
// the answer is Yes.
TRuleAnswer TProjectTreeVM::newProjectOwner(qint32 OwnerId, std::shared_ptr<TUser> *Owner) const {
  if (IsReadOnly()) return TRuleAnswer::No(kReadOnlyUser);
  std::shared_ptr<TUser> owner = OwnerId > 0 && OwnerId != UserId() ? FModels.Users->GetUser(OwnerId) : FUser;
  if (!owner) return TRuleAnswer::No(QStringLiteral("That user no longer exists. Select your own name in the project tree first."));
  // Projects for someone else only from the user branches supervisors see,
  // and never for an account that is archived (it cannot log in to use them).
  if (owner->Id != UserId() && !IsSupervisorMode())
    return TRuleAnswer::No(QStringLiteral("You can create projects only for yourself. Select your own name in the project tree first."));
  if (owner->IsArchived)
    return TRuleAnswer::No(QStringLiteral("No new project can be made for %1: the account is archived. Select your own name "
                                          "in the project tree first; a new project then is yours.")
                               .arg(owner->DisplayName()));
  if (Owner) *Owner = owner;
  return TRuleAnswer::Yes();
}

// Emptiness is checked before the recycle bin, so a project that is not empty reports dcNotEmpty
// even with binned items.
TDeleteCheck TProjectTreeVM::CanDeleteProject(qint32 ProjectId) const {
  if (!FModels.Projects->IsProjectEmpty(ProjectId)) return dcNotEmpty;
  // Its items in the bin would stay with a project that is gone, their stored files with them.
  return FModels.Projects->HasItemsInRecycleBin(ProjectId) ? dcInRecycleBin : dcOK;
}

TDeleteCheck TProjectTreeVM::CanDeleteFolder(qint32 FolderId) const {
  return FModels.Folders->IsFolderEmpty(FolderId) ? dcOK : dcNotEmpty;
}

bool TProjectTreeVM::CanEditProject(qint32 ProjectId) const { return owned(ProjectId); }
bool TProjectTreeVM::CanAddFolder(qint32 ProjectId) const { return writable(ProjectId); }

// ---------------------------------------------------------------- command rules

TRuleAnswer TProjectTreeVM::Check(TTreeCommand Command, const QModelIndex &Index) const {
  // Refresh and ShowArchived are allowed even for a read-only user and with nothing selected.
  if (Command == TTreeCommand::Refresh || Command == TTreeCommand::ShowArchived) return TRuleAnswer::Yes();
  if (IsReadOnly()) return TRuleAnswer::No(kReadOnlyUser);
  const TTreeNode *n = nodeOf(Index);
  const TTreeNodeKind kind = n ? n->Kind : TTreeNodeKind::None;
  const bool projectOrFolder = kind == TTreeNodeKind::Project || kind == TTreeNodeKind::Folder;
  // Rules read the access of the last fill; the operations read it again.
  auto write = [&] {
    return CanWriteProject(n->Access) ? TRuleAnswer::Yes() : TRuleAnswer::No(QStringLiteral("You cannot change this project."));
  };
  auto owner = [&] {
    return n->Access == paOwner ? TRuleAnswer::Yes() : TRuleAnswer::No(QStringLiteral("Only the project's owner can do this."));
  };
  switch (Command) {
    case TTreeCommand::NewProject:
      // Asked before the dialog opens, so that nothing typed is lost.
      return newProjectOwner(BranchUserIdOf(Index));
    case TTreeCommand::NewFolder:
      return projectOrFolder ? write() : TRuleAnswer::No(kSelectNode);
    case TTreeCommand::Edit:
    case TTreeCommand::Delete:
      return projectOrFolder ? owner() : TRuleAnswer::No(kSelectNode);
    case TTreeCommand::Archive:
    case TTreeCommand::Share:
      return kind == TTreeNodeKind::Project ? owner() : TRuleAnswer::No(QStringLiteral("Select a project first."));
    case TTreeCommand::MoveUp:
      return kind == TTreeNodeKind::Folder ? owner() : TRuleAnswer::No(QStringLiteral("Select a folder first."));
    case TTreeCommand::CopyMcpLink:
    case TTreeCommand::ToggleFavorite:
    case TTreeCommand::DataQuality:
      return projectOrFolder ? TRuleAnswer::Yes() : TRuleAnswer::No(kSelectNode);
    case TTreeCommand::RemoveFavorite:
      return kind == TTreeNodeKind::Favorite ? TRuleAnswer::Yes() : TRuleAnswer::No(QStringLiteral("Select a favourite first."));
    // Commands not listed here are allowed.
    default:
      return TRuleAnswer::Yes();
  }
}

// ---------------------------------------------------------------- drag and drop

TDragSource TProjectTreeVM::DragSourceOf(const QModelIndex &Index) const {
  // Only users, projects and folders can be dragged. Any other node gives Kind None, which
  // mimeData skips.
  const TTreeNode *n = nodeOf(Index);
  TDragSource s;
  if (n && (n->Kind == TTreeNodeKind::User || n->Kind == TTreeNodeKind::Project || n->Kind == TTreeNodeKind::Folder)) {
    s.Kind = n->Kind;
    s.Id = n->Id();
  }
  return s;
}

TRuleAnswer TProjectTreeVM::checkProcedureDrop(qint32 ProcId, const TTreeNode *Target) const {
  if (Target->Kind != TTreeNodeKind::Project && Target->Kind != TTreeNodeKind::Folder)
    return TRuleAnswer::No(QStringLiteral("A procedure goes into a project or folder."));
  const auto proc = FModels.Items->GetItem(ProcId);
  if (!proc || proc->IsDeleted) return TRuleAnswer::No(QStringLiteral("The procedure no longer exists."));
  if (proc->Level != TItemLevel::Proc) return TRuleAnswer::No(QStringLiteral("Only procedures can be moved here."));
  // The project level is folder -1. Dropping a procedure on project 5 while it lies at the top of
  // project 5 is refused as already there.
  const qint32 folder = Target->Kind == TTreeNodeKind::Folder ? Target->Folder->Id : -1;
  if (proc->ProjectID == Target->ProjectId && proc->FolderID == folder)
    return TRuleAnswer::No(QStringLiteral("The procedure is already there."));
  if (ItemHasSignature(manager(), proc->Id)) return TRuleAnswer::No(QStringLiteral("A signed procedure cannot be moved."));
  if (!writable(proc->ProjectID)) return TRuleAnswer::No(QStringLiteral("You cannot change the procedure's project."));
  if (!writable(Target->ProjectId)) return TRuleAnswer::No(QStringLiteral("You cannot change the target project."));
  return TRuleAnswer::Yes();
}

TRuleAnswer TProjectTreeVM::checkReorder(TTreeNodeKind Kind, const std::vector<qint32> &Ids) const {
  // Ordering users depends only on the role; the ids are not looked at.
  if (Kind == TTreeNodeKind::User)
    return IsSupervisorMode() ? TRuleAnswer::Yes() : TRuleAnswer::No(QStringLiteral("Only supervisors order users."));
  for (qint32 id : Ids) {
    // A folder id is checked through its project. A folder that is not found is checked as project
    // 0.
    const qint32 project = Kind == TTreeNodeKind::Project ? id : [&] {
      const auto f = folderById(id);
      return f ? folderProject(*f) : 0;
    }();
    if (!writable(project)) return TRuleAnswer::No(QStringLiteral("You cannot change the order of these projects or folders."));
  }
  return TRuleAnswer::Yes();
}

// Lists the target's siblings of the dragged kind, leaving out the dragged node and shared
// projects, then inserts the dragged id beside the target. Siblings 1, 2 and 3 with 3 dropped
// below 1 give 1, 3, 2. If the target is not in the list, the dragged id goes last.
std::vector<qint32> TProjectTreeVM::reorderedIds(const TTreeNode *Dragged, const TTreeNode *Target,
                                                 TDropPosition Position) const {
  std::vector<qint32> ids;
  for (const auto &s : Target->Parent->Children) {
    if (s.get() == Dragged || s->Kind != Dragged->Kind) continue;
    // Shared projects keep their owner's order.
    if (s->Kind == TTreeNodeKind::Project && s->Shared) continue;
    ids.push_back(s->Id());
  }
  auto at = std::find(ids.begin(), ids.end(), Target->Id());
  if (at != ids.end() && Position != TDropPosition::Above) ++at;
  ids.insert(at, Dragged->Id());
  return ids;
}

TRuleAnswer TProjectTreeVM::checkNodeDrop(const TDragSource &Source, const TTreeNode *Target, TDropPosition Position) const {
  // The dragged node is looked up in the current tree by kind and id, since the drag data may be
  // older than the last fill.
  const TTreeNode *dragged = findNode(Source.Kind, Source.Id);
  if (!dragged) return TRuleAnswer::No(QStringLiteral("Nothing to move."));
  if (dragged == Target) return TRuleAnswer::No(QStringLiteral("A node cannot be dropped on itself."));
  const auto no = [] { return TRuleAnswer::No(QStringLiteral("It cannot be dropped there.")); };
  switch (dragged->Kind) {
    case TTreeNodeKind::User:
      if (Target->Kind != TTreeNodeKind::User) return no();
      return checkReorder(TTreeNodeKind::User, {});
    case TTreeNodeKind::Project:
      // Projects are only reordered among siblings of the same parent; a project is never moved to
      // another branch.
      if (Target->Kind != TTreeNodeKind::Project || Target->Parent != dragged->Parent) return no();
      if (dragged->Shared || Target->Shared) return TRuleAnswer::No(QStringLiteral("Shared projects keep their owner's order."));
      return checkReorder(TTreeNodeKind::Project, reorderedIds(dragged, Target, Position));
    case TTreeNodeKind::Folder: {
      if (Target->Kind == TTreeNodeKind::Project) {
        // A folder dropped onto a project goes to that project's top level. Dropping it between
        // project rows is refused.
        if (Position != TDropPosition::OnNode) return no();
        if (dragged->Parent == Target) return TRuleAnswer::No(QStringLiteral("The folder is already there."));
      } else if (Target->Kind == TTreeNodeKind::Folder) {
        // A drop between folders of the same parent reorders them. Above or below a folder of
        // another parent, the folder is moved into that target folder, as Drop does too.
        if (Position != TDropPosition::OnNode && Target->Parent == dragged->Parent)
          return checkReorder(TTreeNodeKind::Folder, reorderedIds(dragged, Target, Position));
        if (isBelow(Target, dragged))
          return TRuleAnswer::No(QStringLiteral("A folder cannot be moved into itself or one of its sub-folders."));
        if (dragged->Parent == Target) return TRuleAnswer::No(QStringLiteral("The folder is already there."));
      } else {
        return no();
      }
      if (!writable(dragged->ProjectId)) return TRuleAnswer::No(QStringLiteral("You cannot change the folder's project."));
      if (!writable(Target->ProjectId)) return TRuleAnswer::No(QStringLiteral("You cannot change the target project."));
      return TRuleAnswer::Yes();
    }
    default:
      return no();
  }
}

TRuleAnswer TProjectTreeVM::CheckDrop(const TDragSource &Source, const QModelIndex &Target, TDropPosition Position) const {
  if (IsReadOnly()) return TRuleAnswer::No(kReadOnlyUser);
  const TTreeNode *target = nodeOf(Target);
  if (!target) return TRuleAnswer::No(QStringLiteral("It cannot be dropped there."));
  // A procedure can be dropped only onto a node, never between rows.
  if (Source.Procedure) {
    if (Position != TDropPosition::OnNode) return TRuleAnswer::No(QStringLiteral("Drop the procedure on a project or folder."));
    return checkProcedureDrop(Source.Id, target);
  }
  return checkNodeDrop(Source, target, Position);
}

TProjectTreeVM::TDropOutcome TProjectTreeVM::Drop(const TDragSource &Source, const QModelIndex &Target, TDropPosition Position) {
  TDropOutcome out;
  // The rule runs again here because Drop may be reached straight from dropMimeData.
  const TRuleAnswer allowed = CheckDrop(Source, Target, Position);
  if (!allowed) {
    out.Refusal = allowed.Reason;
    return out;
  }
  const TTreeNode *target = nodeOf(Target);
  if (Source.Procedure) {
    const auto proc = FModels.Items->GetItem(Source.Id);
    // The old place is read before the move so that it can be shown again afterwards.
    const qint32 oldProject = proc->ProjectID, oldFolder = proc->FolderID;
    const qint32 folder = target->Kind == TTreeNodeKind::Folder ? target->Folder->Id : -1;
    out.Changed = MoveProc(Source.Id, target->ProjectId, folder);
    // Moved: the place it came from is shown again as it is stored (after a
    // conflict the command's edge shows the trees again).
    if (out.Changed) {
      TLocation left;
      left.ProjectID = oldProject;
      left.FolderID = oldFolder;
      left.Access = GetProjectAccess(oldProject);
      out.PublishAfter = left;
    }
  } else {
    const TTreeNode *dragged = findNode(Source.Kind, Source.Id);
    switch (dragged->Kind) {
      case TTreeNodeKind::User:
        out.Changed = ReorderUsers(reorderedIds(dragged, target, Position));
        break;
      case TTreeNodeKind::Project:
        out.Changed = ReorderProjects(reorderedIds(dragged, target, Position));
        break;
      case TTreeNodeKind::Folder:
        if (target->Kind == TTreeNodeKind::Project)
          out.Changed = MoveFolder(dragged->Folder->Id, 0, target->ProjectId);
        else if (Position == TDropPosition::OnNode || target->Parent != dragged->Parent)
          out.Changed = MoveFolder(dragged->Folder->Id, target->Folder->Id, target->ProjectId);
        else
          out.Changed = ReorderFolders(reorderedIds(dragged, target, Position));
        break;
      default:
        break;
    }
  }
  // When nothing changed, the reason is the one the last operation left. It can be empty when the
  // model call failed without one, or after a cancel.
  if (!out.Changed) out.Refusal = FLastRefusal;
  return out;
}

// ---------------------------------------------------------------- operations

bool TProjectTreeVM::refuse(const QString &Why) {
  // Returns false so that callers can write return refuse(...).
  FLastRefusal = Why;
  return false;
}

// Clears the last refusal, so a later failure without a reason does not show an older one.
bool TProjectTreeVM::changed() {
  FLastRefusal.clear();
  emit Changed();
  return true;
}

// Reads the folder's ProjectID column through the schema's field accessor and converts it to
// qint32.
qint32 TProjectTreeVM::folderProject(const TFolder &Folder) const {
  return qint32(db::toInt(manager().Schema().of<TFolder>().field(QStringLiteral("ProjectID"))->get(Folder)));
}

std::shared_ptr<TFolder> TProjectTreeVM::folderById(qint32 FolderId) const {
  // An id of 0 or below means no folder (the top level) and gives null without a lookup.
  return FolderId > 0 ? manager().Find<TFolder>(FolderId) : nullptr;
}

std::shared_ptr<TProject> TProjectTreeVM::AddProject(const QString &Title, const QString &Comment, qint32 OwnerId) {
  // A read-only user is refused before the owner is resolved, although newProjectOwner would
  // refuse too.
  if (IsReadOnly()) {
    refuse(kReadOnlyUser);
    return nullptr;
  }
  std::shared_ptr<TUser> owner;
  if (const TRuleAnswer a = newProjectOwner(OwnerId, &owner); !a) {
    refuse(a.Reason);
    return nullptr;
  }
  // Owned by the branch's user; the audit row names who made it.
  auto p = FModels.Projects->AddProject(Title, Comment, owner, UserId());
  if (p) changed();
  return p;
}

std::shared_ptr<TFolder> TProjectTreeVM::AddFolder(const QString &Title, const QString &Comment, qint32 ParentFolderId,
                                                   qint32 ProjectId) {
  if (const TRuleAnswer a = needWrite(ProjectId); !a) {
    refuse(a.Reason);
    return nullptr;
  }
  // A parent folder must be in the same project. A ParentFolderId of 0 or below is stored as 0,
  // the top level; for example, -1 becomes 0.
  if (ParentFolderId > 0) {
    const auto parent = folderById(ParentFolderId);
    if (!parent || folderProject(*parent) != ProjectId) {
      refuse(QStringLiteral("The parent folder is not in this project."));
      return nullptr;
    }
  }
  auto f = FModels.Projects->AddFolder(Title, Comment, ProjectId, qMax(0, ParentFolderId), UserId());
  if (f) changed();
  return f;
}

bool TProjectTreeVM::UpdateProject(qint32 ProjectId, const QString &Title, bool Archived, const QString &Comment) {
  // Only the owner may edit the project. Title, archived state and description are written
  // together in one Update.
  if (const TRuleAnswer a = needOwner(ProjectId); !a) return refuse(a.Reason);
  const auto p = FModels.Projects->GetProject(ProjectId);
  if (!p) return refuse(QStringLiteral("The project no longer exists."));
  p->Title = Title;
  p->IsArchived = Archived;
  p->Description = Comment;
  // A failed Update leaves an empty reason.
  return FModels.Projects->Update(p, UserId()) ? changed() : refuse({});
}

bool TProjectTreeVM::UpdateFolder(qint32 FolderId, const QString &Title, const QString &Comment) {
  const auto f = folderById(FolderId);
  if (!f) return refuse(QStringLiteral("The folder no longer exists."));
  if (const TRuleAnswer a = needOwner(folderProject(*f)); !a) return refuse(a.Reason);
  f->Title = Title;
  f->Description = Comment;
  return FModels.Folders->Update(f, UserId()) ? changed() : refuse({});
}

bool TProjectTreeVM::DeleteProject(qint32 ProjectId) {
  if (const TRuleAnswer a = needOwner(ProjectId); !a) return refuse(a.Reason);
  // The message is the same whether the project holds items or has items in the recycle bin.
  if (CanDeleteProject(ProjectId) != dcOK) return refuse(QStringLiteral("The project is not empty."));
  return FModels.Projects->DeleteProject(ProjectId, UserId()) ? changed() : refuse({});
}

bool TProjectTreeVM::DeleteFolder(qint32 FolderId) {
  const auto f = folderById(FolderId);
  if (!f) return refuse(QStringLiteral("The folder no longer exists."));
  const qint32 project = folderProject(*f);
  if (const TRuleAnswer a = needOwner(project); !a) return refuse(a.Reason);
  if (CanDeleteFolder(FolderId) != dcOK) return refuse(QStringLiteral("The folder is not empty."));
  return FModels.Folders->DeleteFolder(FolderId, project, UserId()) ? changed() : refuse({});
}

bool TProjectTreeVM::ToggleArchive(qint32 ProjectId) {
  if (const TRuleAnswer a = needOwner(ProjectId); !a) return refuse(a.Reason);
  const auto p = FModels.Projects->GetProject(ProjectId);
  if (!p) return refuse(QStringLiteral("The project no longer exists."));
  p->IsArchived = !p->IsArchived;
  return FModels.Projects->Update(p, UserId()) ? changed() : refuse({});
}

// The source project and the target project each need write access. A move within one project
// checks the same project twice.
bool TProjectTreeVM::MoveFolder(qint32 FolderId, qint32 DstParentFolderId, qint32 DstProjectId) {
  const auto f = folderById(FolderId);
  if (!f) return refuse(QStringLiteral("The folder no longer exists."));
  const qint32 source = folderProject(*f);
  if (const TRuleAnswer a = needWrite(source); !a) return refuse(a.Reason);
  if (const TRuleAnswer a = needWrite(DstProjectId); !a) return refuse(a.Reason);
  const auto subtree = FModels.Projects->FolderSubtree(FolderId);
  if (DstParentFolderId > 0) {
    // The target parent is refused when it is in the list FolderSubtree gives for the folder.
    if (std::find(subtree.begin(), subtree.end(), DstParentFolderId) != subtree.end())
      return refuse(QStringLiteral("A folder cannot be moved into itself or one of its sub-folders."));
    const auto parent = folderById(DstParentFolderId);
    if (!parent || folderProject(*parent) != DstProjectId)
      return refuse(QStringLiteral("The target folder is not in that project."));
  }
  const auto to = FModels.Projects->GetProject(DstProjectId);
  if (!to) return refuse(QStringLiteral("The target project no longer exists."));
  // Into another project the stored files move with the rows, or nothing does.
  const qint32 parent = qMax(0, DstParentFolderId);
  const auto moved = moveWithStoredFiles(
      [&](TStoreLayout Layout) { return FModels.Projects->FolderMoveFiles(f, source, DstProjectId, parent, Layout); }, f->Title,
      [&] { return FModels.Projects->MoveFolder(f, source, DstProjectId, parent, UserId()); });
  // A null result means moveWithStoredFiles already set the reason, which is empty after a cancel,
  // so it is kept here.
  if (!moved) return false;
  return *moved ? changed() : refuse({});
}

bool TProjectTreeVM::MoveProc(qint32 ProcId, qint32 NewProjectId, qint32 NewFolderId) {
  const auto proc = FModels.Items->GetItem(ProcId);
  if (!proc || proc->IsDeleted) return refuse(QStringLiteral("The procedure no longer exists."));
  // Only top-level procedures, those whose Parent is 0, are moved.
  if (proc->Level != TItemLevel::Proc || proc->Parent != 0)
    return refuse(QStringLiteral("Only procedures can be moved here."));
  const qint32 source = proc->ProjectID;
  if (const TRuleAnswer a = needWrite(source); !a) return refuse(a.Reason);
  if (const TRuleAnswer a = needWrite(NewProjectId); !a) return refuse(a.Reason);
  if (NewFolderId > 0) {
    const auto folder = folderById(NewFolderId);
    if (!folder || folderProject(*folder) != NewProjectId)
      return refuse(QStringLiteral("The target folder is not in that project."));
  } else {
    // For items the project level is -1, not the 0 that folders use.
    NewFolderId = -1;
  }
  const auto to = FModels.Projects->GetProject(NewProjectId);
  if (!to) return refuse(QStringLiteral("The target project no longer exists."));
  const auto moved =
      moveWithStoredFiles([&](TStoreLayout Layout) { return FModels.Items->ProcMoveFiles(proc, NewProjectId, Layout); },
                          proc->Title, [&] { return FModels.Items->MoveProc(proc, NewProjectId, NewFolderId, UserId()); });
  if (!moved) return false;
  // A false Step is reported as a signature refusal.
  if (!*moved) return refuse(QStringLiteral("The procedure was not moved: it or an item in it is signed and cannot be moved."));
  return changed();
}

// Returns null when nothing was written, with the reason in FLastRefusal (empty after a cancel),
// false when Step failed, and true once the rows are moved. Files lists the file moves for the
// store's layout. An empty list runs Step directly, without a worker.
std::optional<bool> TProjectTreeVM::moveWithStoredFiles(const std::function<std::vector<TFileMove>(TStoreLayout)> &Files,
                                                        const QString &Title, const std::function<bool()> &Step) {
  // A new store comes from the factory set by SetFileStores. Without one the layout is Local and
  // no store is passed on.
  std::unique_ptr<IFileStore> own = FStores ? FStores() : nullptr;
  const TStoreLayout layout = own ? own->Layout() : TStoreLayout::Local;
  const std::vector<TFileMove> files = Files(layout);
  if (files.empty()) return Step();
  // The bytes move on a worker while the window turns; the rows are written here afterwards.
  TStoreWork store(std::move(own), FProgress);
  std::vector<TStoreWork::TMove> moves;
  // A row whose bytes are missing fails the move: it is not carried over without them.
  for (const TFileMove &f : files) moves.push_back({f.From, f.To, false});
  const QString text = QStringLiteral("Moving the stored files of \"%1\"...").arg(Title);
  try {
    // A false result means the user cancelled.
    if (!store.Move(moves, text)) {
      refuse({});  // cancelled: every file is back
      return std::nullopt;
    }
  } catch (const EFileMoveFailed &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Moving the stored files of \"%1\"").arg(Title));
    // Finds the file whose move failed by its source path.
    const auto failed = std::find_if(files.begin(), files.end(), [&](const TFileMove &f) { return f.From == e.From(); });
    if (failed != files.end()) {
      // Another writer deleted, moved or renamed the file meanwhile: its conflict, not the store's failure.
      bool lost = StoredPathNow(manager().Connection(), failed->FileId, layout) != failed->From;
      if (!lost && store.Store())
        store.Run(text, false, [&](IFileStore &Store, TWork &) { lost = SetAsideForDelete(Store, failed->From); });
      if (lost) throw EOptimisticLock(QStringLiteral("TFile"), QStringLiteral("Files"), failed->FileId, failed->Version);
    }
    // A failure that is not a conflict refuses the whole move and names the file's source path.
    refuse(QStringLiteral("The stored file could not be moved, so nothing was moved: ") + e.From());
    return std::nullopt;
  }
  // The rows are written only after every file has moved. A failed Step gives false.
  if (!store.Commit(Step)) return false;
  // A file another writer deleted while its bytes moved leaves none behind
  // (best effort: the move itself is stored).
  try {
    std::vector<qint32> ids;
    for (const TFileMove &f : files) ids.push_back(f.FileId);
    QStringList orphans;
    // Rows deleted by another writer while their bytes moved: the copies at the new paths are
    // removed.
    for (qint32 id : GoneFileRows(manager().Connection(), ids))
      for (const TFileMove &f : files)
        if (f.FileId == id) orphans << f.To;
    if (!orphans.isEmpty()) store.Remove(orphans, text);
  } catch (const std::exception &) {
    qor::log::Caught(lcDesktop, QStringLiteral("Looking for moved files deleted meanwhile"));
  }
  // The item folders the files left in the old project go with them when
  // nothing else is in them (best effort: the move itself is stored).
  QStringList emptied;
  for (const TFileMove &f : files) {
    // The item folder is the path up to the last slash; for example "p1/item7/a.pdf" gives
    // "p1/item7". It is listed once, and only when the file's new folder differs.
    const QString folder = f.From.left(f.From.lastIndexOf(QLatin1Char('/')));
    if (!folder.isEmpty() && !emptied.contains(folder) && folder != f.To.left(f.To.lastIndexOf(QLatin1Char('/'))))
      emptied << folder;
  }
  try {
    // Each folder is removed only when empty. A folder left behind is only logged.
    store.Run(text, false, [&](IFileStore &Store, TWork &) {
      for (const QString &folder : emptied)
        if (!Store.RemoveEmptyFolder(folder))
          qCInfo(lcDesktop).noquote() << QStringLiteral("The folder %1 was not removed after the move").arg(folder);
    });
  } catch (const std::exception &) {
    qor::log::Caught(lcDesktop, QStringLiteral("Removing the folders emptied by moving \"%1\"").arg(Title));
  }
  return true;
}

// Moves the folder one level up, under its parent's parent. A folder in B in A ends up in A, and a
// folder in a top-level folder ends up at the top level. The owner is required.
bool TProjectTreeVM::ReparentFolderUp(qint32 FolderId) {
  const auto f = folderById(FolderId);
  if (!f) return refuse(QStringLiteral("The folder no longer exists."));
  if (const TRuleAnswer a = needOwner(folderProject(*f)); !a) return refuse(a.Reason);
  const auto parent = folderById(f->ParentFolderID);
  if (!parent) return refuse(QStringLiteral("This folder is already at the top level."));
  f->ParentFolderID = parent->ParentFolderID;
  return FModels.Folders->Update(f, UserId()) ? changed() : refuse({});
}

// Once the rule passes, the change is reported without any result from the model.
bool TProjectTreeVM::ReorderProjects(const std::vector<qint32> &OrderedIds) {
  if (IsReadOnly()) return refuse(kReadOnlyUser);
  if (const TRuleAnswer a = checkReorder(TTreeNodeKind::Project, OrderedIds); !a) return refuse(a.Reason);
  FModels.Projects->ReorderProjects(OrderedIds);
  return changed();
}

bool TProjectTreeVM::ReorderFolders(const std::vector<qint32> &OrderedIds) {
  if (IsReadOnly()) return refuse(kReadOnlyUser);
  if (const TRuleAnswer a = checkReorder(TTreeNodeKind::Folder, OrderedIds); !a) return refuse(a.Reason);
  FModels.Folders->ReorderFolders(OrderedIds);
  return changed();
}

bool TProjectTreeVM::ReorderUsers(const std::vector<qint32> &OrderedIds) {
  if (IsReadOnly()) return refuse(kReadOnlyUser);
  if (const TRuleAnswer a = checkReorder(TTreeNodeKind::User, OrderedIds); !a) return refuse(a.Reason);
  FModels.Users->ReorderUsers(OrderedIds);
  return changed();
}

void TProjectTreeVM::ToggleFavorite(TFavoriteType FavType, qint32 ProjectId, const QString &Title, qint32 FolderId) {
  if (IsReadOnly()) return;
  // The tree may show a folder where it was before another writer moved it.
  if (!FModels.Favorites->StoredPlace(FavType, ProjectId, FolderId, 0)) {
    changed();  // gone meanwhile: the tree catches up
    return;
  }
  // Without read access the toggle is silently skipped.
  if (!CanReadProject(GetProjectAccess(ProjectId))) return;
  FModels.Favorites->ToggleFavorite(UserId(), FavType, ProjectId, FolderId, 0, Title);
  changed();
}

void TProjectTreeVM::RemoveFavorite(qint32 FavId) {
  if (IsReadOnly()) return;
  const auto f = manager().Find<TFavorite>(FavId);
  // Only the user's own favourites are removed. Anything else is silently ignored.
  if (!f || f->UserId != UserId()) return;
  FModels.Favorites->RemoveFavorite(FavId);
  changed();
}

bool TProjectTreeVM::IsFavorite(TFavoriteType FavType, qint32 ProjectId, qint32 FolderId) const {
  // A favourite whose stored place is gone reads as not a favourite.
  return FModels.Favorites->StoredPlace(FavType, ProjectId, FolderId, 0) &&
         FModels.Favorites->IsFavorite(UserId(), FavType, ProjectId, FolderId, 0);
}

// Only sets the current history's last project and folder; 0 as the folder means the project
// itself.
void TProjectTreeVM::SelectNode(qint32 ProjectId, qint32 FolderId) {
  TUsersHistory &h = FModels.History->Current();
  h.LastProject = ProjectId;
  h.LastFolder = FolderId;
}

qint32 TProjectTreeVM::LastProjectId() const { return FModels.History->Current().LastProject; }
qint32 TProjectTreeVM::LastFolderId() const { return FModels.History->Current().LastFolder; }

bool TProjectTreeVM::LastPlaceExists() const {
  const qint32 project = LastProjectId(), folder = LastFolderId();
  if (project <= 0 || !FModels.Projects->GetProject(project)) return false;
  // A last place at project level needs only the project to exist.
  if (folder <= 0) return true;
  // A folder moved to another project is no longer this place.
  const auto f = folderById(folder);
  return f && folderProject(*f) == project;
}

void TProjectTreeVM::SetExpanded(const QModelIndex &Index, bool State) {
  TTreeNode *n = nodeOf(Index);
  if (!n) return;
  // The node's flag is always set, so the state lasts until the next fill even when it is not
  // stored.
  n->Expanded = State;
  // The flag is a column of the shared row: only those who may change the
  // project store it; for the others it lasts as long as the tree.
  if ((n->Kind != TTreeNodeKind::Project && n->Kind != TTreeNodeKind::Folder) || !CanWriteProject(n->Access) || IsReadOnly())
    return;
  if (n->Kind == TTreeNodeKind::Project)
    FModels.Projects->SetExpanded(n->ProjectId, State);
  else
    FModels.Folders->SetExpanded(n->Folder->Id, State);
}

void TProjectTreeVM::EvictCache() { FModels.Projects->EvictCache(); }

QString TProjectTreeVM::shareLabel(const TTreeNode &Node) const {
  if (!Node.Shared) return {};
  // A shared read-only project owned by Ann Lee shows " [RO AL]". Any other access shows " [RW
  // AL]".
  return QStringLiteral(" [%1 %2]").arg(Node.Access == paReadOnly || Node.Access == paNone ? "RO" : "RW", Node.OwnerInitials);
}

// ---------------------------------------------------------------- QAbstractItemModel

QModelIndex TProjectTreeVM::index(int Row, int Column, const QModelIndex &Parent) const {
  // An invalid parent means the root. The column must be below ColumnCount.
  const TTreeNode *p = Parent.isValid() ? nodeOf(Parent) : FRoot.get();
  if (!p || Row < 0 || Row >= int(p->Children.size()) || Column < 0 || Column >= ColumnCount) return {};
  return createIndex(Row, Column, p->Children[size_t(Row)].get());
}

QModelIndex TProjectTreeVM::parent(const QModelIndex &Child) const {
  const TTreeNode *n = nodeOf(Child);
  return n ? indexOf(n->Parent) : QModelIndex();
}

int TProjectTreeVM::rowCount(const QModelIndex &Parent) const {
  // Only column 0 has children.
  if (Parent.isValid() && Parent.column() != 0) return 0;
  const TTreeNode *p = Parent.isValid() ? nodeOf(Parent) : FRoot.get();
  return p ? int(p->Children.size()) : 0;
}

int TProjectTreeVM::columnCount(const QModelIndex &) const { return ColumnCount; }

QVariant TProjectTreeVM::data(const QModelIndex &Index, int Role) const {
  const TTreeNode *n = nodeOf(Index);
  if (!n) return {};
  const int col = Index.column();
  switch (Role) {
    // Display and tooltip give the same text.
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      switch (n->Kind) {
        case TTreeNodeKind::User:
          if (col != ColTitle) return {};
          return n->User->IsArchived ? QStringLiteral("%1 %2 (archived) ").arg(n->User->FirstName, n->User->LastName)
                                     : QStringLiteral("%1 %2 ").arg(n->User->FirstName, n->User->LastName);
        case TTreeNodeKind::Project:
          if (col == ColTitle) return n->Project->Title + shareLabel(*n);
          if (col == ColDescription) return n->Project->Description.get();
          // Every other column shows the created date.
          return FormatDateTime(n->Project->CreatedDate);
        case TTreeNodeKind::Folder:
          if (col == ColTitle) return n->Folder->Title.get();
          if (col == ColDescription) return n->Folder->Description.get();
          return FormatDateTime(n->Folder->CreatedDate);
        case TTreeNodeKind::FavoritesRoot:
          return col == ColTitle ? QStringLiteral("Favorites") : QVariant();
        case TTreeNodeKind::Favorite:
          return col == ColTitle ? n->Favorite->Title.get() + (n->Binned ? kBinnedSuffix : QString()) : QVariant();
        default:
          return {};
      }
    case Qt::FontRole:
      if (n->Kind == TTreeNodeKind::User || n->Kind == TTreeNodeKind::FavoritesRoot) return FBold;
      if (n->Kind == TTreeNodeKind::Project && (n->Project->IsArchived || n->Shared)) return FItalic;
      if (n->Binned) return FItalic;
      return {};
    case Qt::ForegroundRole:
      if (n->Kind == TTreeNodeKind::Project && n->Project->IsArchived) return QColor(Qt::gray);
      if (n->Binned) return QColor(Qt::gray);
      if (n->Kind == TTreeNodeKind::User && n->User->IsArchived) return QColor(Qt::gray);
      return {};
    case Qt::DecorationRole: {
      if (col != ColTitle) return {};
      // The image comes from ImageIndexRole. Index 2, the favourites branch, uses the menu list's
      // "Favorite" icon, and 0 and 1 come from the project-tree list.
      const int image = data(Index, ImageIndexRole).toInt();
      if (image == 2) {
        if (!FMenuImages) return {};
        const int fav = FMenuImages->IndexOf(QStringLiteral("Favorite"));
        return fav >= 0 ? QVariant(FMenuImages->Icon(fav)) : QVariant();
      }
      if (image < 0 || !FProjectImages || image >= FProjectImages->Count()) return {};
      return FProjectImages->Icon(image);
    }
    case KindRole:
      return int(n->Kind);
    case IdRole:
      return n->Id();
    case ProjectIdRole:
      return n->ProjectId;
    case FolderIdRole:
      if (n->Kind == TTreeNodeKind::Folder) return qint32(n->Folder->Id);
      if (n->Kind == TTreeNodeKind::Favorite) return qint32(n->Favorite->FolderId);
      return 0;
    case ItemIdRole:
      return n->Kind == TTreeNodeKind::Favorite ? n->Favorite->ItemId : 0;
    case FavoriteTypeRole:
      return n->Kind == TTreeNodeKind::Favorite ? int(n->Favorite->FavoriteType) : -1;
    case AccessRole:
      return int(n->Access);
    case ArchivedRole:
      return n->Kind == TTreeNodeKind::Project && n->Project->IsArchived;
    case SharedRole:
      return n->Shared;
    case ExpandedRole:
      return n->Expanded;
    case ImageIndexRole:
      switch (n->Kind) {
        case TTreeNodeKind::Project:
          return 0;
        case TTreeNodeKind::Folder:
          return 1;
        case TTreeNodeKind::FavoritesRoot:
          return 2;
        case TTreeNodeKind::Favorite:
          // Project and folder favourites get their kind's image. Item favourites get -1, so no
          // icon.
          return n->Favorite->FavoriteType == ftProject ? 0 : n->Favorite->FavoriteType == ftFolder ? 1 : -1;
        default:
          return -1;
      }
    case TitleRole:
      switch (n->Kind) {
        case TTreeNodeKind::User:
          return n->User->DisplayName();
        case TTreeNodeKind::Project:
          return n->Project->Title.get();
        case TTreeNodeKind::Folder:
          return n->Folder->Title.get();
        case TTreeNodeKind::Favorite:
          return n->Favorite->Title.get();
        case TTreeNodeKind::FavoritesRoot:
          return QStringLiteral("Favorites");
        default:
          return {};
      }
    case DescriptionRole:
      if (n->Kind == TTreeNodeKind::Project) return n->Project->Description.get();
      if (n->Kind == TTreeNodeKind::Folder) return n->Folder->Description.get();
      return QString();
    case OwnerIdRole:
      // A project without an owner gives 0.
      return n->Kind == TTreeNodeKind::Project ? n->Project->Owner.Id().value_or(0) : 0;
    case UserIdRole:
      return n->Kind == TTreeNodeKind::User ? n->User->Id : n->BranchUserId;
    default:
      return {};
  }
}

QVariant TProjectTreeVM::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  switch (Section) {
    case ColTitle:
      return QStringLiteral("Title");
    case ColDescription:
      return QStringLiteral("Description");
    case ColCreated:
      return QStringLiteral("Created");
    default:
      return {};
  }
}

Qt::ItemFlags TProjectTreeVM::flags(const QModelIndex &Index) const {
  const TTreeNode *n = nodeOf(Index);
  // Between top-level rows is a place to drop too (users and projects are reordered there).
  if (!n) return Index.isValid() || IsReadOnly() ? Qt::NoItemFlags : Qt::ItemIsDropEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const bool movable = n->Kind == TTreeNodeKind::User || n->Kind == TTreeNodeKind::Project || n->Kind == TTreeNodeKind::Folder;
  // Users, projects and folders can be dragged and dropped onto unless the user is read-only.
  // Favourites and the favourites branch can only be selected.
  if (movable && !IsReadOnly()) f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  return f;
}

QHash<int, QByteArray> TProjectTreeVM::roleNames() const {
  QHash<int, QByteArray> r = QAbstractItemModel::roleNames();
  r.insert(KindRole, "kind");
  r.insert(IdRole, "id");
  r.insert(ProjectIdRole, "projectId");
  r.insert(FolderIdRole, "folderId");
  r.insert(ItemIdRole, "itemId");
  r.insert(FavoriteTypeRole, "favoriteType");
  r.insert(AccessRole, "access");
  r.insert(ArchivedRole, "archived");
  r.insert(SharedRole, "shared");
  r.insert(ExpandedRole, "expanded");
  r.insert(ImageIndexRole, "imageIndex");
  r.insert(TitleRole, "title");
  r.insert(DescriptionRole, "description");
  r.insert(OwnerIdRole, "ownerId");
  r.insert(UserIdRole, "userId");
  return r;
}

QStringList TProjectTreeVM::mimeTypes() const {
  return {QString::fromLatin1(qortree::ProjectTreeNodeMime), QString::fromLatin1(qortree::ProcedureMime)};
}

// Only the first draggable index is encoded, and the caller takes the QMimeData. With no draggable
// index the result is null.
QMimeData *TProjectTreeVM::mimeData(const QModelIndexList &Indexes) const {
  for (const QModelIndex &i : Indexes) {
    const TDragSource s = DragSourceOf(i);
    if (s.Kind == TTreeNodeKind::None) continue;
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(qortree::ProjectTreeNodeMime), qortree::EncodeNode({int(s.Kind), s.Id}));
    return data;
  }
  return nullptr;
}

Qt::DropActions TProjectTreeVM::supportedDropActions() const { return Qt::MoveAction; }
Qt::DropActions TProjectTreeVM::supportedDragActions() const { return Qt::MoveAction; }

// Any payload that decodes is accepted here. Where it may land is decided later by Drop's rules.
bool TProjectTreeVM::canDropMimeData(const QMimeData *Data, Qt::DropAction, int, int, const QModelIndex &) const {
  if (!Data || IsReadOnly()) return false;
  return qortree::DecodeNode(*Data).has_value() || qortree::DecodeProcedure(*Data).has_value();
}

bool TProjectTreeVM::dropMimeData(const QMimeData *Data, Qt::DropAction Action, int Row, int, const QModelIndex &Parent) {
  if (!Data || Action != Qt::MoveAction) return false;
  TDragSource source;
  // Procedure data is tried before node data.
  if (const auto proc = qortree::DecodeProcedure(*Data)) {
    source.Procedure = true;
    source.Id = *proc;
  } else if (const auto key = qortree::DecodeNode(*Data)) {
    source.Kind = TTreeNodeKind(key->Kind);
    source.Id = key->Id;
  } else {
    return false;
  }
  // Row and parent as a plain view gives them: on the parent, or between rows.
  QModelIndex target = Parent;
  TDropPosition position = TDropPosition::OnNode;
  const int rows = rowCount(Parent);
  // Row -1 means a drop onto Parent itself. A row inside the range means above that row, and a row
  // past the end means below the last row; with 3 rows, Row 3 gives below row 2. A drop between
  // rows under the root keeps Row, so the target is a top-level row.
  if (Row >= 0 && rows > 0) {
    if (Row < rows) {
      target = index(Row, 0, Parent);
      position = TDropPosition::Above;
    } else {
      target = index(rows - 1, 0, Parent);
      position = TDropPosition::Below;
    }
  }
  const TDropOutcome out = Drop(source, target, position);
  // After a procedure moves, the place it left is published again.
  if (out.PublishAfter) Publish(*out.PublishAfter);
  return out.Changed;
}
