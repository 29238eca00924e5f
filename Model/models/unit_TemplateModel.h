#pragma once
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

// Filled in by its own issue; for now it holds the manager and an empty data set.
class TTemplateModel : public TQORModel {
 public:
  explicit TTemplateModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TTemplate>()) {}
  void OpenDataSet() override { DataSet().Open({}); }
};
