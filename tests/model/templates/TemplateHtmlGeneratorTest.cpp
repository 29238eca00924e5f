// Form schemas: the validator's messages, the generated page (one golden page
// covering every field type) and the safety of what the page carries.
#include <gtest/gtest.h>

#include <QFile>

#include "ModelTestSupport.h"
#include "templates/unit_TemplateHtmlGenerator.h"
#include "TreePath.h"

namespace {

// Tests TTemplateHtmlGenerator. ValidateSchema returns the first fault of a JSON form schema as a
// message prefixed with its path, or an empty string when the schema is valid. GenerateHtml turns
// a schema object into a complete HTML page. The page is checked against a golden file and by
// layout rules. The tests also check how the accent colour fills the style sheet and which markup
// survives when carried in titles, labels, names and options.
struct SchemaCase {
  const char *name;
  const char *schema;
  const char *message;  // "" when valid; a prefix ending in "*" compares the start only
};

class ValidateSchema : public ::testing::TestWithParam<SchemaCase> {};

// A message ending in "*" is matched as a prefix, because the rest is the JSON parser's own text.
// The star is chopped off before comparing.
TEST_P(ValidateSchema, GivesTheFirstFault) {
  const SchemaCase &c = GetParam();
  const QString got = TTemplateHtmlGenerator::ValidateSchema(QString::fromUtf8(c.schema));
  QString want = QString::fromUtf8(c.message);
  if (want.endsWith(u'*')) {
    want.chop(1);
    EXPECT_TRUE(got.startsWith(want)) << got.toStdString();
    EXPECT_GT(got.size(), want.size()) << "the parser's own message follows";
  } else {
    EXPECT_EQ(got, want);
  }
}

// Checks run in this order: blank text, JSON parse errors including text after the object, a
// non-object root, the sections array, then each section's rows and each row's fields, and per
// field its name before its type. The type must be one of the eight lower-case names in the last
// case. A non-string type is quoted as its JSON text, "5". Extra keys, a non-string name and
// non-array options all pass.
const SchemaCase kSchemaCases[] = {
    {"Empty", "", "Schema is empty"},
    {"WhiteSpaceOnly", " \r\n\t ", "Schema is empty"},
    {"Malformed", "{\"sections\": [", "Invalid JSON: *"},
    {"TrailingGarbage", "{} x", "Invalid JSON: *"},
    {"ArrayRoot", "[]", "Root must be a JSON object"},
    {"StringRoot", "\"sections\"", "Root must be a JSON object"},
    {"NoSections", "{\"title\":\"x\"}", "Missing \"sections\" array"},
    {"SectionsObject", "{\"sections\":{}}", "\"sections\" must be an array"},
    {"SectionNotObject", "{\"sections\":[{\"rows\":[]},3]}", "sections[1] must be an object"},
    {"SectionWithoutRows", "{\"sections\":[{\"title\":\"a\"}]}", "sections[0]: missing \"rows\""},
    {"RowsNotArray", "{\"sections\":[{\"rows\":\"x\"}]}", "sections[0]: \"rows\" must be an array"},
    {"RowNotObject", "{\"sections\":[{\"rows\":[{\"fields\":[]},[]]}]}", "sections[0].rows[1] must be an object"},
    {"RowWithoutFields", "{\"sections\":[{\"rows\":[{}]}]}", "sections[0].rows[0]: missing \"fields\""},
    {"FieldsNotArray", "{\"sections\":[{\"rows\":[{\"fields\":null}]}]}", "sections[0].rows[0]: \"fields\" must be an array"},
    {"FieldNotObject", "{\"sections\":[{\"rows\":[{\"fields\":[\"a\"]}]}]}", "sections[0].rows[0].fields[0] must be an object"},
    {"FieldWithoutName", "{\"sections\":[{\"rows\":[{\"fields\":[{\"type\":\"text\"}]}]}]}",
     "sections[0].rows[0].fields[0]: missing \"name\""},
    {"FieldWithoutType", "{\"sections\":[{\"rows\":[{\"fields\":[{\"name\":\"a\"}]}]}]}",
     "sections[0].rows[0].fields[0]: missing \"type\""},
    {"TypeCaseMatters", "{\"sections\":[{\"rows\":[{\"fields\":[{\"name\":\"a\",\"type\":\"Text\"}]}]}]}",
     "sections[0].rows[0].fields[0]: unknown type \"Text\""},
    {"TypeNotText", "{\"sections\":[{\"rows\":[{\"fields\":[{\"name\":\"a\",\"type\":5}]}]}]}",
     "sections[0].rows[0].fields[0]: unknown type \"5\""},
    // A section is checked completely before the next one.
    {"FirstSectionFirst", "{\"sections\":[{\"rows\":[{\"fields\":[]},{\"fields\":[{\"name\":\"a\",\"type\":\"x\"}]}]},{}]}",
     "sections[0].rows[1].fields[0]: unknown type \"x\""},
    {"EmptySections", "{\"sections\":[]}", ""},
    {"EmptyRowsAndFields", "{\"sections\":[{\"rows\":[]},{\"rows\":[{\"fields\":[]}]}]}", ""},
    {"AllTypesAnyExtras",
     "{\"sections\":[{\"rows\":[{\"fields\":[{\"name\":1,\"type\":\"text\",\"flex\":\"wide\"},{\"name\":\"b\",\"type\":"
     "\"number\"},"
     "{\"name\":\"c\",\"type\":\"date\"},{\"name\":\"d\",\"type\":\"textarea\"},{\"name\":\"e\",\"type\":\"select\",\"options\":"
     "7},"
     "{\"name\":\"f\",\"type\":\"checkbox\"},{\"name\":\"g\",\"type\":\"checkbox-group\"},{\"name\":\"h\",\"type\":\"richtext\"}]"
     "}]}]}",
     ""},
};

// The case name becomes the test name, so each one must be unique and usable as an identifier.
INSTANTIATE_TEST_SUITE_P(Cases, ValidateSchema, ::testing::ValuesIn(kSchemaCases),
                         [](const auto &info) { return std::string(info.param.name); });

QString page(const char *schema) { return TTemplateHtmlGenerator::GenerateHtml(QString::fromUtf8(schema)); }
// The body of a generated page (between "<body>" and "</body>").
QString body(const char *schema) {
  const QString p = page(schema);
  // 6 is the length of "<body>", so b indexes the first character after the tag.
  const int b = p.indexOf("<body>") + 6;
  return p.mid(b, p.indexOf("</body>") - b);
}

TEST(GenerateHtml, GoldenPageOfEveryFieldType) {
  // Covers every field type, number flex values, textarea and richtext rows, both shapes of
  // option, an untitled section and a section with an empty title. The page title carries markup.
  const char *schema = R"~({
    "title": "Deposition <b>run</b>", "accentColor": "#117a65", "version": 1,
    "sections": [
      {"title": "Setup", "rows": [
        {"fields": [{"name": "operator", "type": "text", "label": "Operator", "placeholder": "Name"},
                    {"name": "power", "type": "number", "label": "Power (W)", "flex": 2},
                    {"name": "day", "type": "date", "flex": 1}]},
        {"fields": [{"name": "substrate", "type": "select", "label": "Substrate",
                     "options": [{"value": "si", "label": "Si (100)"}, "skipped", {"value": "glass", "label": "Glass"}]}]}
      ]},
      {"rows": [
        {"fields": [{"name": "notes", "type": "textarea", "label": "Notes", "rows": 5, "placeholder": "Observations"},
                    {"name": "cleaned", "type": "checkbox", "label": "Substrate cleaned"}]},
        {"fields": [{"name": "checks", "type": "checkbox-group", "label": "Checks",
                     "options": [{"name": "leak", "label": "Leak test"}, {"name": "bake", "label": "Bake-out"}]}]},
        {"fields": [{"name": "summary", "type": "richtext", "label": "Summary", "rows": 10}]}
      ]},
      {"title": "", "rows": []}
    ]})~";
  QFile golden(qortest::TreePath(QOR_TEST_DATA_DIR "/golden_form.html"));
  // QOR_UPDATE_GOLDEN=1 rewrites the file after a deliberate change of the page.
  if (qEnvironmentVariableIsSet("QOR_UPDATE_GOLDEN")) {
    ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
    // The file is stored with a trailing newline, and the comparison below trims it away.
    golden.write(page(schema).toUtf8() + "\n");
    golden.close();
  }
  ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
  EXPECT_EQ(page(schema), QString::fromUtf8(golden.readAll()).trimmed());
}

