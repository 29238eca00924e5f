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
  // What places an item in the list: a row of keys only (ListKeys) is this
  // alone, a few bytes, until its TItemRow is read.
  struct TItemKey {
    qint32 Id = 0;
    TItemLevel Level{};
    qint32 Parent = 0;
    qint32 SortOrder = 0;
    qint32 Version = 0;
    // Read in full (a TItemRow with its files and entries).
    bool Full = false;
    // The object is a TItemRow (read in full, or listed with its keys only).
    bool IsRow = false;
  };
  struct TItemRow : TItemKey {
    TItemRow() {
      Full = true;
      IsRow = true;
    }
    // A row with only these keys (not Full).
    explicit TItemRow(const TItemKey &Key) : TItemKey(Key) {
      Full = false;
      IsRow = true;
    }
    TItemType Type_{};
    QString Title, Description, Properties;
    std::optional<qint32> ActionTypeId;
    TDateTime CreatedDate;
    // The item's files and entries, parts of Files and Entries.
    std::span<const TFileRow> FileRows;
    std::span<const TEntryRow> EntryRows;
  };
  // The row behind a key; nullptr for a key alone.
  static const TItemRow *RowOf(const TItemKey *Key) {
    return Key && Key->IsRow ? static_cast<const TItemRow *>(Key) : nullptr;
  }

  TItemRows() = default;
  // Moved, never copied: the items' parts point into the lists.
  TItemRows(TItemRows &&) = default;
  TItemRows &operator=(TItemRows &&) = default;
  TItemRows(const TItemRows &) = delete;
  TItemRows &operator=(const TItemRows &) = delete;

  // As the item model's List() orders them; complete once read (rows are
  // pointed to only then).
  std::vector<TItemRow> Items;
  // Rows of keys only (ListKeys), in that order.
  std::vector<TItemKey> Keys;
  std::vector<TFileRow> Files;  // each item's together, by key
  std::vector<TEntryRow> Entries;

  static std::span<const TFileRow> FilesOf(const TItemRow &Item) { return Item.FileRows; }
  static std::span<const TEntryRow> EntriesOf(const TItemRow &Item) { return Item.EntryRows; }
  // Whether a comes before b in the item model's List() order.
  static bool Before(const TItemKey &a, const TItemKey &b) {
    return a.SortOrder != b.SortOrder ? a.SortOrder < b.SortOrder : a.Id < b.Id;
  }
};
