#pragma once
// The reading tools' queries and the write gates' rows over the data model's
// object manager.
#include "unit_ToolData.h"
#include "unit_WriteGates.h"

class TObjectManager;

namespace qormcp {

class TManagerToolData : public IToolData, public IWriteGateSource {
 public:
  explicit TManagerToolData(TObjectManager &manager) : FManager(manager) {}

  std::vector<TProjectRow> Projects(bool includeArchived) override;
  std::optional<TProjectRow> Project(std::int64_t id) override;
  std::int64_t CountItems(std::int64_t projectId) override;
  // One grouped count for all of them.
  std::vector<std::int64_t> CountItemsOf(const std::vector<std::int64_t> &projectIds) override;
  std::optional<std::vector<TFolderRow>> Folders(std::int64_t projectId) override;
  std::vector<TItemRow> Items(const TItemFilter &filter) override;
  // Pages through the items by key, read as rows (no entities are made).
  void VisitItems(const TItemFilter &filter, const std::function<bool(const TItemRow &)> &visit) override;
  // A page's values and their types are read together, as rows.
  void VisitItemValues(const TItemFilter &filter,
                       const std::function<bool(const TItemRow &, const std::vector<TValueRow> &)> &visit) override;
  std::optional<TItemRow> Item(std::int64_t id) override;
  std::vector<TFileRow> Files(std::int64_t itemId) override;
  std::vector<TValueRow> Values(std::int64_t itemId) override;
  std::vector<TEntryRow> Entries(std::int64_t itemId) override;
  std::vector<TValueTypeRow> ValueTypes(std::optional<std::int64_t> catId) override;
  std::vector<TSearchRow> Search(const std::string &query, std::int64_t userId, TDBRole role) override;

  std::optional<TGateUser> FindUser(std::int64_t userId) override;
  std::optional<TGateProject> FindProject(std::int64_t projectId) override;
  std::optional<TAccessLevel> FindPermission(std::int64_t projectId, std::int64_t userId) override;
  std::vector<TReachedProject> ReachedProjects(std::int64_t userId) override;

  struct TActingUser {
    std::int64_t Id = 0;
    std::string Username, RoleString;  // as stored
  };
  // The acting user by name (no password); nullopt when there is none or the
  // account is archived.
  std::optional<TActingUser> ResolveUser(const std::string &username);

 private:
  TObjectManager &FManager;
};

}  // namespace qormcp
