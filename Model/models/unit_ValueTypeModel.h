#pragma once
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

// Filled in by its own issue; for now it holds the manager and an empty data set.
class TValueTypeModel : public TQORModel {
 public:
  explicit TValueTypeModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TValueType>()) {}
  void OpenDataSet() override { DataSet().Open({}); }
};
