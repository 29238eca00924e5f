/*
 * Decides how far a user reaches into projects and their items. ProjectAccess turns facts into one
 * access level: whether the user acts, whether the project exists, whether the user owns it, and
 * the latest permission row. TProjectAccessReader gathers those facts through the object manager,
 * for one project (Access), for every project the user owns or holds a permission on (Reach,
 * Sight), or as an SQL condition for queries (ReadableProjects). ItemChangeRefusal adds the guest
 * and signature checks on top of the project level and words the refusal.
 */
#include "models/unit_ProjectAccess.h"

#include <map>

#include "models/unit_SignatureModel.h"
#include "orm/ObjectManager.h"

using namespace qor::orm;

namespace {
const TProp OwnerKey("Owner");
const TProp ProjectKey("Project");
const TProp UserKey("User");

// Every level other than alReadWrite becomes paReadOnly, so a permission row never yields paNone.
TProjectAccess levelOf(TAccessLevel l) { return l == alReadWrite ? paReadWrite : paReadOnly; }
}  // namespace

// A user acts only with a positive key, a row found by User() and no archive flag; a user who does
// not act gets paNone everywhere below.
bool UserActs(const TAccessUser &User) { return User.Id > 0 && User.Known && !User.Archived; }

bool ReachesEveryProject(const TAccessUser &User) { return UserActs(User) && User.Role >= kEveryProjectRole; }

TProjectAccess ProjectAccess(const TAccessFacts &Facts) {
  if (!UserActs(Facts.User) || !Facts.ProjectExists) return paNone;
  TProjectAccess level = paNone;
  // The order decides. The every-project role wins first, then the latest permission, then
  // ownership. So an owner whose latest permission is alReadOnly gets paReadOnly, not paOwner.
  if (Facts.User.Role >= kEveryProjectRole)
    level = paOwner;
  else if (Facts.Permission)
    level = levelOf(*Facts.Permission);
  else if (Facts.Owns)
    level = paOwner;
  // The guest cap comes last: a guest owner ends at paReadOnly, and a guest with no fact stays
  // paNone.
  if (Facts.User.Role == dbGuest && level != paNone) level = paReadOnly;
  return level;
}

// Empty when the change is allowed; otherwise the first refusal in this order: guest role, item
// gone, project not writable, item signed.
QString ItemChangeRefusal(TObjectManager &Manager, const TAccessUser &User, qint32 ItemId) {
  if (User.Role == dbGuest) return QStringLiteral("Guests cannot change items.");
  const auto item = Manager.Find<TItem>(ItemId);
  if (!item) return QStringLiteral("The item is no longer in the notebook.");
  if (!CanWriteProject(TProjectAccessReader(Manager).Access(User, item->ProjectID)))
    return QStringLiteral("The project is read-only.");
  if (ItemHasSignature(Manager, ItemId)) return QStringLiteral("The item is signed and cannot be modified.");
  return {};
}

TAccessUser TProjectAccessReader::User(qint32 UserId, std::optional<TDBRole> Role) {
  TAccessUser u;
  u.Id = UserId;
  u.Role = Role.value_or(dbGuest);
  // A non-positive or unknown key leaves Known false, so UserActs refuses this user whatever Role
  // is passed.
  if (UserId <= 0) return u;
  const auto user = FManager.Find<TUser>(UserId);
  if (!user) return u;
  u.Known = true;
  u.Archived = user->IsArchived;
  // A Role passed in overrides the role stored on the user.
  u.Role = Role.value_or(user->Role);
  return u;
}

TProjectAccess TProjectAccessReader::Access(const TAccessUser &User, qint32 ProjectId) {
  TAccessFacts f;
  f.User = User;
  if (!UserActs(User)) return ProjectAccess(f);
  const auto project = FManager.Find<TProject>(ProjectId);
  f.ProjectExists = project != nullptr;
  f.Owns = project && project->Owner.Id() == User.Id;
  // At or above kEveryProjectRole, ProjectAccess never looks at the permission, so the query is
  // skipped.
  if (project && User.Role < kEveryProjectRole) f.Permission = LatestPermission(ProjectId, User.Id);
  return ProjectAccess(f);
}

std::optional<TAccessLevel> TProjectAccessReader::LatestPermission(qint32 ProjectId, qint32 UserId) {
  // Highest key first with Take(1): the newest row is the one in force, and older grants or
  // revocations are ignored.
  auto latest = FManager.Query<TProjectPermission>()
                    .Where(Eq(ProjectKey, ProjectId) && Eq(UserKey, UserId))
                    .OrderBy("Id", false)
                    .Take(1)
                    .List();
  if (latest.empty()) return std::nullopt;
  return latest.front()->AccessLevel;
}

