#pragma once
// The items of a project folder with their files and protocols as rows, for
// the views that list them (the item tree): no entity is made, so showing a
// large folder costs about what reading it costs. Commands ask the item model
// for the entities they change.
#include <QString>

#include <optional>
#include <span>
#include <vector>

#include "db/TDateTime.h"
#include "entities/unit_Types.h"

struct TItemRows {
  struct TFileRow {
    qint32 Id = 0;
    qint32 ItemId = 0;
    QString Title, Description;
    std::optional<qint32> TypeId;
    TDateTime CreatedDate;
  };
  // Protocols and notes (lab entries of another kind are not listed).
  struct TEntryRow {
    qint32 Id = 0;
    qint32 ItemId = 0;
    QString Title;
    std::optional<TProtocolType> ProtocolType;
    TValidationStatus ValidationStatus = vsDraft;
    TDateTime CreatedDate;
  };
  struct TItemRow {
    qint32 Id = 0;
    TItemLevel Level{};
    TItemType Type_{};
    QString Title, Description, Properties;
    qint32 Parent = 0;
    std::optional<qint32> ActionTypeId;
    TDateTime CreatedDate;
    qint32 SortOrder = 0;
    qint32 Version = 0;
    // False for a row of keys only (ListKeys): key, level, parent, sort
    // order and version are read, nothing else (no files, no entries).
    bool Full = true;
    // The item's files and entries, parts of Files and Entries.
    std::span<const TFileRow> FileRows;
    std::span<const TEntryRow> EntryRows;
  };

  TItemRows() = default;
  // Moved, never copied: the items' parts point into the lists.
  TItemRows(TItemRows &&) = default;
  TItemRows &operator=(TItemRows &&) = default;
  TItemRows(const TItemRows &) = delete;
  TItemRows &operator=(const TItemRows &) = delete;

  // As the item model's List() orders them; complete once read (rows are
  // pointed to only then).
  std::vector<TItemRow> Items;
  std::vector<TFileRow> Files;  // each item's together, by key
  std::vector<TEntryRow> Entries;

  static std::span<const TFileRow> FilesOf(const TItemRow &Item) { return Item.FileRows; }
  static std::span<const TEntryRow> EntriesOf(const TItemRow &Item) { return Item.EntryRows; }
  // Whether a comes before b in the item model's List() order.
  static bool Before(const TItemRow &a, const TItemRow &b) {
    return a.SortOrder != b.SortOrder ? a.SortOrder < b.SortOrder : a.Id < b.Id;
  }
};
