#pragma once
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

// Filled in by its own issue; for now it holds the manager and an empty data set.
class TActionTypeModel : public TQORModel {
 public:
  explicit TActionTypeModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TActionType>()) {}
  void OpenDataSet() override { DataSet().Open({}); }
};
