// The item, file and value dialogs' logic: tables of inputs and results.
#include <QFileInfo>
#include <QLocale>

#include "DialogFixture.h"
#include "TempDir.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ValueTypeModel.h"
#include "itemtree/unit_FileDialogLogic.h"
#include "itemtree/unit_ItemDialogLogic.h"
#include "settings/unit_Settings.h"
#include "models/unit_UnitConverter.h"
#include "values/unit_ValueDialogLogic.h"

namespace dlgtest {
namespace {

// ---------------------------------------------------------------- item dialog

TEST(ItemDialogLogic, PropertiesRowsAndJson) {
  // Anything that is not a JSON object (empty text, invalid text, an array) gives no rows at all.
  struct Case {
    const char *json;
    TPropertyRows rows;
  };
  const Case cases[] = {
      {"", {}},
      {"not json", {}},
      {"[1,2]", {}},
      {R"({"zeta":"1","alpha":"two"})", {{"zeta", "1"}, {"alpha", "two"}}},  // object order, not sorted
      {R"({"n":5,"b":true,"s":"\u00b5m"})", {{"n", "5"}, {"b", "true"}, {"s", QString::fromUtf8("µm")}}},
  };
  for (const Case &c : cases) EXPECT_EQ(PropertiesToRows(c.json), c.rows) << c.json;

  struct Save {
    TPropertyRows rows;
    QString json;
  };
  // On save, rows with an empty key are dropped, and no remaining rows gives "" rather than "{}".
  // Key order is kept and an embedded quote is escaped.
  const Save saves[] = {
      {{}, ""},
      {{{"", "orphan value"}}, ""},
      {{{"zeta", "1"}, {"", "x"}, {"alpha", "2"}}, R"({"zeta":"1","alpha":"2"})"},
      {{{"k", "a\"b"}}, R"({"k":"a\"b"})"},
  };
  for (const Save &s : saves) EXPECT_EQ(RowsToProperties(s.rows), s.json);
}

TEST(ItemDialogLogic, NewOffersOnlyItemKindsAndEditKeepsAnUnlistedType) {
  TItem item;
  // A new item offers only Specimen, Model and Other, and the first one is preselected.
  auto s = PrepareItemDialog(dmNew, item);
  EXPECT_EQ(s.Caption, "Add new item");
  EXPECT_EQ(s.Types, (std::vector<TItemType>{TItemType::Specimen, TItemType::Model, TItemType::Other}));
  EXPECT_EQ(s.TypeIndex, 0);

  item.Type_ = TItemType::Model;
  item.Title = "Beam";
  item.Properties = R"({"len":"2 m"})";
  // Model is second in that list, so TypeIndex is 1, and the stored JSON comes back as one
  // editable row.
  s = PrepareItemDialog(dmEdit, item);
  EXPECT_EQ(s.Caption, "Edit item");
  EXPECT_EQ(s.TypeIndex, 1);
  EXPECT_EQ(s.Properties, (TPropertyRows{{"len", "2 m"}}));

  item.Type_ = TItemType::Measurement;
  item.Level = TItemLevel::Action;
  // Measurement is not offered, so TypeIndex is -1. Apply then keeps the item's own type but sets
  // its level to Item, and cleared rows store empty properties.
  s = PrepareItemDialog(dmEdit, item);
  EXPECT_EQ(s.TypeIndex, -1);
  s.Properties.clear();
  ApplyItemDialog(item, s);
  EXPECT_EQ(item.Type_, TItemType::Measurement);
  EXPECT_EQ(item.Level, TItemLevel::Item);
  EXPECT_EQ(item.Properties, "");
}

// ---------------------------------------------------------------- file dialogs

class FileDialogLogicTest : public DialogFixture {
 protected:
  // Gives the position of an action type in the logic's list, matched by Id, or -1 when it is
  // absent; tests use it like the dialog's combo index.
  int indexOf(const std::shared_ptr<TActionType> &t) {
    for (size_t i = 0; i < logic().ActionTypes().size(); ++i)
      if (logic().ActionTypes()[i]->Id == t->Id) return int(i);
    return -1;
  }
  // Flattens filter entries to "Description|Mask" strings, so that a whole filter list compares in
  // one expectation.
  static QStringList masks(const std::vector<TFileFilterEntry> &entries) {
    QStringList out;
    for (const auto &e : entries) out << e.Description + "|" + e.Mask;
    return out;
  }
  // Logic over the fixture's models with no settings object; Load runs before any query reads the
  // lists.
  void SetUp() override {
    DialogFixture::SetUp();
    own = std::make_unique<TFileDialogLogic>(dm->ActionTypes(), dm->FileTypes(), nullptr);
    own->Load();
  }
  std::unique_ptr<TFileDialogLogic> own;
  TFileDialogLogic &logic() { return *own; }
};

TEST_F(FileDialogLogicTest, FilterFollowsTheActionTypesAllowedFileTypes) {
  // A given type opens at its own index, and no type opens at row 0.
  EXPECT_EQ(logic().InitialActionTypeIndex(scan), indexOf(scan));
  EXPECT_EQ(logic().InitialActionTypeIndex(nullptr), 0);
  // Linked .csv first, then the always-offered types, then All files.
  EXPECT_EQ(masks(TFileDialogLogic::FilterEntries(logic().AllowedFileTypes(indexOf(scan)))),
            (QStringList{"CSV table|*.csv", "PDF document|*.pdf", "Workbook|*.xlsx", "Plot project|*.opju", "All files|*.*"}));
  // Every file type in the order it was added, then All files. Scan's list above lacks .dat.
  const QStringList everything{"CSV table|*.csv",     "PDF document|*.pdf", "Workbook|*.xlsx",
                               "Plot project|*.opju", "Raw data|*.dat",     "All files|*.*"};
  // Mix has no file-type link, and no selection (-1) behaves the same way: both get the full list.
  EXPECT_EQ(masks(TFileDialogLogic::FilterEntries(logic().AllowedFileTypes(indexOf(mix)))), everything);
  EXPECT_EQ(masks(TFileDialogLogic::FilterEntries(logic().AllowedFileTypes(-1))), everything);
}

TEST_F(FileDialogLogicTest, SingleFileNeedsATypeAndAName) {
  // Scan's allowed set is computed once and passed to every case.
  const auto allowed = logic().AllowedFileTypes(indexOf(scan));
  struct Case {
    const char *what;
    QString path, name;
    std::shared_ptr<TFileType> chosen;
    bool ok;
    std::shared_ptr<TFileType> type;
    QString refusal;  // what the user is told
  };
  // Cases: "RUN.DAT" resolves to dat even though Scan's filter list omits .dat. An a.pdf with the
  // CSV filter chosen stays pdf. An unknown .xyz is accepted only when a filter is chosen. A blank
  // name is refused even when a type is known.
  const Case cases[] = {
      {"unknown extension under All files", "/d/run.xyz", "run", nullptr, false, nullptr,
       "No file type is known for \"run.xyz\". Choose its type under \"File type\", or add the extension .xyz under "
       "Administration > File Types..., then add the file again."},
      {"unknown extension with a chosen filter", "/d/run.xyz", "run", csv, true, csv, ""},
      {"type from the extension, ignoring case", "/d/RUN.DAT", "run", nullptr, true, dat, ""},
      {"the extension wins over the filter", "/d/a.pdf", "a", csv, true, pdf, ""},
      {"blank display name", "/d/a.csv", "  ", csv, false, nullptr, "Please enter a display name."},
      {"no extension", "/d/README", "r", nullptr, false, nullptr,
       "No file type is known for \"README\". Choose its type under \"File type\", or add a file type for it under "
       "Administration > File Types..., then add the file again."},
      {"no file chosen", "", "r", csv, false, nullptr, "Please choose a file."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TFileInfo out;
    // The refusal text and MakeSingleFile's result must agree case by case; ASSERT stops a case
    // whose result is wrong before its output is read.
    EXPECT_EQ(logic().SingleFileRefusal(c.path, c.name, c.chosen, allowed), c.refusal);
    ASSERT_EQ(logic().MakeSingleFile(c.path, c.name, c.chosen, allowed, out), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(out.SourcePath, c.path);
    EXPECT_EQ(out.Name, c.name);
    EXPECT_EQ(out.FileType, c.type);
  }
}

TEST_F(FileDialogLogicTest, SeveralFilesAreNamedByOriginalNameOrPrefix) {
  const QStringList paths{"/d/a.csv", "/d/b.tar.gz", "/d/c.XYZ", "/d/d.pdf"};
  // Each path is typed by its last extension. c.XYZ matches no file type and stays null unless a
  // fallback type is given, as in the next check.
  auto files = MultiFileInfos(paths, logic().AllFileTypes(), nullptr);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].FileType, csv);
  EXPECT_EQ(files[2].FileType, nullptr) << "shown as (unknown)";
  EXPECT_EQ(files[3].FileType, pdf);
  EXPECT_EQ(MultiFileInfos(paths, logic().AllFileTypes(), dat)[2].FileType, dat) << "the fallback";

  // Without a prefix, each name is the file name minus its last extension, so "b.tar.gz" becomes
  // "b.tar". With a prefix, files are numbered in three digits from 001. A blank prefix becomes
  // "File", and the preview appears only in prefix mode.
  struct Case {
    bool usePrefix;
    QString prefix;
    QStringList names;
    QString preview;
  };
  const Case cases[] = {
      {false, "Run", {"a", "b.tar", "c", "d"}, ""},
      {true, "Run", {"Run_001", "Run_002", "Run_003", "Run_004"}, "Preview: Run_001 ... Run_004"},
      {true, "  ", {"File_001", "File_002", "File_003", "File_004"}, "Preview: File_001 ... File_004"},
  };
  for (const Case &c : cases) {
    // The same files are renamed on each pass, so every case overwrites the previous names.
    NameFiles(files, c.usePrefix, c.prefix);
    QStringList names;
    for (const auto &f : files) names << f.Name;
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(NamePreview(files, c.usePrefix), c.preview);
    EXPECT_TRUE(AllFilesNamed(files));
  }
  // A name of only spaces counts as missing.
  files[1].Name = " ";
  EXPECT_FALSE(AllFilesNamed(files));
}

TEST_F(FileDialogLogicTest, LastFolderSurvivesARestartThroughTheSettings) {
  qortest::TempDir dir;
  const QString ini = QString::fromStdString(dir.file("Settings.ini").string());
  {
    TSettings settings(ini);
    TFileDialogLogic first(dm->ActionTypes(), dm->FileTypes(), &settings);
    EXPECT_EQ(first.StartFolder(), "");
    first.RememberFolder("/data/runs");
    EXPECT_EQ(first.StartFolder(), "/data/runs");
  }
  TSettings settings(ini);
  TFileDialogLogic second(dm->ActionTypes(), dm->FileTypes(), &settings);
  EXPECT_EQ(second.StartFolder(), "/data/runs");
}

// ---------------------------------------------------------------- value dialog

// The value dialog reads through the unit table: a unit it does not know, or
// one of another category, leaves the number as typed.
TEST(ValueDialogLogic, ParsesNumbersWithOrWithoutUnits) {
  // A missing value means TryParseWithUnit must return false. "2 µm" in nm gives 2000. "2 um" and
  // "3 kg" in nm keep their numbers as typed, 2 and 3. "abc" and "" fail.
  struct Case {
    QString text, units;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"2 \u00B5m", "nm", 2000},   {"2\u00B5m", "nm", 2000}, {"2 um", "nm", 2},       {"1.5 km", "m", 1.5},
      {"250 mm", "m", 0.25},       {"5", "nm", 5},           {"-3e2 K", "K", -300},   {" 7 K ", "K", 7},
      {"abc", "nm", std::nullopt}, {"3 kg", "nm", 3},        {"", "K", std::nullopt},
  };
  for (const Case &c : cases) {
    double v = 0;
    ASSERT_EQ(TUnitConverter::TryParseWithUnit(c.text, c.units, v), c.value.has_value()) << c.text.toStdString();
    // The tolerance scales with the magnitude but is never below an absolute 1e-9.
    if (c.value) EXPECT_NEAR(v, *c.value, 1e-9 * std::max(1.0, std::abs(*c.value))) << c.text.toStdString();
  }
}

