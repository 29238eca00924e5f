// The item tree's view model: markers, filter, permissions, selection
// memory and the duplicate command.
#include "ItemTreeFixture.h"
#include "db/CountingConnection.h"
#include "models/unit_CommentModel.h"
#include "models/unit_ItemLinkModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TagModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"

namespace itemtest {

// Empty subclass, so the parameterised tests below share the fixture's project, folder, users and
// items under a suite name of their own.
class ItemTreeVM : public ItemTreeFixture {};

TEST_P(ItemTreeVM, MarkersAreAbsentBeforeTheFirstLoadAndRightAfterIt) {
  auto vm = makeVM();
  vm->SetLocation(lab->Id, runs->Id, paOwner);
  // Both a marked item (p3) and a bare one (p1) must read as empty before loading, which shows the
  // markers come only from LoadItemData and not from the fixture.
  for (qint32 id : {p1->Id, p3->Id}) {
    EXPECT_FALSE(vm->IsItemSigned(id));
    EXPECT_EQ(vm->GetCommentCount(id), 0);
    EXPECT_TRUE(vm->GetTagsForItem(id).empty());
    EXPECT_EQ(vm->GetLinkCount(id), 0);
  }
  vm->LoadItemData();
  EXPECT_TRUE(vm->IsItemSigned(p3->Id));
  EXPECT_EQ(vm->GetCommentCount(p3->Id), 2);
  ASSERT_EQ(vm->GetTagsForItem(p3->Id).size(), 2u);
  // The tag order is checked as well as the count: red before blue.
  EXPECT_EQ(vm->GetTagsForItem(p3->Id)[0]->Name, "red");
  EXPECT_EQ(vm->GetTagsForItem(p3->Id)[1]->Name, "blue");
  EXPECT_EQ(vm->GetLinkCount(p3->Id), 1);
  // One link between p2 and p3 raises the count on both ends, so p2 shows 1 too.
  EXPECT_EQ(vm->GetLinkCount(p2->Id), 1);  // the link's other end counts too
  // An item without any marker.
  EXPECT_FALSE(vm->IsItemSigned(p1->Id));
  EXPECT_EQ(vm->GetCommentCount(p1->Id), 0);
  EXPECT_TRUE(vm->GetTagsForItem(p1->Id).empty());
  EXPECT_EQ(vm->GetLinkCount(p1->Id), 0);
}

TEST_P(ItemTreeVM, FilterSearchesTitlesDescriptionsEntriesAndFilesOnly) {
  auto vm = makeVM();
  vm->SetLocation(lab->Id, runs->Id, paOwner);
  vm->LoadItemData();
  // ItemRow returns a pointer into the loaded rows, so ASSERT_TRUE below stops a case whose item
  // is not in the folder.
  auto find = [&](qint32 id) { return vm->ItemRow(id); };
  const struct {
    const char *filter;
    qint32 item;
    bool match;
  } cases[] = {
      {"", p2->Id, true},      {"ANNEAL", p1->Id, true},   {"500c", p1->Id, true},  // title, description, any case
      {"oven", p1->Id, true},  {"hardness", p1->Id, true},                          // note and protocol titles
      {"curve", p1->Id, true}, {"xyz data", p1->Id, true},                          // file title and description
      {"qqq", a2->Id, false},  {"ramp", p1->Id, false},                             // value description, note text
      {"red", p3->Id, false},  {"first", p3->Id, false},                            // tags, comments
  };
  // Each case replaces the previous filter. The empty filter matches every item, as p2 shows.
  // Value descriptions, note text, tags and comments are never searched.
  for (const auto &c : cases) {
    vm->SetFilterText(c.filter);
    auto item = find(c.item);
    ASSERT_TRUE(item);
    EXPECT_EQ(vm->ItemMatchesFilter(*item), c.match) << c.filter;
  }
}

TEST_P(ItemTreeVM, PermissionsFollowRoleAndAccess) {
  auto vm = makeVM();
  const struct {
    std::shared_ptr<TUser> user;
    TProjectAccess access;
    bool readOnly, canEdit;
  } cases[] = {
      {olga, paOwner, false, true}, {olga, paReadWrite, false, true}, {rita, paReadOnly, false, false},
      {gus, paOwner, true, false},  {gus, paReadWrite, true, false},  {gus, paReadOnly, true, false},
  };
  for (const auto &c : cases) {
    // The view model is built once and the user switches between cases, yet UserId must follow
    // whoever logged in before SetLocation.
    login(c.user);
    vm->SetLocation(lab->Id, runs->Id, c.access);
    // The role decides IsReadOnly, while CanEdit also needs write access. For example rita with
    // paReadOnly is not read-only but cannot edit, and gus stays read-only even as owner.
    EXPECT_EQ(vm->IsReadOnly(), c.readOnly) << c.user->Username.toStdString() << " " << c.access;
    EXPECT_EQ(vm->CanEdit(), c.canEdit) << c.user->Username.toStdString() << " " << c.access;
    EXPECT_EQ(vm->UserId(), c.user->Id);
  }
}

TEST_P(ItemTreeVM, SelectionIsRememberedWithoutWriting) {
  // Wrapping the module's connection lets the test count every statement the view model sends.
  auto counting = std::make_shared<qor::db::CountingConnection>(module->DBConnection());
  TObjectManager m(counting, module->Schema());
  TItemModel items(m);
  TUserModel users(m);
  TUserHistoryModel history(m);
  TSignatureModel signatures(m);
  TCommentModel comments(m);
  TTagModel tags(m);
  TItemLinkModel links(m);
  // History is loaded before the counter is reset, so its own queries are not counted.
  history.LoadHistory(olga->Id);
  TItemTreeVM vm(items, users, history, signatures, comments, tags, links);
  counting->reset();
  vm.SelectItem(5, 0);
  EXPECT_EQ(vm.LastItemId(), 5);
  EXPECT_EQ(vm.LastChildId(), 0);
  vm.SelectItem(p1->Id, curve->Id);
  EXPECT_EQ(vm.LastItemId(), p1->Id);
  EXPECT_EQ(vm.LastChildId(), curve->Id);
  // Zero statements means both selections were kept in memory only.
  EXPECT_EQ(counting->executed(), 0u);
}

TEST_P(ItemTreeVM, DuplicateCopiesTheItemAndLinksOnlyWhenAsked) {
  auto vm = makeVM();
  vm->SetLocation(lab->Id, runs->Id, paOwner);
  int changes = 0;
  vm->SetOnChanged([&] { ++changes; });
  auto other = dm->Projects().AddProject("Other", "", olga);
  // Only this call passes true, so the link expected below must come from it and not from the
  // plain copy.
  auto linked = vm->DuplicateItem(p1, other->Id, -1, 0, "Anneal copy", true);
  auto plain = vm->DuplicateItem(p2, lab->Id, runs->Id, 0, "Polish copy", false);
  ASSERT_TRUE(linked && plain);
  // Each successful duplicate reports exactly one change.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(linked->ProjectID, other->Id);
  EXPECT_EQ(linked->Type_, TItemType::Synthesis);
  EXPECT_EQ(linked->Description, "heat 500C");
  const auto l = dm->ItemLinks().GetLinksForItem(p1->Id);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].LinkedItemId, linked->Id);
  EXPECT_EQ(l[0].Label_, "taken from");
  EXPECT_TRUE(l[0].IsSource);
  EXPECT_EQ(dm->ItemLinks().GetLinkCount(plain->Id), 0);
  // The original's link marker counts the new link before the rows are read again.
  EXPECT_EQ(vm->GetLinkCount(p1->Id), 1);
  EXPECT_EQ(vm->GetLinkCount(p2->Id), 0);
  // Nothing but the item itself is copied, and the view model stays where it was.
  vm->LoadItemData();
  QStringList titles;
  for (const auto *i : vm->ItemRows()) {
    titles << i->Title;
    if (i->Id == plain->Id) {
      const auto copy = vm->FindItem(i->Id);
      // The plain copy of p2 carries no values, files or entries.
      EXPECT_EQ(copy->Values.Count() + copy->Files.Count() + copy->Entries.Count(), 0u);
    }
  }
  // The linked copy went to the other project, so only "Polish copy" joins the rows of runs.
  EXPECT_EQ(titles, QStringList({"Sample A", "Polish copy", "Anneal", "Polish", "Xyz check", "Signed run"}));
}

TEST_P(ItemTreeVM, WritesAreRefusedOnASignedItemAndReportChanges) {
  auto vm = makeVM();
  vm->SetLocation(lab->Id, runs->Id, paOwner);
  int changes = 0;
  vm->SetOnChanged([&] { ++changes; });
  TProtocol note;
  note.Title = "late";
  note.ProtocolType = ptNote;
  // p3 is signed, so both writes fail.
  EXPECT_FALSE(vm->AddNote(note, dm->Items().GetItem(p3->Id)));
  EXPECT_FALSE(vm->DeleteItem(dm->Items().GetItem(p3->Id)));
  EXPECT_EQ(changes, 1);  // the note's attempt only; a refused delete says nothing
  auto added = vm->AddNote(note, dm->Items().GetItem(p2->Id));
  ASSERT_TRUE(added);
  // A new note gets the logged-in user as its creator.
  EXPECT_EQ(added->CreatedBy, olga->Id);
  EXPECT_TRUE(vm->DeleteItem(dm->Items().GetItem(a2->Id)));
  // 3 = the refused note, the added note and the delete of a2.
  EXPECT_EQ(changes, 3);
}

QOR_BOTH_BACKENDS(ItemTreeVM);

}  // namespace itemtest
