// The analysis of a project folder, the mapping of extracted key values to
// value types, and how the value dialog reads a number through the unit table.
#include <gtest/gtest.h>

#include <thread>

#include "ScriptedPrompter.h"
#include "ValuesFixture.h"
#include "db/CountingConnection.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ValueTypeModel.h"
#include "orm/ObjectManager.h"
#include "values/unit_AnalysisLogic.h"
#include "values/unit_ExtractValuesLogic.h"
#include "values/unit_UnitConverterLogic.h"
#include "values/unit_ValueDialogLogic.h"

namespace valtest {
namespace {

// Flattens plot points into (procedure title, X, Y) tuples so that whole lists compare with
// EXPECT_EQ and print readably when they differ.
std::vector<std::tuple<std::string, double, double>> Points(const std::vector<TAnalysisPoint> &Points) {
  std::vector<std::tuple<std::string, double, double>> out;
  for (const auto &p : Points) out.emplace_back(p.ProcTitle.toStdString(), p.XVal, p.YVal);
  return out;
}

using Analysis = ValuesFixture;

TEST_P(Analysis, FillsProceduresAndAxesFromTheFolder) {
  const auto items = TAnalysisLogic::ReadItems(dm->Items(), projectId, folderId);
  const auto fill = TAnalysisLogic::Fill(items);
  std::vector<std::string> procs;
  for (const auto &p : fill.Procs) procs.push_back(p.Title.toStdString());
  // Every procedure of the folder is listed, including the two that get no point later, and titles
  // keep their comma and quotes unchanged; the CSV test relies on both titles.
  EXPECT_EQ(procs, (std::vector<std::string>{"Run, hot", "Run \"cold\"", "Only items", "No condition"}));
  EXPECT_EQ(fill.Procs[1].Id, cold->Id);
  QStringList x, y;
  // TypeEntry formats a type as symbol, dash, title and units in parentheses, e.g. "T —
  // Temperature (K)". X lists the condition types, Y the result types.
  for (const auto &t : fill.XTypes) x << TAnalysisLogic::TypeEntry(*t);
  for (const auto &t : fill.YTypes) y << TAnalysisLogic::TypeEntry(*t);
  EXPECT_EQ(x, (QStringList{QString::fromUtf8("T — Temperature (K)"), QString::fromUtf8("p — Pressure (bar)")}));
  EXPECT_EQ(y, (QStringList{QString::fromUtf8("H — Hardness (GPa)"), QString::fromUtf8("E — Modulus (GPa)")}));
  // The axis title keeps only symbol and units: "T (K)".
  EXPECT_EQ(TAnalysisLogic::AxisTitle(*temp), "T (K)");

  // Reading leaves the item model where it was.
  EXPECT_EQ(dm->Items().FolderId(), folderId);
  // An empty folder gives three empty lists, and this second read must not move the item model off
  // the folder it was showing either.
  const auto empty = TAnalysisLogic::Fill(TAnalysisLogic::ReadItems(dm->Items(), projectId, emptyFolderId));
  EXPECT_TRUE(empty.Procs.empty());
  EXPECT_TRUE(empty.XTypes.empty());
  EXPECT_TRUE(empty.YTypes.empty());
  EXPECT_EQ(dm->Items().FolderId(), folderId);
}

// The read a worker makes, on a connection of its own and another thread,
// gives what the read on the window's connection gives, stamp included (a
// plot compares it with the window's connection's).
TEST_P(Analysis, WorkerReadGivesWhatTheReadInPlaceGives) {
  const auto here = TAnalysisLogic::ReadItems(dm->Items(), projectId, folderId);
  // WorkerRead hands back a callable rather than items; ASSERT_TRUE stops the test before an empty
  // callable would be invoked.
  const TAnalysisLogic::TReader reader = TAnalysisLogic::WorkerRead(*dm, projectId, folderId);
  ASSERT_TRUE(reader);
  TAnalysisLogic::TItems there;
  // Joining before `there` is read makes the worker's write to the captured reference complete and
  // visible here.
  std::thread([&] { there = reader(); }).join();
  EXPECT_EQ(there.Stamp, here.Stamp);
  // The stamp must also equal the one the window's connection reports now, since that is what a
  // later plot compares against.
  EXPECT_EQ(there.Stamp, dm->Items().FolderStamp(projectId, folderId));
  ASSERT_EQ(there.Items.size(), here.Items.size());
  for (size_t i = 0; i < here.Items.size(); ++i) {
    const auto &a = here.Items[i], &b = there.Items[i];
    // Tying the fields into tuples compares them all at once and prints every field on a mismatch.
    EXPECT_EQ(std::tie(b.Id, b.Title, b.Level, b.Parent), std::tie(a.Id, a.Title, a.Level, a.Parent));
    ASSERT_EQ(b.Values.size(), a.Values.size()) << a.Title.toStdString();
    for (size_t k = 0; k < a.Values.size(); ++k)
      EXPECT_EQ(std::tie(b.Values[k].Id, b.Values[k].TypeId, b.Values[k].RecType, b.Values[k].Value),
                std::tie(a.Values[k].Id, a.Values[k].TypeId, a.Values[k].RecType, a.Values[k].Value));
  }
  ASSERT_EQ(there.Types.size(), here.Types.size());
  // Types are keyed by id; each pair is compared through its TypeEntry text, so two separately
  // read objects with the same symbol, title and units count as equal.
  for (const auto &[id, type] : here.Types) {
    ASSERT_TRUE(there.Types.count(id));
    EXPECT_EQ(TAnalysisLogic::TypeEntry(*there.Types.at(id)), TAnalysisLogic::TypeEntry(*type));
  }
  const QSet<qint32> all{hot->Id, cold->Id, onlyItems->Id, noCondition->Id};
  // Beyond matching fields, both reads must produce the same plot for all four procedures.
  EXPECT_EQ(Points(TAnalysisLogic::Plot(there, all, temp->Id, hardness->Id)),
            Points(TAnalysisLogic::Plot(here, all, temp->Id, hardness->Id)));
}

TEST_P(Analysis, PlotsConditionAgainstMeanResultOfActions) {
  const auto items = TAnalysisLogic::ReadItems(dm->Items(), projectId, folderId);
  // All four procedures selected; only two of them produce a point.
  const QSet<qint32> all{hot->Id, cold->Id, onlyItems->Id, noCondition->Id};
  // Results on the procedure or an item are not measured: they do not count,
  // and a procedure with results on items only gets no point.
  EXPECT_EQ(Points(TAnalysisLogic::Plot(items, all, temp->Id, hardness->Id)),
            (std::vector<std::tuple<std::string, double, double>>{{"Run, hot", 300, 13}, {"Run \"cold\"", 250, 9}}));
  // The selection filters procedures: hot is plotted, and onlyItems, although selected, still
  // yields nothing.
  EXPECT_EQ(Points(TAnalysisLogic::Plot(items, {hot->Id, onlyItems->Id}, temp->Id, hardness->Id)),
            (std::vector<std::tuple<std::string, double, double>>{{"Run, hot", 300, 13}}));
  // With the other axes only cold has both a pressure condition (1 bar) and a modulus result (70
  // GPa).
  EXPECT_EQ(Points(TAnalysisLogic::Plot(items, all, pressure->Id, modulus->Id)),
            (std::vector<std::tuple<std::string, double, double>>{{"Run \"cold\"", 1, 70}}));
  // An empty selection plots nothing.
  EXPECT_TRUE(TAnalysisLogic::Plot(items, {}, temp->Id, hardness->Id).empty());

  // A deleted procedure is gone from the list.
  ASSERT_TRUE(dm->Items().SoftDeleteItemTree(cold, olga->Id));
  // The plot reads the folder again after the deletion, so cold drops out and only hot's point
  // (300, 13) remains.
  EXPECT_EQ(
      Points(TAnalysisLogic::Plot(TAnalysisLogic::ReadItems(dm->Items(), projectId, folderId), all, temp->Id, hardness->Id)),
      (std::vector<std::tuple<std::string, double, double>>{{"Run, hot", 300, 13}}));
}

TEST_P(Analysis, CsvQuotesTitlesAndWritesNumbersWithAPoint) {
  // Keeps the current default locale so it can be restored at the end; EXPECT_EQ does not return
  // early, so the restore always runs.
  const QLocale saved;
  // German formats decimals with a comma; the CSV must still write a point.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  auto points = TAnalysisLogic::Plot(TAnalysisLogic::ReadItems(dm->Items(), projectId, folderId), {hot->Id, cold->Id}, temp->Id,
                                     hardness->Id);
  // 0.1 + 0.2 is not exactly 0.3 in a double, yet the CSV writes "0.3"; 1e-20 keeps its exponent
  // form rather than printing as 0.
  points.push_back({"tiny", 0.1 + 0.2, 1e-20});
  // The header comes from "Proc" and the two axis titles. Every data title is quoted, inner quotes
  // are doubled, and each line ends with CRLF.
  EXPECT_EQ(TAnalysisLogic::Csv(points, *temp, *hardness),
            "Proc,T (K),H (GPa)\r\n"
            "\"Run, hot\",300,13\r\n"
            "\"Run \"\"cold\"\"\",250,9\r\n"
            "\"tiny\",0.3,1e-20\r\n");
  QLocale::setDefault(saved);
}

// The window keeps what it read at opening and asks, at each plot, whether a
// write by anyone since has touched the folder's items or values: it reads
// them again only then, and then plots what is stored now.
TEST_P(Analysis, RefreshReadsAgainOnlyWhenTheFolderChanged) {
  // Wraps the shared connection so that every statement the reader below runs is counted.
  auto counting = std::make_shared<qor::db::CountingConnection>(module->DBConnection());
  TObjectManager own(counting, module->Schema());
  // The reader's item model sits on the counting connection, so Refresh's statements are the ones
  // counted.
  TItemModel reader(own);
  // `held` is the window's snapshot; Refresh updates it in place across all the cases below.
  auto held = TAnalysisLogic::ReadItems(reader, projectId, folderId);
  // Another seat, on a connection of its own.
  auto otherModule = db->connect();
  // Writes go through this separate data model and connection, never through the reader's.
  TDataModel other(*otherModule);
  const auto item = [&](qint32 Id) { return other.Items().GetItem(Id); };
  // Returns the id of the first item in the snapshot whose parent is the given procedure, or 0 if
  // there is none; the ASSERT below rejects 0.
  const auto childOf = [&](qint32 Parent) {
    for (const auto &i : held.Items)
      if (i.Parent == Parent) return i.Id;
    return 0;
  };
  // Finds the value with that number on that item in the current snapshot and loads it through the
  // other connection so it can be edited there; returns null if no value matches.
  const auto valueOf = [&](qint32 ItemId, double Value) {
    for (const auto &i : held.Items)
      for (const auto &v : i.Values)
        if (i.Id == ItemId && v.Value == Value) return other.Manager().Find<TValue>(v.Id);
    return std::shared_ptr<TValue>();
  };
  const qint32 hotAction = childOf(hot->Id), coldAction = childOf(cold->Id);
  ASSERT_TRUE(hotAction && coldAction);
  // A second folder with one procedure in it, used by the case that writes outside the watched
  // folder.
  const auto otherFolder = other.Projects().AddFolder("Elsewhere", "", projectId, 0, olga->Id);
  other.Items().AssignProject(projectId, otherFolder->Id);
  const auto elsewhere = other.Items().AddItem(TItemType::Testing, "Far", TItemLevel::Proc, 0, "", nullptr, nullptr, olga->Id, "");

  // One write made by the other seat, with whether Refresh must then read the folder again.
  struct TCase {
    const char *What;
    std::function<void()> Write;
    bool ReadAgain;
  };
  // The cases run in order and their effects add up: each write sees the state the earlier ones
  // left, in both the database and `held`.
  const std::vector<TCase> cases{
      {"nothing written", [] {}, false},
      {"a value in another folder",
       [&] { other.Items().AddValue(other.Manager().Find<TValueType>(hardness->Id), TRecType::TEST_RESULT, 1, olga->Id, item(elsewhere->Id), 0, ""); },
       false},
      {"a result added",
       [&] { other.Items().AddValue(other.Manager().Find<TValueType>(hardness->Id), TRecType::TEST_RESULT, 20, olga->Id, item(hotAction), 0, ""); },
       true},
      {"a result edited",
       [&] {
         // Changes a loaded value of cold's action from 9 to 11, then saves it through UpdateItem
         // on the owning item.
         valueOf(coldAction, 9)->Value = 11;
         ASSERT_TRUE(other.Items().UpdateItem(item(coldAction), olga->Id));
       },
       true},
      {"a procedure renamed",
       [&] {
         item(hot->Id)->Title = "Run, hotter";
         ASSERT_TRUE(other.Items().UpdateItem(item(hot->Id), olga->Id));
       },
       true},
      {"a condition removed", [&] { ASSERT_TRUE(other.Items().RemoveValue(valueOf(cold->Id, 250), item(cold->Id), olga->Id)); }, true},
      {"a procedure deleted", [&] { ASSERT_TRUE(other.Items().SoftDeleteItemTree(item(onlyItems->Id), olga->Id)); }, true},
  };
  const QSet<qint32> all{hot->Id, cold->Id, onlyItems->Id, noCondition->Id};
  const auto plot = [&](const TAnalysisLogic::TItems &Items) { return Points(TAnalysisLogic::Plot(Items, all, temp->Id, hardness->Id)); };
  // Each case writes, zeroes the counter, then refreshes, so only Refresh's own statements are
  // counted.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    c.Write();
    counting->reset();
    EXPECT_EQ(TAnalysisLogic::Refresh(reader, held, projectId, folderId), c.ReadAgain);
    // Unchanged: the one statement that asks, no row of the folder read.
    if (!c.ReadAgain) EXPECT_EQ(counting->executed(), 1u);
    // Whether or not it read again, the snapshot must plot the same as a fresh read of what is
    // stored now.
    EXPECT_EQ(plot(held), plot(TAnalysisLogic::ReadItems(reader, projectId, folderId)));
  }
  // After every case only hot remains. Its mean hardness moved from 13 to 14.4 with the added 20,
  // and it carries its new title. Cold lost its temperature condition, and onlyItems was deleted.
  EXPECT_EQ(plot(held), (std::vector<std::tuple<std::string, double, double>>{{"Run, hotter", 300, 14.4}}));
  // Nine items remain.
  EXPECT_EQ(held.Items.size(), 9u);  // the deleted procedure and its two items gone
}

