#pragma once
// A small catalogue on either backend for the master-data editors:
//   users          ada (admin, acting), zed (user, archived)
//   equipment type "Furnace" with the equipment "Tube oven" (Heatco);
//                  "Press" with none
//   file types     pdf "Portable document", png "Picture"
//   action type    "Anneal" (Furnace), linked to pdf
//   value types    W "Power" W (category 0)
#include <gtest/gtest.h>

#include <memory>

#include "ModelTestSupport.h"
#include "ScriptedPrompter.h"
#include "entities/Entities.h"
#include "unit_DataModel.h"

namespace mdtest {

class MasterDataFixture : public qortest::BothBackends {
 protected:
  void SetUp() override;
  void TearDown() override;
  qint64 count(const QString &table);
  // The audit rows of one kind, oldest first: "op user id description" each,
  // op as c, u or d.
  QStringList auditRows(TAuditEntityType Kind);
  // A CSV file in the test's folder.
  QString csvFile(const QString &name, const QByteArray &content);

  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TDataModel> dm;
  TScriptedPrompter prompter;
  std::shared_ptr<TUser> ada, zed;
  std::shared_ptr<TEquipmentType> furnace, press;
  std::shared_ptr<TEquipment> tubeOven;
  std::shared_ptr<TFileType> pdf, png;
  std::shared_ptr<TActionType> anneal;
  std::shared_ptr<TValueType> power;
};

}  // namespace mdtest
