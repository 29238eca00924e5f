// Reference-data models: lookups ignoring case, refusals before deletes,
// value-type categories and the display text of values.
#include <gtest/gtest.h>

#include <QLocale>

#include "RowFixture.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_DBSettingsModel.h"
#include "models/unit_EquipmentModel.h"
#include "models/unit_EquipmentTypeModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_ValueTypeModel.h"

using namespace qortest;

namespace {

// The list both fixture hooks reset CategoryList to. A category id is an index into it: 1 is
// "Optics" and 7 is "Electrical", so id 8 lies just past the end.
const QStringList DefaultCategories = {"Geometry",  "Optics", "Deposition", "Process",
                                       "Tribology", "Other",  "Chemistry",  "Electrical"};

// CategoryList is global state. SetUp and TearDown both restore the defaults so a test that adds,
// renames or loads categories does not change the next test's list.
class ReferenceData : public ::testing::Test {
 protected:
  void SetUp() override { CategoryList = DefaultCategories; }
  void TearDown() override { CategoryList = DefaultCategories; }
  // db is declared before nb, so it is constructed first and destroyed last; nb connects to it in
  // its constructor.
  FreshDatabase db{Backend::SQLite};
  Notebook nb{db};
};

// The prefix is chosen from the unrounded magnitude, and the mantissa is rounded afterwards. For
// example, 999.99 Pa is below 1000, so it takes no prefix, and four significant digits then give
// "1000 Pa". Empty units never take a prefix, so 123456 falls to the exponent form. Units such as
// K and s accept small prefixes but no large ones, and %, °C, h and cycles stay bare.
TEST(FormatValueWithUnits, PrefixesByMagnitudeBeforeRounding) {
  struct Case {
    double value;
    const char *units;
    const char *expected;
  } cases[] = {
      {0.0005, "A", "500 \u00B5A"},
      {1500, "W", "1.5 kW"},
      {12.5, "mm", "12.5 mm"},
      {0, "V", "0 V"},
      {2500, "", "2500"},
      {2500, "m/s", "2500 m/s"},
      {1e-13, "F", "0.1 pF"},
      {999.99, "Pa", "1000 Pa"},
      {-0.002, "m", "-2 mm"},
      {3.2e9, "Hz", "3.2 GHz"},
      {4.5e6, "Pa", "4.5 MPa"},
      {2e-8, "s", "20 ns"},
      {0.05, "N\u00B7m", "0.05 N\u00B7m"},
      {0.1, "V", "0.1 V"},
      {123456, "", "1.235e+05"},
      {0.12345678, "g", "0.1235 g"},
      // Units nobody writes with a prefix, or not with a large one.
      {1823.15, "K", "1823.15 K"},
      {0.02, "K", "20 mK"},
      {28800, "s", "28800 s"},
      {0.004, "s", "4 ms"},
      {610000, "x", "610000 x"},
      {1500, "\u00B0C", "1500 \u00B0C"},
      {0.05, "%", "0.05 %"},
      {2500, "cycles", "2500 cycles"},
      {1500, "h", "1500 h"},
  };
  // The streamed value and units name the failing case in the report.
  for (const auto &c : cases)
    EXPECT_EQ(FormatValueWithUnits(c.value, QString::fromUtf8(c.units)), QString::fromUtf8(c.expected))
        << c.value << " " << c.units;
}

// A text for people: the user's decimal separator, and nothing else of the
// locale (no digit grouping, the exponent form of "%.4g" kept).
TEST(FormatValueWithUnits, UsesTheUsersDecimalSeparator) {
  // QLocale::setDefault is process-wide, so the current default is saved here and restored at the
  // end. Failures are EXPECTs, so the restore still runs.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  struct Case {
    double value;
    const char *units;
    const char *expected;
  } cases[] = {
      {1500, "W", "1,5 kW"},     {12.5, "mm", "12,5 mm"}, {0.0005, "A", "500 \u00B5A"},  {2500, "", "2500"},
      {123456, "", "1,235e+05"}, {-0.002, "m", "-2 mm"},  {0.12345678, "g", "0,1235 g"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FormatValueWithUnits(c.value, QString::fromUtf8(c.units)), QString::fromUtf8(c.expected))
        << c.value << " " << c.units;
  // Without this restore, later tests in the process would format with a comma.
  QLocale::setDefault(saved);
}

// Each value is written as symbol, " = ", the formatted value, then the description in brackets
// when it is not empty. Entries are joined by a semicolon and two spaces, and an empty list gives
// a null QString.
TEST_F(ReferenceData, FormatValueListJoinsSymbolValueAndDescription) {
  nb.valueType(1, "W", "Power", "W");
  nb.valueType(2, "I", "Current", "A");
  nb.project(1, "P", 0);
  nb.item({1, 1, 0, 0, "Run"});
  nb.value(1, 1, 1, 1500, "nominal");
  nb.value(2, 1, 2, 0.0005);
  auto item = nb.m().Find<TItem>(1);
  EXPECT_EQ(FormatValueList(item->Values.Items()), QString::fromUtf8("W = 1.5 kW [nominal];  I = 500 \u00B5A"));
  EXPECT_EQ(FormatValueList({}), QString());
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(FormatValueList(item->Values.Items()), QString::fromUtf8("W = 1,5 kW [nominal];  I = 500 \u00B5A"));
  QLocale::setDefault(saved);
}

// An id out of range on either side comes back as its own number. Name lookups ignore case and
// return -1 when nothing matches. AddCategory skips a name already present in any case, so
// "OPTICS" leaves eight entries. RenameCategory ignores an out-of-range index.
TEST_F(ReferenceData, CategoryRoutines) {
  EXPECT_EQ(GetCategoryName(1), QString("Optics"));
  EXPECT_EQ(GetCategoryName(8), QString("8"));
  EXPECT_EQ(GetCategoryName(-1), QString("-1"));
  EXPECT_EQ(FindCategoryIndex("optics"), 1);
  EXPECT_EQ(FindCategoryIndex("Magnetism"), -1);
  AddCategory("OPTICS");
  EXPECT_EQ(CategoryList.size(), 8);
  AddCategory("Magnetism");
  EXPECT_EQ(FindCategoryIndex("MAGNETISM"), 8);
  RenameCategory(8, "Magnetics");
  RenameCategory(42, "ignored");
  EXPECT_EQ(CategoryList.last(), QString("Magnetics"));
  EXPECT_EQ(CategoryList.size(), 9);
}

// A value type in CatID 10 forces the list to be padded with "Category 8" to "Category 10" so
// index 10 exists. The padded list of eleven entries is then written back as a JSON array under
// ValueTypeCategories.
TEST_F(ReferenceData, LoadCategoriesPadsToLargestCatIdAndSavesBack) {
  nb.valueType(1, "d", "Depth", "nm", 10);
  nb.dm().ValueTypes().LoadCategories();
  QStringList expected = DefaultCategories;
  expected << "Category 8"
           << "Category 9"
           << "Category 10";
  EXPECT_EQ(CategoryList, expected);
  EXPECT_EQ(nb.dm().DBSettings().GetValue("ValueTypeCategories", ""),
            QString(R"(["Geometry","Optics","Deposition","Process","Tribology","Other","Chemistry","Electrical",)"
                    R"("Category 8","Category 9","Category 10"])"));

  // A stored list replaces the defaults; unreadable text leaves the list alone.
  nb.dm().DBSettings().SetValue("ValueTypeCategories", R"(["A","B"])");
  // This moves the type out of CatID 10 so the next load finds no id beyond the stored two
  // entries. Otherwise the list would be padded again.
  nb.dm().ValueTypes().MoveToCategory(1, 0);
  nb.dm().ValueTypes().LoadCategories();
  EXPECT_EQ(CategoryList, QStringList({"A", "B"}));
  // Text that does not parse as JSON keeps whatever list was loaded last.
  nb.dm().DBSettings().SetValue("ValueTypeCategories", "not json");
  nb.dm().ValueTypes().LoadCategories();
  EXPECT_EQ(CategoryList, QStringList({"A", "B"}));
}

// Lookups compare the whole value without regard to case. "%" and "_" count as plain characters,
// never as LIKE wildcards.
TEST_F(ReferenceData, LookupsIgnoreCaseAndTakeWildcardsLiterally) {
  nb.valueType(1, "W", "Power", "W");
  nb.valueType(2, "e", "Efficiency", "%");
  nb.valueType(3, "x", "Ratio_1", "a_b");
  auto &vt = nb.dm().ValueTypes();
  ASSERT_TRUE(vt.FindByTitleUnits("POWER", "w"));
  EXPECT_EQ(vt.FindByTitleUnits("POWER", "w")->Id, 1);
  EXPECT_EQ(vt.FindByTitleUnits("efficiency", "%")->Id, 2);
  EXPECT_EQ(vt.FindByTitleUnits("ratio_1", "A_B")->Id, 3);
  // A type with units "%" exists, but its title is "Efficiency", so a "%" title matches nothing.
  EXPECT_FALSE(vt.FindByTitleUnits("%", "%"));          // no wildcard
  EXPECT_FALSE(vt.FindByTitleUnits("Ratio_", "a_b"));   // no prefix match
  EXPECT_FALSE(vt.FindByTitleUnits("Ratio11", "a1b"));  // "_" is no single-character wildcard

  // File extensions match exactly but ignore case, so ".tif" finds ".TIF" and ".tiff" finds
  // nothing. Action type titles also ignore case for non-ASCII letters ("äTZEN" finds "Ätzen").
  nb.fileType(1, ".TIF", "Image");
  nb.actionType(1, "Ätzen");
  EXPECT_EQ(nb.dm().FileTypes().GetFileTypeByExt(".tif")->Id, 1);
  EXPECT_FALSE(nb.dm().FileTypes().GetFileTypeByExt(".tiff"));
  EXPECT_EQ(nb.dm().ActionTypes().GetTypeByTitle(QString::fromUtf8("äTZEN"))->Id, 1);
  EXPECT_FALSE(nb.dm().ActionTypes().GetTypeByTitle("Anneal"));
  EXPECT_FALSE(nb.dm().ActionTypes().GetType(99));
}

// CanDelete returns an empty string when nothing refers to the row; otherwise it returns the
// reference counts. Item 2 is deleted yet still counts, which gives 2 items for action type 1.
TEST_F(ReferenceData, CanDeleteCountsUsersOfTheRow) {
  nb.equipment(1, "Oven");
  nb.actionType(1, "Anneal", 1);
  nb.actionType(2, "Unused");
  nb.fileType(1, ".csv", "Table");
  nb.valueType(1, "T", "Temperature", "K");
  nb.project(1, "P", 0);
  nb.item({1, 1, 0, 0, "A", TItemLevel::Action, {}, {}, 1});
  nb.item({2, 1, 0, 0, "B", TItemLevel::Action, {}, {}, 1, 0, true});  // deleted items count too
  nb.file(1, 1, 1, "data");
  nb.value(1, 1, 1, 300);
  auto &at = nb.dm().ActionTypes();
  at.AddFileTypeLink(at.GetType(1), nb.dm().FileTypes().GetFileType(1));

  EXPECT_EQ(at.CanDelete(1), QString("Cannot delete: used by 2 item(s) and 1 file type link(s)."));
  EXPECT_EQ(at.CanDelete(2), QString());
  EXPECT_EQ(nb.dm().FileTypes().CanDelete(1), QString("Cannot delete: used by 1 file(s) and 1 action type link(s)."));
  EXPECT_EQ(nb.dm().ValueTypes().CanDelete(1), QString("Cannot delete: used by 1 value(s)."));
  EXPECT_EQ(nb.dm().Equipments().CanDelete(1), QString("Cannot delete: used by 1 action type(s)."));
  // Equipment type 1 comes from nb.equipment. The action type points at the equipment, not at its
  // type, so the action type count is 0.
  EXPECT_EQ(nb.dm().EquipmentTypes().CanDelete(1), QString("Cannot delete: used by 1 equipment(s) and 0 action type(s)."));

  ASSERT_EQ(at.GetFileTypes(1).size(), 1u);
  // Removing the link drops only the link count; the file on item 1 still blocks deleting the file
  // type.
  at.RemoveFileTypeLink(at.GetType(1), nb.dm().FileTypes().GetFileType(1));
  EXPECT_TRUE(at.GetFileTypes(1).empty());
  EXPECT_EQ(nb.dm().FileTypes().CanDelete(1), QString("Cannot delete: used by 1 file(s) and 0 action type link(s)."));
}

// Rows added through the models carry the current user (1) and a creation date. Flush writes them
// to the database before the SQL checks. The grid also picks up rows inserted directly, as action
// type 9 shows.
TEST_F(ReferenceData, AddedRowsAreStampedAndGridsSeeThem) {
  auto &et = nb.dm().EquipmentTypes();
  auto type = et.AddType("Furnace", "hot");
  auto eq = nb.dm().Equipments().AddEquipment(type, "Oven 3", "Acme", "Lab 2");
  auto at = nb.dm().ActionTypes().AddType("Anneal", TActionKind::Testing, TItemType::Treatment, type);
  auto ft = nb.dm().FileTypes().AddFileType(".csv", "Table");
  auto vt = nb.dm().ValueTypes().AddType("T", "Temperature", "K", 3);
  nb.m().Flush();
  EXPECT_EQ(at->CreatedBy, 1);
  EXPECT_FALSE(at->CreatedDate.IsEmpty());
  // TItemType::Treatment is stored as ItemType 1.
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM ActionTypes WHERE EquipmentTypeId = ? AND ItemType = 1", {qint64(type->Id)}), 1);
  EXPECT_EQ(nb.dm().ActionTypes().DataSet().rowCount(), 1);
  nb.actionType(9, "Etch");
  EXPECT_EQ(nb.dm().ActionTypes().DataSet().rowCount(), 2);
  EXPECT_EQ(nb.dm().Equipments().GetEquipmentsByType(type->Id).size(), 1u);
  EXPECT_EQ(nb.dm().ActionTypes().GetTypesByItemType(TItemType::Treatment).size(), 1u);

  nb.dm().ValueTypes().MoveToCategory(vt->Id, 5);
  // An unknown value type id is ignored without an exception.
  nb.dm().ValueTypes().MoveToCategory(999, 5);
  EXPECT_EQ(nb.count("SELECT CatID FROM ValueTypes WHERE Id = ?", {qint64(vt->Id)}), 5);
  (void)eq;
  (void)ft;
}

// The first save of a loaded user inserts a row, and later saves update that row. Loading a user
// who has no row and saving creates that user's own row and leaves user 7's row as it was. The
// column name IserId is the schema's.
TEST_F(ReferenceData, UserHistoryInsertsOnceThenUpdates) {
  auto &h = nb.dm().History();
  h.LoadHistory(7);
  h.Current().LastProject = 3;
  h.SaveHistory();
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM UsersHistory WHERE IserId = 7 AND LastProject = 3"), 1);
  h.Current().LastProject = 4;
  h.SaveHistory();
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM UsersHistory"), 1);
  // Another user without a row gets a row of their own, not user 7's.
  h.LoadHistory(8);
  h.SaveHistory();
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM UsersHistory WHERE IserId = 7 AND LastProject = 4"), 1);
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM UsersHistory WHERE IserId = 8"), 1);
  h.LoadHistory(7);
  EXPECT_EQ(h.Current().LastProject, 4);
}

}  // namespace
