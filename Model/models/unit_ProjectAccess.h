#pragma once
// A user's access to a project, decided in one place. The projects model,
// the recycle bin, the package import and the scoped search all ask here.
//
// The rule, first match wins:
//  1. nobody (no such user), an archived user, or no such project: paNone;
//  2. a role that reaches every project (dbSuper, dbAdmin): paOwner;
//  3. the user's latest permission row on the project: its level (it also
//     overrides ownership, so an owner can be downgraded on their project);
//  4. the project's owner: paOwner;
//  5. otherwise paNone.
// A guest never writes: any level but paNone becomes paReadOnly.
// Items whose project is gone (a project deleted while items of it sat in
// the recycle bin) belong to no project: only roles of rule 2 reach them.
#include <map>
#include <optional>
#include <vector>

#include "db/Connection.h"
#include "entities/Entities.h"

class TObjectManager;

// The asking user as the rule sees them.
struct TAccessUser {
  qint32 Id = 0;
  TDBRole Role = dbGuest;
  bool Known = false;  // a user row exists
  bool Archived = false;
};

struct TAccessFacts {
  TAccessUser User;
  bool ProjectExists = false;
  bool Owns = false;
  std::optional<TAccessLevel> Permission;  // the latest row of this user on this project
};

// The lowest role that reaches every project.
constexpr TDBRole kEveryProjectRole = dbSuper;

// False for nobody and for archived users: they reach no project.
bool UserActs(const TAccessUser &User);
// Rule 2: the user reaches every project (and items of none).
bool ReachesEveryProject(const TAccessUser &User);
TProjectAccess ProjectAccess(const TAccessFacts &Facts);
inline bool CanReadProject(TProjectAccess a) { return a != paNone; }
inline bool CanWriteProject(TProjectAccess a) { return a == paOwner || a == paReadWrite; }

// Why the user may not change what an item holds (its content, notes,
// values and files), empty when they may: a guest changes nothing, the
// item's project must be writable for the user, and a signed item is frozen.
QString ItemChangeRefusal(TObjectManager &Manager, const TAccessUser &User, qint32 ItemId);

// Which items a user may see, read once and asked per item: an item in the
// notebook where they may read its project; one in the recycle bin only where
// they see the bin, that is where they may write its project. A role that
// reaches every project sees every item, also items of no project.
struct TItemSight {
  bool Every = false;
  std::map<qint32, TProjectAccess> Projects;  // never paNone

  bool Sees(qint32 ProjectId, bool Deleted) const;
  // Whether they may change what the project holds.
  bool MayWrite(qint32 ProjectId) const;
};

// An SQL condition with its values, in the order of its placeholders.
struct TSqlCondition {
  QString Sql;
  qor::db::Params Params;
};

// Reads the rule's facts from the database.
class TProjectAccessReader {
 public:
  explicit TProjectAccessReader(TObjectManager &Manager) : FManager(Manager) {}

  // The user row's state; Role, when given, is the role the caller acts with
  // (the desktop acts for another user with its own role), else the stored one.
  TAccessUser User(qint32 UserId, std::optional<TDBRole> Role = std::nullopt);
  TProjectAccess Access(const TAccessUser &User, qint32 ProjectId);
  // The level of the user's latest permission row on the project (rule 3).
  std::optional<TAccessLevel> LatestPermission(qint32 ProjectId, qint32 UserId);

  struct TReached {
    std::shared_ptr<TProject> Project;
    TProjectAccess Access = paNone;
    bool Owned = false;
  };
  struct TReach {
    bool Every = false;  // the role reaches every project at paOwner, and items of none
    // Owned projects (SortOrder, key), then shared ones in permission order,
    // each once, with their level; never paNone.
    std::vector<TReached> Projects;
  };
  // EveryProject: every project as read already (SortOrder, key), where the
  // owned ones are taken from instead of reading them again.
  TReach Reach(const TAccessUser &User, const std::vector<std::shared_ptr<TProject>> *EveryProject = nullptr);
  TItemSight Sight(const TAccessUser &User);

  // True for rows whose ProjectColumn (qualified and quoted by the caller)
  // names a project the user can read, i.e. one where the rule does not
  // give paNone (with Every, items of no project too). Kept beside the rule
  // so the two are read together.
  TSqlCondition ReadableProjects(const QString &ProjectColumn, const TAccessUser &User);

 private:
  TObjectManager &FManager;
};
