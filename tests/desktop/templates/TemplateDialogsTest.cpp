// Experiment templates, the protocol editor and the protocol template
// manager, as their dialogs drive them, on both backends.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include "UnstoredDigests.h"
#include "ItemTreeFixture.h"
#include "ScriptedPrompter.h"
#include <QTemporaryDir>
#include <set>
#include "entities/Entities.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_AuditLogModel.h"
#include "models/unit_ExperimentTemplateModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProtocolStatusModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TemplateModel.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "templates/unit_ExperimentTemplateLogic.h"
#include "templates/unit_ProtocolEditorLogic.h"
#include "templates/unit_ProtocolTemplateLogic.h"

namespace {

using itemtest::ItemTreeFixture;

// Tests drive the experiment template commands, the protocol editor logic and the protocol
// template manager against a stored data model, on each backend. A scripted prompter must receive
// each expected message and nothing else, which VerifyDone checks at the end. structureLines and
// itemLines write a template structure and a stored item subtree as the same indented text lines,
// so the two compare line for line. reread clears the object manager and the item cache so that
// values come from storage and not from objects held in memory. kValidSchema is a schema that the
// validator accepts.
const char *const kValidSchema = R"({"title":"Hardness","sections":[{"title":"Run","rows":[{"fields":[
  {"name":"load","type":"number","label":"Load"},{"name":"notes","type":"textarea"}]}]}]})";

// "level type title [action type id]" lines of a structure tree.
void structureLines(const TStructureNode &N, int Depth, QStringList &Out) {
  // Each depth level adds two spaces of indent, and the action type id is appended only when it is
  // nonzero. For example, "Heat up" at depth 2 gives four spaces, then "Action", its type number,
  // the title and the id of heat.
  Out << QString(Depth * 2, ' ') + ItemLevelName(N.Data.Level) + ' ' + QString::number(int(N.Data.ItemType)) + ' ' +
             N.Data.Title + (N.Data.ActionTypeId ? ' ' + QString::number(N.Data.ActionTypeId) : QString());
  // Children are written in order, right after their parent, so sibling order is part of what gets
  // compared.
  for (const auto &c : N.Children) structureLines(c, Depth + 1, Out);
}

class TemplateDialogs : public ItemTreeFixture {
 protected:
  // The same lines for the items stored below Root.
  QStringList itemLines(const std::shared_ptr<TItem> &Root) {
    dm->Items().EvictCache();
    dm->Items().AssignProject(lab->Id, runs->Id);
    const auto all = dm->Items().List();
    QStringList out;
    // Children are found by scanning the whole list for Parent equal to the item's id, so siblings
    // come out in the order that List returns them.
    std::function<void(const std::shared_ptr<TItem> &, int)> walk = [&](const std::shared_ptr<TItem> &I, int Depth) {
      const auto type = I->ActionType.Get();
      // An item with no action type gets no id appended, which matches structureLines skipping an
      // id of zero.
      out << QString(Depth * 2, ' ') + ItemLevelName(I->Level) + ' ' + QString::number(int(I->Type_)) + ' ' + I->Title +
                 (type ? ' ' + QString::number(type->Id) : QString());
      for (const auto &c : all)
        if (c->Parent == I->Id) walk(c, Depth + 1);
    };
    walk(Root, 0);
    return out;
  }

  std::shared_ptr<TTemplate> addProtocolTemplate(const QString &Name, const QString &Category, const QString &Schema) {
    auto t = std::make_shared<TTemplate>();
    t->Name = Name;
    t->Category = Category;
    t->FormSchema = Schema;
    dm->Templates().SaveTemplate(t);
    return t;
  }

  // Clearing the manager and evicting the cache makes the protocol read anew from storage. It
  // returns null if its item's entries no longer hold that id.
  std::shared_ptr<TProtocol> reread(const std::shared_ptr<TProtocol> &P) {
    dm->Manager().Clear();
    dm->Items().EvictCache();
    const auto item = dm->Items().GetItemForEntry(P->Id);
    for (const auto &e : item->Entries.Items())
      if (e->Id == P->Id) return std::dynamic_pointer_cast<TProtocol>(e);
    return nullptr;
  }

