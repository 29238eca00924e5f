// The protocol editor and the schema editor as widgets: the borrowed frame
// comes and goes, read-only protocols cannot be saved, a form that cannot be
// read is reported and nothing is stored, and the schema editor refuses
// invalid schemas.
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <functional>

#include "ItemTreeFixture.h"
#include "ScriptedPrompter.h"
#include "templates/dlg_ProtocolTemplateEditor.h"
#include "templates/editor_Protocols.h"
#include "templates/unit_JsonHighlighter.h"
#include "entities/Entities.h"
#include "models/unit_ItemModel.h"
#include "models/unit_TemplateModel.h"
#include "orm/ObjectManager.h"
#include "unit_QORPluginCore.h"

namespace {

// A protocol viewer stand-in: a plain frame, and form data from a function.
class FakeProtocolViewer : public QObject, public IViewerPlugin, public IProtocolEditor {
  Q_OBJECT
  Q_INTERFACES(IViewerPlugin IProtocolEditor)
 public:
  // The frame starts as a child of home, so the test can see the editor take it into its own panel
  // and give it back when it is destroyed.
  QWidget *GetFrame() override { return &frame; }
  QString GetCaption() const override { return "Protocol"; }
  TPluginParams GetParams() const override { return {ptText, ".protocol", false, false}; }
  bool LoadFromFile(const QString &) override { return false; }
  bool LoadFromStream(const QByteArray &) override { return false; }
  void DisplayText(const QString &, const QString &) override {}
  // Records each load as "template:" plus the data, with ":html" added only when a template body
  // came along; an empty form with HTML therefore reads "template::html".
  void LoadTemplate(const QString &Html, const QString &Data) override {
    loaded << "template:" + Data + (Html.isEmpty() ? "" : ":html");
  }
  void LoadFreeText(const QString &Data) override { loaded << "free:" + Data; }
  // Goes through the swappable function so a test can make the form throw, the way a form that
  // never answers would.
  QString GetFormData() override { return formData(); }
  void SetReadOnly(bool R) override { readOnly = R; }
  void PrepareForReparent() override {}

