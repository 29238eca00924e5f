// Who may write: role x ownership x permission x archived, decided on rows
// read afresh for each call.
#include <gtest/gtest.h>

#include <map>

#include "unit_MCPTools.h"
#include "unit_WriteGates.h"

using namespace qormcp;

namespace {

// Serves users, projects and permissions from maps, permissions keyed by (project id, user id), so
// a test can set or change the stored rows between calls; a missing key answers std::nullopt.
class FakeGateSource : public IWriteGateSource {
 public:
  std::map<std::int64_t, TGateUser> Users;
  std::map<std::int64_t, TGateProject> Projects;
  std::map<std::pair<std::int64_t, std::int64_t>, TAccessLevel> Permissions;
  // Only FindUser counts, so a test can check that each gate call looks the user up again rather
  // than keeping an earlier answer.
  int Reads = 0;
  std::optional<TGateUser> FindUser(std::int64_t id) override {
    ++Reads;
    auto it = Users.find(id);
    return it == Users.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<TGateProject> FindProject(std::int64_t id) override {
    auto it = Projects.find(id);
    return it == Projects.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<TAccessLevel> FindPermission(std::int64_t p, std::int64_t u) override {
    auto it = Permissions.find({p, u});
    return it == Permissions.end() ? std::nullopt : std::optional(it->second);
  }
  // Always an empty list; these tests give the gates no reached projects.
  std::vector<TReachedProject> ReachedProjects(std::int64_t) override { return {}; }
};

// Returns the EToolError message, or an empty string when f returns normally, so an allowed call
// and a refusal compare against one expected value; other exception types pass through to the
// test.
std::string Refusal(const std::function<void()> &f) {
  try {
    f();
    return "";
  } catch (const EToolError &e) {
    return e.what();
  }
}

// kMe is the acting user, kOther owns the project in the Own::Others cases, and kProject is the
// project checked, which is why the expected messages name project 7.
constexpr std::int64_t kMe = 10, kOther = 20, kProject = 7;
enum class Own { Mine, Others };
enum class Perm { None, ReadOnly, ReadWrite };

}  // namespace

TEST(WriteGates, RoleOwnershipPermissionArchivedTable) {
  struct Case {
    TDBRole role;
    Own owner;
    Perm perm;
    bool archived;
    const char *refusal;  // "" = allowed
  };
  const char *kRole = "";
  const std::string noPerm = "Access denied: no write permission on project 7";
  const std::string archived = "Project 7 is archived and cannot be modified.";
  // A project the user may not even read is answered as one that does not
  // exist, archived or not.
  const std::string notFound = "Project not found: 7";
  // Guest and User are refused on their role even with ReadWrite on their own project. A ReadOnly
  // row stops a PowerUser but not a Super. Without any row, another's project is answered as not
  // found, archived or not, so its existence is hidden before the archived message. Once the
  // project is readable, archived refuses every role, admin included.
  const Case cases[] = {
      {dbGuest, Own::Mine, Perm::ReadWrite, false, "Access denied: role \"Guest\" cannot write."},
      {dbUser, Own::Mine, Perm::ReadWrite, false, "Access denied: role \"User\" cannot write."},
      {dbPowerUser, Own::Mine, Perm::None, false, kRole},
      // A permission row on one's own project decides over ownership: an
      // owner can be downgraded (below Supervisor).
      {dbPowerUser, Own::Mine, Perm::ReadOnly, false, noPerm.c_str()},
      {dbPowerUser, Own::Mine, Perm::ReadWrite, false, kRole},
      {dbSuper, Own::Mine, Perm::ReadOnly, false, kRole},
      {dbPowerUser, Own::Others, Perm::ReadWrite, false, kRole},
      {dbPowerUser, Own::Others, Perm::ReadOnly, false, noPerm.c_str()},
      {dbPowerUser, Own::Others, Perm::None, false, notFound.c_str()},
      {dbPowerUser, Own::Others, Perm::None, true, notFound.c_str()},
      {dbPowerUser, Own::Mine, Perm::None, true, archived.c_str()},
      {dbPowerUser, Own::Others, Perm::ReadWrite, true, archived.c_str()},
      {dbSuper, Own::Others, Perm::None, false, kRole},
      {dbSuper, Own::Others, Perm::None, true, archived.c_str()},
      {dbAdmin, Own::Others, Perm::ReadOnly, false, kRole},
      {dbAdmin, Own::Mine, Perm::None, true, archived.c_str()},
  };
  for (const auto &c : cases) {
    // Enums print as numbers: owner 0 is Mine and 1 is Others; perm 0 is None, 1 is ReadOnly and 2
    // is ReadWrite.
    SCOPED_TRACE("role " + RoleName(c.role).toStdString() + " owner " + std::to_string(int(c.owner)) + " perm " +
                 std::to_string(int(c.perm)) + " archived " + std::to_string(c.archived));
    // A fresh source for each case, so no row from an earlier case decides this one.
    FakeGateSource src;
    // The last field is the user's archived flag; DecideOnTheUserAsStoredNow shows that true
    // leaves no user resolved.
    src.Users[kMe] = {kMe, c.role, false};
    // Fields are id, archived and owner id.
    src.Projects[kProject] = {kProject, c.archived, c.owner == Own::Mine ? kMe : kOther};
    // Perm::None stores no row at all, so FindPermission answers nullopt, which is not the same as
    // a ReadOnly row.
    if (c.perm != Perm::None) src.Permissions[{kProject, kMe}] = c.perm == Perm::ReadWrite ? alReadWrite : alReadOnly;
    TToolContext ctx;
    ctx.UserId = kMe;
    ctx.Gates = &src;
    EXPECT_EQ(Refusal([&] { RequireProjectWrite(ctx, kProject); }), c.refusal);
  }
}

TEST(WriteGates, UserAndProjectThatCannotAct) {
  const std::string noUser = "No authenticated user configured. Log in to QOR3 desktop app first.";
  FakeGateSource src;
  src.Users[kMe] = {kMe, dbAdmin, false};
  TToolContext ctx;
  ctx.Gates = &src;
  // The context names no user yet, so the admin row stored under kMe is never reached.
  EXPECT_EQ(Refusal([&] { RequireWriteRole(ctx); }), noUser);  // none resolved
  ctx.UserId = kMe;
  // Even an admin is told that an unknown project does not exist.
  EXPECT_EQ(Refusal([&] { RequireProjectWrite(ctx, 99); }), "Project not found: 99");
  // Permission on another project or of another user does not count.
  src.Users[kMe].Role = dbPowerUser;
  src.Projects[kProject] = {kProject, false, kOther};
  src.Permissions[{kProject + 1, kMe}] = alReadWrite;
  src.Permissions[{kProject, kOther}] = alReadWrite;
  EXPECT_EQ(Refusal([&] { RequireProjectWrite(ctx, kProject); }), "Project not found: 7");
}

TEST(WriteGates, DecideOnTheUserAsStoredNow) {
  FakeGateSource src;
  src.Users[kMe] = {kMe, dbPowerUser, false};
  TToolContext ctx;
  ctx.UserId = kMe;
  ctx.Gates = &src;
  EXPECT_EQ(Refusal([&] { RequireWriteRole(ctx); }), "");
  src.Users[kMe].Role = dbUser;  // demoted while the server runs
  EXPECT_EQ(Refusal([&] { RequireWriteRole(ctx); }), "Access denied: role \"User\" cannot write.");
  src.Users[kMe] = {kMe, dbAdmin, true};  // archived meanwhile
  EXPECT_EQ(Refusal([&] { RequireWriteRole(ctx); }), "No authenticated user configured. Log in to QOR3 desktop app first.");
  src.Users.erase(kMe);  // removed
  EXPECT_EQ(Refusal([&] { RequireWriteRole(ctx); }), "No authenticated user configured. Log in to QOR3 desktop app first.");
  // Exactly one user read for each of the four RequireWriteRole calls, so no answer was cached
  // between them.
  EXPECT_EQ(src.Reads, 4);
}