QOR_BOTH_BACKENDS(Analysis);

TEST(AnalysisTrend, LeastSquaresOverTwoOrMorePoints) {
  // Slope (13 − 9) / (300 − 250) = 0.08 and intercept 13 − 0.08·300 = −11. X1 and X2 are the
  // smallest and largest X, and Y1 and Y2 are the line's values there: 0.08·250 − 11 = 9.
  auto trend = TAnalysisLogic::Trend({{"a", 300, 13}, {"b", 250, 9}});
  ASSERT_TRUE(trend);
  EXPECT_NEAR(trend->Slope, 0.08, 1e-12);
  EXPECT_NEAR(trend->Intercept, -11, 1e-9);
  EXPECT_EQ(trend->X1, 250);
  EXPECT_EQ(trend->X2, 300);
  EXPECT_NEAR(trend->Y1, 9, 1e-9);
  EXPECT_NEAR(trend->Y2, 13, 1e-9);

  // Means (2, 2), Σ(dx·dy) = 1 and Σdx² = 2 give slope 0.5 and intercept 2 − 0.5·2 = 1.
  trend = TAnalysisLogic::Trend({{"a", 1, 1}, {"b", 2, 3}, {"c", 3, 2}});
  ASSERT_TRUE(trend);
  EXPECT_NEAR(trend->Slope, 0.5, 1e-12);
  EXPECT_NEAR(trend->Intercept, 1, 1e-12);

  // Fewer than two points give no trend.
  EXPECT_FALSE(TAnalysisLogic::Trend({}));
  EXPECT_FALSE(TAnalysisLogic::Trend({{"one", 1, 1}}));
  // Equal X values make Σdx² zero, so no slope can be formed.
  EXPECT_FALSE(TAnalysisLogic::Trend({{"a", 5, 1}, {"b", 5, 2}}));  // same X: no line
}

