/*
 * Builds a small notebook on whichever backend BothBackends selects: four users, four projects,
 * one folder and seven items, then logs olga in. SetUp does nothing when no database is available,
 * and TearDown only checks the scripted prompter in that case. TearDown checks that every scripted
 * prompt was used, then releases the data model before the connection module it was built on. The
 * helpers add items, log in using the "pw-" + username passwords set here, read a user's project
 * access and run scalar SQL counts.
 */
#include "AnnotationFixture.h"

#include "Bcrypt.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"

namespace annotest {

void AnnotationFixture::SetUp() {
  BothBackends::SetUp();
  // No database for this backend: the rest of the setup is skipped and TearDown checks db the same
  // way.
  if (!db) return;
  // Overrides the hashing cost for the users added below; TearDown sets it back to 0.
  TBCrypt::CostOverride = 4;
  module = db->connect();
  dm = std::make_unique<TDataModel>(*module);
  olga = dm->Users().AddUser("olga", "Olga", "Owner", "pw-olga", dbUser);
  rita = dm->Users().AddUser("rita", "Rita", "Reader", "pw-rita", dbUser);
  pia = dm->Users().AddUser("pia", "Pia", "Power", "pw-pia", dbPowerUser);
  gus = dm->Users().AddUser("gus", "Gus", "Guest", "pw-gus", dbGuest);
  // Writes the users before the projects that name them as owners.
  dm->Manager().Flush();
  lab = dm->Projects().AddProject("Lab", "", olga);
  old = dm->Projects().AddProject("Old", "", olga);
  shared = dm->Projects().AddProject("Shared", "", rita);
  hidden = dm->Projects().AddProject("Hidden", "", rita);
  runs = dm->Projects().AddFolder("Runs", "", lab->Id, 0, olga->Id);
  ASSERT_TRUE(dm->ProjectPermissions().GrantAccess(shared, olga, alReadOnly, rita->Id));

  p1 = addItem(lab, runs->Id, "Anneal", TItemLevel::Proc);
  a1 = addItem(lab, runs->Id, "Heat", TItemLevel::Action, p1->Id);
  s1 = addItem(lab, runs->Id, "Sample", TItemLevel::Item, p1->Id);
  p2 = addItem(lab, runs->Id, "Polish", TItemLevel::Proc);
  x1 = addItem(shared, -1, "Shared run", TItemLevel::Proc);
  h1 = addItem(hidden, -1, "Secret", TItemLevel::Proc);
  o1 = addItem(old, -1, "Old run", TItemLevel::Proc);
  // Old is archived only after O1 is added, so the item already exists in it.
  old->IsArchived = true;
  ASSERT_TRUE(dm->Projects().Update(old));
  dm->Manager().Flush();
  login(olga);
}

void AnnotationFixture::TearDown() {
  if (db) prompter.VerifyDone();
  // The data model was built on *module, so it is released first.
  dm.reset();
  module.reset();
  TBCrypt::CostOverride = 0;
}

std::shared_ptr<TItem> AnnotationFixture::addItem(const std::shared_ptr<TProject> &project, qint32 folder, const QString &title,
                                                  TItemLevel level, qint32 parent) {
  // Sets the project and folder that the next AddItem uses; callers pass folder -1 for items at a
  // project's top level.
  dm->Items().AssignProject(project->Id, folder);
  auto detached = dm->Items().AddItem(TItemType::Synthesis, title, level, parent, "", nullptr, nullptr, olga->Id, "");
  // Reads the item back by Id and returns that copy, not the one AddItem returned.
  return dm->Items().GetItem(detached->Id);
}

void AnnotationFixture::login(const std::shared_ptr<TUser> &user) {
  // Relies on the "pw-" + username passwords given in SetUp.
  ASSERT_TRUE(dm->Login(user->Username, "pw-" + user->Username));
}

TAccessUser AnnotationFixture::access(const std::shared_ptr<TUser> &user) {
  return TProjectAccessReader(dm->Manager()).User(user->Id);
}

qint64 AnnotationFixture::count(const QString &sql) {
  return qor::db::toInt(module->DBConnection()->scalar(sql, {}, qor::db::ValueType::Integer));
}

}  // namespace annotest