  TScriptedPrompter prompter;
};

// A structure written by the manager, applied as a new experiment, gives the
// same tree (titles, levels, types, action types) in the project folder.
TEST_P(TemplateDialogs, StructureBecomesTheSameItemTree) {
  auto heat = dm->ActionTypes().AddType("Heat", TActionKind::Synthesys, TItemType::Treatment, nullptr);
  ASSERT_TRUE(heat);
  TStructureNode root = MakeStructureNode("Anneal run", TItemLevel::Proc, TItemType::Synthesis);
  TStructureNode sample = MakeStructureNode("Coupon", TItemLevel::Item, TItemType::Specimen);
  sample.Children.push_back(MakeStructureNode("Heat up", TItemLevel::Action, TItemType::Treatment, heat->Id));
  sample.Children.push_back(MakeStructureNode("Weigh", TItemLevel::Action, TItemType::Measurement));
  root.Children.push_back(sample);
  root.Children.push_back(MakeStructureNode("Second coupon", TItemLevel::Item, TItemType::Specimen));

  TExperimentTemplateCommands cmds(dm->ExperimentTemplates(), prompter, olga->Id);
  // Adding a template asks whether to create its root as a Procedure, and the scripted answer is
  // Yes.
  prompter.ExpectAsk("Create root as Procedure", IPrompter::Yes);
  // The name is trimmed, so "  Anneal  " is stored as "Anneal".
  const auto t = cmds.Add("  Anneal  ");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Name, "Anneal");
  ASSERT_TRUE(cmds.Save(t->Id, std::nullopt, root));

  // The stored JSON, read back with clamping, must give the same lines as the tree that was saved.
  const auto stored = ParseTemplateStructure(dm->ExperimentTemplates().GetTemplate(t->Id)->StructureJSON, true);
  ASSERT_TRUE(stored);
  QStringList expected;
  structureLines(root, 0, expected);
  QStringList read;
  structureLines(*stored, 0, read);
  EXPECT_EQ(read, expected);

  const auto made = dm->ExperimentTemplates().ApplyTemplate(t->Id, lab->Id, runs->Id, olga->Id, "Run 7");
  ASSERT_TRUE(made);
  // ApplyTemplate titles the new root with the name it is given, so only the first expected line
  // changes.
  expected[0].replace("Anneal run", "Run 7");
  EXPECT_EQ(itemLines(dm->Items().GetItem(made->Id)), expected);

  // A structure too long to store is reported; the stored one stays.
  const QString before = dm->ExperimentTemplates().GetTemplate(t->Id)->StructureJSON;
  // Two hundred more sample children make the structure too long to store. Save then reports the
  // error and returns false.
  for (int i = 0; i < 200; ++i) root.Children.push_back(MakeStructureNode("Sample", TItemLevel::Item, TItemType::Specimen));
  prompter.ExpectError("The template was not saved: ");
  EXPECT_FALSE(cmds.Save(t->Id, std::nullopt, root));
  // Clearing the manager makes GetTemplate read the stored row, which must still hold the earlier
  // JSON.
  dm->Manager().Clear();
  EXPECT_EQ(dm->ExperimentTemplates().GetTemplate(t->Id)->StructureJSON, before);
  prompter.VerifyDone();
}

