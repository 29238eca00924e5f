// Protocol templates: versions, deletion, the folder import and auto-fill.
#include <gtest/gtest.h>

#include "TemplateTestSupport.h"
#include "models/unit_TemplateModel.h"
#include "templates/FileText.h"

using namespace qortest;

namespace {

// Tests TTemplateModel, which stores form templates, versions them in families, fills the table
// from a folder of JSON schemas and builds auto-fill data. A template is in use once a protocol
// refers to it. Editing or re-importing an in-use template adds the next version under the same
// root and deactivates the old row, so filled-in protocols keep their form. An unused template
// changes in place or is deleted. Folder imports read .json files recursively, filter by the
// folder that directly holds each file, and match titles ignoring case.
const char *kSchema = R"({"title":"T","sections":[]})";

// A null title or category leaves that key out. extra is pasted raw before "sections", so it must
// end with a comma.
QByteArray schemaFile(const char *title, const char *category, const char *extra = "") {
  QByteArray s = "{";
  if (title) s += QByteArray("\"title\":\"") + title + "\",";
  if (category) s += QByteArray("\"category\":\"") + category + "\",";
  return s + extra + "\"sections\":[]}";
}

class TemplateModelTest : public ::testing::Test {
 protected:
  Notebook nb{Backend::SQLite};
  TTemplateModel &tm() { return nb.dm->Templates(); }
  TempDir dir;

  // Keeps the list's own order, so the ordering tests compare the result directly.
  std::vector<QString> names(const TTemplateModel::TTemplateList &l) {
    std::vector<QString> out;
    for (auto &t : l) out.push_back(t->Name);
    return out;
  }
  // A protocol that uses the template.
  void use(qint32 templateId) {
    // Linking a protocol to the template is what puts it in use for SaveOrVersion, DeleteTemplate
    // and ReimportTemplates.
    auto u = nb.user("u");
    auto p = nb.project("P", u);
    auto i = nb.item("I", p->Id);
    nb.protocol(i, "proto", templateId);
  }
};

TEST_F(TemplateModelTest, EditingAnInUseTemplateMakesANewVersion) {
  auto root = nb.formTemplate("Anneal", kSchema);
  // Flush gives the root an Id, which v2 needs as its ParentId.
  nb.m().Flush();
  // Version 2 of the family rooted at the first template.
  auto v2 = std::make_shared<TTemplate>();
  v2->Name = "Anneal";
  v2->FormSchema = kSchema;
  v2->Version = 2;
  v2->ParentId = root->Id;
  tm().SaveTemplate(v2);
  use(v2->Id);

  v2->FormSchema = R"({"title":"changed","sections":[]})";
  v2->Description = "edited";
  // v2 is in use, so its row stays and a new row numbered 2+1 = 3 comes back under the same root,
  // carrying the edits.
  auto v3 = tm().SaveOrVersion(v2);
  ASSERT_NE(v3->Id, v2->Id);
  EXPECT_EQ(v3->Version, 3);
  EXPECT_EQ(v3->ParentId, root->Id);
  EXPECT_TRUE(v3->IsActive);
  EXPECT_EQ(v3->Description, QString("edited"));

  // The stored version 2 keeps the form its protocol was filled in with.
  nb.m().Clear();
  auto stored = tm().GetTemplateById(v2->Id);
  EXPECT_EQ(stored->FormSchema, QString(kSchema));
  EXPECT_EQ(stored->Description, QString());
  EXPECT_FALSE(stored->IsActive);
  EXPECT_TRUE(stored->ModifiedDate.has_value());

  std::vector<int> versions;
  for (auto &t : tm().GetVersionHistory(root->Id)) versions.push_back(t->Version);
  // The history starts with the root and is ordered by version.
  EXPECT_EQ(versions, (std::vector<int>{1, 2, 3}));
  // Latest versions: one per family among the active templates.
  auto latest = tm().GetLatestVersions();
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(latest[0]->Id, v3->Id);
}

TEST_F(TemplateModelTest, UnusedTemplateChangesInPlaceAndDeletes) {
  auto t = nb.formTemplate("Note", kSchema);
  nb.m().Flush();
  t->Description = "d";
  // No protocol uses it, so the same row is updated and Version stays 1.
  auto saved = tm().SaveOrVersion(t);
  EXPECT_EQ(saved->Id, t->Id);
  EXPECT_EQ(saved->Version, 1);
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM Templates"), 1);

  auto used = nb.formTemplate("Used", kSchema);
  nb.m().Flush();
  use(used->Id);
  tm().DeleteTemplate(used->Id);
  tm().DeleteTemplate(t->Id);
  // used is deactivated rather than deleted, t is deleted, and the unknown id changes nothing.
  tm().DeleteTemplate(4242);
  nb.m().Clear();
  EXPECT_FALSE(tm().GetTemplateById(t->Id));
  auto kept = tm().GetTemplateById(used->Id);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->IsActive);
  EXPECT_TRUE(tm().GetActiveTemplates().empty());
}

