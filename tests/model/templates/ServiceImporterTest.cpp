// Reference data from CSV files: the reading rules, insert-or-update by name,
// row errors, and the shipped set.
#include <gtest/gtest.h>

#include "TemplateTestSupport.h"
#include "templates/unit_ServiceImporter.h"
#include "TreePath.h"

using namespace qortest;
using qor::orm::TProp;

namespace {

// Tests the CSV reader of TServiceImporter and its ImportAll, which loads reference tables from a
// folder into the model and reports, per table, how many rows were inserted, updated or failed.
// ParseCsv is checked on its own with table-driven cases. The fixture runs a fresh importer for
// each call and collects its OnLog lines, and each test writes CSV files into a temporary folder
// before running. Rows are matched to stored records by name ignoring case, so a second run over
// the same files updates rather than inserts. The last test imports the shipped folder twice and
// expects no errors or warnings, and no new rows the second time.
TEST(ParseCsv, ReadingRules) {
  // Each case pairs raw bytes with the rows expected once any header line is dropped. The bytes
  // pass through fromUtf8, so a byte-order mark arrives as a character that the reader must skip.
  struct Case {
    const char *name;
    QByteArray text;
    std::vector<QStringList> rows;
  } cases[] = {
      {"SemicolonHeader", "Type;Description\nFurnace;Hot box\n", {{"Furnace", "Hot box"}}},
      {"CommaHeader", "Type,Description\nFurnace,Hot box\n", {{"Furnace", "Hot box"}}},
      {"CommaInsideSemicolonFile", "Ext;Description\n.csv;Comma, separated\n", {{".csv", "Comma, separated"}}},
      {"DigitFirstMeansNoHeader", "1;one\n2;two", {{"1", "one"}, {"2", "two"}}},
      {"OneLineIsData", "Type;Description", {{"Type", "Description"}}},
      {"EmptyFirstFieldIsNoHeader", ";x\nA;y", {{"", "x"}, {"A", "y"}}},
      {"ByteOrderMarkAndCrLf", "\xEF\xBB\xBFType;D\r\nFurnace;Hot\r\n\r\nOven;Warm\r\n", {{"Furnace", "Hot"}, {"Oven", "Warm"}}},
      {"BlanksTrimmedNotSeparators", "T;D\n  Tube furnace  ;  hot box \n   \n", {{"Tube furnace", "hot box"}}},
      {"QuotedFields", "T;D\n\"a;b\";\"say \"\"hi\"\"\"\n", {{"a;b", "say \"hi\""}}},
      {"MissingTrailingColumns", "S;T;U;C\nH;Hardness\n", {{"H", "Hardness"}}},
      {"QuotesInsideUnquotedField", "T;D\na\"b\"c;x\n", {{"a\"b\"c", "x"}}},
      {"QuoteAfterBlanksOpensField", "T;D\n  \"a;b\"  ;x\n", {{"a;b", "x"}}},
      {"Empty", "", {}},
  };
  // As the cases show, the first line is dropped only when more lines follow and its first field
  // is non-empty and does not start with a digit. The separator follows the first line, fields are
  // trimmed and blank lines skipped. A quote opens a field only as its first non-blank character,
  // a doubled quote inside stands for one, and short rows are not padded.
  for (const Case &c : cases) {
    QString text = QString::fromUtf8(c.text);
    // c.name is streamed so that a failing case names itself.
    EXPECT_EQ(TServiceImporter::ParseCsv(text), c.rows) << c.name;
  }
}

// A line of many quotes inside one field once cost its length squared.
TEST(ParseCsv, LongLineOfQuotes) {
  // The text "a\"" repeated 200000 times gives a 400000-character field with 200000 quotes, none
  // of them first, so every quote stays literal and the line is one field.
  const QString line = QStringLiteral("a\"").repeated(200000);
  const auto rows = TServiceImporter::ParseCsv(line, false);
  // The size is checked first so that rows[0] is never read from an empty result.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], QStringList{line});
}

// Each test gets its own SQLite notebook and temporary folder. log gathers OnLog lines across runs
// until it is cleared.
class ServiceImporterTest : public ::testing::Test {
 protected:
  Notebook nb{Backend::SQLite};
  TempDir dir;
  QStringList log;
  // A new importer is built for each run, so only what the database holds carries over between
  // runs.
  TImportResult run(const QString &folder) {
    TServiceImporter imp(nb.m());
    imp.OnLog = [this](const QString &m) { log << m; };
    return imp.ImportAll(folder);
  }
  // Flattens the results into Inserted, Updated and Errors triples, one per table. The expected
  // counts trace this order: EquipmentTypes, ValueTypes, FileTypes, Equipment, ActionTypes,
  // FileTypeLinks, ActionTypeEquipment.
  static std::vector<int> counts(const TImportResult &r) {
    std::vector<int> out;
    for (const auto &e : r.Results) out.insert(out.end(), {e.Inserted, e.Updated, e.Errors});
    return out;
  }
};

TEST_F(ServiceImporterTest, InsertsThenUpdatesByName) {
  writeText(dir, "EquipmentTypes.csv", "Type;Description\nFurnace;Tube\n");
  writeText(dir, "ValueTypes.csv", "S;T;U;C\nT;Temperature;K;2\nT;Time;s;x\n");
  writeText(dir, "FileTypes.csv", "Ext,Description\n.csv,Data\n.TXT,Text\n");
  writeText(dir, "Equipment.csv", "Type;Model;Maker;Where\nFurnace;TF-1;Brenntal;B2\nLaser;L-1;X;Y\n;N-1;X;Y\n");
  writeText(dir, "ActionTypes.csv",
            "Title;Kind;ItemType;EquipmentType\nAnneal;synthesys;treatment;furnace\nSpin;Synthesis;nonsense;Nope\nNote\n");
  writeText(dir, "FileTypeLinks.csv", "A;E\nAnneal;.csv\nanneal;.txt\nGhost;.csv\nAnneal;.bin\n");
  writeText(dir, "ActionTypeEquipment.csv", "A;M\nAnneal;tf-1\nAnneal;None\nGhost;TF-1\n");

  auto r = run(path(dir));
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Results[1].EntityName, QString("Value Types"));
  // Equipment inserts TF-1 and fails Laser and the empty type. ActionTypes inserts all three
  // titles even though "Nope" and "nonsense" match nothing. Links insert Anneal and anneal once
  // each and fail Ghost and .bin. Anneal -> tf-1 counts as an update, while None and Ghost count
  // as errors.
  EXPECT_EQ(counts(r), (std::vector<int>{1, 0, 0, 2, 0, 0, 2, 0, 0, 1, 0, 2, 3, 0, 0, 2, 0, 2, 0, 1, 2}));

