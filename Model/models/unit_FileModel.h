#pragma once
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

// Filled in by its own issue; for now it holds the manager and an empty data set.
class TFileModel : public TQORModel {
 public:
  explicit TFileModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TFile>()) {}
  void OpenDataSet() override { DataSet().Open({}); }
};
