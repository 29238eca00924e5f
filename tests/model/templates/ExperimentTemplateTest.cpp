// Experiment templates: creating the item tree, duplicates and the
// ".qortemplate" round trip between databases whose action-type ids differ.
#include <gtest/gtest.h>

#include <QFile>
#include <nlohmann/json.hpp>

#include "TemplateTestSupport.h"
#include "models/unit_ExperimentTemplateModel.h"
#include "templates/FileText.h"

using namespace qortest;

namespace {

class ExperimentTemplateTest : public ::testing::Test {
 protected:
  Notebook nb{Backend::SQLite};
  TExperimentTemplateModel &et() { return nb.dm->ExperimentTemplates(); }
  TempDir dir;
  std::vector<std::shared_ptr<TItem>> items() { return nb.m().Query<TItem>().OrderBy("Id").List(); }
};

TEST_F(ExperimentTemplateTest, ApplyCreatesOneItemFromAnItemRoot) {
  auto t = et().AddTemplate("Specimen", "", "", R"({"item":{"title":"S1","type":6,"children":[]}})", 1);
  auto top = et().ApplyTemplate(t->Id, 3, 5, 7, "");
  ASSERT_TRUE(top);
  // ApplyTemplate hands back a top item the manager no longer tracks, yet the row is stored: the
  // query below finds it, and the second to fifth arguments land in ProjectID, FolderID and
  // CreatedBy.
  EXPECT_FALSE(nb.m().IsAttached(*top)) << "the caller owns the top item";
  auto all = items();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->Title, QString("S1"));
  EXPECT_EQ(all[0]->Level, TItemLevel::Item);
  EXPECT_EQ(all[0]->Type_, TItemType::Specimen);
  EXPECT_EQ(all[0]->ProjectID, 3);
  EXPECT_EQ(all[0]->FolderID, 5);
  EXPECT_EQ(all[0]->CreatedBy, 7);
  EXPECT_TRUE(all[0]->Expanded);
  // One item made gives exactly one audit row, in the creating user's name, and its text quotes
  // the template's name.
  auto audit = nb.m().Query<TAuditLog>().List();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]->EntityId, top->Id);
  EXPECT_EQ(audit[0]->Operation, aoCreate);
  EXPECT_EQ(audit[0]->UserId, 7);
  EXPECT_EQ(audit[0]->Description, QString("Created from template \"Specimen\""));
}

TEST_F(ExperimentTemplateTest, ApplyBuildsTheTreeDepthFirst) {
  auto anneal = nb.actionType("Anneal");
  // Flush first so that anneal has its stored id before that id is formatted into the structure
  // text.
  nb.m().Flush();
  // The "item" key is passed over when "proc" is there, as no item takes its title. Of the three
  // children, the object with an unknown action type id still becomes an item ("Untitled", no
  // action type), and the bare string makes none, which leaves four items.
  const QString structure = QString(R"({"item":{"title":"ignored"},"proc":{"type":1,"actionTypeId":%1,"children":[
      {"title":"A","level":2,"type":0,"actionTypeId":%1,"children":[{"title":"A1"}]},
      {"actionTypeId":9999},
      "not a node"]}})")
                                .arg(anneal->Id);
  auto t = et().AddTemplate("Run", "", "", structure, 1);
  // A non-empty title argument replaces the root's title; -1 is passed as the folder.
  auto top = et().ApplyTemplate(t->Id, 1, -1, 2, "Run 12");
  ASSERT_TRUE(top);
  auto all = items();
  ASSERT_EQ(all.size(), 4u);
  struct Want {
    const char *title;
    TItemLevel level;
    TItemType type;
    qint32 parent;
    bool action;
  } want[] = {{"Run 12", TItemLevel::Proc, TItemType::Treatment, 0, true},
              {"A", TItemLevel::Action, TItemType::Synthesis, all[0]->Id, true},
              {"A1", TItemLevel::Item, TItemType::Other, all[1]->Id, false},
              {"Untitled", TItemLevel::Item, TItemType::Other, all[0]->Id, false}};
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->Title, QString(want[i].title)) << i;
    EXPECT_EQ(all[i]->Level, want[i].level) << i;
    EXPECT_EQ(all[i]->Type_, want[i].type) << i;
    EXPECT_EQ(all[i]->Parent, want[i].parent) << i;
    EXPECT_EQ(all[i]->ActionType.Id().has_value(), want[i].action) << i;
  }
  // Each item made has an audit row of its own, in the user's name.
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM AuditLog"), 4);
  // Each created item, the root included, has exactly one matching audit row for user 2.
  for (const auto &i : all)
    EXPECT_EQ(nb.count(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityType = 2 AND Operation = 0 AND UserId = 2 AND EntityId = %1")
                           .arg(i->Id)),
              1)
        << i->Title.toStdString();
  // Title defaults to the template's name.
  auto named = et().AddTemplate("Named", "", "", R"({"proc":{}})", 1);
  // An empty title argument falls back to the template's name.
  EXPECT_EQ(et().ApplyTemplate(named->Id, 1, -1, 2, "")->Title, QString("Named"));
}