  auto anneal = nb.m().Query<TActionType>().Where(Eq(TProp("Title"), QString("Anneal"))).UniqueResult();
  ASSERT_TRUE(anneal);
  // Kind and item type match their names ignoring case, and "furnace" finds the stored "Furnace".
  EXPECT_EQ(anneal->Kind, TActionKind::Synthesys);
  EXPECT_EQ(anneal->ItemType, TItemType::Treatment);
  EXPECT_EQ(anneal->EquipmentType->Type_, QString("Furnace"));
  // The equipment comes from ActionTypeEquipment.csv, where "tf-1" matched "TF-1".
  EXPECT_EQ(anneal->Equipment->Model, QString("TF-1"));
  auto spin = nb.m().Query<TActionType>().Where(Eq(TProp("Title"), QString("Spin"))).UniqueResult();
  EXPECT_EQ(spin->Kind, TActionKind::Other) << "\"Synthesis\" is not a kind name";
  EXPECT_EQ(spin->ItemType, TItemType::Other);
  // "Nope" leaves the equipment type empty without counting as an error.
  EXPECT_TRUE(spin->EquipmentType.IsNull());
  auto time = nb.m().Query<TValueType>().Where(Eq(TProp("Title"), QString("Time"))).UniqueResult();
  EXPECT_EQ(time->CatID, 0) << "a category that is not a number";
  EXPECT_TRUE(log.contains("  Error: EquipmentType \"Laser\" not found for \"L-1\""));
  EXPECT_TRUE(log.contains("  Error: EquipmentType \"\" not found for \"N-1\""));
  EXPECT_TRUE(log.contains("  Error: ActionType \"Ghost\" not found"));
  EXPECT_TRUE(log.contains("  Error: FileType \".bin\" not found"));
  EXPECT_TRUE(log.contains("  Error: Equipment \"None\" not found"));
  EXPECT_TRUE(log.contains("  Inserted: T (Temperature)"));
  EXPECT_TRUE(log.contains("  Linked: anneal -> .txt"));
  EXPECT_TRUE(log.contains("  Assigned: Anneal -> tf-1"));
  // The log opens with a line naming the folder and closes with the completion line.
  EXPECT_EQ(log.first(), "Import started for folder: " + path(dir));
  EXPECT_EQ(log.last(), QString("Import completed."));

