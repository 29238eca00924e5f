#pragma once
// A small SQLite notebook for the item tree's dialogs: one user, one project
// folder, a procedure with a value, action types with and without equipment,
// and file types.
//
//   Synthesis action types: "Mix" (equipment type Balance, default the
//   second of three balances), "Stir" (Balance, no default), "Bake" (none).
//   Measurement: "Scan". File types .csv, .pdf, .xlsx, .opju, .dat; "Scan"
//   allows .csv only.
#include <gtest/gtest.h>

#include <memory>

#include "ModelTestSupport.h"
#include "entities/Entities.h"
#include "unit_DataModel.h"

namespace dlgtest {

class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The item as stored now, read through a fresh manager cache.
  std::shared_ptr<TItem> reload(qint32 id);

  std::unique_ptr<qortest::FreshDatabase> db;
  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TDataModel> dm;
  std::shared_ptr<TUser> olga;
  std::shared_ptr<TItem> proc;
  std::shared_ptr<TValueType> temp, length;
  std::shared_ptr<TEquipmentType> balance;
  std::vector<std::shared_ptr<TEquipment>> balances;
  std::shared_ptr<TActionType> mix, stir, bake, scan;
  std::shared_ptr<TFileType> csv, pdf, xlsx, opju, dat;
};

}  // namespace dlgtest