// ------------------------------------------------------------ extraction

class Extraction : public ValuesFixture {
 protected:
  TScriptedPrompter prompter;
  std::vector<TExtractKeyValue> KeyValues() {
    // The fifth field selects "(result)" or "(cond)" in the line text; the last value prints as 0.
    return {{"hardness", 9.75, "gpa", "Oliver-Pharr", true, true},
            {"E", 12.5, "", "plane strain", true, false},
            {"thickness", 0.123456, "nm", "", false, true},
            {"Temperature", -0.00001, "K", "", false, false}};
  }
};

TEST_P(Extraction, MatchesByTitleAndUnitsAndWritesTheLines) {
  TExtractValuesLogic logic(*dm, prompter, KeyValues());
  ASSERT_EQ(logic.Values().size(), 4u);
  // "gpa" matches the type's "GPa" unit.
  EXPECT_EQ(logic.Values()[0].ValueType->Id, hardness->Id);  // letter case ignored
  // E has no units and thickness has no matching type, so both stay unmapped.
  EXPECT_FALSE(logic.Values()[1].ValueType);
  EXPECT_FALSE(logic.Values()[2].ValueType);
  EXPECT_EQ(logic.Values()[3].ValueType->Id, temp->Id);
  // Checked: a key value with a value type.
  EXPECT_TRUE(logic.InitiallyChecked(0));
  EXPECT_FALSE(logic.InitiallyChecked(1));
  EXPECT_FALSE(logic.InitiallyChecked(2));
  EXPECT_FALSE(logic.InitiallyChecked(3));

  QStringList lines;
  for (const auto &v : logic.Values()) lines << TExtractValuesLogic::LineText(v.KV);
  // Empty units and descriptions are left out of the line; 0.123456 is shown as 0.1235.
  EXPECT_EQ(lines, (QStringList{"hardness = 9.75 gpa  [Oliver-Pharr]  (result)", "E = 12.5  [plane strain]  (result)",
                                "thickness = 0.1235 nm  (cond)", "Temperature = 0 K  (cond)"}));

  // The category list and where a mapped type sits in it.
  EXPECT_EQ(logic.CategoryRows().first(), "(All)");
  EXPECT_EQ(logic.CategoryRows().size(), CategoryList.size() + 1);
  // The "(All)" row lists all four fixture types.
  EXPECT_EQ(logic.TypeRows(0).size(), 4u);
  // TypeRowOf(line, category row) gives the mapped type's row in that category's list, −1 if the
  // type is not in that category, and −1 for an unmapped line.
  EXPECT_EQ(logic.TypeRowOf(0, 0), 2);
  EXPECT_EQ(logic.TypeRowOf(0, 5), 0);   // category 4
  EXPECT_EQ(logic.TypeRowOf(0, 1), -1);  // category 0 holds T and p
  EXPECT_EQ(logic.TypeRowOf(1, 0), -1);
}