TProjectAccessReader::TReach TProjectAccessReader::Reach(const TAccessUser &User,
                                                         const std::vector<std::shared_ptr<TProject>> *EveryProject) {
  TReach r;
  if (!UserActs(User)) return r;
  r.Every = ReachesEveryProject(User);
  std::vector<std::shared_ptr<TProject>> order;
  std::map<qint32, TAccessFacts> facts;
  // A caller's list may hold projects of other owners, hence the owner check below. Owned projects
  // come first in the result, then projects reached only by permission, in the key order of their
  // permission rows.
  const auto owned = EveryProject
                         ? *EveryProject
                         : FManager.Query<TProject>().Where(Eq(OwnerKey, User.Id)).OrderBy("SortOrder").OrderBy("Id").List();
  for (const auto &p : owned) {
    if (p->Owner.Id() != User.Id) continue;
    order.push_back(p);
    auto &f = facts[p->Id];
    f.User = User;
    f.ProjectExists = true;
    f.Owns = true;
  }
  // In key order, so the last row seen for a project is its latest.
  for (const auto &perm : FManager.Query<TProjectPermission>().Where(Eq(UserKey, User.Id)).OrderBy("Id").List()) {
    // By key, not through the permission's cached link: after the projects
    // were evicted that link still names the old, detached object.
    const auto key = perm->Project.Id();
    const auto project = key ? FManager.Find<TProject>(*key) : nullptr;
    if (!project) continue;
    // A project already listed keeps its ownership facts; only its permission is replaced by the
    // later row.
    auto [it, added] = facts.try_emplace(project->Id);
    if (added) {
      order.push_back(project);
      it->second.User = User;
      it->second.ProjectExists = true;
      it->second.Owns = project->Owner.Id() == User.Id;
    }
    it->second.Permission = perm->AccessLevel;
  }
  for (const auto &p : order) {
    const TAccessFacts &f = facts.at(p->Id);
    const TProjectAccess level = ProjectAccess(f);
    if (level != paNone) r.Projects.push_back({p, level, f.Owns});
  }
  return r;
}

bool TItemSight::Sees(qint32 ProjectId, bool Deleted) const {
  // Items in the recycle bin are seen only in projects the user may write.
  if (Deleted) return MayWrite(ProjectId);
  return Every || Projects.count(ProjectId) != 0;
}

bool TItemSight::MayWrite(qint32 ProjectId) const {
  if (Every) return true;
  const auto it = Projects.find(ProjectId);
  return it != Projects.end() && CanWriteProject(it->second);
}

TItemSight TProjectAccessReader::Sight(const TAccessUser &User) {
  TItemSight s;
  // Every project in sight: nothing of the user's projects is asked.
  if (UserActs(User) && ReachesEveryProject(User)) {
    s.Every = true;
    return s;
  }
  const TReach reach = Reach(User);
  s.Every = reach.Every;
  for (const auto &r : reach.Projects) s.Projects[r.Project->Id] = r.Access;
  return s;
}

TSqlCondition TProjectAccessReader::ReadableProjects(const QString &ProjectColumn, const TAccessUser &User) {
  // The rule read for "not paNone": rule 1 denies everything; rule 2 reaches
  // everything; rules 3 and 4 reach existing projects the user holds any
  // permission on or owns. The guest cap never yields paNone.
  auto &c = FManager.Connection();
  const ClassDef &project = FManager.Schema().of<TProject>();
  const ClassDef &permission = FManager.Schema().of<TProjectPermission>();
  const QString projects = c.quote(project.table->name), projectKey = c.quote(project.key().column);
  const QString everyProject = "SELECT " + projectKey + " FROM " + projects;
  // Users who do not act match no row, and every-project users match every row; neither condition
  // binds a parameter.
  if (!UserActs(User)) return {QStringLiteral("1 = 0"), {}};
  if (ReachesEveryProject(User)) return {QStringLiteral("1 = 1"), {}};
  const QString permProject = c.quote(permission.field("Project")->column);
  // Both placeholders take the user key, first for the owner column, then for the permission's
  // user column. The inner IN keeps only permission rows whose project still exists.
  return {ProjectColumn + " IN (" + everyProject + " WHERE " + c.quote(project.field("Owner")->column) + " = ? UNION SELECT " +
              permProject + " FROM " + c.quote(permission.table->name) + " WHERE " + c.quote(permission.field("User")->column) +
              " = ? AND " + permProject + " IN (" + everyProject + "))",
          {qint64(User.Id), qint64(User.Id)}};
}