// A ".qortemplate" exported from one database and imported into another
// through the manager's commands keeps its structure; the action type
// travels by title.
TEST_P(TemplateDialogs, ExportedTemplateImportsIntoAnotherDatabase) {
  auto heat = dm->ActionTypes().AddType("Heat", TActionKind::Synthesys, TItemType::Treatment, nullptr);
  TStructureNode root = MakeStructureNode("Run", TItemLevel::Proc, TItemType::Other);
  root.Children.push_back(MakeStructureNode("Heat", TItemLevel::Item, TItemType::Treatment, heat->Id));
  const auto t = dm->ExperimentTemplates().AddTemplate("Export me", "d", "Cat", WriteTemplateStructure(root), olga->Id);
  QTemporaryDir dir;
  const QString file = dir.path() + "/Export me.qortemplate";
  TExperimentTemplateCommands source(dm->ExperimentTemplates(), prompter, olga->Id);
  prompter.ExpectInform("Template exported successfully.");
  ASSERT_TRUE(source.Export(t->Id, file));

  std::unique_ptr<qortest::FreshDatabase> other;
  // The second database uses the same backend as the test parameter. For MariaDB this needs a
  // server, which QOR_REQUIRE_MARIADB requires.
  if (GetParam() == qortest::Backend::MariaDB) {
    QOR_REQUIRE_MARIADB(maria);
    other = std::make_unique<qortest::FreshDatabase>(qortest::Backend::MariaDB, &maria);
  } else {
    other = std::make_unique<qortest::FreshDatabase>(qortest::Backend::SQLite);
  }
  auto module2 = other->connect();
  TDataModel dm2(*module2);
  auto ivan = dm2.Users().AddUser("ivan", "Ivan", "I", "pw-ivan", dbUser);
  dm2.Manager().Flush();
  // "Cool" is added first so that "Heat" gets a different id than in the source. The import can
  // then only find it by title.
  auto heat2 = dm2.ActionTypes().AddType("Cool", TActionKind::Other, TItemType::Other, nullptr);  // other keys than the source
  heat2 = dm2.ActionTypes().AddType("Heat", TActionKind::Synthesys, TItemType::Treatment, nullptr);
  TExperimentTemplateCommands target(dm2.ExperimentTemplates(), prompter, ivan->Id);
  prompter.ExpectInform("Template \"Export me\" imported successfully.");
  const auto imported = target.Import(file);
  ASSERT_TRUE(imported);
  const auto back = ParseTemplateStructure(imported->StructureJSON, true);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Children.size(), 1u);
  // The imported child points at the target database's own "Heat" id.
  EXPECT_EQ(back->Children[0].Data.ActionTypeId, heat2->Id);
  EXPECT_EQ(back->Children[0].Data.Title, "Heat");

  // A broken file next to a good one: counted, and its message noted.
  QFile bad(dir.path() + "/broken.qortemplate");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not json");
  bad.close();
  // ImportAll imports the good file and counts the broken one as failed, naming it in the details.
  // Its return value of 1 is the number imported.
  prompter.Expect(IPrompter::Kind::Information, "Imported 1 template(s), 1 failed.\n\nDetails:\nbroken.qortemplate: ");
  EXPECT_EQ(target.ImportAll(dir.path()), 1);
  QTemporaryDir empty;
  prompter.ExpectWarn("No .qortemplate files found in selected folder.");
  // A folder with no .qortemplate files gives a warning and imports nothing.
  EXPECT_EQ(target.ImportAll(empty.path()), 0);
  prompter.ExpectError("Import failed: ");
  EXPECT_FALSE(target.Import(dir.path() + "/broken.qortemplate"));
  prompter.VerifyDone();
}

