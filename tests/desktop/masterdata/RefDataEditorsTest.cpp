// The reference-data editors: add, change and delete through the models'
// rules, and the "Load CSV" import with its summary.
#include <QAbstractItemModelTester>

#include "MasterDataFixture.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_EquipmentModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ValueTypeModel.h"
#include "orm/ObjectManager.h"
#include "masterdata/unit_MasterDataGrid.h"
#include "masterdata/unit_RefDataEditors.h"

namespace mdtest {
namespace {

// Every test in this suite starts from the catalogue that MasterDataFixture builds.
// QOR_BOTH_BACKENDS at the end runs each test on both backends.
class RefDataEditors : public MasterDataFixture {};

TEST_P(RefDataEditors, FileTypesAddChangeAndDeleteThroughTheModel) {
  TFileTypesLogic logic(*dm, prompter);
  TMasterDataGrid grid(logic);
  // The tester checks the grid's model on each change, and a failure is fatal. So each Save and
  // Delete below must also keep the grid's row signals consistent with its row count.
  QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Fatal);
  logic.Refresh();
  // The two rows are the fixture's pdf and png, before anything is added.
  ASSERT_EQ(grid.rowCount(), 2);
  EXPECT_EQ(grid.headerData(0, Qt::Horizontal).toString(), "Extension");

  qint32 id = 0;
  // Save with id 0 creates a row and writes the new id through the pointer. An empty string means
  // success; any other text is the refusal. " csv " is expected back as "csv", so the extension is
  // trimmed before it is stored.
  EXPECT_EQ(logic.Save(0, {{"Ext", " csv "}, {"Description", "Table"}}, &id), "");
  ASSERT_NE(id, 0);
  EXPECT_EQ(grid.rowCount(), 3);
  const auto csv = dm->FileTypes().GetFileType(id);
  EXPECT_EQ(csv->Ext, "csv");
  // The creator recorded is the fixture's acting user, ada.
  EXPECT_EQ(csv->CreatedBy, ada->Id);

  // A non-zero id changes that row, and no id pointer is needed.
  EXPECT_EQ(logic.Save(id, {{"Ext", "tsv"}, {"Description", "Tabs"}}), "");
  EXPECT_EQ(logic.Read(id).value("Ext"), "tsv");
  // RowOf maps the id to its grid row, and the grid shows the new value without a further Refresh.
  EXPECT_EQ(grid.data(grid.index(logic.RowOf(id), 0)).toString(), "tsv");

  // The warning is scripted before the call, and a whitespace-only extension counts as empty.
  prompter.ExpectWarn("Extension is required.");
  EXPECT_NE(logic.Save(id, {{"Ext", "  "}, {"Description", "x"}}), "");
  // Rereading the row from the database shows that the refused save stored nothing: "tsv" is still
  // there.
  dm->Manager().Refresh(csv);
  EXPECT_EQ(csv->Ext, "tsv");

