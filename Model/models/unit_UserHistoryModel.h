#pragma once
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

// Filled in by its own issue; for now it holds the shared manager.
class TUserHistoryModel : public TManagerModel {
 public:
  explicit TUserHistoryModel(TObjectManager &Manager) : TManagerModel(Manager) {}
};