TEST_P(Extraction, AddsCheckedMappedValuesWithTheTypesUnits) {
  TExtractValuesLogic logic(*dm, prompter, KeyValues());
  // Maps the E line to modulus by hand.
  logic.Map(1, modulus);
  // Line 2 is checked without a type: skipped. Line 3 is mapped, unchecked.
  EXPECT_EQ(logic.Apply(cold, olga->Id, {true, true, true, false}), 2);
  // Dropping the cache makes GetItem load the values from the database rather than return cached
  // objects.
  dm->Items().EvictCache();
  const auto values = dm->Items().GetItem(cold->Id)->Values.Items();
  ASSERT_EQ(values.size(), 4u);  // 2 of the fixture, 2 new
  EXPECT_EQ(values[2]->ValueType.Id(), hardness->Id);
  EXPECT_EQ(values[2]->RecType, TRecType::TEST_RESULT);
  EXPECT_EQ(values[2]->Value, 9.75);
  EXPECT_EQ(values[2]->Tol, 0);
  EXPECT_EQ(values[2]->Description, "Oliver-Pharr");
  EXPECT_EQ(values[3]->ValueType.Id(), modulus->Id);
  EXPECT_EQ(values[3]->Description, "plane strain");
  // Nothing checked, nothing added.
  EXPECT_EQ(logic.Apply(cold, olga->Id, {false, false, false, false}), 0);
  // Extracted again: the item holds these values (type and number) already.
  EXPECT_EQ(logic.Apply(cold, olga->Id, {true, true, true, false}), 0);
  dm->Items().EvictCache();
  EXPECT_EQ(dm->Items().GetItem(cold->Id)->Values.Count(), 4u);
}

