#pragma once
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

// Filled in by its own issue; for now it holds the manager and an empty data set.
class TProjectsModel : public TQORModel {
 public:
  explicit TProjectsModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TProject>()) {}
  void OpenDataSet() override { DataSet().Open({}); }
};