// A node that cannot be written (a title longer than its column) after
// others were: the error reaches the caller and no part of the tree, nor its
// audit row, is left behind; the manager stays usable.
TEST_F(ExperimentTemplateTest, ApplyThatFailsPartWayLeavesNothing) {
  // 300 characters are longer than the title column, so writing this third node throws once A and
  // B have been written.
  const QString longTitle(300, u'x');
  auto t = et().AddTemplate(
      "Run", "", "",
      QString(R"({"proc":{"children":[{"title":"A"},{"title":"B","children":[{"title":"%1"}]}]}})").arg(longTitle), 1);
  // The error reaches the caller as ETextTooLong rather than a null result, and the items written
  // before it are gone.
  EXPECT_THROW(et().ApplyTemplate(t->Id, 1, -1, 1, ""), ETextTooLong);
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM AuditLog"), 0);
  // A later apply still works: one proc plus one child gives two items.
  auto fine = et().AddTemplate("Fine", "", "", R"({"proc":{"children":[{"title":"A"}]}})", 1);
  ASSERT_TRUE(et().ApplyTemplate(fine->Id, 1, -1, 1, ""));
  EXPECT_EQ(items().size(), 2u);
}

TEST_F(ExperimentTemplateTest, ApplyCreatesNothingForUnusableStructures) {
  // Invalid JSON, an array root, an empty object, and an "item" or "proc" that is not an object
  // each make ApplyTemplate return null without throwing.
  for (const char *s : {"not json", "[]", "{}", R"({"item":[1]})", R"({"proc":"x"})"}) {
    auto t = et().AddTemplate("Bad", "", "", s, 1);
    EXPECT_FALSE(et().ApplyTemplate(t->Id, 1, -1, 1, "")) << s;
  }
  // An id with no template behind it also returns null.
  EXPECT_FALSE(et().ApplyTemplate(4242, 1, -1, 1, ""));
  EXPECT_TRUE(items().empty());
}

// Structures deeper than the item trees allow create nothing and are not
// exported; exactly the limit still works.
TEST_F(ExperimentTemplateTest, StructuresDeeperThanTheLimitAreRefused) {
  auto deepest = et().AddTemplate("Deepest", "", "", "{\"proc\":" + QString::fromLatin1(nodeChain(MaxItemNesting)) + "}", 1);
  auto tooDeep = et().AddTemplate("Too deep", "", "", "{\"proc\":" + QString::fromLatin1(nodeChain(MaxItemNesting + 1)) + "}", 1);

  EXPECT_FALSE(et().ApplyTemplate(tooDeep->Id, 1, -1, 1, ""));
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM AuditLog"), 0);
  ASSERT_TRUE(et().ApplyTemplate(deepest->Id, 1, -1, 1, ""));
  // The chain at exactly the limit creates one item per level, MaxItemNesting in all.
  EXPECT_EQ(items().size(), size_t(MaxItemNesting));

  EXPECT_NO_THROW(et().ExportTemplateToFile(deepest->Id, path(dir, "deepest.qortemplate")));
  try {
    et().ExportTemplateToFile(tooDeep->Id, path(dir, "too-deep.qortemplate"));
    ADD_FAILURE() << "exported";
  } catch (const EImportError &e) {
    // Export refuses a structure that is too deep with EImportError, and the message gives the
    // limit.
    EXPECT_EQ(QString::fromUtf8(e.what()), QString("Template structure is nested deeper than 64 levels"));
  }
  // The refused export leaves no file behind, not even an empty one.
  EXPECT_FALSE(QFile::exists(path(dir, "too-deep.qortemplate")));
}