// Save refuses what it cannot read with the user's decimal separator, and
// says so, instead of storing 0.
TEST(ValueDialogLogic, RefusesNumbersItCannotReadUnderEitherDecimalSeparator) {
  auto modulus = std::make_shared<TValueType>();
  modulus->Units = "GPa";
  struct Case {
    const char *locale;
    QString value, tolerance;
    bool refused;
  };
  // Under de_DE a comma reads and a point is refused, also in a tolerance ("0.5" next to a good
  // value); en_US is the reverse. An empty or all-blank tolerance passes, while "x" does not.
  const Case cases[] = {
      {"de_DE", "12,75", "", false},  {"de_DE", "2,5 GPa", "0,1", false}, {"de_DE", "12.75", "", true},
      {"de_DE", "2.5 GPa", "", true}, {"de_DE", "12,75", "0.5", true},    {"en_US", "12.75", "", false},
      {"en_US", "2.5 GPa", "", false}, {"en_US", "12,75", "", true},     {"en_US", "", "", true},
      {"en_US", "abc", "", true},     {"en_US", "7", "x", true},          {"en_US", " 7 ", " ", false},
  };
  // The default locale is process-wide, so it is saved here and restored at the end; otherwise it
  // would leak into later tests.
  const QLocale before;
  for (const Case &c : cases) {
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    // Both refusals are joined, so a case counts as refused when either one is non-empty.
    const QString refusal = TValueDialogLogic::ValueRefusal(modulus, c.value) +
                            TValueDialogLogic::ToleranceRefusal(modulus, c.value, c.tolerance);
    EXPECT_EQ(!refusal.isEmpty(), c.refused) << c.locale << " " << c.value.toStdString() << " / " << c.tolerance.toStdString();
  }
  // The message quotes the current locale's separator and gives its examples with that separator.
  QLocale::setDefault(QLocale(QLocale::German));
  EXPECT_EQ(TValueDialogLogic::ValueRefusal(modulus, "2.5 GPa"),
            QString::fromUtf8("The value \"2.5 GPa\" is not a number. Type it with the decimal separator \",\", optionally "
                              "followed by a unit (for example 2,5 or 2,5 GPa)."));
  QLocale::setDefault(before);
}