// The manager lists trimmed categories without letter case; the chooser
// groups by exact text in ordinal order with "(Uncategorized)" last.
TEST_P(TemplateDialogs, CategoriesOfManagerAndChooser) {
  auto &m = dm->ExperimentTemplates();
  // This is a minimal structure with a proc root. The four templates differ only in name and
  // category.
  const QString s = R"({"proc":{"type":8,"children":[]}})";
  m.AddTemplate("Bake", "", "  Synthesis ", s, olga->Id);
  m.AddTemplate("Alpha", "", "", s, olga->Id);
  m.AddTemplate("Cast", "", "synthesis", s, olga->Id);
  m.AddTemplate("Drill", "", "Machining", s, olga->Id);
  const auto all = m.GetAllTemplates();

  QStringList manager;
  for (const auto &c : BuildTemplateList(all)) {
    QStringList names;
    for (const auto &t : c.Templates) names << t.Name;
    manager << c.Node.Name + ": " + names.join(',');
  }
  // The manager groups "  Synthesis " and "synthesis" under one "Synthesis" entry, and lists
  // "(Uncategorized)" first.
  EXPECT_EQ(manager, QStringList({"(Uncategorized): Alpha", "Machining: Drill", "Synthesis: Bake,Cast"}));

  QStringList chooser;
  for (const auto &g : BuildChooserGroups(all)) {
    QStringList names;
    for (const auto &t : g.Templates) names << t->Name;
    chooser << g.Category + ": " + names.join(',');
  }
  // The chooser keeps "Synthesis" and "synthesis" apart, and ordinal order puts the upper-case one
  // first. "(Uncategorized)" comes last here.
  EXPECT_EQ(chooser, QStringList({"Machining: Drill", "Synthesis: Bake", "synthesis: Cast", "(Uncategorized): Alpha"}));

  // The preview root falls back to the template's name.
  const auto preview = ParseTemplateStructure(s, false, "Alpha");
  ASSERT_TRUE(preview);
  EXPECT_EQ(PreviewNodeText(preview->Data), "Procedure: Alpha");
}

