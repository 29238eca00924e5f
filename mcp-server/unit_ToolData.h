#pragma once
// What the reading tools need from the database, as plain rows. The server
// implements it over the data model's object manager; tests over a fixture.
// Dates are stored values: milliseconds since 1899-12-30 local time, 0 = none.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entities/unit_Types.h"

namespace qormcp {

struct TProjectRow {
  std::int64_t Id = 0;
  std::string Title, Description;
  std::string OwnerUsername;  // empty when the project has no owner
  std::int64_t StartDate = 0, EndDate = 0;
  bool IsArchived = false;
};

struct TFolderRow {
  std::int64_t Id = 0;
  std::string Title;
  std::int64_t ParentFolderId = 0;  // 0: directly under the project
  std::int64_t SortOrder = 0;
};

struct TItemRow {
  std::int64_t Id = 0;
  std::string Title;
  int Level = 0;  // ordinal of the item level
  int Type = 0;   // ordinal of the item type
  std::string Description, Properties;
  std::int64_t ParentId = 0, ProjectId = 0, FolderId = 0, SortOrder = 0;
  bool IsDeleted = false;
  std::int64_t CreatedDate = 0, ModifiedDate = 0;
  std::optional<std::string> ActionTypeTitle;  // no action type: nullopt
  std::optional<std::string> EquipmentModel;   // no equipment: nullopt
};

struct TValueTypeRow {
  std::int64_t Id = 0;
  std::string Symbol, Title, Units;
  std::int64_t CatID = 0;
  std::string Description;
};

struct TValueRow {
  std::int64_t Id = 0;
  double Value = 0, Tolerance = 0;
  std::string Description;
  int RecType = 0;  // ordinal: 0 EXP_CONDITION, 1 TEST_RESULT
  std::int64_t CreatedDate = 0;
  std::optional<TValueTypeRow> Type;
};

struct TFileRow {
  std::int64_t Id = 0;
  std::string Title, FullName, Hash;
  std::int64_t CreatedDate = 0;
};

struct TEntryRow {
  std::int64_t Id = 0;
  std::string Title;
  std::int64_t CreatedDate = 0;
};

struct TSearchRow {
  std::int64_t ItemId = 0, ProjectId = 0, FolderId = 0;
  int Kind = 0;  // ordinal: Item, Entry, File, Value, Tag
  std::string EntityName, MatchedField, ProjectPath;
};

// Conditions on items; every query leaves soft-deleted items out.
struct TItemFilter {
  std::optional<std::int64_t> ProjectId, FolderId, ParentId;
  std::optional<int> Type, Level;
  std::optional<std::int64_t> CreatedFrom, CreatedTo;  // inclusive
  std::optional<std::vector<std::int64_t>> ProjectIn;  // only items of these projects
};

class IToolData {
 public:
  virtual ~IToolData() = default;
  virtual std::vector<TProjectRow> Projects(bool includeArchived) = 0;
  virtual std::optional<TProjectRow> Project(std::int64_t id) = 0;
  virtual std::int64_t CountItems(std::int64_t projectId) = 0;
  // The same for many projects at once, in their order.
  virtual std::vector<std::int64_t> CountItemsOf(const std::vector<std::int64_t> &projectIds) {
    std::vector<std::int64_t> out;
    out.reserve(projectIds.size());
    for (const auto id : projectIds) out.push_back(CountItems(id));
    return out;
  }
  // nullopt when the project does not exist.
  virtual std::optional<std::vector<TFolderRow>> Folders(std::int64_t projectId) = 0;
  virtual std::vector<TItemRow> Items(const TItemFilter &filter) = 0;
  // The same items one at a time until visit returns false, so a walk that
  // stops early need not load every item first.
  virtual void VisitItems(const TItemFilter &filter, const std::function<bool(const TItemRow &)> &visit) {
    for (const auto &i : Items(filter))
      if (!visit(i)) return;
  }
  // The items as VisitItems gives them, each with its values as Values
  // gives them.
  virtual void VisitItemValues(const TItemFilter &filter,
                               const std::function<bool(const TItemRow &, const std::vector<TValueRow> &)> &visit) {
    VisitItems(filter, [&](const TItemRow &i) { return visit(i, Values(i.Id)); });
  }
  // Soft-deleted items are found too.
  virtual std::optional<TItemRow> Item(std::int64_t id) = 0;
  virtual std::vector<TFileRow> Files(std::int64_t itemId) = 0;
  virtual std::vector<TValueRow> Values(std::int64_t itemId) = 0;
  virtual std::vector<TEntryRow> Entries(std::int64_t itemId) = 0;
  virtual std::vector<TValueTypeRow> ValueTypes(std::optional<std::int64_t> catId) = 0;
  // The hits in the projects the user, acting with that role, may read.
  virtual std::vector<TSearchRow> Search(const std::string &query, std::int64_t userId, TDBRole role) = 0;
};

// Wire names of the enumerations, and reading them back (letter case ignored).
const char *ItemTypeName(int ordinal);
const char *ItemLevelName(int ordinal);
const char *RecTypeName(int ordinal);
const char *SearchKindName(int ordinal);
std::optional<int> ParseItemType(const std::string &name);
std::optional<int> ParseItemLevel(const std::string &name);
std::optional<int> ParseRecType(const std::string &name);
// ASCII letter case ignored, as names and symbols are compared.
bool SameIgnoringCase(std::string_view a, std::string_view b);
// A name table's entry for an ordinal ("" when out of range), and the ordinal
// of a name (letter case ignored).
template <std::size_t N>
const char *EnumName(const std::array<const char *, N> &names, int ordinal) {
  return ordinal >= 0 && static_cast<std::size_t>(ordinal) < N ? names[ordinal] : "";
}
template <std::size_t N>
std::optional<int> EnumOrdinal(const std::array<const char *, N> &names, const std::string &name) {
  for (std::size_t i = 0; i < N; ++i)
    if (SameIgnoringCase(name, names[i])) return static_cast<int>(i);
  return std::nullopt;
}
// Keys are 32-bit in the tables; a larger id names no row (nullopt).
std::optional<std::int32_t> TableKey(std::int64_t id);

}  // namespace qormcp
