#pragma once
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

// Filled in by its own issue; for now it holds the shared manager.
class TSearchModel : public TManagerModel {
 public:
  explicit TSearchModel(TObjectManager &Manager) : TManagerModel(Manager) {}
};
