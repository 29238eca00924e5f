#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

class TActionType;
class TEquipment;
class TFileType;
class TValueType;
class TLabEntry;
class TFile;
class TValue;

// The deepest nesting of items (top level = 1) that the writers and readers
// of whole item trees (package export and import, experiment templates)
// accept; deeper trees are refused before anything is written.
constexpr int MaxItemNesting = 64;

// A node of the item tree (procedure, item, action or grouping folder); versioned.
class TItem : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TItem)

  // The item's folder in the file store: "[0007]Run" (key padded to 4 digits).
  QString FolderName() const;
};

// A file attached to an item; its bytes live in the file store. Versioned.
class TFile : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TFile)

  // The stored file name: "[0042]scan 1.tif" (key, title, type extension).
  QString FullName() const;
};

// A measured, set or computed number of an item; versioned.
class TValue : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TValue)
};