  // The second run only updates (links count as existing); a changed
  // description or category arrives.
  writeText(dir, "EquipmentTypes.csv", "Type;Description\nFURNACE;Tube, 1200 C\n");
  writeText(dir, "ValueTypes.csv", "S;T;U;C\nT;Temperature;K;3\nT;Time;s;x\n");
  writeText(dir, "ActionTypes.csv", "Title;Kind;ItemType;EquipmentType\nAnneal;synthesys;treatment;Missing\nSpin\nNote\n");
  log.clear();
  r = run(path(dir));
  // FURNACE updates Furnace, and unchanged rows and existing links still count as updated while
  // the errors recur. "Missing" on Anneal is only a warning, so ActionTypes keeps zero errors.
  EXPECT_EQ(counts(r), (std::vector<int>{0, 1, 0, 0, 2, 0, 0, 2, 0, 0, 1, 2, 0, 3, 0, 0, 2, 2, 0, 1, 2}));
  EXPECT_TRUE(log.contains("  Warning: EquipmentType \"Missing\" not found for \"Anneal\""));
  EXPECT_TRUE(log.contains("  Exists: Anneal -> .csv"));
  nb.m().Clear();
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM EquipmentTypes"), 1);
  EXPECT_EQ(nb.count("SELECT CatID FROM ValueTypes WHERE Title = 'Temperature'"), 3);
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM FileTypeLinks"), 2);
  // Only the one equipment type, updated in the second run, carries a ModifiedDate.
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM EquipmentTypes WHERE ModifiedDate IS NOT NULL"), 1);
}

