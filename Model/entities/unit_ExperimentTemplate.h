#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

// A stored item structure to create experiments from.
class TExperimentTemplate : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TExperimentTemplate)
};
