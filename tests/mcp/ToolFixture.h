/*
 * Sets up a small in-memory notebook behind the reading tools' data interface and the write-gate
 * source, and a registry holding the navigation and value tools. FixtureData serves every query by
 * scanning its public row tables, which FillNotebook fills with fixed projects, folders, items,
 * values, files, entries, value types and search hits. ToolsFixture fills that data first, then
 * points the registry context's data and gate pointers at the same object and acts as the
 * administrator, so every registered tool reads these rows. Call parses argument text and runs a
 * tool; Error returns the thrown message, or an empty string when the tool succeeds.
 */
#pragma once
// A small notebook in memory behind the reading tools' data interface, and a
// registry holding the tool families under test.
#include <QDate>
#include <QTime>
#include <algorithm>

#include "unit_ToolData.h"
#include "unit_ToolsNavigation.h"
#include "unit_ToolsValues.h"
#include "unit_WriteGates.h"

namespace qormcp::test {

// Counts milliseconds from 1899-12-30: whole days between that date and the given one times
// 86400000, plus the time of day; for example Local(1899, 12, 31, 1) is 86400000 + 3600000 =
// 90000000.
inline std::int64_t Local(int y, int mo, int d, int h = 0, int mi = 0) {
  return QDate(1899, 12, 30).daysTo(QDate(y, mo, d)) * 86400000LL + QTime(h, mi).msecsSinceStartOfDay();
}

// The notebook's reader is its administrator, who sees every project (the
// access rule itself is tested over the real data layer).
class FixtureData : public IToolData, public IWriteGateSource {
 public:
  static constexpr std::int64_t AdminId = 1;
  std::vector<TProjectRow> ProjectRows;
  std::map<std::int64_t, std::vector<TFolderRow>> FolderRows;
  std::vector<TItemRow> ItemRows;
  std::map<std::int64_t, std::vector<TValueRow>> ValueRows;
  std::map<std::int64_t, std::vector<TFileRow>> FileRows;
  std::map<std::int64_t, std::vector<TEntryRow>> EntryRows;
  std::vector<TValueTypeRow> TypeRows;
  std::vector<TSearchRow> SearchRows;
  // Counts calls to Values, so a test can check how many times item values were fetched.
  int ValueQueries = 0;

  // Archived projects are left out unless includeArchived is set.
  std::vector<TProjectRow> Projects(bool includeArchived) override {
    std::vector<TProjectRow> out;
    for (const auto &p : ProjectRows)
      if (includeArchived || !p.IsArchived) out.push_back(p);
    return out;
  }
  std::optional<TProjectRow> Project(std::int64_t id) override {
    for (const auto &p : ProjectRows)
      if (p.Id == id) return p;
    return std::nullopt;
  }
  // Goes through Items with only a project filter, so deleted items are not counted.
  std::int64_t CountItems(std::int64_t projectId) override {
    TItemFilter f;
    f.ProjectId = projectId;
    return static_cast<std::int64_t>(Items(f).size());
  }
  // An unknown project gives nullopt; a known project without folder rows gets an empty list,
  // because operator[] inserts an empty entry.
  std::optional<std::vector<TFolderRow>> Folders(std::int64_t projectId) override {
    if (!Project(projectId)) return std::nullopt;
    return FolderRows[projectId];
  }
  // Deleted items are always skipped; each filter that is set must match, the creation bounds are
  // inclusive, and ProjectIn keeps only items whose project is in the list.
  std::vector<TItemRow> Items(const TItemFilter &f) override {
    std::vector<TItemRow> out;
    for (const auto &i : ItemRows) {
      if (i.IsDeleted) continue;
      if (f.ProjectId && i.ProjectId != *f.ProjectId) continue;
      if (f.FolderId && i.FolderId != *f.FolderId) continue;
      if (f.ParentId && i.ParentId != *f.ParentId) continue;
      if (f.Type && i.Type != *f.Type) continue;
      if (f.Level && i.Level != *f.Level) continue;
      if (f.CreatedFrom && i.CreatedDate < *f.CreatedFrom) continue;
      if (f.CreatedTo && i.CreatedDate > *f.CreatedTo) continue;
      if (f.ProjectIn && std::find(f.ProjectIn->begin(), f.ProjectIn->end(), i.ProjectId) == f.ProjectIn->end()) continue;
      out.push_back(i);
    }
    return out;
  }
  // Unlike Items, this look-up does not skip deleted items, so item 102 is still found by its id.
  std::optional<TItemRow> Item(std::int64_t id) override {
    for (const auto &i : ItemRows)
      if (i.Id == id) return i;
    return std::nullopt;
  }
  // Files, Values and Entries answer an unknown id with an empty list through operator[] and never
  // fail.
  std::vector<TFileRow> Files(std::int64_t id) override { return FileRows[id]; }
  std::vector<TValueRow> Values(std::int64_t id) override {
    ++ValueQueries;
    return ValueRows[id];
  }
  std::vector<TEntryRow> Entries(std::int64_t id) override { return EntryRows[id]; }
  // Without a category every value type is returned.
  std::vector<TValueTypeRow> ValueTypes(std::optional<std::int64_t> cat) override {
    std::vector<TValueTypeRow> out;
    for (const auto &t : TypeRows)
      if (!cat || t.CatID == *cat) out.push_back(t);
    return out;
  }
  // A query shorter than two characters finds nothing; any longer query returns all SearchRows,
  // whatever the text, user or role.
  std::vector<TSearchRow> Search(const std::string &q, std::int64_t, TDBRole) override {
    return q.size() < 2 ? std::vector<TSearchRow>{} : SearchRows;
  }