// A value typed with a unit is stored in the type's unit: a unit that does
// not convert to it (another kind of quantity, one the table does not know, a
// type without unit) is refused with both named, as a tolerance's is; the
// type's own unit is taken as it stands, known to the table or not.
TEST(ValueDialogLogic, RefusesAValueWhoseUnitDoesNotBecomeTheTypesNamingBoth) {
  // Builds an unsaved value type whose only field set is its unit.
  const auto typeOf = [](const char *Units) {
    auto t = std::make_shared<TValueType>();
    t->Units = QString::fromUtf8(Units);
    return t;
  };
  const auto metres = typeOf("m"), kelvin = typeOf("K"), none = typeOf(""), counts = typeOf("counts");
  struct Case {
    std::shared_ptr<TValueType> type;
    QString value;
    std::optional<double> stored;  // nullopt: refused
    QString why;
  };
  // "25 °C" in K stores 25 + 273.15 = 298.15. "2 µm" in m stores 2e-6. "counts" is unknown to the
  // unit table but equals the type's own unit, so it is accepted. A bare number is taken in the
  // type's unit.
  const Case cases[] = {
      {metres, "3 kg", std::nullopt, "\"kg\" does not convert to \"m\", the unit of the value type"},
      {metres, "3 furlongs", std::nullopt, "the unit \"furlongs\" is not known"},
      {none, "12 mm", std::nullopt, "the value type has no unit"},
      {kelvin, "5 m", std::nullopt, "\"m\" does not convert to \"K\", the unit of the value type"},
      {metres, "2 \u00B5m", 2e-6, ""},
      {metres, "3", 3, ""},
      {kelvin, "25 \u00B0C", 298.15, ""},
      {counts, "5 counts", 5, ""},
      {counts, "5", 5, ""},
      {none, "12", 12, ""},
  };
  // The C locale makes "." the decimal separator in every case below.
  QLocale::setDefault(QLocale::c());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value.toStdString() + " in " + c.type->Units.toStdString());
    const QString refusal = TValueDialogLogic::ValueRefusal(c.type, c.value);
    EXPECT_EQ(refusal.isEmpty(), c.stored.has_value()) << refusal.toStdString();
    if (!c.stored) {
      // Only the reason part is checked per case; the full wording is checked once, after the
      // loop.
      EXPECT_TRUE(refusal.contains(c.why)) << refusal.toStdString();
      continue;
    }
    EXPECT_NEAR(TValueDialogLogic::ValueToStore(c.type, c.value), *c.stored, 1e-9);
  }
  EXPECT_EQ(TValueDialogLogic::ValueRefusal(metres, "3 kg"),
            "The value \"3 kg\" cannot be stored: \"kg\" does not convert to \"m\", the unit of the value type. Type it in m "
            "or without a unit.");
}