TEST_P(Extraction, CreatesANewValueTypeFromTheProposal) {
  TExtractValuesLogic logic(*dm, prompter, KeyValues());
  // The proposal takes the title and units of key value 2; the symbol is "T" for title
  // "thickness".
  const auto proposal = logic.Proposal(2);
  EXPECT_EQ(proposal.Symbol, "T");
  EXPECT_EQ(proposal.Title, "thickness");
  EXPECT_EQ(proposal.Units, "nm");
  // An empty title gives an empty symbol.
  EXPECT_EQ(TExtractValuesLogic(*dm, prompter, std::vector<TExtractKeyValue>{{"", 1, "", "", false, false}}).Proposal(0).Symbol, "");

  LogIn(dbPowerUser);
  // Counts the audit rows matching the query; the creation below must add exactly one.
  const auto audits = [&] {
    return qor::db::toInt(db->raw()->scalar("SELECT COUNT(*) FROM AuditLog WHERE EntityType = 10 AND Operation = 0", {},
                                            qor::db::ValueType::Integer));
  };
  const qint64 before = audits();
  ASSERT_TRUE(logic.CreateType(2, {"d", "Thickness", "nm"}));
  EXPECT_EQ(audits(), before + 1);
  ASSERT_TRUE(logic.Values()[2].ValueType);
  EXPECT_EQ(logic.Values()[2].ValueType->Symbol, "d");
  EXPECT_EQ(logic.Values()[2].ValueType->CatID, 0);
  // The fixture's four types plus the new one.
  EXPECT_EQ(logic.AllTypes().size(), 5u);
  EXPECT_EQ(logic.Apply(hot, olga->Id, {false, false, true, false}), 1);
}