TEST_F(TemplateModelTest, ListsAreOrdered) {
  for (auto [name, cat] : {std::pair{"b", "Y"}, {"a", "Y"}, {"z", "X"}}) {
    auto t = nb.formTemplate(name, kSchema);
    t->Category = cat;
  }
  nb.m().Flush();
  // The list is ordered by category, then by name: "z" in X comes before "a" and "b" in Y.
  EXPECT_EQ(names(tm().GetActiveTemplates()), (std::vector<QString>{"z", "a", "b"}));
  EXPECT_EQ(names(tm().GetAllTemplates()), (std::vector<QString>{"z", "a", "b"}));
}

TEST_F(TemplateModelTest, FolderImport) {
  writeText(dir, "Optics/lens.json", schemaFile("Lens Check", "Optics", "\"description\":\"d\","));
  writeText(dir, "Optics/Old/legacy.json", schemaFile("Legacy", "Optics"));
  // Without a title, the name comes from the file name without its extension.
  writeText(dir, "Mech/untitled scan.json", schemaFile(nullptr, nullptr));
  // The capitalised type fails validation, so the file is skipped, like the non-JSON file and the
  // .txt file.
  writeText(dir, "Mech/broken.json",
            "{\"title\":\"Broken\",\"sections\":[{\"rows\":[{\"fields\":[{\"name\":\"a\",\"type\":\"Text\"}]}]}]}");
  writeText(dir, "Mech/notjson.json", "not json");
  writeText(dir, "Mech/readme.txt", schemaFile("Readme", nullptr));
  // A byte-order mark is not part of the stored schema.
  writeText(dir, "Mech/bom.json", "\xEF\xBB\xBF" + schemaFile("With BOM", "Mech"));

  tm().CreateDefaultTemplates(path(dir));
  auto all = tm().GetAllTemplates();
  std::vector<QString> got = names(all);
  std::sort(got.begin(), got.end());
  // The nested Optics/Old folder is read too.
  EXPECT_EQ(got, (std::vector<QString>{"Legacy", "Lens Check", "With BOM", "untitled scan"}));
  for (auto &t : all) {
    // QChar 0xFEFF is the byte-order mark as a character, and none may be stored.
    EXPECT_FALSE(t->FormSchema.startsWith(QChar(0xFEFF)));
    if (t->Name == "Lens Check") {
      EXPECT_EQ(t->Description, QString("d"));
      EXPECT_EQ(t->Category, QString("Optics"));
    }
  }
  // Only into an empty table.
  writeText(dir, "Mech/new.json", schemaFile("New One", "Mech"));
  // The table is no longer empty, so "New One" is not added.
  tm().CreateDefaultTemplates(path(dir));
  EXPECT_EQ(tm().GetAllTemplates().size(), 4u);

  // Re-import without overwrite: same titles in any case stay as they are.
  writeText(dir, "Optics/lens.json", schemaFile("LENS CHECK", "Other", "\"description\":\"new\","));
  // Without overwrite, "LENS CHECK" matches "Lens Check" ignoring case, and the stored template
  // stays as it is.
  tm().ReimportTemplates(path(dir), false, {"optics"});
  EXPECT_EQ(tm().GetAllTemplates().size(), 4u);
  // Mech is not among the categories: "New One" stays out.
  tm().ReimportTemplates(path(dir), true, {"optics"});
  // After the overwrite the name stays "Lens Check" while the description and category come from
  // the file. Version stays 1 because no protocol uses it.
  bool seen = false;
  for (auto &t : tm().GetAllTemplates())
    if (t->Name == "Lens Check") {
      seen = true;
      EXPECT_EQ(t->Description, QString("new"));
      EXPECT_EQ(t->Category, QString("Other"));
      EXPECT_EQ(t->Version, 1);
    }
  EXPECT_TRUE(seen);
  EXPECT_EQ(tm().GetAllTemplates().size(), 4u);
  // With no category list every folder counts, so Mech/new.json becomes the fifth template.
  tm().ReimportTemplates(path(dir), false);
  EXPECT_EQ(tm().GetAllTemplates().size(), 5u);
  // The folder directly holding a file counts: Optics/Old is "Old".
  auto legacy = tm().GetAllTemplates();
  tm().ReimportTemplates(QString(), false);  // no folder: nothing
  EXPECT_EQ(tm().GetAllTemplates().size(), 5u);
}