TEST_F(ExperimentTemplateTest, DuplicateAndList) {
  auto t = et().AddTemplate("Tensile run", "d", "Mech", R"({"item":{}})", 1);
  // The copy keeps description, category and structure, adds " (Copy)" to the name and records the
  // duplicating user as its creator.
  auto copy = et().DuplicateTemplate(t->Id, 5);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Name, QString("Tensile run (Copy)"));
  EXPECT_EQ(copy->Description, QString("d"));
  EXPECT_EQ(copy->Category, QString("Mech"));
  EXPECT_EQ(copy->StructureJSON, t->StructureJSON);
  EXPECT_EQ(copy->CreatedBy, 5);
  EXPECT_FALSE(et().DuplicateTemplate(4242, 5));
  et().AddTemplate("Anneal", "", "", "{}", 1);
  std::vector<QString> names;
  for (auto &x : et().GetAllTemplates()) names.push_back(x->Name);
  // GetAllTemplates comes back sorted by name: "Anneal" was added last yet is listed first.
  EXPECT_EQ(names, (std::vector<QString>{"Anneal", "Tensile run", "Tensile run (Copy)"}));
  et().DeleteTemplate(copy->Id);
  EXPECT_FALSE(et().GetTemplate(copy->Id));
}

TEST(ExperimentTemplateFile, RoundTripBetweenDatabasesMapsActionTypesByTitle) {
  TempDir dir;
  // The file sits in an "out" folder that the test never makes, so the export has to make it.
  const QString file = path(dir, "out/run.qortemplate");
  {
    Notebook a{Backend::SQLite};
    // Eleven fillers push Sputtering to id 12, as asserted below, so its id differs from the one
    // it gets in the second database.
    for (int i = 0; i < 11; ++i) a.actionType(QString("Filler %1").arg(i));
    auto sputter = a.actionType("Sputtering");
    auto anneal = a.actionType("Anneal");
    a.m().Flush();
    ASSERT_EQ(sputter->Id, 12);
    // Heat refers to Anneal, Gone to an id that has no action type, and None to id 0.
    const QString structure = QString(R"({"proc":{"title":"Coat","type":0,"actionTypeId":%1,"children":[
        {"title":"Heat","level":2,"actionTypeId":%2,"children":[]},{"title":"Gone","actionTypeId":777,"children":[]},
        {"title":"None","actionTypeId":0,"children":[]}]}})")
                                  .arg(sputter->Id)
                                  .arg(anneal->Id);
    auto t = a.dm->ExperimentTemplates().AddTemplate("Coating", "Ti coating", "Synthesis", structure, 1);
    a.dm->ExperimentTemplates().ExportTemplateToFile(t->Id, file);
  }
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // The export starts with a UTF-8 byte order mark, uses CR LF line ends and two-space
  // indentation, and writes version and name first.
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF{\r\n  \"qorTemplate\": {\r\n    \"version\": 1,\r\n    \"name\": \"Coating\","));
  EXPECT_FALSE(bytes.contains("\n\n")) << "every line ends in CR LF";
  EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
  // Action type ids leave the file as titles; an id that has no action type behind it is written
  // as a null name.
  EXPECT_TRUE(bytes.contains("\"actionTypeName\": \"Sputtering\""));
  EXPECT_TRUE(bytes.contains("\"actionTypeName\": null"));
  EXPECT_FALSE(bytes.contains("actionTypeId"));

  Notebook b{Backend::SQLite};
  // The upper-case title still matches "Sputtering", so titles are matched without regard to case.
  auto sputterB = b.actionType("SPUTTERING");
  b.m().Flush();
  ASSERT_NE(sputterB->Id, 12);
  // The preset text checks that the import replaces the warnings rather than appending to them.
  QString warnings = "stale";
  auto t = b.dm->ExperimentTemplates().ImportTemplateFromFile(file, 9, warnings);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Name, QString("Coating"));
  EXPECT_EQ(t->Description, QString("Ti coating"));
  EXPECT_EQ(t->Category, QString("Synthesis"));
  EXPECT_EQ(t->CreatedBy, 9);
  // Only Anneal, a named type that this database lacks, is warned about; the null names of Gone
  // and None raise no warning.
  EXPECT_EQ(warnings, QString("Action type not found: \"Anneal\"\r\n"));
  const auto s = nlohmann::json::parse(t->StructureJSON.toStdString());
  // The root gets the second database's own id, and every actionTypeName key is gone from the
  // stored structure.
  EXPECT_EQ(s["proc"]["actionTypeId"], sputterB->Id);
  EXPECT_FALSE(s["proc"].contains("actionTypeName"));
  // Heat's type could not be found, so it keeps no id at all instead of a stale one.
  EXPECT_FALSE(s["proc"]["children"][0].contains("actionTypeId"));
  EXPECT_FALSE(s["proc"]["children"][1].contains("actionTypeName"));
  // Applying it in the new database uses the new id.
  auto top = b.dm->ExperimentTemplates().ApplyTemplate(t->Id, 1, -1, 9, "");
  EXPECT_EQ(top->ActionType.Id(), sputterB->Id);
}