  QWidget home;
  QWidget frame{&home};
  QStringList loaded;
  // Starts true so the test can see the editor switch editing on while open and back off when it
  // closes.
  bool readOnly = true;
  // The default answer carries load 9, the value the successful save is expected to store.
  std::function<QString()> formData = [] { return QString(R"({"load":"9"})"); };
};

class TemplateWidgets : public itemtest::ItemTreeFixture {
 protected:
  void SetUp() override {
    ItemTreeFixture::SetUp();
    // A skipped backend leaves no data model, and then there is nothing else to build.
    if (!dm) return;
    (new QVBoxLayout(&viewer.home))->addWidget(&viewer.frame);
  }
  // Clears the object manager and evicts the item cache first, so the protocol comes from storage
  // and not from an object the editor already changed in memory; an entry with another Id gives
  // nullptr.
  std::shared_ptr<TProtocol> stored(qint32 Id) {
    dm->Manager().Clear();
    dm->Items().EvictCache();
    for (const auto &e : dm->Items().GetItemForEntry(Id)->Entries.Items())
      if (e->Id == Id) return std::dynamic_pointer_cast<TProtocol>(e);
    return nullptr;
  }
  TScriptedPrompter prompter;
  FakeProtocolViewer viewer;
};

TEST_P(TemplateWidgets, ProtocolEditorBorrowsTheFrameAndSavesTheForm) {
  auto t = std::make_shared<TTemplate>();
  t->Name = "Pull test";
  t->Category = "Mech";
  // One section holding one text field named "load", so the template has a form to show.
  t->FormSchema = R"({"sections":[{"title":"S","rows":[{"fields":[{"name":"load","type":"text"}]}]}]})";
  dm->Templates().SaveTemplate(t);
  // The protocol starts as free text with load 5 and has no template yet.
  auto p = dm->Items().AddProtocol("Tensile", ptTesting, 0, olga->Id, dm->Items().GetItem(p1->Id), R"({"load":"5"})");
  ASSERT_TRUE(p);
  {
    // Opened in an inner scope so that the editor's destructor runs before the checks that the
    // frame went home.
    TedProtocols ed(*dm, prompter, stored(p->Id), olga->Id, dbUser, &viewer);
    EXPECT_EQ(viewer.frame.parentWidget(), ed.pnlFormArea);
    EXPECT_FALSE(viewer.readOnly);
    EXPECT_TRUE(ed.btnSave->isVisibleTo(&ed));
    ed.show();
    // Showing the editor loads the form; without a template the protocol's data goes in as free
    // text.
    EXPECT_EQ(viewer.loaded, QStringList({R"(free:{"load":"5"})"}));

    // A category header gives way to its first template, and the form follows it.
    ed.cmbTemplateChange(1);
    EXPECT_EQ(ed.cmbTemplate->currentIndex(), 2);
    EXPECT_EQ(viewer.loaded.last(), "template::html");

    // The form does not answer: the user hears why, nothing is stored.
    viewer.formData = []() -> QString { throw std::runtime_error("The form did not answer in time"); };
    prompter.ExpectError("did not answer in time");
    ed.edtTitle->setText("Tensile 2");
    ed.btnSave->click();
    EXPECT_NE(ed.result(), QDialog::Accepted);
    // Restoring the answer lets the second click store both the new title and load 9.
    viewer.formData = [] { return QString(R"({"load":"9"})"); };
    ed.btnSave->click();
    EXPECT_EQ(ed.result(), QDialog::Accepted);
  }
  // With the editor gone, the frame is back in home and read-only again.
  EXPECT_EQ(viewer.frame.parentWidget(), &viewer.home);
  EXPECT_TRUE(viewer.readOnly);
  // Read back from storage, so these values are what the save wrote.
  const auto after = stored(p->Id);
  EXPECT_EQ(after->Title, "Tensile 2");
  EXPECT_EQ(after->FormData, R"({"load":"9"})");
  prompter.VerifyDone();
}

TEST_P(TemplateWidgets, ApprovedProtocolOpensReadOnly) {
  // Opened by an admin, the protocol still comes up read-only, as the title shows.
  TedProtocols ed(*dm, prompter, stored(hardness->Id), olga->Id, dbAdmin, &viewer);
  EXPECT_EQ(ed.windowTitle(), "View Protocol (Approved - Read Only)");
  EXPECT_FALSE(ed.btnSave->isVisibleTo(&ed));
  EXPECT_EQ(ed.btnCancel->text(), "Close");
  EXPECT_TRUE(ed.edtTitle->isReadOnly());
  EXPECT_TRUE(viewer.readOnly);
  // A click that reaches the handler anyway is refused.
  prompter.ExpectWarn("cannot be changed");
  // The slot is called directly because the hidden Save button cannot be clicked.
  ed.btnSaveClick();
  prompter.VerifyDone();
}

TEST_P(TemplateWidgets, SchemaEditorRefusesInvalidSchemas) {
  // The dialog is built with two null pointers after the prompter and needs neither for these
  // checks.
  TdlgTemplateEditor ed(prompter, nullptr, nullptr);
  ed.LoadSchema(R"({"title":"T","sections":[{"title":"S","rows":[{"fields":[{"name":"a","type":"text"}]}]}]})");
  ASSERT_EQ(ed.tvSchema->topLevelItemCount(), 1);
  // A row shows as "Row" plus its 1-based number, and a field as its name followed by its type in
  // brackets.
  EXPECT_EQ(ed.tvSchema->topLevelItem(0)->child(0)->text(0), "Row 1");
  EXPECT_EQ(ed.tvSchema->topLevelItem(0)->child(0)->child(0)->text(0), "a (text)");

  // With nothing selected, AddRow and AddField each inform the user and add nothing.
  ed.tvSchema->setCurrentItem(nullptr);
  prompter.ExpectInform("Select a section first.");
  ed.AddRow();
  prompter.ExpectInform("Select a row first.");
  ed.AddField();

  ed.edtName->setText("Form");
  ed.ToggleJson();
  // The field has no name, so the schema names its path, sections[0].rows[0].fields[0], both when
  // leaving JSON mode and when OK is pressed.
  ed.memJson->setPlainText(R"({"sections":[{"rows":[{"fields":[{"type":"text"}]}]}]})");
  prompter.ExpectError("Cannot switch to visual mode: sections[0].rows[0].fields[0]");
  ed.ToggleJson();
  prompter.ExpectError("Invalid schema: sections[0].rows[0].fields[0]");
  ed.btnOKClick();
  EXPECT_NE(ed.result(), QDialog::Accepted);
  // A name of a single space counts as empty.
  ed.edtName->setText(" ");
  prompter.ExpectError("Template name cannot be empty.");
  ed.btnOKClick();
  prompter.VerifyDone();
}

// The JSON mode colours member names, strings, numbers and literals, each as
// the highlighter's format for it, line by line as the user types.
TEST(JsonHighlighter, TokensOfALine) {
  using K = TJsonHighlighter::TKind;
  using T = TJsonHighlighter::TToken;
  // A token is a start, a length and a kind, with quotes included: in `  "name": "a b",` the key
  // "name" starts at 2 and is 6 long, and the string "a b" starts at 10 and is 5 long.
  const struct {
    const char *Line;
    std::vector<T> Tokens;
  } rows[] = {
      {R"(  "name": "a b",)", {{2, 6, K::Key}, {10, 5, K::String}}},
      {R"("flex" :2, "rows": -3.5e2)", {{0, 6, K::Key}, {8, 1, K::Number}, {11, 6, K::Key}, {19, 6, K::Number}}},
      {R"([true, false, null, nullish])", {{1, 4, K::Literal}, {7, 5, K::Literal}, {14, 4, K::Literal}}},
      {R"("say \"hi\":", 1)", {{0, 13, K::String}, {15, 1, K::Number}}},
      {R"("open string)", {{0, 12, K::String}}},
      {R"({ } [ ] , :)", {}},
  };
  // Other rows show that a string followed by a colon, even after a space, is a key; that a sign
  // and an exponent belong to the number; that escaped quotes stay inside the string; that an open
  // string runs to the end of the line; that "nullish" is no literal; and that punctuation gets no
  // token.
  for (const auto &r : rows) EXPECT_EQ(TJsonHighlighter::Tokens(QString::fromUtf8(r.Line)), r.Tokens) << r.Line;
}

TEST_P(TemplateWidgets, SchemaEditorColoursItsJsonMode) {
  TdlgTemplateEditor ed(prompter, nullptr, nullptr);
  ed.LoadSchema(R"({"title":"T","sections":[{"title":"S","rows":[{"fields":[{"name":"a","type":"textarea","rows":5}]}]}]})");
  ed.edtName->setText("Form");
  // Clicking switches to JSON mode, where the highlighter hangs from the editor's document.
  QTest::mouseClick(ed.btnJson, Qt::LeftButton);
  auto *highlighter = ed.memJson->document()->findChild<TJsonHighlighter *>();
  ASSERT_NE(highlighter, nullptr);
  // The colour under each token of the text the editor wrote.
  QMap<QString, QColor> seen;
  // Maps each coloured piece of text to its colour, block by block from the formats the
  // highlighter set; text that occurs twice keeps the colour seen last.
  for (QTextBlock b = ed.memJson->document()->begin(); b.isValid(); b = b.next())
    for (const QTextLayout::FormatRange &f : b.layout()->formats())
      seen[b.text().mid(f.start, f.length)] = f.format.foreground().color();
  using K = TJsonHighlighter::TKind;
  EXPECT_EQ(seen.value(R"("title")"), highlighter->Format(K::Key).foreground().color());
  EXPECT_EQ(seen.value(R"("textarea")"), highlighter->Format(K::String).foreground().color());
  EXPECT_EQ(seen.value("5"), highlighter->Format(K::Number).foreground().color());
  // Keys and strings must differ in colour, or the key check above could pass on a string's
  // format.
  EXPECT_NE(highlighter->Format(K::Key).foreground().color(), highlighter->Format(K::String).foreground().color());
  // Typing recolours the line.
  QTextCursor end(ed.memJson->document());
  end.movePosition(QTextCursor::End);
  // The inserted text is a new last line holding only "true", which must get exactly one Literal
  // format.
  end.insertText("\ntrue");
  const QTextBlock last = ed.memJson->document()->lastBlock();
  ASSERT_EQ(last.layout()->formats().size(), 1);
  EXPECT_EQ(last.layout()->formats()[0].format.foreground().color(), highlighter->Format(K::Literal).foreground().color());
}

QOR_BOTH_BACKENDS(TemplateWidgets);

}  // namespace

#include "TemplateWidgetsTest.moc"
