// The audit log list: filters over the fixture log, the day edges, the
// names shown, and paging as the view scrolls.
#include <gtest/gtest.h>

#include "AuditFixture.h"
#include "TreeFixture.h"
#include "audit/unit_AuditLogVM.h"

using namespace qortest;

namespace {

class AuditLog : public NotebookOnBothBackends {
 protected:
  void SetUp() override {
    NotebookOnBothBackends::SetUp();
    if (!nb) return;
    audittest::FillLog(*nb);
    vm = std::make_unique<TAuditLogVM>(nb->dm().AuditLog(),
                                       std::vector<TAuditLogVM::TUserChoice>{{1, "ada Tester"}, {2, "bob Tester"}});
  }
  // Every entry id of the list, reading pages until the end.
  std::vector<qint32> allIds() {
    while (vm->canFetchMore({})) vm->fetchMore({});
    std::vector<qint32> ids;
    for (int r = 0; r < vm->rowCount(); ++r) ids.push_back(vm->index(r, 0).data(TAuditLogVM::EntryIdRole).toInt());
    return ids;
  }
  std::unique_ptr<TAuditLogVM> vm;
};

TEST_P(AuditLog, FiltersAsTheBoxesSetThem) {
  if (!nb) return;
  treetest::ModelChecked checked(vm.get());
  const QDate d4(2024, 3, 4), d5(2024, 3, 5), d6(2024, 3, 6);
  // Box indexes as shown: 0 is "(All)"; entity 3 "Item", 8 "Signature";
  // operation 1 "Create", 3 "Delete"; user 2 "bob Tester".
  struct Case {
    const char *what;
    QDate from, to;
    int entity, op, user;
    std::vector<qint32> ids;
  } cases[] = {
      {"one day, newest first, ties by id", d5, d5, 0, 0, 0, {4, 7, 3, 2}},
      {"the day before ends at its last second", d4, d4, 0, 0, 0, {1}},
      {"midnight belongs to the day it starts", d6, d6, 0, 0, 0, {6, 5}},
      {"signature creations only", d4, d6, 8, 1, 0, {5, 4}},
      {"emptied recycle bin", d4, d6, 3, 3, 0, {6}},
      {"one user", d4, d6, 0, 0, 2, {4, 3}},
      {"From after To", d6, d5, 0, 0, 0, {}},
  };
  for (const Case &c : cases) {
    vm->Load(vm->FilterFor(c.from, c.to, c.entity, c.op, c.user));
    EXPECT_EQ(allIds(), c.ids) << c.what;
  }
}

TEST_P(AuditLog, RowsShowNamesAndAUserDeletedSince) {
  if (!nb) return;
  vm->Load(vm->FilterFor({2024, 3, 6}, {2024, 3, 6}, 0, 0, 0));
  ASSERT_EQ(vm->rowCount(), 2);
  auto row = [&](int r) {
    QStringList cells;
    for (int c = 0; c < TAuditLogVM::colCount; ++c) cells << vm->index(r, c).data().toString();
    return cells.join(" | ");
  };
  EXPECT_EQ(row(0), "2024-03-06 01:00:00 | Item | 0 | Delete | User #9 | Recycle bin emptied");
  EXPECT_EQ(row(1), "2024-03-06 00:00:00 | Signature | 45 | Create | ada Tester | next midnight");
  EXPECT_EQ(vm->UserChoices(), (QStringList{"(All)", "ada Tester", "bob Tester"}));
  EXPECT_EQ(vm->UserIdAt(0), 0);
  EXPECT_EQ(vm->UserIdAt(2), 2);
}

// Small pages: the rows read page by page are those of the whole range in
// the same order, also where a page ends between two entries of one second.
TEST_P(AuditLog, PagesAddUpToTheWholeRange) {
  if (!nb) return;
  treetest::ModelChecked checked(vm.get());
  const auto filter = vm->FilterFor({2024, 3, 4}, {2024, 3, 6}, 0, 0, 0);
  std::vector<qint32> expected;
  for (int size : {1, 2, 3, 7, 50}) {
    vm->SetPageSize(size);
    vm->Load(filter);
    EXPECT_EQ(vm->rowCount(), std::min(size, 7)) << "first page of " << size;
    const auto ids = allIds();
    if (expected.empty()) expected = ids;
    EXPECT_EQ(ids, expected) << "pages of " << size;
    EXPECT_FALSE(vm->canFetchMore({}));
  }
  EXPECT_EQ(expected, (std::vector<qint32>{6, 5, 4, 7, 3, 2, 1}));
}

// The end of the range is read directly; from there newer pages come in
// above until the list starts with the newest entry, and back at the start
// older pages come in below again: the same rows in the same order either way.
TEST_P(AuditLog, TheOldestPageIsReadDirectlyAndPagesAddUpBothWays) {
  if (!nb) return;
  treetest::ModelChecked checked(vm.get());
  const auto filter = vm->FilterFor({2024, 3, 4}, {2024, 3, 6}, 0, 0, 0);
  const std::vector<qint32> all{6, 5, 4, 7, 3, 2, 1};
  const auto shown = [&] {
    std::vector<qint32> ids;
    for (int r = 0; r < vm->rowCount(); ++r) ids.push_back(vm->index(r, 0).data(TAuditLogVM::EntryIdRole).toInt());
    return ids;
  };
  for (int size : {1, 2, 3, 7, 50}) {
    SCOPED_TRACE(size);
    vm->SetPageSize(size);
    vm->Load(filter);
    vm->ShowOldest();
    const size_t page = size_t(std::min(size, 7));
    EXPECT_EQ(shown(), std::vector<qint32>(all.end() - long(page), all.end()));
    EXPECT_FALSE(vm->canFetchMore({}));
    // A full page may have more above it (one read more tells).
    EXPECT_EQ(vm->CanFetchNewer(), size <= 7);
    vm->ShowNewest();
    EXPECT_EQ(shown(), std::vector<qint32>(all.begin(), all.begin() + long(page)));
    EXPECT_EQ(allIds(), all);
    vm->ShowOldest();
    while (vm->CanFetchNewer()) vm->FetchNewer();
    EXPECT_EQ(shown(), all);
    // Holding both ends already, the list stays as it is.
    vm->ShowOldest();
    vm->ShowNewest();
    EXPECT_EQ(shown(), all);
  }
  // An empty range has no end to read.
  vm->Load(vm->FilterFor({2024, 3, 6}, {2024, 3, 5}, 0, 0, 0));
  vm->ShowOldest();
  EXPECT_EQ(vm->rowCount(), 0);
  EXPECT_FALSE(vm->CanFetchNewer());
}

QOR_BOTH_BACKENDS(AuditLog);

}  // namespace