TEST(ExperimentTemplateFile, ImportRefusals) {
  Notebook nb{Backend::SQLite};
  TempDir dir;
  // Each malformed file must fail with EImportError and this exact message, so the texts are part
  // of what is checked.
  struct Case {
    const char *name;
    QByteArray content;
    const char *message;
  } cases[] = {
      {"NotJson", "{", "Invalid JSON file"},
      {"NoObject", R"({"other":{}})", "Missing \"qorTemplate\" object in file"},
      {"VersionZero", R"({"qorTemplate":{"version":0,"name":"x","structure":{}}})", "Unsupported template version: 0"},
      {"NoVersion", R"({"qorTemplate":{"name":"x","structure":{}}})", "Unsupported template version: 0"},
      {"NoName", R"({"qorTemplate":{"version":1,"name":"","structure":{}}})", "Template name is required"},
      {"NoStructure", R"({"qorTemplate":{"version":1,"name":"x","structure":[]}})", "Missing \"structure\" object in template"},
      {"ArrayRoot", "[1]", "The template file does not hold a JSON object"},
      {"TooDeep", R"({"qorTemplate":{"version":1,"name":"x","structure":{"item":)" + nodeChain(MaxItemNesting + 1) + "}}}",
       "Template structure is nested deeper than 64 levels"},
      // Deep nesting anywhere in the structure, far beyond what a copy could recurse through.
      {"DeepArrays",
       R"({"qorTemplate":{"version":1,"name":"x","structure":{"item":{"title":)" + QByteArray(200000, '[') +
           QByteArray(200000, ']') + "}}}}",
       "Template structure is nested deeper than 64 levels"},
  };
  for (const Case &c : cases) {
    writeText(dir, QString("%1.qortemplate").arg(c.name), c.content);
    QString warnings;
    try {
      nb.dm->ExperimentTemplates().ImportTemplateFromFile(path(dir, QString("%1.qortemplate").arg(c.name)), 1, warnings);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const EImportError &e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), QString(c.message)) << c.name;
    }
  }
  QString w;
  // A missing file and an unknown template id also throw EImportError.
  EXPECT_THROW(nb.dm->ExperimentTemplates().ImportTemplateFromFile(path(dir, "missing.qortemplate"), 1, w), EImportError);
  EXPECT_THROW(nb.dm->ExperimentTemplates().ExportTemplateToFile(4242, path(dir, "x.qortemplate")), EImportError);
  // No refused import left a template row behind.
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM ExperimentTemplates"), 0);
}

}  // namespace