// A tolerance is read as the value is, but as a difference: a bare number is
// in the unit the value was typed in, a unit of its own is converted by scale
// only (an offset unit too), and one that cannot become the type's unit is
// refused rather than stored as another number.
TEST(ValueDialogLogic, ToleranceTakesUnitsAndABareOneIsInTheValuesUnit) {
  const auto typeOf = [](const char *Units) {
    auto t = std::make_shared<TValueType>();
    t->Units = QString::fromUtf8(Units);
    return t;
  };
  const auto seconds = typeOf("s"), kelvin = typeOf("K"), celsius = typeOf("\u00B0C"), metres = typeOf("m"), none = typeOf("");
  struct Case {
    const char *locale;
    std::shared_ptr<TValueType> type;
    QString value, tolerance;
    std::optional<double> stored;  // nullopt: refused
    QString unit;                  // shown beside the tolerance
  };
  // A bare tolerance is in the unit the value was typed in: with "8 h", "0.25" gives 0.25 × 3600 =
  // 900 s. "9" next to "77 °F" in a K type gives 9 × 5/9 = 5, converted by scale only. An empty
  // tolerance stores 0. The last column is the unit shown beside the tolerance: the value's typed
  // unit, or the type's unit for a bare value.
  const Case cases[] = {
      {"en_US", seconds, "8 h", "0.25", 900, "h"},
      {"en_US", seconds, "8 h", "0.25 h", 900, "h"},
      {"en_US", seconds, "8 h", "30 min", 1800, "h"},
      {"en_US", seconds, "8 h", "5 s", 5, "h"},
      {"en_US", seconds, "28800", "0.25", 0.25, "s"},
      {"en_US", seconds, "28800", "0.25h", 900, "s"},
      {"en_US", seconds, "28800", "", 0, "s"},
      {"en_US", kelvin, "25 \u00B0C", "1", 1, "\u00B0C"},
      {"en_US", kelvin, "300", "1 \u00B0C", 1, "K"},
      {"en_US", kelvin, "77 \u00B0F", "9", 5, "\u00B0F"},
      {"en_US", celsius, "300 K", "0.5", 0.5, "K"},
      {"en_US", metres, "2 \u00B5m", "50 nm", 5e-8, "\u00B5m"},
      {"en_US", seconds, "8 h", "0.1 kg", std::nullopt, "h"},
      {"en_US", seconds, "8 h", "0.1 fortnights", std::nullopt, "h"},
      {"en_US", none, "12", "0.1 mm", std::nullopt, ""},
      {"en_US", none, "12", "0.1", 0.1, ""},
      {"en_US", seconds, "8 h", "abc", std::nullopt, "h"},
      {"en_US", seconds, "8 h", "0,25", std::nullopt, "h"},
      {"de_DE", seconds, "8 h", "0,25", 900, "h"},
      {"de_DE", seconds, "8 h", "0,25 h", 900, "h"},
      {"de_DE", kelvin, "25,5 \u00B0C", "0,5", 0.5, "\u00B0C"},
      {"de_DE", seconds, "8 h", "0.25", std::nullopt, "h"},
  };
  const QLocale before;
  for (const Case &c : cases) {
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    SCOPED_TRACE(std::string(c.locale) + " " + c.value.toStdString() + " \u00B1 " + c.tolerance.toStdString() + " in " +
                 c.type->Units.toStdString());
    // Every case's value must be accepted, so that only the tolerance is under test.
    ASSERT_TRUE(TValueDialogLogic::ValueRefusal(c.type, c.value).isEmpty());
    EXPECT_EQ(TValueDialogLogic::ToleranceUnit(c.type, c.value), c.unit);
    EXPECT_EQ(TValueDialogLogic::ToleranceRefusal(c.type, c.value, c.tolerance).isEmpty(), c.stored.has_value());
    TValue v;
    // A refused tolerance leaves Tol at 0 after Apply, which is what value_or(0) expects.
    TValueDialogLogic::Apply(v, c.type, 0, c.value, c.tolerance, QString());
    EXPECT_NEAR(v.Tol, c.stored.value_or(0), 1e-12 * std::max(1.0, std::abs(c.stored.value_or(0))));
  }
  // Under C the "not a number" message quotes "." as the separator.
  QLocale::setDefault(QLocale::c());
  // A refusal names the tolerance, why, and what would do.
  EXPECT_EQ(TValueDialogLogic::ToleranceRefusal(seconds, "8 h", "0.1 kg"),
            "The tolerance \"0.1 kg\" cannot be stored: \"kg\" does not convert to \"s\", the unit of the value. Type it in s "
            "or without a unit.");
  EXPECT_EQ(TValueDialogLogic::ToleranceRefusal(seconds, "8 h", "abc"),
            "The tolerance \"abc\" is not a number. Type it with the decimal separator \".\", optionally followed by a unit "
            "(for example 2.5).");
  // Restores the locale captured before the loop.
  QLocale::setDefault(before);
}