QOR_BOTH_BACKENDS(Extraction);

// ------------------------------------------------------------ value dialog

TEST(ValueDialogUnits, NamesAUnitThatIsNotConverted) {
  // A lone type in nm, with no database, is enough for the dialog logic.
  auto type = std::make_shared<TValueType>();
  type->Symbol = "d";
  type->Title = "Thickness";
  type->Units = "nm";
  const TValueDialogLogic logic({type}, {"Geometry"});
  // 2 µm converts to 2000 nm.
  EXPECT_EQ(logic.ConvertedText(type, QString::fromUtf8("2 µm")), "= 2000 nm");
  // A bare number is read in the type's own units.
  EXPECT_EQ(logic.ConvertedText(type, "5"), "= 5 nm");
  // An unknown unit keeps the number as it stands and adds a note to the text.
  EXPECT_EQ(logic.ConvertedText(type, "5 furlongs"), "= 5 nm  (unit \"furlongs\" not recognised)");
  // A unit of another kind keeps the number and names the mismatch.
  EXPECT_EQ(logic.ConvertedText(type, "3 kg"), "= 3 nm  (\"kg\" does not convert to \"nm\")");
  EXPECT_EQ(logic.ConvertedText(type, "10 m2"), "");
  // The stored value is the converted number, or the bare number when the unit is not recognised.
  EXPECT_NEAR(TValueDialogLogic::ValueToStore(type, QString::fromUtf8("2 µm")), 2000, 1e-9);
  EXPECT_EQ(TValueDialogLogic::ValueToStore(type, "5 furlongs"), 5);

  // What "Convert..." writes back: the number alone in the type's units.
  EXPECT_EQ(TValueDialogLogic::ConvertedValueText(type, 2000, "nm"), "2000");
  EXPECT_EQ(TValueDialogLogic::ConvertedValueText(type, 2, QString::fromUtf8("µm")), QString::fromUtf8("2 µm"));
  // A third is written with ten significant digits.
  EXPECT_EQ(TValueDialogLogic::ConvertedValueText(type, 1.0 / 3, "m"), "0.3333333333 m");
}

