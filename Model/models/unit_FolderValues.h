#pragma once
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "entities/unit_Types.h"

class TValueType;

// What a project folder's not deleted items and their values were at a read,
// in a few sums: a row that comes or goes, or whose Version steps (every
// update does), changes them. Equal stamps: nothing read has changed since.
struct TFolderStamp {
  qint64 Items = 0, ItemVersions = 0, ItemMix = 0;
  qint64 Values = 0, ValueVersions = 0, ValueMix = 0;
  bool operator==(const TFolderStamp &) const = default;
};

// The values of a project folder's items as rows, for read-only views of many
// values (the analysis): no item or value entity is made, and no value's
// description is read.
struct TFolderValues {
  struct TValueRow {
    qint32 Id = 0;
    std::optional<qint32> TypeId;
    TRecType RecType{};
    double Value = 0;
    QString Description;
  };
  struct TItemRow {
    qint32 Id = 0;
    QString Title;
    TItemLevel Level{};
    qint32 Parent = 0;
    std::vector<TValueRow> Values;  // by key
  };
  std::vector<TItemRow> Items;  // as List() orders them
  // The value types the values name (those whose row exists).
  std::map<qint32, std::shared_ptr<TValueType>> Types;
  // The items and values above as they were read.
  TFolderStamp Stamp;
};

// The values of the items of a project folder as rows, by item key, each
// item's in key order, for views that show the values beside many items (the
// item tree): no value entity is made.
using TValueTypes = std::map<qint32, std::shared_ptr<TValueType>>;
struct TItemValues {
  std::unordered_map<qint32, std::vector<TFolderValues::TValueRow>> ByItem;
  // The value types the values name (those whose row exists).
  TValueTypes Types;
};