// Overwriting from the folder never changes the form of a filled-in protocol:
// a template in use gets the file as its family's next version, as an edit
// does, keeping its active flag; a file equal to it adds nothing.
TEST_F(TemplateModelTest, OverwriteGivesATemplateInUseANewVersion) {
  auto used = nb.formTemplate("Lens Check", kSchema);
  auto retired = nb.formTemplate("Retired", kSchema);
  nb.m().Flush();
  auto item = nb.item("I", nb.project("P", nb.user("u"))->Id);
  nb.protocol(item, "filled in", used->Id);
  nb.protocol(item, "filled in too", retired->Id);
  tm().DeleteTemplate(retired->Id);  // in use: deactivated
  const QByteArray lens = schemaFile("Lens Check", "Optics", "\"description\":\"new\",");
  writeText(dir, "Optics/lens.json", lens);
  writeText(dir, "Optics/retired.json", schemaFile("Retired", "Optics"));

  // Two runs: in the second, the file equals the latest version, so the history stays at two.
  for (int run = 0; run < 2; ++run) {
    tm().ReimportTemplates(path(dir), true, {"optics"});
    nb.m().Clear();
    SCOPED_TRACE(run);
    // used keeps its own row as version 1, with its form unchanged but now inactive.
    auto old = tm().GetTemplateById(used->Id);
    EXPECT_EQ(old->FormSchema, QString(kSchema));
    EXPECT_EQ(old->Description, QString());
    EXPECT_FALSE(old->IsActive);
    auto history = tm().GetVersionHistory(used->Id);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1]->Version, 2);
    EXPECT_EQ(history[1]->FormSchema, QString::fromUtf8(lens));
    EXPECT_EQ(history[1]->Description, QString("new"));
    EXPECT_TRUE(history[1]->IsActive);
    // Retired was already inactive, so its new version 2 is inactive too, and its original row
    // keeps its form.
    auto retiredHistory = tm().GetVersionHistory(retired->Id);
    ASSERT_EQ(retiredHistory.size(), 2u);
    EXPECT_FALSE(retiredHistory[1]->IsActive);
    EXPECT_EQ(tm().GetTemplateById(retired->Id)->FormSchema, QString(kSchema));
  }
}

TEST_F(TemplateModelTest, CategoryFilterUsesTheDirectFolder) {
  writeText(dir, "Optics/a.json", schemaFile("A", nullptr));
  writeText(dir, "Optics/Sub/b.json", schemaFile("B", nullptr));
  // "OPTICS" matches "Optics" ignoring case. b.json sits directly in "Sub", so it is left out.
  tm().ReimportTemplates(path(dir), false, {"OPTICS"});
  EXPECT_EQ(names(tm().GetAllTemplates()), (std::vector<QString>{"A"}));
}

TEST_F(TemplateModelTest, CategoriesFilledFromFilesOfTheSameTitle) {
  auto t = nb.formTemplate("Heat Treatment", kSchema);
  auto other = nb.formTemplate("Elsewhere", kSchema);
  other->Category = "Kept";
  nb.m().Flush();
  writeText(dir, "x/a.json", schemaFile("heat treatment", "Synthesis"));
  writeText(dir, "x/b.json", schemaFile("Elsewhere", "Changed"));
  // Only a template without a category takes one, from a file whose title matches ignoring case,
  // so "Kept" stays.
  tm().UpdateTemplateCategories(path(dir));
  nb.m().Clear();
  EXPECT_EQ(tm().GetTemplateById(t->Id)->Category, QString("Synthesis"));
  EXPECT_EQ(tm().GetTemplateById(other->Id)->Category, QString("Kept"));
}

