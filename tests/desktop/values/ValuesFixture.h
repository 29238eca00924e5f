#pragma once
// A notebook on either backend with one project folder of procedures whose
// conditions and results the analysis reads:
//
//   "Run, hot"      T = 300 K; action: H 10, 12; item -> action H 14 -> sub-action H 16;
//                   H on the procedure and on the item (not counted)  => (300, 13)
//   Run "cold"      T = 250 K, p = 1 bar; action: H 9, E 70           => (250, 9)
//   "Only items"    T = 280 K; item: H 50 (not on an action)          => no point
//   "No condition"  action: H 5                                        => no point
#include <memory>

#include "ModelTestSupport.h"
#include "entities/Entities.h"
#include "unit_DataModel.h"

namespace valtest {

class ValuesFixture : public qortest::BothBackends {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<TItem> AddItem(const QString &Title, TItemLevel Level, qint32 Parent);
  void AddValue(const std::shared_ptr<TItem> &Item, const std::shared_ptr<TValueType> &Type, TRecType Rec, double Value);
  // Logs in a new account of that role ("pat"): who acts for the data model.
  void LogIn(TDBRole Role);

  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TDataModel> dm;
  std::shared_ptr<TUser> olga;
  qint32 projectId = 0, folderId = 0, emptyFolderId = 0;
  std::shared_ptr<TValueType> temp, pressure, hardness, modulus;
  std::shared_ptr<TItem> hot, cold, onlyItems, noCondition;
};

}  // namespace valtest
