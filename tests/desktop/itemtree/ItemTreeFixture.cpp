/*
 * Builds the item-tree notebook on each backend. SetUp connects, fills the two image lists' names
 * from the icon table, then adds users, project, folder, items and their entries, comments, tags,
 * link and signature. It flushes, evicts the item cache and logs olga in, so every test starts
 * from stored data. addItem assigns the project and folder before each add and returns the item
 * read back. TreeLines flattens any item model into indented text lines.
 */
#include "UnstoredDigests.h"
#include "ItemTreeFixture.h"

#include "Bcrypt.h"
#include "models/unit_CommentModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ItemLinkModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TagModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "models/unit_ValueTypeModel.h"
#include "orm/ObjectManager.h"

namespace itemtest {

void ItemTreeFixture::SetUp() {
  BothBackends::SetUp();
  // Without a database for this backend the fixture stops here and leaves dm null, which
  // subclasses check before using it.
  if (!db) return;
  // A low bcrypt cost keeps the hashing of the three passwords and the signature quick; TearDown
  // restores it to 0.
  TBCrypt::CostOverride = 4;
  module = db->connect();
  dm = std::make_unique<TDataModel>(*module);
  // Each pair couples an image list with its icon group; a name is the group's prefix followed by
  // an entry's name.
  for (auto [list, which] : {std::pair{&itemImages, TdmTreeImages::Items}, {&fileTypeImages, TdmTreeImages::FileTypeImages}}) {
    const auto &group = qoricons::Groups[which];
    list->ItemPrefix = QString::fromLatin1(group.ItemPrefix);
    for (int i = 0; i < group.Count; ++i) list->ItemNames << list->ItemPrefix + QString::fromLatin1(group.Entries[i].Name);
  }
  olga = dm->Users().AddUser("olga", "Olga", "Owner", "pw-olga", dbUser);
  gus = dm->Users().AddUser("gus", "Gus", "Guest", "pw-gus", dbGuest);
  rita = dm->Users().AddUser("rita", "Rita", "Reader", "pw-rita", dbUser);
  dm->Manager().Flush();
  lab = dm->Projects().AddProject("Lab", "", olga);
  runs = dm->Projects().AddFolder("Runs", "", lab->Id, 0, olga->Id);
  dat = dm->FileTypes().AddFileType(".dat", "data");

  p1 = addItem("Anneal", TItemType::Synthesis, TItemLevel::Proc, 0, "heat 500C");
  s1 = addItem("Sample A", TItemType::Specimen, TItemLevel::Item, p1->Id);
  p2 = addItem("Polish", TItemType::Treatment, TItemLevel::Proc);
  a2 = addItem("Xyz check", TItemType::Testing, TItemLevel::Action, p2->Id);
  p3 = addItem("Signed run", TItemType::Measurement, TItemLevel::Proc);
  // A folder of -1 rather than the default -2 keeps T1 out of Runs.
  t1 = addItem("Top", TItemType::Other, TItemLevel::Proc, 0, {}, -1);
  dm->Items().ReorderItems({s1, p1, p2, a2, p3});

  ASSERT_TRUE(dm->Items().AddNote("Idle", "", olga->Id, t1));
  ovenLog = dm->Items().AddNote("Oven log", "ramp 5 K/min", olga->Id, p1);
  hardness = dm->Items().AddProtocol("Hardness", ptTesting, 0, olga->Id, p1, "{}");
  ASSERT_TRUE(ovenLog && hardness);
  // The approved status is set on the stored protocol and written back with UpdateEntry.
  hardness->ValidationStatus = vsApproved;
  ASSERT_TRUE(dm->Items().UpdateEntry(hardness, olga->Id));
  curve = dm->Items().AddFile(dat, "curve", olga->Id, p1);
  curve->Description = "raw xyz data";
  ASSERT_TRUE(dm->Items().UpdateFile(curve, olga->Id));
  auto vt = dm->ValueTypes().AddType("T", "Temperature", "K", 0);
  ASSERT_TRUE(dm->Items().AddValue(vt, TRecType::EXP_CONDITION, 300, olga->Id, a2, 0, "qqq"));

  dm->Comments().AddComment(p3->Id, olga->Id, "olga", "first");
  // A 150-character comment, next to a short one, gives P3 a long comment text.
  dm->Comments().AddComment(p3->Id, olga->Id, "olga", QString(150, u'c'));
  auto red = dm->Tags().AddTag("red", "#0000FF", olga->Id);  // stored blue byte first
  auto blue = dm->Tags().AddTag("blue", "", olga->Id);
  dm->Tags().AssignTag(p3->Id, red->Id);
  dm->Tags().AssignTag(p3->Id, blue->Id);
  ASSERT_TRUE(dm->ItemLinks().AddLink(p3->Id, p2->Id, "uses", "", olga->Id));
  // P3 is signed after its comments, tags and link are attached.
  ASSERT_TRUE(dm->Signatures().SignItem(p3, olga, "pw-olga", "Approved", "", qortest::UnstoredDigests(*p3)));
  dm->Manager().Flush();
  dm->Items().EvictCache();
  login(olga);
}

// dm was built on *module, so it is released first.
void ItemTreeFixture::TearDown() {
  dm.reset();
  module.reset();
  TBCrypt::CostOverride = 0;
}

std::shared_ptr<TItem> ItemTreeFixture::addItem(const QString &title, TItemType type, TItemLevel level, qint32 parent,
                                                const QString &description, qint32 folder) {
  // The default folder of -2 selects Runs; any other value, such as -1, is passed through
  // unchanged.
  dm->Items().AssignProject(lab->Id, folder == -2 ? runs->Id : folder);
  auto detached = dm->Items().AddItem(type, title, level, parent, description, nullptr, nullptr, olga->Id, "");
  // Returns the item fetched again by its Id, not the object AddItem returned.
  return dm->Items().GetItem(detached->Id);
}

void ItemTreeFixture::login(const std::shared_ptr<TUser> &user) {
  // Every fixture password is "pw-" plus the username, matching the AddUser calls.
  ASSERT_TRUE(dm->Login(user->Username, "pw-" + user->Username));
  dm->History().LoadHistory(user->Id);
}

std::unique_ptr<TItemTreeVM> ItemTreeFixture::makeVM() {
  return std::make_unique<TItemTreeVM>(dm->Items(), dm->Users(), dm->History(), dm->Signatures(), dm->Comments(), dm->Tags(),
                                       dm->ItemLinks());
}

QStringList TreeLines(const QAbstractItemModel &model) {
  QStringList lines;
  // Walks depth first, so each child's line follows its parent's. A depth-1 row with image 3,
  // title "Sample A" and an empty column 1 gives "  3 | Sample A".
  std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int depth) {
    for (int r = 0; r < model.rowCount(parent); ++r) {
      const QModelIndex i = model.index(r, 0, parent);
      QString line =
          QString(depth * 2, ' ') + QString::number(i.data(TItemTreeModel::ImageIndexRole).toInt()) + " | " + i.data().toString();
      const QString desc = model.index(r, 1, parent).data().toString();
      if (!desc.isEmpty()) line += " | " + desc;
      lines << line;
      walk(i, depth + 1);
    }
  };
  walk({}, 0);
  return lines;
}

}  // namespace itemtest