// Each template of the first filling is inserted on its own; a program
// stopped part way leaves some. The next start completes the filling (by
// title, so nothing twice); once complete, the folder is not read again, and a
// demo that chose its templates gets no others.
TEST_F(TemplateModelTest, AFirstFillingStoppedPartWayIsCompletedOnce) {
  writeText(dir, "A/one.json", schemaFile("One", "A"));
  writeText(dir, "A/two.json", schemaFile("Two", "A"));
  writeText(dir, "B/three.json", schemaFile("Three", "B"));
  struct Case {
    const char *name;
    std::vector<const char *> before;  // templates the stopped start left
    bool demoChose;                    // a demo start that completed with its own choice
    std::vector<QString> after;
  };
  // Expected names are sorted. A stored title in any case blocks the file of the same title, so
  // "ONE" and "two" stay and only "Three" is added.
  const Case cases[] = {
      {"stopped after one", {"One"}, false, {"One", "Three", "Two"}},
      {"stopped after one, titles in another case", {"ONE", "two"}, false, {"ONE", "Three", "two"}},
      {"a demo chose its templates", {"One", "Two"}, true, {"One", "Two"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own half-filled table, so each gets a fresh notebook while the folder is
    // shared.
    Notebook n{Backend::SQLite};
    TTemplateModel &model = n.dm->Templates();
    for (const char *title : c.before) n.formTemplate(title, kSchema);
    n.m().Flush();
    // Marks the first filling complete, so CreateDefaultTemplates reads no files afterwards.
    if (c.demoChose) model.NoteShippedTemplatesLoaded();
    model.CreateDefaultTemplates(path(dir));
    n.m().Clear();
    std::vector<QString> got = names(model.GetAllTemplates());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.after);
    // Complete now: a file added later is left for the re-import.
    writeText(dir, "B/four.json", schemaFile("Four", "B"));
    model.CreateDefaultTemplates(path(dir));
    n.m().Clear();
    EXPECT_EQ(model.GetAllTemplates().size(), c.after.size());
    // Removed so that the next case sees only the original three files.
    QFile::remove(path(dir) + "/B/four.json");
  }
}

TEST_F(TemplateModelTest, FolderListingIsSortedSoIdsAreStable) {
  // Whatever order the file system lists them in, the files are imported sorted by path, so Ids
  // come out in the order a, c, k, m, x.
  for (const char *n : {"m", "c", "x", "a", "k"}) writeText(dir, QString("F/%1.json").arg(n), schemaFile(n, nullptr));
  tm().CreateDefaultTemplates(path(dir));
  auto all = nb.m().Query<TTemplate>().OrderBy("Id").List();
  EXPECT_EQ(names(all), (std::vector<QString>{"a", "c", "k", "m", "x"}));
}

class AutoFillTest : public TemplateModelTest {
 protected:
  std::shared_ptr<TItem> item;
  std::shared_ptr<TTemplate> form;
  // Builds "Sample 7", a Specimen under "Series A". Its action type names the equipment type
  // Furnace, whose one piece of equipment, TF-1200, feeds the equipment sources.
  void SetUp() override {
    auto u = nb.user("ada");
    auto p = nb.project("P", u);
    auto parent = nb.item("Series A", p->Id);
    parent->Description = "parent text";
    item = nb.item("Sample 7", p->Id, parent->Id);
    item->Description = "polished";
    item->Type_ = TItemType::Specimen;
    auto et = std::make_shared<TEquipmentType>();
    et->Type_ = "Furnace";
    et->CreatedDate = TDateTime::Now();
    nb.m().Save(et);
    auto eq = std::make_shared<TEquipment>();
    eq->Model = "TF-1200";
    eq->Manufacturer = "Brenntal";
    eq->Location = "B2";
    eq->EquipmentType = et;
    eq->CreatedDate = TDateTime::Now();
    nb.m().Save(eq);
    auto a = nb.actionType("Annealing");
    a->Description = "furnace anneal";
    a->EquipmentType = et;  // no default equipment: the first of its type
    item->ActionType = a;
    nb.m().Flush();
  }
  // Each call stores a new template "F" with one row holding the given fields and returns
  // BuildAutoFillData's JSON object text for it.
  QString fill(const QString &fields) {
    form = nb.formTemplate("F", QString(R"({"sections":[{"rows":[{"fields":[%1]}]}]})").arg(fields));
    nb.m().Flush();
    return tm().BuildAutoFillData(form, item, "Ada Lovelace");
  }
};

TEST_F(AutoFillTest, EverySource) {
  auto T = nb.valueType("T", "Temperature", "K");
  auto rate = nb.valueType("r", "Rate", "K/s");
  auto H = nb.valueType("H", "Hardness", "GPa");
  // Values print with their units: 0.0005 K is expected as "500 µK", while 250 and 1500 keep their
  // numbers.
  nb.value(item, T, TRecType::EXP_CONDITION, 0.0005);
  nb.value(item, rate, TRecType::EXP_CONDITION, 250);
  nb.value(item, H, TRecType::TEST_RESULT, 1500, "mean of 10");
  // Conditions read EXP_CONDITION values and results read TEST_RESULT values by symbol, so H is
  // empty as a condition. The "all" sources join "symbol = value" with ";  ", and values.all lists
  // conditions before results and adds the comment in brackets. Source names are case-sensitive.
  struct Case {
    const char *source, *want;
  } cases[] = {
      {"item.title", "Sample 7"},
      {"item.description", "polished"},
      {"item.type", "Specimen"},
      {"actionType.title", "Annealing"},
      {"actionType.description", "furnace anneal"},
      {"equipment.model", "TF-1200"},
      {"equipment.manufacturer", "Brenntal"},
      {"equipment.location", "B2"},
      {"parent.title", "Series A"},
      {"parent.description", "parent text"},
      {"user.name", "Ada Lovelace"},
      {"conditions.T", "500 \u00B5K"},
      {"conditions.r", "250 K/s"},
      {"conditions.H", ""},
      {"conditions.all", "T = 500 \u00B5K;  r = 250 K/s"},
      {"results.H", "1500 GPa"},
      {"results.all", "H = 1500 GPa"},
      {"values.H", "1500 GPa"},
      {"values.all", "T = 500 \u00B5K;  r = 250 K/s;  H = 1500 GPa [mean of 10]"},
      {"values.nope", ""},
      {"Item.Title", ""},
      {"other", ""},
  };
  for (const Case &c : cases) {
    const QString got = fill(QString(R"({"name":"f","type":"text","autoFill":"%1"})").arg(c.source));
    // An empty want means no pair at all, which the code writes as an empty string rather than
    // "{}".
    const QString want = *c.want ? QString(R"({"f":"%1"})").arg(QString::fromUtf8(c.want)) : QString();
    EXPECT_EQ(got, want) << c.source;
  }
  // Midnight may pass while the form is filled.
  const auto today = [] { return QString(R"({"d":"%1"})").arg(QDate::currentDate().toString("yyyy-MM-dd")); };
  // before and after bracket the call, so a change of date during it still passes.
  const QString before = today(), got = fill(R"({"name":"d","type":"date","autoFill":"date.today"})"), after = today();
  EXPECT_TRUE(got == before || got == after) << got.toStdString();
}

TEST_F(AutoFillTest, PairsInFieldOrderAndNothingGivesEmpty) {
  // A name met twice is written twice; fields without a name or source are left out.
  EXPECT_EQ(fill(R"({"name":"a","type":"text","autoFill":"item.title"},{"name":"","type":"text","autoFill":"item.title"},)"
                 R"({"name":"b","type":"text"},{"name":"a","type":"text","autoFill":"parent.title"})"),
            QString(R"({"a":"Sample 7","a":"Series A"})"));
  // No values: the "all" sources leave their fields out, and no pair at all is "".
  EXPECT_EQ(fill(R"({"name":"a","type":"text","autoFill":"values.all"},{"name":"b","type":"text","autoFill":"conditions.all"})"),
            QString());
  // A null template gives an empty string.
  EXPECT_EQ(tm().BuildAutoFillData(nullptr, item, "x"), QString());
  form->FormSchema = "{not json";
  EXPECT_EQ(tm().BuildAutoFillData(form, item, "x"), QString());
  form->FormSchema = R"({"sections":[3,{"rows":"x"},{"rows":[1,{"fields":{}}]}]})";
  // Parts of the wrong shape are skipped without error, leaving no fields and so an empty result.
  EXPECT_EQ(tm().BuildAutoFillData(form, item, "x"), QString());
  // Text is escaped as JSON.
  item->Title = "quote \" and \\ back";
  EXPECT_EQ(fill(R"({"name":"t","type":"text","autoFill":"item.title"})"), QString(R"({"t":"quote \" and \\ back"})"));
}

TEST_F(AutoFillTest, MissingLookupsGiveNoPair) {
  // Without an action type, both the actionType and equipment sources are lost. Parent 99999 names
  // no item, so parent.title gives nothing.
  item->ActionType = nullptr;
  item->Parent = 99999;
  nb.m().Flush();
  EXPECT_EQ(
      fill(R"({"name":"a","type":"text","autoFill":"equipment.model"},{"name":"b","type":"text","autoFill":"actionType.title"},)"
           R"({"name":"c","type":"text","autoFill":"parent.title"})"),
      QString());
}

}  // namespace
