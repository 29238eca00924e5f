#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

// Where an item or folder stands for the writes that hang from it, one row
// per kind of stamp and server node: a write under the row writes its own
// node's stamp, a change of the row's place writes every node's. Written by
// the object manager (HoldPlace, MovePlaces) only; nothing reads the values.
class TPlaceStamp : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TPlaceStamp)
};
