#pragma once
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

// Filled in by its own issue; for now it holds the shared manager.
class TCommentModel : public TManagerModel {
 public:
  explicit TCommentModel(TObjectManager &Manager) : TManagerModel(Manager) {}
};