// These expectations show that a field without a label shows its name as the label, and that an
// absent placeholder is written as an empty attribute.
TEST(GenerateHtml, LayoutRules) {
  // Only the sections array: the head, an empty body and no heading.
  EXPECT_EQ(body(R"({"sections":[]})"), QString());
  // The head begins with a fixed doctype, charset and style sheet before anything taken from the
  // schema.
  EXPECT_TRUE(page(R"({"sections":[]})").startsWith("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><style>body{"));
  // One field: no column wrapper, flex ignored.
  EXPECT_EQ(body(R"({"sections":[{"rows":[{"fields":[{"name":"a","type":"text","flex":5}]}]}]})"),
            R"(<fieldset><label>a</label><input type="text" name="a" placeholder=""></fieldset>)");
  // Two fields: a flex of 1 or a text flex gives a plain column.
  EXPECT_EQ(
      body(R"({"sections":[{"rows":[{"fields":[{"name":"a","type":"date","flex":1},{"name":"b","type":"date","flex":"3"}]}]}]})"),
      R"(<fieldset><div class="row"><div class="col"><label>a</label><input type="date" name="a" placeholder=""></div>)"
      R"(<div class="col"><label>b</label><input type="date" name="b" placeholder=""></div></div></fieldset>)");
  // Rich-text height never below 80 px; textarea rows default to 3.
  EXPECT_TRUE(
      body(R"({"sections":[{"rows":[{"fields":[{"name":"r","type":"richtext","rows":2}]}]}]})").contains("min-height:80px"));
  // With no rows given, rich text still gets the 80 px floor.
  EXPECT_TRUE(body(R"({"sections":[{"rows":[{"fields":[{"name":"r","type":"richtext"}]}]}]})").contains("min-height:80px"));
  EXPECT_TRUE(body(R"({"sections":[{"rows":[{"fields":[{"name":"t","type":"textarea"}]}]}]})").contains("rows=\"3\""));
  // A section without title has no legend; an empty title an empty legend.
  EXPECT_EQ(body(R"({"sections":[{"rows":[]},{"title":"","rows":[]}]})"),
            "<fieldset></fieldset><fieldset><legend></legend></fieldset>");
}

