/*
 * Builds, on either backend, a notebook owned by olga: a project "Lab" with a "Runs" folder
 * holding four procedures, an "Empty" folder, and four value types whose conditions and results
 * sit at various depths under those procedures. SetUp writes pending objects out at two points,
 * once after the user and once after the types, before anything that refers to them is added.
 * AddItem and AddValue both record failures without stopping the test, so a broken step shows up
 * at the assertion that needs it. TearDown releases the data model before the connection module it
 * was built on.
 */
#include "ValuesFixture.h"

#include "Bcrypt.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_UserModel.h"
#include "models/unit_ValueTypeModel.h"
#include "orm/ObjectManager.h"

namespace valtest {

void ValuesFixture::SetUp() {
  BothBackends::SetUp();
  // A skipped backend or a failed base SetUp ends the setup here, before any connection is made.
  if (IsSkipped() || HasFatalFailure()) return;
  // A low bcrypt cost keeps password hashing fast; TearDown sets it back to 0.
  TBCrypt::CostOverride = 4;
  module = db->connect();
  dm = std::make_unique<TDataModel>(*module);
  olga = dm->Users().AddUser("olga", "Olga", "Owner", "pw-olga", dbUser);
  // Writes out the new user before the project that names her as owner is added.
  dm->Manager().Flush();
  auto lab = dm->Projects().AddProject("Lab", "", olga);
  projectId = lab->Id;
  folderId = dm->Projects().AddFolder("Runs", "", lab->Id, 0, olga->Id)->Id;
  emptyFolderId = dm->Projects().AddFolder("Empty", "", lab->Id, 0, olga->Id)->Id;
  // The procedures added below land in Runs, the folder the analysis tests read; Empty gets none.
  dm->Items().AssignProject(projectId, folderId);

  // The last argument pairs T with p and H with E; the extraction test counts two types in the T
  // and p group.
  temp = dm->ValueTypes().AddType("T", "Temperature", "K", 0);
  pressure = dm->ValueTypes().AddType("p", "Pressure", "bar", 0);
  hardness = dm->ValueTypes().AddType("H", "Hardness", "GPa", 4);
  modulus = dm->ValueTypes().AddType("E", "Modulus", "GPa", 4);
  dm->Manager().Flush();

  // The comma here and the quotes in "cold" test the CSV quoting.
  hot = AddItem("Run, hot", TItemLevel::Proc, 0);
  AddValue(hot, temp, TRecType::EXP_CONDITION, 300);
  AddValue(hot, hardness, TRecType::TEST_RESULT, 100);
  // The analysis averages H over actions at any depth under the procedure (10, 12, 14 and 16 give
  // 13); the 100 on the procedure and the 200 on the item are not counted.
  const auto hotAction = AddItem("Indent", TItemLevel::Action, hot->Id);
  AddValue(hotAction, hardness, TRecType::TEST_RESULT, 10);
  AddValue(hotAction, hardness, TRecType::TEST_RESULT, 12);
  const auto hotSample = AddItem("Sample", TItemLevel::Item, hot->Id);
  AddValue(hotSample, hardness, TRecType::TEST_RESULT, 200);
  const auto sampleAction = AddItem("Indent sample", TItemLevel::Action, hotSample->Id);
  AddValue(sampleAction, hardness, TRecType::TEST_RESULT, 14);
  AddValue(AddItem("Repeat", TItemLevel::Action, sampleAction->Id), hardness, TRecType::TEST_RESULT, 16);

  // Cold gives (250, 9); its p and E add a second choice to each axis.
  cold = AddItem("Run \"cold\"", TItemLevel::Proc, 0);
  AddValue(cold, temp, TRecType::EXP_CONDITION, 250);
  AddValue(cold, pressure, TRecType::EXP_CONDITION, 1);
  const auto coldAction = AddItem("Indent", TItemLevel::Action, cold->Id);
  AddValue(coldAction, hardness, TRecType::TEST_RESULT, 9);
  AddValue(coldAction, modulus, TRecType::TEST_RESULT, 70);

  // Its only H sits on an item, not an action, so this procedure yields no point.
  onlyItems = AddItem("Only items", TItemLevel::Proc, 0);
  AddValue(onlyItems, temp, TRecType::EXP_CONDITION, 280);
  AddValue(AddItem("Sample", TItemLevel::Item, onlyItems->Id), hardness, TRecType::TEST_RESULT, 50);

  // No temperature is recorded, so this procedure has no x value and yields no point.
  noCondition = AddItem("No condition", TItemLevel::Proc, 0);
  AddValue(AddItem("Indent", TItemLevel::Action, noCondition->Id), hardness, TRecType::TEST_RESULT, 5);
}

void ValuesFixture::TearDown() {
  // The data model goes before the connection module it was built on.
  dm.reset();
  module.reset();
  TBCrypt::CostOverride = 0;
}

std::shared_ptr<TItem> ValuesFixture::AddItem(const QString &Title, TItemLevel Level, qint32 Parent) {
  // AddItem returns a detached object, so the stored item is fetched again by its Id.
  const auto detached = dm->Items().AddItem(TItemType::Testing, Title, Level, Parent, "", nullptr, nullptr, olga->Id, "");
  EXPECT_TRUE(detached);
  return dm->Items().GetItem(detached->Id);
}

void ValuesFixture::AddValue(const std::shared_ptr<TItem> &Item, const std::shared_ptr<TValueType> &Type, TRecType Rec,
                             double Value) {
  // A failed add is recorded without stopping the test.
  EXPECT_TRUE(dm->Items().AddValue(Type, Rec, Value, olga->Id, Item, 0, ""));
}

void ValuesFixture::LogIn(TDBRole Role) {
  dm->Users().AddUser("pat", "Pat", "Acting", "pw-pat", Role);
  // Because this helper returns void, a failed login stops only the helper and the calling test
  // carries on.
  ASSERT_TRUE(dm->Login("pat", "pw-pat"));
}

}  // namespace valtest