  // pdf is linked to an action type: the model's explanation, row kept.
  prompter.ExpectWarn("Cannot delete");
  // A non-empty return is the refusal text, and the row stays in the grid.
  EXPECT_NE(logic.Delete(pdf->Id), "");
  EXPECT_NE(logic.RowOf(pdf->Id), -1);
  EXPECT_EQ(logic.Delete(id), "");
  // After the added type is deleted, only pdf and png remain.
  EXPECT_EQ(count("FileTypes"), 2);
  EXPECT_EQ(grid.rowCount(), 2);
}

TEST_P(RefDataEditors, DeletionsRefusedWhileInUse) {
  struct Case {
    std::unique_ptr<TMasterDataLogic> logic;
    qint32 id;
  };
  std::vector<Case> cases;
  // Furnace is the type of the tube oven and of Anneal. Each case pairs an editor with a row the
  // fixture already uses.
  cases.push_back({std::make_unique<TEquipmentTypesLogic>(*dm, prompter), furnace->Id});
  cases.push_back({std::make_unique<TActionTypesLogic>(*dm, prompter), anneal->Id});
  for (auto &c : cases) {
    c.logic->Refresh();
    prompter.ExpectWarn("Cannot delete");
    // The caption names the editor in the failure message.
    EXPECT_NE(c.logic->Delete(c.id), "") << c.logic->Caption().toStdString();
    EXPECT_NE(c.logic->RowOf(c.id), -1);
  }
  // Both counts are unchanged because both deletes were refused.
  EXPECT_EQ(count("EquipmentTypes"), 2);
  EXPECT_EQ(count("ActionTypes"), 1);
  // Unused rows go.
  TEquipmentTypesLogic types(*dm, prompter);
  types.Refresh();
  // Press has no equipment, so its delete goes through.
  EXPECT_EQ(types.Delete(press->Id), "");
  EXPECT_EQ(count("EquipmentTypes"), 1);
}

// The reading rules of "Load CSV", on the base import of equipment types.
TEST_P(RefDataEditors, CsvReadingRules) {
  struct Case {
    const char *name;
    QByteArray file;
    QStringList types;  // added, in order
  };
  // The cases show three rules: a lone line of titles is read as data, a first value starting with
  // a digit means there is no header, and a line with fewer values than columns still yields a
  // type.
  const std::vector<Case> cases = {
      {"header skipped", "Type;Description\nOven;hot\nMill;\n", {"Oven", "Mill"}},
      {"digit first: no header", "3D printer,layers\n2nd mill,x\n", {"3D printer", "2nd mill"}},
      {"single line of titles is data", "Type;Description\n", {"Type"}},
      {"blank lines skipped", "Type;Description\n  \nOven;hot\n\t\n", {"Oven"}},
      {"quoted delimiter stays", "Type;Description\n\"Oven; big\";\"say \"\"hi\"\"\"\n", {"Oven; big"}},
      {"extra values ignored, missing left", "Type,Description\nOven,hot,extra,more\nMill\n", {"Oven", "Mill"}},
      {"UTF-16 with byte-order mark", QByteArray("\xFF\xFE", 2) + QByteArray("O\0v\0e\0n\0", 8), {"Oven"}},
      // A spreadsheet's export in the Western code page: not UTF-8, read as Windows-1252.
      {"Windows-1252 without a mark", "Type;Description\n\xB5-Raman;\nR\xF6ntgen \xB0" "C\n\xC5ngstr\xF6m \x80\n",
       {QString::fromUtf8("µ-Raman"), QString::fromUtf8("Röntgen °C"), QString::fromUtf8("Ångström €")}},
      {"UTF-8 without a mark", "Type;Description\n\xC2\xB5-Raman;\xC3\x85\n", {QString::fromUtf8("µ-Raman")}},
      {"UTF-8 with a mark", "\xEF\xBB\xBFType;Description\n\xC3\x85ngstr\xC3\xB6m\n", {QString::fromUtf8("Ångström")}},
  };
  // Each case uses a fresh editor and removes what it added, so every case starts from furnace and
  // press.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TEquipmentTypesLogic logic(*dm, prompter);
    const qint64 before = count("EquipmentTypes");
    // The summary text follows the count; two types gives "Imported 2 rows.".
    prompter.ExpectInform(QStringLiteral("Imported %1 rows.").arg(c.types.size()));
    const auto s = logic.ImportCSV(csvFile("t.csv", c.file));
    EXPECT_EQ(s.Imported, c.types.size());
    EXPECT_EQ(count("EquipmentTypes"), before + c.types.size());
    QStringList added;
    // Rows with an id above press's are taken to be the ones this import added.
    for (const auto &r : logic.Rows())
      if (static_cast<TEquipmentType &>(*r).Id > press->Id) added << static_cast<TEquipmentType &>(*r).Type_;
    EXPECT_EQ(added, c.types);
    EXPECT_EQ(static_cast<TEquipmentType &>(*logic.Rows().back()).CreatedBy, ada->Id);
    // Rows are deleted with raw SQL, behind the editor. Clear then empties the manager, so the
    // next case does not see objects of those rows.
    dm->Manager().Connection().exec("DELETE FROM EquipmentTypes WHERE Id > ?", {qint64(press->Id)});
    dm->Manager().Clear();
  }
  TEquipmentTypesLogic logic(*dm, prompter);
  // An empty file only warns and imports nothing.
  prompter.ExpectWarn("CSV file is empty.");
  EXPECT_EQ(logic.ImportCSV(csvFile("empty.csv", "")).Imported, 0);
}