class ValueDialogLogicTest : public DialogFixture {
 protected:
  // Category names are indexed by the types' CatID, and row 0 is "(All)". T (category 0) lists
  // under Thermal and d (category 1) under Geometry. "Empty" has no types.
  TValueDialogLogic logic() { return TValueDialogLogic(dm->ValueTypes().GetTypes(), {"Thermal", "Geometry", "Empty"}); }
};

TEST_F(ValueDialogLogicTest, CategoryFilterAndTypeRows) {
  const auto l = logic();
  EXPECT_EQ(l.CategoryRows(), (QStringList{"(All)", "Thermal", "Geometry", "Empty"}));
  ASSERT_EQ(l.TypeRows(0).size(), 2u);
  // Each row reads as symbol — name (units).
  EXPECT_EQ(l.TypeRows(0)[1].Text, QString::fromUtf8("d — Thickness (nm)"));
  ASSERT_EQ(l.TypeRows(2).size(), 1u);
  EXPECT_EQ(l.Types()[l.TypeRows(2)[0].TypeIndex]->Id, length->Id);
  EXPECT_TRUE(l.TypeRows(3).empty());

  TValue v;
  // A new value opens on "(All)", on its first type, and with an empty text.
  auto s = l.Prepare(dmNew, v);
  EXPECT_EQ(s.Caption, "Add Value");
  EXPECT_EQ(s.CategoryRow, 0);
  EXPECT_EQ(s.TypeRow, 0);
  EXPECT_EQ(s.Value, "");

  v.ValueType = length;
  v.Value = 12.5;
  v.Tol = 0.5;
  v.RecType = TRecType::TEST_RESULT;
  // Thickness has CatID 1, so it opens at category row 2, where it is the only type. TEST_RESULT
  // maps to row 1, matching Apply's index 1 further down.
  s = l.Prepare(dmEdit, v);
  EXPECT_EQ(s.Caption, "Edit Value");
  EXPECT_EQ(s.CategoryRow, 2);
  EXPECT_EQ(s.TypeRow, 0);
  EXPECT_EQ(s.RecType, 1);
  EXPECT_EQ(s.Value, FormatValueWithUnits(12.5, "nm"));
  EXPECT_EQ(s.Tolerance, "0.5");

  // A category id beyond the list opens with all types.
  length->CatID = 7;
  // Category 7 has no row, so the dialog falls back to "(All)", where Thickness is the second
  // type.
  s = l.Prepare(dmEdit, v);
  EXPECT_EQ(s.CategoryRow, 0);
  EXPECT_EQ(s.TypeRow, 1);
}