TEST(GenerateHtml, AccentColourReachesEveryUse) {
  const QString p = page(R"({"accentColor":"red","sections":[]})");
  // The colour fills four declarations, one of them a border. Without a colour the default #4a90d9
  // takes the same four places, and the {{ACCENT}} mark never reaches the page.
  EXPECT_EQ(p.count("red;"), 4);
  EXPECT_EQ(p.count("solid red;"), 1);
  EXPECT_FALSE(p.contains("#4a90d9"));
  EXPECT_FALSE(p.contains("{{ACCENT}}"));
  EXPECT_EQ(page(R"({"sections":[]})").count("#4a90d9"), 4);
}

// Text that is not exactly one JSON object, including an object followed by more text, gives an
// empty string rather than a page.
TEST(GenerateHtml, NotAnObjectGivesNothing) {
  for (const char *text : {"", "   ", "[1,2]", "\"x\"", "{\"sections\":", "{\"a\":1}}", "nul"})
    EXPECT_EQ(page(text), QString()) << text;
  // Objects that would fail validation still give a page, never a crash.
  for (
      const char *text :
      {R"({"sections":{}})", R"({"sections":[1,{"rows":3},{"rows":[7,{"fields":"x"}]}]})",
       R"({"sections":[{"rows":[{"fields":[1,null,{"type":["a"]},{"name":{"x":1},"type":"select","options":[null,{"value":[1]}]}]}]}]})"})
    EXPECT_TRUE(page(text).endsWith("</body></html>")) << text;
}