TEST_P(RefDataEditors, CsvSummaryCountsImportedSkippedAndFailedApart) {
  TEquipmentLogic logic(*dm, prompter);
  // good, too short (skipped), unknown type (failed), good, no model (failed)
  const QByteArray csv =
      "Type;Model;Manufacturer;Location;Booking;Info;Description\n"
      "furnace;Muffle;Heatco;Lab 2;;;small\n"
      "Furnace;Lonely\n"
      "Kiln;Big one;Potters;Yard\n"
      "PRESS;Hydraulic;Pressco;Hall;http://book;http://info;100 t\n"
      "Press;;Pressco;Hall\n";
  // A warning rather than an inform is expected because rows were skipped or failed. Type names
  // match without regard to case ("furnace", "PRESS"). The two-value line is skipped, while "Kiln"
  // (unknown type) and the row with an empty model fail.
  prompter.ExpectWarn("Imported 2 rows. Skipped 1, failed 2.");
  const auto s = logic.ImportCSV(csvFile("eq.csv", csv));
  EXPECT_EQ(s.Imported, 2);
  EXPECT_EQ(s.Skipped, 1);
  EXPECT_EQ(s.Failed, 2);
  ASSERT_EQ(s.Errors.size(), 2);
  EXPECT_TRUE(s.Errors[0].contains("Kiln"));
  EXPECT_TRUE(s.Errors[1].contains("Model is required"));
  // The count is the tube oven plus the two imported rows.
  EXPECT_EQ(count("Equipments"), 3);
  // The hydraulic press is listed last. Its Booking and Description columns land in BookingUrl and
  // Description.
  const auto hydraulic = dm->Manager().Query<TEquipment>().List().back();
  EXPECT_EQ(hydraulic->Model, "Hydraulic");
  EXPECT_EQ(hydraulic->EquipmentType->Type_, "Press");
  EXPECT_EQ(hydraulic->BookingUrl, "http://book");
  EXPECT_EQ(hydraulic->Description, "100 t");
}

TEST_P(RefDataEditors, EquipmentNeedsATypeAndKeepsIt) {
  TEquipmentLogic logic(*dm, prompter);
  logic.Refresh();
  prompter.ExpectWarn("Type is required.");
  // EquipmentType is a choice index held as text. "-1" means nothing is chosen and the save is
  // refused. "1" selects Press, which is second in the list after Furnace at "0".
  EXPECT_NE(logic.Save(0, {{"Model", "X"}, {"Manufacturer", "Y"}, {"Location", "Z"}, {"EquipmentType", "-1"}}), "");
  qint32 id = 0;
  EXPECT_EQ(logic.Save(0, {{"Model", "X"}, {"Manufacturer", "Y"}, {"Location", "Z"}, {"EquipmentType", "1"}}, &id), "");
  EXPECT_EQ(logic.Read(id).value("EquipmentType"), "1");
  EXPECT_EQ(dm->Equipments().GetEquipment(id)->EquipmentType->Type_, "Press");
  // Used as an action type's equipment: refused.
  anneal->Equipment = tubeOven;
  // Flushing stores anneal's new equipment, so the tube oven is now in use.
  dm->Manager().Flush();
  prompter.ExpectWarn("Cannot delete");
  EXPECT_NE(logic.Delete(tubeOven->Id), "");
}

// Reference data that values and items rest on: every change by the
// editors is audited for the one who made it.
TEST_P(RefDataEditors, ValueTypeAndEquipmentChangesAreAudited) {
  const QString a = QString::number(ada->Id);
  // The category numbers are kept outside the editor and handed to it.
  TCsvCategoryNumbers numbers;
  TValueTypesLogic types(*dm, prompter, numbers);
  types.Refresh();
  ASSERT_EQ(types.Save(power->Id, {{"Symbol", "P"}, {"Title", "Power"}, {"Units", "W"}}), "");
  qint32 length = 0;
  ASSERT_EQ(types.Save(0, {{"Symbol", "L"}, {"Title", "Length"}, {"Units", "m"}}, &length), "");
  ASSERT_EQ(types.Delete(length), "");
  const QString p = QString::number(power->Id), l = QString::number(length);
  // The rows are oldest first. The update shows the new symbol P, and the delete repeats the
  // values the row was created with.
  EXPECT_EQ(auditRows(aetValueType),
            QStringList({"u " + a + " " + p + " Updated value type \"Power\" (symbol \"P\", units \"W\")",
                         "c " + a + " " + l + " Created value type \"Length\" (symbol \"L\", units \"m\")",
                         "d " + a + " " + l + " Deleted value type \"Length\" (symbol \"L\", units \"m\")"}));

  TEquipmentLogic equipment(*dm, prompter);
  equipment.Refresh();
  // "0" keeps Furnace as the type, so only the location changes. The audit text names the
  // manufacturer and the location.
  ASSERT_EQ(equipment.Save(tubeOven->Id, {{"Model", "Tube oven"}, {"Manufacturer", "Heatco"}, {"Location", "Room 2"},
                                          {"EquipmentType", "0"}}),
            "");
  EXPECT_EQ(auditRows(aetEquipment),
            QStringList({"u " + a + " " + QString::number(tubeOven->Id) +
                         " Updated equipment \"Tube oven\" (Heatco, Room 2)"}));
}