TEST_F(ValueDialogLogicTest, SaveConvertsIntoTheTypesUnits) {
  const auto l = logic();
  // Shows the parsed text converted into the type's unit, prefixed by "= "; unparseable text or no
  // type gives "".
  EXPECT_EQ(l.ConvertedText(length, "2 \u00B5m"), "= " + FormatValueWithUnits(2000, "nm"));
  EXPECT_EQ(l.ConvertedText(length, "abc"), "");
  EXPECT_EQ(l.ConvertedText(nullptr, "2"), "");

  struct Case {
    QString text;
    double stored;
  };
  // Apply stores "2 µm" as 2000 nm and unparseable text as 0. "3 kg" keeps 3 because the refusal
  // check is separate from Apply. Tolerance "x" stores 0, and rec-type index 1 gives TEST_RESULT.
  for (const Case &c : {Case{"2 \u00B5m", 2000}, Case{"abc", 0}, Case{"12.5", 12.5}, Case{"3 kg", 3}}) {
    TValue v;
    TValueDialogLogic::Apply(v, length, 1, c.text, "x", "d");
    EXPECT_DOUBLE_EQ(v.Value, c.stored) << c.text.toStdString();
    EXPECT_EQ(v.Tol, 0);
    EXPECT_EQ(v.RecType, TRecType::TEST_RESULT);
  }

  // No type chosen (an empty category): the value keeps its type.
  TValue kept;
  kept.ValueType = temp;
  // With a null type, Apply leaves ValueType as it was but still stores the typed value and
  // tolerance.
  TValueDialogLogic::Apply(kept, nullptr, 0, "5", "0.1", "");
  EXPECT_EQ(kept.ValueType.Id(), temp->Id);
  EXPECT_DOUBLE_EQ(kept.Value, 5);
  EXPECT_DOUBLE_EQ(kept.Tol, 0.1);
}

