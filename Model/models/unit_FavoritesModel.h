#pragma once
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

// Filled in by its own issue; for now it holds the shared manager.
class TFavoritesModel : public TManagerModel {
 public:
  explicit TFavoritesModel(TObjectManager &Manager) : TManagerModel(Manager) {}
};
