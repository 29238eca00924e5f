#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

// The saved view state of a viewer for one user and one file.
class TViewerState : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TViewerState)
};