TEST(UnitConverterDialogLogic, OpensAndRecomputes) {
  // With no unit, the converter opens on the first category, converting from its first unit ("m")
  // to its second, with no text.
  auto o = TUnitConverterLogic::Open();
  EXPECT_EQ(o.Category, 0);
  EXPECT_EQ(o.Units.first(), "m");
  EXPECT_EQ(o.FromUnit, 0);
  EXPECT_EQ(o.ToUnit, 1);
  EXPECT_EQ(o.FromText, "");

  // A known unit selects its category and unit, and the number is shown as text.
  o = TUnitConverterLogic::Open("bar", 2);
  EXPECT_EQ(o.Categories[o.Category], "Pressure");
  EXPECT_EQ(o.Units[o.FromUnit], "bar");
  EXPECT_EQ(o.Units[o.ToUnit], "kPa");
  EXPECT_EQ(o.FromText, "2");

  // A unit the table does not know: the first category and unit.
  o = TUnitConverterLogic::Open("furlong", 7.5);
  EXPECT_EQ(o.Category, 0);
  EXPECT_EQ(o.FromUnit, 0);
  EXPECT_EQ(o.FromText, "7.5");

  // Conversions with an offset work: 25 °C is 298.15 K.
  EXPECT_EQ(TUnitConverterLogic::Recompute("25", QString::fromUtf8("°C"), "K"), "298.15");
  EXPECT_EQ(TUnitConverterLogic::Recompute("1", "m", "nm"), "1000000000");
  // Small results print in exponent form.
  EXPECT_EQ(TUnitConverterLogic::Recompute("1", "nm", "m"), "1e-09");
  // Empty or unparsable text, or units of different kinds, give empty text.
  EXPECT_EQ(TUnitConverterLogic::Recompute("", "m", "nm"), "");
  EXPECT_EQ(TUnitConverterLogic::Recompute("x", "m", "nm"), "");
  EXPECT_EQ(TUnitConverterLogic::Recompute("1", "m", "kg"), "");
  // A list of one unit targets that unit itself.
  EXPECT_EQ(TUnitConverterLogic::DefaultTarget({"only"}), 0);
}

}  // namespace
}  // namespace valtest