  // Only AdminId is a known user, with the dbAdmin role.
  std::optional<TGateUser> FindUser(std::int64_t id) override {
    return id == AdminId ? std::optional(TGateUser{AdminId, dbAdmin, false}) : std::nullopt;
  }
  std::optional<TGateProject> FindProject(std::int64_t id) override {
    if (auto p = Project(id)) return TGateProject{p->Id, p->IsArchived, 0};
    return std::nullopt;
  }
  // No permission rows and no reached projects exist, so gate decisions rest on the
  // administrator's role alone.
  std::optional<TAccessLevel> FindPermission(std::int64_t, std::int64_t) override { return std::nullopt; }
  std::vector<TReachedProject> ReachedProjects(std::int64_t) override { return {}; }
};

// Projects: 1 "Alloys" (alice), 2 "Old" (archived, no owner), 3 "Polymers" (bob).
// Items of project 1: 100 (procedure), 101 (its action), 102 (deleted child);
// project 3: 103; project 2: 200. Value types: 1 W/Power, 2 T/Temperature,
// 3 H/Hardness, 4 Pw titled "W".
inline void FillNotebook(FixtureData &d) {
  d.ProjectRows = {{1, "Alloys", "Steel work", "alice", Local(2024, 1, 1), 0, false},
                   {2, "Old", "", "", 0, 0, true},
                   {3, "Polymers", "", "bob", 0, Local(2024, 12, 31), false}};
  d.FolderRows[1] = {{10, "Runs", 0, 1}, {11, "Sub", 10, 2}};
  // The order matters: value() picks a type by its id minus one, so ids must match positions 1 to
  // 4.
  d.TypeRows = {{1, "W", "Power", "W", 0, "laser power"},
                {2, "T", "Temperature", "K", 1, ""},
                {3, "H", "Hardness", "GPa", 1, ""},
                {4, "Pw", "W", "kW", 2, "titled W"}};
  auto item = [](std::int64_t id, const char *title, int level, int type, std::int64_t project, std::int64_t parent,
                 std::int64_t folder, std::int64_t created) {
    TItemRow r;
    r.Id = id;
    r.Title = title;
    r.Level = level;
    r.Type = type;
    r.ProjectId = project;
    r.ParentId = parent;
    r.FolderId = folder;
    r.CreatedDate = created;
    return r;
  };
  // Later lines reach these items by position: 0 is item 100, 1 is item 101 and 2 is item 102.
  d.ItemRows = {item(100, "Melt A", 0, 0, 1, 0, 10, Local(2024, 1, 10, 9, 30)),
                item(101, "Indent A", 2, 2, 1, 100, 10, Local(2024, 3, 1)),
                item(102, "Scrapped", 1, 0, 1, 100, 10, Local(2024, 3, 2)), item(103, "Film B", 1, 3, 3, 0, 0, Local(2024, 2, 1)),
                item(200, "Ancient", 1, 8, 2, 0, 0, Local(2020, 1, 1))};
  d.ItemRows[0].ModifiedDate = Local(2024, 7, 1, 12, 0);
  d.ItemRows[0].Properties = "alloy=316L";
  d.ItemRows[1].ActionTypeTitle = "Indentation";
  d.ItemRows[1].EquipmentModel = "NX-1";
  // Item 102 is marked deleted but keeps its values below, so Values(102) still returns them.
  d.ItemRows[2].IsDeleted = true;
  auto value = [&d](std::int64_t id, double v, int rec, std::optional<int> type, double tol = 0) {
    TValueRow r;
    r.Id = id;
    r.Value = v;
    r.Tolerance = tol;
    r.RecType = rec;
    r.CreatedDate = Local(2025, 1, 1);
    if (type) r.Type = d.TypeRows[*type - 1];
    return r;
  };
  d.ValueRows[100] = {value(1, 150.0, 0, 1), value(2, 300.123456, 0, 2), value(3, 3.14159265, 1, 3, 0.01)};
  // Value 4 has no type.
  d.ValueRows[101] = {value(4, 7.0, 1, std::nullopt), value(5, 2.0, 0, 4)};
  d.ValueRows[102] = {value(6, 1.0, 0, 1), value(7, 1.0, 1, 3)};
  d.ValueRows[103] = {value(8, 200.0, 0, 1), value(9, 2.5, 1, 3)};
  d.FileRows[100] = {{30, "Spectrum", "[0030]Spectrum.csv", "abc123", Local(2024, 1, 11)}};
  d.EntryRows[100] = {{40, "Protocol", Local(2024, 1, 12)}};
  d.SearchRows = {{100, 1, 10, 0, "Melt A", "Title", "Alloys/Runs"}, {103, 3, 0, 3, "W", "Value", "Polymers"}};
}

class ToolsFixture {
 public:
  // Data is declared before Registry, so it exists before the constructor points the context at
  // it; it serves both as tool data and as write-gate source.
  ToolsFixture() : Registry(TToolContext{}) {
    FillNotebook(Data);
    Registry.Context().Data = &Data;
    Registry.Context().Gates = &Data;
    Registry.Context().UserId = FixtureData::AdminId;
    RegisterNavigationTools(Registry);
    RegisterValueTools(Registry);
  }
  Json Call(const std::string &tool, const std::string &args = "{}") {
    const Json a = Json::parse(args);
    return Registry.Execute(tool, &a);
  }
  // Only std::exception is caught; an empty result means the call succeeded.
  std::string Error(const std::string &tool, const std::string &args = "{}") {
    try {
      Call(tool, args);
    } catch (const std::exception &e) {
      return e.what();
    }
    return "";
  }
  FixtureData Data;
  TToolRegistry Registry;
};

}  // namespace qormcp::test