// Names match ignoring case beyond ASCII, within one file as across runs; the
// two parts of a value type's key stay apart.
TEST_F(ServiceImporterTest, MatchesNamesIgnoringCase) {
  // The two names differ only in case, including beyond ASCII, so the second row updates the first
  // within the same file.
  writeText(dir, "EquipmentTypes.csv", "Type;Description\nÖfen;A\nöFEN;B\n");
  // Symbol and title stay two parts of the key: "ab"+"c" and "a"+"bc" remain two rows, while
  // "AB;C" updates "ab;c" to units s and category 2.
  writeText(dir, "ValueTypes.csv", "S;T;U;C\nab;c;K;1\na;bc;K;1\nAB;C;s;2\n");
  auto r = run(path(dir));
  // That gives one insert and one update for equipment types and two inserts and one update for
  // value types. The five absent files count nothing.
  EXPECT_EQ(counts(r), (std::vector<int>{1, 1, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  writeText(dir, "EquipmentTypes.csv", "Type;Description\nÖFEN;C\n");
  r = run(path(dir));
  EXPECT_EQ(r.Results[0].Updated, 1);
  nb.m().Clear();
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM EquipmentTypes"), 1);
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM EquipmentTypes WHERE Description = 'C'"), 1);
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM ValueTypes WHERE Units = 's' AND CatID = 2"), 1);
}

// Files saved by a spreadsheet program on a Western system arrive in its ANSI
// code page; a UTF-8 file with a byte-order mark reads as before.
TEST_F(ServiceImporterTest, FilesThatAreNotUtf8AreReadAsWindows1252) {
  // These single bytes are not valid UTF-8, so the file is read as Windows-1252 and must store the
  // characters in the query below.
  writeText(dir, "EquipmentTypes.csv", QByteArray("Type;Description\nM\xfc""hle;\xb5m \xb0""C \xc5\n"));
  // This file opens with a byte-order mark and holds a two-byte UTF-8 sequence that must stay one
  // character.
  writeText(dir, "ValueTypes.csv", QByteArray("\xEF\xBB\xBFS;T;U;C\nT;Temperatur;\xC2\xB0""C;1\n"));
  auto r = run(path(dir));
  EXPECT_TRUE(r.Success);
  nb.m().Clear();
  EXPECT_EQ(nb.count(QString::fromUtf8("SELECT COUNT(*) FROM EquipmentTypes WHERE Type = 'Mühle' AND Description = 'µm °C Å'")), 1);
  EXPECT_EQ(nb.count(QString::fromUtf8("SELECT COUNT(*) FROM ValueTypes WHERE Title = 'Temperatur' AND Units = '°C'")), 1);
}

TEST_F(ServiceImporterTest, ScanAndEmptyFolder) {
  writeText(dir, "FileTypes.csv", "Ext;Description\n.csv;Data\n\n.txt;Text\n");
  TServiceImporter imp(nb.m());
  imp.OnLog = [this](const QString &m) { log << m; };
  // ScanFolder only counts and logs. The header and the blank line are not rows, leaving 2.
  auto m = imp.ScanFolder(path(dir));
  EXPECT_EQ(m.TotalFiles(), 1);
  EXPECT_EQ(m.TotalRows(), 2);
  // Files follows the fixed table order, in which FileTypes is third.
  EXPECT_EQ(m.Files[2].FileName, QString("FileTypes.csv"));
  EXPECT_TRUE(m.Files[2].Found);
  EXPECT_TRUE(log.contains("Found FileTypes.csv: 2 rows"));
  EXPECT_TRUE(log.contains("Not found: Equipment.csv"));

  TempDir empty;
  auto r = run(path(empty));
  // An empty folder still succeeds, with all 21 counts at zero.
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(counts(r), std::vector<int>(21, 0));
}

TEST_F(ServiceImporterTest, ShippedSetImportsWithoutErrors) {
  auto r = run(qortest::TreePath(QOR_SHIPPED_DATA_DIR "/CSV"));
  ASSERT_TRUE(r.Success);
  for (const auto &e : r.Results) {
    EXPECT_EQ(e.Errors, 0) << e.EntityName.toStdString();
    // For "Action Type Equipment" Updated is compared with itself, so any number passes, because
    // its assignments count as updates. Every other table must have none.
    EXPECT_EQ(e.Updated, e.EntityName == "Action Type Equipment" ? e.Updated : 0) << e.EntityName.toStdString();
  }
  for (const QString &line : log) EXPECT_FALSE(line.contains("Error") || line.contains("Warning")) << line.toStdString();
  // Every extension a viewer opens has a file type.
  for (const char *ext : {".lmpin", ".dump", ".mit",  ".fibps", ".dm3",  ".dsc",  ".dat", ".csv", ".txt",  ".ascii", ".png",
                          ".bmp",   ".jpg",  ".jpeg", ".tif",   ".tiff", ".html", ".htm", ".pdf", ".xlsx", ".docx",  ".pptx"})
    EXPECT_EQ(nb.count(QString("SELECT COUNT(*) FROM FileTypes WHERE Ext = '%1'").arg(ext)), 1) << ext;
  // Key values of the viewers find their value types by title and units.
  for (auto [title, units] : {std::pair{"Hardness", "GPa"},
                              {"Modulus", "GPa"},
                              {"Max Force", "mN"},
                              {"Scan Range", "um"},
                              {"Voltage", "V"},
                              {"Magnification", "x"},
                              {"Atom Count", ""},
                              {"Box X", "A"},
                              {"DC Pulse Time", "\u00B5s"}})
    EXPECT_EQ(nb.count(QString("SELECT COUNT(*) FROM ValueTypes WHERE Title = '%1' AND Units = '%2'").arg(title, units)), 1)
        << title;

  log.clear();
  // A second import of the same files finds every row by name and inserts nothing.
  r = run(qortest::TreePath(QOR_SHIPPED_DATA_DIR "/CSV"));
  for (const auto &e : r.Results) EXPECT_EQ(e.Inserted, 0) << e.EntityName.toStdString();
}

}  // namespace