TEST_P(RefDataEditors, ActionTypeChoicesAndCsv) {
  TActionTypesLogic logic(*dm, prompter);
  logic.Refresh();
  EXPECT_EQ(logic.CellText(*anneal, "Kind"), "Synthesys");
  EXPECT_EQ(logic.CellText(*anneal, "ItemType"), "Treatment");
  // For action types the equipment-type index counts "(none)" as 0. So 1 is Furnace, whose only
  // equipment, the tube oven, follows "(none)".
  EXPECT_EQ(logic.EquipmentChoices(1), (QStringList{"(none)", "Tube oven (Heatco)"}));
  // Press (index 2) has no equipment, so not even "(none)" is offered.
  EXPECT_TRUE(logic.EquipmentChoices(2).isEmpty());  // Press has no equipment

  // Equipment chosen, then "(none)" as equipment type clears both.
  TEditorRecord r = logic.Read(anneal->Id);
  EXPECT_EQ(r.value("EquipmentType"), "1");
  r["Equipment"] = "1";
  EXPECT_EQ(logic.Save(anneal->Id, r), "");
  EXPECT_EQ(dm->ActionTypes().GetType(anneal->Id)->Equipment->Model, "Tube oven");
  // "0" is "(none)" here. Saving it clears the equipment too, although r still holds Equipment
  // "1".
  r["EquipmentType"] = "0";
  EXPECT_EQ(logic.Save(anneal->Id, r), "");
  dm->Manager().Refresh(anneal);
  EXPECT_FALSE(anneal->EquipmentType);
  EXPECT_FALSE(anneal->Equipment);

  // Kind and item type match without regard to case. "Nonsense" and "nothing" fall back to
  // Synthesys and Synthesis, an unknown equipment type leaves none set, and "Testing;Testing" has
  // no title and is skipped. That leaves Scan, Polish and Fit.
  const auto s = logic.ImportCSVText(
      "Kind;ItemType;Title;EquipmentType;Description\n"
      "measurement;CHARACTERIZATION;Scan;furnace;first\n"
      "Nonsense;nothing;Polish;Unknown type;\n"
      "Testing;Testing\n"
      "analysis;model;Fit\n");
  EXPECT_EQ(s.Imported, 3);
  EXPECT_EQ(s.Skipped, 1);
  const auto scan = dm->ActionTypes().GetTypeByTitle("Scan");
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->Kind, TActionKind::Measurement);
  EXPECT_EQ(scan->ItemType, TItemType::Characterization);
  EXPECT_EQ(scan->EquipmentType->Type_, "Furnace");
  const auto polish = dm->ActionTypes().GetTypeByTitle("Polish");
  EXPECT_EQ(polish->Kind, TActionKind::Synthesys);
  EXPECT_EQ(polish->ItemType, TItemType::Synthesis);
  EXPECT_FALSE(polish->EquipmentType);
}

TEST_P(RefDataEditors, FileTypeLinesFilterAndLinkAtOnce) {
  TActionTypesLogic logic(*dm, prompter);
  // The filter matches without regard to case: "DF" finds pdf, which is already linked and so is
  // checked.
  auto lines = logic.FileTypeLines(anneal->Id, "DF");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Text, "pdf - Portable document");
  EXPECT_TRUE(lines[0].Checked);
  EXPECT_EQ(logic.FileTypeLines(anneal->Id, "pict").size(), 1u);  // description matches too

  logic.SetFileTypeLink(anneal->Id, png->Id, true);
  logic.SetFileTypeLink(anneal->Id, png->Id, true);  // no second link
  // The repeated link added nothing, leaving the two rows pdf and png.
  EXPECT_EQ(count("FileTypeLinks"), 2);
  // Filtering hides lines but leaves their links alone.
  EXPECT_EQ(logic.FileTypeLines(anneal->Id, "DF").size(), 1u);
  EXPECT_EQ(dm->ActionTypes().GetFileTypes(anneal->Id).size(), 2u);
  logic.SetFileTypeLink(anneal->Id, pdf->Id, false);
  // Once pdf is unlinked, png is the only file type left.
  EXPECT_EQ(dm->ActionTypes().GetFileTypes(anneal->Id).front()->Id, png->Id);
  // An unsaved action type stores nothing.
  logic.SetFileTypeLink(0, pdf->Id, true);
  // Id 0 stands for an unsaved action type, so the count stays at png's single link.
  EXPECT_EQ(count("FileTypeLinks"), 1);
  for (const auto &l : logic.FileTypeLines(0, {})) EXPECT_FALSE(l.Checked);
}