// A protocol the workflow approved, or one of a signed item, opens
// read-only; saving it is refused and changes nothing stored.
TEST_P(TemplateDialogs, ReadOnlyProtocolsRefuseSaving) {
  auto pending = dm->Items().AddProtocol("Pending", ptTesting, 0, olga->Id, dm->Items().GetItem(p2->Id), R"({"a":"1"})");
  ASSERT_TRUE(pending);
  // Signing item p2 makes the protocols under it read-only, among them "Pending", which was added
  // just before.
  ASSERT_TRUE(dm->Signatures().SignItem(dm->Items().GetItem(p2->Id), olga, "pw-olga", "Approved", "", qortest::UnstoredDigests(*dm->Items().GetItem(p2->Id))));
  struct Case {
    const char *name;
    std::shared_ptr<TProtocol> protocol;
    const char *caption;
  } cases[] = {{"approved", hardness, "View Protocol (Approved - Read Only)"},
               {"signed item", pending, "View Protocol (Signed - Read Only)"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = reread(c.protocol);
    ASSERT_TRUE(p);
    const QString title = p->Title, form = p->FormData;
    TProtocolEditorLogic logic(*dm, prompter, p, olga->Id, dbAdmin);
    EXPECT_TRUE(logic.ReadOnly());
    EXPECT_EQ(logic.Caption(), c.caption);
    // A read-only editor offers only one status value.
    EXPECT_EQ(logic.StatusValues().size(), 1u);
    bool formRead = false;
    prompter.ExpectWarn("cannot be changed");
    // The save arguments are the title, type, status index, template index and a form reader. The
    // formRead flag shows that the refusal comes before the form is read.
    EXPECT_FALSE(logic.Save({"Changed", 0, 0, 0,
                             [&] {
                               formRead = true;
                               return QString("{}");
                             }},
                            {}));
    EXPECT_FALSE(formRead);
    const auto stored = reread(c.protocol);
    EXPECT_EQ(stored->Title, title);
    EXPECT_EQ(stored->FormData, form);
  }
  prompter.VerifyDone();
}

// Signed while the editor was open: the save is refused and says why.
TEST_P(TemplateDialogs, AProtocolWhoseItemWasSignedMeanwhileIsNotSaved) {
  auto p = dm->Items().AddProtocol("Open", ptTesting, 0, olga->Id, dm->Items().GetItem(p2->Id), R"({"a":"1"})");
  ASSERT_TRUE(p);
  TProtocolEditorLogic logic(*dm, prompter, reread(p), olga->Id, dbUser);
  ASSERT_FALSE(logic.ReadOnly());
  // The item is signed after the editor opened, and Flush stores the signature so that the
  // editor's Save sees it.
  ASSERT_TRUE(dm->Signatures().SignItem(dm->Items().GetItem(p2->Id), olga, "pw-olga", "Approved", "", qortest::UnstoredDigests(*dm->Items().GetItem(p2->Id))));
  dm->Manager().Flush();
  prompter.ExpectWarn("The protocol was not saved: its item is signed and cannot be modified.");
  EXPECT_FALSE(logic.Save({"Changed", int(ptTesting), 0, 0, [] { return QString("{}"); }}, {}));
  const auto stored = reread(p);
  EXPECT_EQ(stored->Title, "Open");
  EXPECT_EQ(stored->FormData, R"({"a":"1"})");
  prompter.VerifyDone();
}

// Saving: a form that cannot be read reaches the user and stores nothing;
// status changes are recorded (with the reason of a rejection), an
// unchanged status records none.
TEST_P(TemplateDialogs, SavingReadsTheFormAndRecordsStatusChanges) {
  const auto item = dm->Items().GetItem(p1->Id);
  auto p = dm->Items().AddProtocol("Tensile", ptTesting, 0, olga->Id, item, R"({"load":"5"})");
  ASSERT_TRUE(p);
  {
    TProtocolEditorLogic logic(*dm, prompter, reread(p), olga->Id, dbUser);
    prompter.ExpectError("timed out");
    // A form reader that throws has its message reported as an error, and nothing is stored.
    EXPECT_FALSE(logic.Save({"Tensile 2", 0, 0, 0, []() -> QString { throw std::runtime_error("The form timed out"); }}, {}));
    prompter.ExpectWarn("Protocol title cannot be empty.");
    // A title of only spaces is refused before any form is read, so an empty reader is allowed
    // here.
    EXPECT_FALSE(logic.Save({"  ", 0, 0, 0, {}}, {}));
  }
  auto stored = reread(p);
  EXPECT_EQ(stored->Title, "Tensile");
  EXPECT_EQ(stored->FormData, R"({"load":"5"})");

  {  // Unchanged draft: no status change.
    TProtocolEditorLogic logic(*dm, prompter, stored, olga->Id, dbUser);
    // A draft offers Draft and In Review.
    EXPECT_EQ(logic.StatusNames(), QStringList({"Draft", "In Review"}));
    // Status index 0 keeps Draft, so no history row is made, but the form data is still written.
    EXPECT_TRUE(logic.Save({"Tensile", int(ptTesting), 0, 0, [] { return QString(R"({"load":"6"})"); }}, {}));
  }
  EXPECT_TRUE(dm->ProtocolStatus().GetStatusHistory(p->Id).empty());
  EXPECT_EQ(reread(p)->FormData, R"({"load":"6"})");

  {  // To review, with an empty comment.
    TProtocolEditorLogic logic(*dm, prompter, reread(p), olga->Id, dbUser);
    // Moving to In Review records an empty comment, which shows the reason callback's "never
    // asked" was not used.
    EXPECT_TRUE(logic.Save({"Tensile", int(ptTesting), 1, 0, {}}, [] { return std::optional<QString>("never asked"); }));
  }
  {  // A reviewer rejects it and gives the reason.
    TProtocolEditorLogic logic(*dm, prompter, reread(p), olga->Id, dbAdmin);
    const auto &values = logic.StatusValues();
    // The index of Rejected among the reviewer's status values is passed as the status index. The
    // callback then supplies the reason "no units".
    const auto it = std::find(values.begin(), values.end(), vsRejected);
    ASSERT_NE(it, values.end());
    EXPECT_TRUE(logic.Save({"Tensile", int(ptTesting), int(it - values.begin()), 0, {}},
                           [] { return std::optional<QString>("no units"); }));
  }
  const auto history = dm->ProtocolStatus().GetStatusHistory(p->Id);
  // Only the two real changes are recorded, in the order they were made.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]->NewStatus, vsInReview);
  EXPECT_EQ(history[0]->Comment, "");
  EXPECT_EQ(history[1]->NewStatus, vsRejected);
  EXPECT_EQ(history[1]->Comment, "no units");
  prompter.VerifyDone();
}

// The template box and the chooser list the latest versions by category
// and name; a protocol of an older version opens without template and
// saving clears its template id.
TEST_P(TemplateDialogs, TemplateListsFollowCategoriesAndVersions) {
  addProtocolTemplate("Zeta", "", kValidSchema);
  // The template "Tension" is in category "mech" and "Bend" is in "Mech". Only "Tension" gets a
  // protocol, which puts it in use.
  const auto tension = addProtocolTemplate("Tension", "mech", kValidSchema);
  addProtocolTemplate("Bend", "Mech", kValidSchema);
  addProtocolTemplate("Assay", "Chem", kValidSchema);
  const auto item = dm->Items().GetItem(p1->Id);
  auto used = dm->Items().AddProtocol("Pull", ptTesting, tension->Id, olga->Id, item, "{}");
  ASSERT_TRUE(used);
  // In use: the edit becomes version 2.
  tension->Description = "revised";
  dm->SetUser(olga);
  // Starting the audit query a day back covers the rows that Store writes now.
  const TDateTime editedFrom(TDateTime::Now().Ms - TDateTime::MsPerDay);
  TProtocolTemplateManagerLogic manager(*dm, prompter);
  // Storing a template that is in use makes a new version with its own id, instead of changing the
  // row in place.
  const auto v2 = manager.Store(tension, false);
  ASSERT_TRUE(v2);
  EXPECT_NE(v2->Id, tension->Id);
  // Both rows changed: the new version was made, the former one deactivated; each has its own audit row.
  std::set<std::pair<qint32, int>> audited;
  for (const auto &a : dm->AuditLog().GetLogs(editedFrom, TDateTime::Now(), aetProtocolTemplate, -1, olga->Id))
    audited.insert({a->EntityId, int(a->Operation)});
  EXPECT_EQ(audited, (std::set<std::pair<qint32, int>>{{v2->Id, int(aoCreate)}, {tension->Id, int(aoUpdate)}}));

  TProtocolTemplateChooser chooser(*dm);
  // "(No template)" comes first, then "Uncategorized", then the rest in ordinal order, so "Mech"
  // and "mech" stay apart. Category 4 is "mech", which offers only the latest version of Tension.
  EXPECT_EQ(chooser.Categories(), QStringList({"(No template)", "Uncategorized", "Chem", "Mech", "mech"}));
  EXPECT_EQ(chooser.TemplateTexts(4), QStringList({"Tension (v2)"}));
  // "(No template)" needs no row to be chosen. A real category such as "Chem" at index 2 needs
  // one.
  EXPECT_TRUE(TProtocolTemplateChooser::OkEnabled(0, -1));
  EXPECT_FALSE(TProtocolTemplateChooser::OkEnabled(2, -1));
  EXPECT_EQ(chooser.Result(0, -1), nullptr);
  EXPECT_EQ(chooser.Result(2, 0)->Name, "Assay");

  TProtocolEditorLogic logic(*dm, prompter, reread(used), olga->Id, dbUser);
  QStringList box;
  for (const auto &e : logic.TemplateEntries()) box << e.Text;
  // The editor's box instead groups "Mech" and "mech" together under header rows, with each
  // template indented beneath its header.
  EXPECT_EQ(box, QStringList({"(No template)", "--- Uncategorized ---", "   Zeta", "--- Chem ---", "   Assay", "--- Mech ---",
                              "   Bend", "   Tension (v2)"}));
  // Index 1 is a header row, and it resolves to index 2, the first template after it ("Zeta").
  EXPECT_EQ(logic.ResolveTemplateIndex(1), 2);
  // The protocol still points at version 1, which is no longer offered. The box therefore starts
  // at "(No template)", and saving with that index clears TemplateId.
  EXPECT_EQ(logic.InitialTemplateIndex(), 0);  // version 1 is no longer offered
  EXPECT_TRUE(logic.Save({"Pull", int(ptTesting), 0, logic.InitialTemplateIndex(), {}}, {}));
  EXPECT_FALSE(reread(used)->TemplateId.has_value());
  prompter.VerifyDone();
}

// The schema editor's checks: invalid schemas are refused with the
// validator's message (naming where), nothing is stored; a valid edit of a
// template in use becomes a new version and leaves the old form intact.
TEST_P(TemplateDialogs, InvalidSchemasAreNeverStored) {
  const auto t = addProtocolTemplate("Hardness", "Mech", kValidSchema);
  const auto item = dm->Items().GetItem(p1->Id);
  ASSERT_TRUE(dm->Items().AddProtocol("Filled", ptTesting, t->Id, olga->Id, item, R"({"load":"3"})"));
  TProtocolTemplateManagerLogic manager(dm->Templates(), prompter);
  struct Case {
    const char *schema;
    const char *message;
  } cases[] = {
      {"", "Invalid schema: "},
      {"[1]", "Invalid schema: Root must be a JSON object"},
      {R"({"title":"x"})", "Invalid schema: Missing \"sections\" array"},
      {R"({"sections":[{"title":"S","rows":[{"fields":[{"type":"text"}]}]}]})", "sections[0].rows[0].fields[0]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.schema);
    auto edit = dm->Templates().GetTemplateById(t->Id);
    edit->FormSchema = c.schema;
    // Each invalid schema yields a message that is not empty and that contains the expected text.
    EXPECT_EQ(TemplateEditorCheck("Hardness", c.schema).left(QString(c.message).size()).isEmpty(), false);
    EXPECT_TRUE(TemplateEditorCheck("Hardness", c.schema).contains(c.message));
    prompter.ExpectError(c.message);
    // Store reports the same message and stores nothing. After Clear, the schema read back is
    // still kValidSchema and no second template row exists.
    EXPECT_FALSE(manager.Store(edit, false));
    dm->Manager().Clear();
    EXPECT_EQ(dm->Templates().GetTemplateById(t->Id)->FormSchema, kValidSchema);
    EXPECT_EQ(dm->Templates().GetAllTemplates().size(), 1u);
  }
  // A name of only spaces is refused even when the schema is valid.
  EXPECT_EQ(TemplateEditorCheck(" ", kValidSchema), "Template name cannot be empty.");

  // A valid edit through the editor's writer: versioned.
  auto doc = LoadSchemaDocument(kValidSchema);
  // This is the first row's second field, the "notes" textarea; setting its RowCount to 5 is
  // written as "rows": 5.
  doc.Sections[0].Children[0].Children[1].RowCount = 5;
  auto edit = dm->Templates().GetTemplateById(t->Id);
  edit->FormSchema = WriteSchemaDocument(doc, edit->Name, edit->Category);
  const auto saved = manager.Store(edit, false);
  ASSERT_TRUE(saved);
  // The template is in use by the "Filled" protocol, so the edit becomes version 2. Version 1
  // keeps its schema and becomes inactive.
  EXPECT_EQ(saved->Version, 2);
  dm->Manager().Clear();
  EXPECT_EQ(dm->Templates().GetTemplateById(t->Id)->FormSchema, kValidSchema);
  EXPECT_FALSE(dm->Templates().GetTemplateById(t->Id)->IsActive);
  EXPECT_TRUE(dm->Templates().GetTemplateById(saved->Id)->FormSchema.contains("\"rows\": 5"));
  prompter.VerifyDone();
}

QOR_BOTH_BACKENDS(TemplateDialogs);

// The structure reader's defaults and clamps, and the writer's root member.
TEST(TemplateStructure, ReadsWithDefaultsAndWritesTheRootMember) {
  // Empty text, a JSON array and an object without a known root member all give no structure.
  EXPECT_FALSE(ParseTemplateStructure("", true));
  EXPECT_FALSE(ParseTemplateStructure("[]", true));
  EXPECT_FALSE(ParseTemplateStructure(R"({"x":{}})", true));
  const QString json = R"({"proc":{"children":[{"level":9,"type":42},{"title":"A","level":2,"type":3,"actionTypeId":4},7]}})";
  const auto clamped = ParseTemplateStructure(json, true);
  ASSERT_TRUE(clamped);
  QStringList lines;
  structureLines(*clamped, 0, lines);
  // The child with no title becomes "Untitled". Its level 9 and type 42 become Item and 8 when
  // clamped, and the plain number 7 is dropped as a child.
  EXPECT_EQ(lines, QStringList({"Proc 8 Untitled", "  Item 8 Untitled", "  Action 3 A 4"}));
  const auto raw = ParseTemplateStructure(json, false);
  // Without clamping, the out-of-range level 9 is kept as read.
  EXPECT_EQ(int(raw->Children[0].Data.Level), 9);

  TStructureNode root = *clamped;
  root.Data.Level = TItemLevel::Item;
  const auto doc = nlohmann::json::parse(WriteTemplateStructure(root).toStdString());
  // The root member is named after the root's level, and the root writes no level of its own. A
  // child with action type id 0 writes no actionTypeId, while id 4 is kept.
  EXPECT_TRUE(doc.contains("item"));
  EXPECT_FALSE(doc["item"].contains("level"));
  EXPECT_FALSE(doc["item"]["children"][0].contains("actionTypeId"));
  EXPECT_EQ(doc["item"]["children"][1]["actionTypeId"], 4);
  EXPECT_EQ(DefaultChildLevel(TItemLevel::Proc), TItemLevel::Item);
  EXPECT_EQ(DefaultChildLevel(TItemLevel::Item), TItemLevel::Action);
}

// What the schema editor writes for each kind of field.
TEST(SchemaDocument, WritesOnlyWhatIsSet) {
  const QString in = R"({"sections":[{"rows":[{"fields":[
    {"name":"a","type":"textarea","rows":3},{"name":"b","type":"textarea","rows":5},{"name":"c","type":"text","rows":5},
    {"name":"d","type":"checkbox-group","options":[{"name":"x","label":"X"}]},
    {"name":"e","type":"select","options":[{"value":"y","label":"Y"}]},{"name":"f","type":"select","flex":2}]},{"fields":[]},{"fields":[]}]}]})";
  auto doc = LoadSchemaDocument(in);
  ASSERT_EQ(doc.Sections.size(), 1u);
  // A section with no title is read as "Section 1".
  EXPECT_EQ(doc.Sections[0].SectionTitle, "Section 1");
  // An option grid whose only row is blank gives no options, so field f writes none.
  doc.Sections[0].Children[0].Children[5].Options = OptionsFromGrid({{" ", ""}});
  doc.Sections[0].Children.erase(doc.Sections[0].Children.begin() + 1);
  // After the second row is removed, renumbering makes the former third row "Row 2".
  RenumberRows(doc.Sections[0]);
  EXPECT_EQ(doc.Sections[0].Children[1].DisplayText(), "Row 2");
  const auto out = nlohmann::json::parse(WriteSchemaDocument(doc, " Form ", "").toStdString());
  // The writer adds an accent colour, trims the title and leaves out an empty category.
  EXPECT_EQ(out["accentColor"], "#1a5276");
  EXPECT_EQ(out["title"], "Form");
  EXPECT_FALSE(out.contains("category"));
  const auto &f = out["sections"][0]["rows"][0]["fields"];
  // Rows are written only for a textarea, and 3 is left out while 5 is kept. The text field's rows
  // are dropped.
  EXPECT_FALSE(f[0].contains("rows"));
  EXPECT_EQ(f[1]["rows"], 5);
  EXPECT_FALSE(f[2].contains("rows"));
  // Checkbox-group options keep name and label, and select options keep value and label.
  EXPECT_EQ(f[3]["options"][0], nlohmann::json({{"name", "x"}, {"label", "X"}}));
  EXPECT_EQ(f[4]["options"][0], nlohmann::json({{"value", "y"}, {"label", "Y"}}));
  EXPECT_FALSE(f[5].contains("options"));
  EXPECT_EQ(f[5]["flex"], 2);
  EXPECT_TRUE(SchemaPreviewHtml("nope").contains("Invalid schema - cannot preview"));
}

}  // namespace
