#pragma once
#include "entities/unit_LabEntry.h"
#include "entities/unit_Types.h"

// A protocol (or, with ProtocolType ptNote, a note) of an item.
class TProtocol : public TLabEntry {
 public:
  QOR_ENTITY_FIELDS(TProtocol)
};