TEST_P(RefDataEditors, ValueTypeCategories) {
  TCsvCategoryNumbers numbers;
  TValueTypesLogic logic(*dm, prompter, numbers);
  TMasterDataGrid grid(logic);
  QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Fatal);
  logic.SelectCategory(0);
  qint32 inAll = 0, inThird = 0;
  EXPECT_EQ(logic.Save(0, {{"Symbol", "U"}, {"Title", "Voltage"}, {"Units", "V"}}, &inAll), "");
  logic.SelectCategory(3);
  EXPECT_EQ(logic.Save(0, {{"Symbol", "T"}, {"Title", "Temperature"}, {"Units", "K"}}, &inThird), "");
  EXPECT_EQ(dm->ValueTypes().GetType(inAll)->CatID, 5);
  EXPECT_EQ(dm->ValueTypes().GetType(inThird)->CatID, 2);
  // The grid shows only the selected category, and column 3 gives its name, "Thermal".
  EXPECT_EQ(grid.rowCount(), 1);  // only the third category shows
  EXPECT_EQ(grid.data(grid.index(0, 3)).toString(), "Thermal");

  prompter.ExpectWarn("Category already exists.");
  // Names are compared after trimming and without regard to case.
  EXPECT_FALSE(logic.AddCategory(" thermal "));
  EXPECT_FALSE(logic.AddCategory("  "));  // silently ignored
  EXPECT_TRUE(logic.AddCategory("Acoustics"));
  logic.RenameCategory(1, "Electrics");  // duplicate names are accepted on rename
  EXPECT_EQ(CategoryList.mid(0, 2), (QStringList{"Electrics", "Electrics"}));
  logic.MoveToCategory(inThird, 6);
  EXPECT_EQ(grid.rowCount(), 0);
  EXPECT_EQ(logic.CategoryLines().first(), "All");
}

// Unknown category names get numbers of their own, the same one for the same
// name in a later import (a new editor over the same numbers).
TEST_P(RefDataEditors, CsvCategoryNumbersLastTheProgramsRun) {
  TCsvCategoryNumbers numbers;
  auto catOf = [&](const QString &title) { return dm->ValueTypes().FindByTitleUnits(title, "u")->CatID; };
  {
    TValueTypesLogic logic(*dm, prompter, numbers);
    // Alpha's "Rheology" is unknown and gets a new number, and Gamma reuses it. "thermal" matches
    // an existing name. Delta has no category and is stored as under "All". "e;Eps" has no units
    // and is skipped.
    const auto s = logic.ImportCSVText(
        "Symbol;Title;Units;Category\na;Alpha;u;Rheology;\nb;Beta;u;thermal;\nc;Gamma;u;Rheology\nd;Delta;u;;\ne;Eps\n");
    EXPECT_EQ(s.Imported, 4);
    EXPECT_EQ(s.Skipped, 1);
  }
  EXPECT_EQ(catOf("Alpha"), 6);  // six names in the list
  EXPECT_EQ(catOf("Beta"), 2);
  EXPECT_EQ(catOf("Gamma"), 6);
  EXPECT_EQ(catOf("Delta"), 5);  // as inserted with "All" selected
  // A new editor over the same numbers finds "Rheology" at 6 again, and "Acoustics" takes the next
  // number, 7.
  TValueTypesLogic later(*dm, prompter, numbers);
  later.ImportCSVText("Symbol;Title;Units;Category\nf;Phi;u;Rheology\ng;Gee;u;Acoustics\n");
  EXPECT_EQ(catOf("Phi"), 6);
  EXPECT_EQ(catOf("Gee"), 7);
  later.Refresh();
  const auto phi = dm->ValueTypes().FindByTitleUnits("Phi", "u");
  EXPECT_EQ(later.CellText(*phi, "CatID"), "6");  // shown as the number until named
}

}  // namespace
// This instantiates the suite for both backends.
QOR_BOTH_BACKENDS(RefDataEditors);
}  // namespace mdtest