TEST_F(ValueDialogLogicTest, OpeningAndSavingNeverRoundsTheStoredNumber) {
  const auto l = logic();
  const QLocale saved;
  // Under a decimal comma too: the dialog writes what its reader reads.
  for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
    QLocale::setDefault(locale);
    // Tol is stored/7, which has no short decimal form, and it is compared with exact equality, so
    // Prepare must write every digit needed to read the same double back.
    for (double stored : {1234.5678, 0.000123456, 12.5, 2000.0, -0.5, 1.234}) {
      TValue v;
      v.ValueType = length;
      v.Value = stored;
      v.Tol = stored / 7;
      const auto s = l.Prepare(dmEdit, v);
      // The value is allowed four ULPs, while the tolerance below must match exactly.
      EXPECT_DOUBLE_EQ(TValueDialogLogic::ValueToStore(length, s.Value), stored) << s.Value.toStdString();
      TValue back;
      TValueDialogLogic::Apply(back, length, 0, s.Value, s.Tolerance, QString());
      EXPECT_EQ(back.Tol, v.Tol) << s.Tolerance.toStdString();
    }
  }
  // Shown in another unit than the type's ("5 mm" of a metre type): the
  // tolerance is written so that it reads back as stored, never as a number
  // of the shown unit.
  auto metres = std::make_shared<TValueType>();
  metres->Units = "m";
  // A one-type logic with a metre type, where 0.005 m may be shown in a smaller unit.
  const TValueDialogLogic withMetres({metres}, {"Geometry"});
  // Covers a short tolerance, a repeating one and zero; each must read back bit-for-bit through
  // ToleranceToStore.
  for (double tol : {0.0001, 0.0001 / 3, 0.0}) {
    TValue v;
    v.ValueType = metres;
    v.Value = 0.005;
    v.Tol = tol;
    const auto s = withMetres.Prepare(dmEdit, v);
    EXPECT_EQ(TValueDialogLogic::ToleranceToStore(metres, s.Value, s.Tolerance), tol) << s.Value.toStdString() << " \u00B1 "
                                                                                         << s.Tolerance.toStdString();
  }
  // Restores the default locale, since the German pass changed it for the whole process.
  QLocale::setDefault(saved);
}

}  // namespace
}  // namespace dlgtest