// Schemas come from files and packages of other people: the page must not
// run what they carry.
TEST(GenerateHtml, AttributesEscapedAndActiveMarkupStripped) {
  // Each string plants one kind of markup: scripts, event handlers, a javascript link, an iframe,
  // attribute break-outs in a name, a placeholder and an option value, and an apostrophe in a
  // checkbox name.
  const QString b = body(R"~({"title":"Run <b>1</b><script>alert(1)</script>",
    "sections":[{"title":"<img src=x onerror=\"alert(2)\">Setup","rows":[{"fields":[
      {"name":"a\" onfocus=\"alert(3)","type":"text","label":"<a href=\"javascript:alert(4)\" title='t'>Power</a>","placeholder":"\"><script>x</script>"},
      {"name":"s","type":"select","options":[{"value":"v\"><b","label":"<i onclick=alert(5)>Glass</i>"}]},
      {"name":"g","type":"checkbox-group","options":[{"name":"n'x","label":"<SCRIPT>bad()</SCRIPT>ok"}]},
      {"name":"r<","type":"richtext","label":"<iframe src=\"http://x\"></iframe>Notes"}]}]}]})~");
  // Scripts go together with their content, handler attributes and javascript links are dropped,
  // and the iframe is removed.
  for (const char *gone : {"alert(1)", "alert(2)", "alert(4)", "alert(5)", "onerror", "javascript", "bad()", "iframe"})
    EXPECT_FALSE(b.contains(gone)) << gone << " in " << b.toStdString();
  EXPECT_FALSE(b.contains("<script", Qt::CaseInsensitive));
  EXPECT_FALSE(b.contains("onfocus=\""));
  // Harmless markup stays markup.
  EXPECT_TRUE(b.contains("<h2>Run <b>1</b></h2>"));
  // Kept tags have their attributes rewritten in double quotes: src=x becomes src="x", and
  // title='t' becomes title="t".
  EXPECT_TRUE(b.contains("<legend><img src=\"x\">Setup</legend>"));
  EXPECT_TRUE(b.contains("<label><a title=\"t\">Power</a></label>"));
  EXPECT_TRUE(b.contains("<label>Notes</label>"));
  // Attribute values are text: quotes and brackets escaped.
  EXPECT_TRUE(b.contains("name=\"a&quot; onfocus=&quot;alert(3)\""));
  // Placeholder text is escaped, so the closing quote and the script tags stay inside the
  // attribute.
  EXPECT_TRUE(b.contains("placeholder=\"&quot;&gt;&lt;script&gt;x&lt;/script&gt;\""));
  EXPECT_TRUE(b.contains("<option value=\"v&quot;&gt;&lt;b\"><i>Glass</i></option>"));
  // The apostrophe becomes &#39;, and the label keeps only "ok" once the script element is
  // stripped.
  EXPECT_TRUE(b.contains("name=\"n&#39;x\"> ok</label>"));
  // Rich text carries its name in data-name, escaped like any other attribute.
  EXPECT_TRUE(b.contains("data-name=\"r&lt;\""));

  // The accent colour cannot leave its declaration.
  const QString p = page(R"({"accentColor":"red;}</style><script>alert(6)</script>","sections":[]})");
  // A colour that tries to close the style element is discarded whole, so the default fills all
  // four places.
  EXPECT_FALSE(p.contains("alert"));
  EXPECT_EQ(p.count("#4a90d9"), 4);
}

}  // namespace
