/*
 * Builds a fresh SQLite notebook before each dialog test and tears it down afterwards, keeping the
 * created rows in fixture fields that tests compare against. SetUp adds one user, a project with a
 * folder, three balances of one equipment type, four action types, five file types and two value
 * types, in that order. It flushes the manager between groups, so each group is written before the
 * next one refers to it. It ends with one procedure item holding two values. TearDown releases the
 * data model before the connection it was built on.
 */
#include "DialogFixture.h"

#include "Bcrypt.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_EquipmentModel.h"
#include "models/unit_EquipmentTypeModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_UserModel.h"
#include "models/unit_ValueTypeModel.h"
#include "orm/ObjectManager.h"

namespace dlgtest {

void DialogFixture::SetUp() {
  // Lowers the bcrypt work factor while the owner user's password is hashed; TearDown puts it back
  // to 0 so other suites are unaffected.
  TBCrypt::CostOverride = 4;
  db = std::make_unique<qortest::FreshDatabase>(qortest::Backend::SQLite);
  module = db->connect();
  dm = std::make_unique<TDataModel>(*module);
  olga = dm->Users().AddUser("olga", "Olga", "Owner", "pw-olga", dbUser);
  dm->Manager().Flush();
  auto lab = dm->Projects().AddProject("Lab", "", olga);
  auto runs = dm->Projects().AddFolder("Runs", "", lab->Id, 0, olga->Id);
  dm->Items().AssignProject(lab->Id, runs->Id);

  balance = dm->EquipmentTypes().AddType("Balance", "");
  dm->Manager().Flush();
  // Three balances B1, B2 and B3 of the Balance type; balances[1], the second, becomes Mix's
  // default equipment below.
  for (const char *m : {"B1", "B2", "B3"}) balances.push_back(dm->Equipments().AddEquipment(balance, m, "Acme", "Room 1"));
  dm->Manager().Flush();
  mix = dm->ActionTypes().AddType("Mix", TActionKind::Synthesys, TItemType::Synthesis, balance);
  mix->Equipment = balances[1];
  stir = dm->ActionTypes().AddType("Stir", TActionKind::Synthesys, TItemType::Synthesis, balance);
  bake = dm->ActionTypes().AddType("Bake", TActionKind::Synthesys, TItemType::Synthesis, nullptr);
  scan = dm->ActionTypes().AddType("Scan", TActionKind::Measurement, TItemType::Measurement, nullptr);
  dm->Manager().Flush();

  csv = dm->FileTypes().AddFileType(".csv", "CSV table");
  pdf = dm->FileTypes().AddFileType(".pdf", "PDF document");
  xlsx = dm->FileTypes().AddFileType(".xlsx", "Workbook");
  opju = dm->FileTypes().AddFileType(".opju", "Plot project");
  dat = dm->FileTypes().AddFileType(".dat", "Raw data");
  dm->Manager().Flush();
  dm->ActionTypes().AddFileTypeLink(scan, csv);
  dm->Manager().Flush();

  temp = dm->ValueTypes().AddType("T", "Temperature", "K", 0);
  length = dm->ValueTypes().AddType("d", "Thickness", "nm", 1);
  dm->Manager().Flush();

  // Created at Proc level with the Mix action type and the second balance; the item is read back
  // by Id so that proc is the model's own copy.
  auto detached =
      dm->Items().AddItem(TItemType::Synthesis, "Anneal", TItemLevel::Proc, 0, "heat", mix, balances[1], olga->Id, "");
  ASSERT_TRUE(detached);
  proc = dm->Items().GetItem(detached->Id);
  // A 300 K experimental condition and a 12.5 nm test result are attached to proc; a failure
  // aborts SetUp, so no test runs on a partial notebook.
  ASSERT_TRUE(dm->Items().AddValue(temp, TRecType::EXP_CONDITION, 300, olga->Id, proc, 0, "oven"));
  ASSERT_TRUE(dm->Items().AddValue(length, TRecType::TEST_RESULT, 12.5, olga->Id, proc, 0, ""));
}

// The data model holds a reference to *module, so it must be destroyed before the connection
// module; reversing these resets would leave it dangling.
void DialogFixture::TearDown() {
  dm.reset();
  module.reset();
  TBCrypt::CostOverride = 0;
}

std::shared_ptr<TItem> DialogFixture::reload(qint32 id) {
  dm->Items().EvictCache();
  return dm->Items().GetItem(id);
}

}  // namespace dlgtest
