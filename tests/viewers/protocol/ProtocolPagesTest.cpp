// The protocol pages as text: template filling, escaping, the form data block
// and the package's registration. No browser runs here.
#include "ViewerPackageCheck.h"
#include "unit_ProtocolPageBuilder.h"
#include "unit_ProtocolPlugin.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include "TreePath.h"

namespace {

// One builder over the templates directory in the source tree serves every test here; the tests
// only call its Build methods, so it can be shared.
const TProtocolPageBuilder kShipped{qortest::TreePath(TEMPLATES_DIR)};

// The baseline header that tests copy and then change field by field: the title "Run 7", the type
// ptExperiment, a state and a date, with the last four fields empty.
TProtocolHeader Header() {
  return {QStringLiteral("Run 7"),
          QStringLiteral("ptExperiment"),
          QStringLiteral("vsDraft"),
          QStringLiteral("01/02/2024"),
          QString(),
          QString(),
          QString(),
          QString()};
}

// The JSON data block a page hands to its start-up script.
QJsonObject DataBlock(const QString& page) {
  // The tag is 32 characters long. If it starts at 100 and the next "</script>" is at 150, the
  // JSON is the 18 characters from 132 to 149.
  const QString open = QStringLiteral("<script type=\"application/json\">");
  const qsizetype start = page.indexOf(open);
  // A page without a data block, or one whose text is not a JSON object, gives an empty object.
  // Checks on its members then fail rather than crash.
  if (start < 0) return {};
  const qsizetype end = page.indexOf(QStringLiteral("</script>"), start);
  const QString text = page.mid(start + open.size(), end - start - open.size());
  return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Null data and whitespace-only data both drop the form data section and leave no "{{" marker
// unfilled. Any other text is HTML-escaped inside a <pre>.
TEST(ProtocolViewerPage, FormDataSectionOnlyForNonBlankData) {
  for (const QString& blank : {QString(), QStringLiteral("  \n\t ")}) {
    const QString page = kShipped.BuildViewerHTML(Header(), blank, 1);
    EXPECT_FALSE(page.contains(QStringLiteral("class=\"formdata\""))) << blank.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("{{"))) << "markers left in the page";
  }
  const QString page = kShipped.BuildViewerHTML(Header(), QStringLiteral("a < b & c"), 1);
  EXPECT_TRUE(page.contains(QStringLiteral("<pre>a &lt; b &amp; c</pre>")));
}

// The rows are: no model with a manufacturer and location, which gives no equipment block at all;
// a model without a location, which gives the block but no location row; a model with a location,
// which gives both.
TEST(ProtocolViewerPage, EquipmentBlockNeedsAModelAndLocationItsOwnValue) {
  struct Case {
    QString model, manufacturer, location;
    bool equipment, location_row;
  } cases[] = {
      {QString(), QStringLiteral("Acme"), QStringLiteral("Lab 3"), false, false},
      {QStringLiteral("X-200"), QStringLiteral("Acme"), QString(), true, false},
      {QStringLiteral("X-200"), QString(), QStringLiteral("Lab 3"), true, true},
  };
  for (const Case& c : cases) {
    TProtocolHeader h = Header();
    h.EquipModel = c.model;
    h.EquipManufacturer = c.manufacturer;
    h.EquipLocation = c.location;
    // Each case is checked on the plain viewer page and on a template viewer page. The bare
    // template's <body> takes the header directly after it.
    for (const QString& page : {kShipped.BuildViewerHTML(h, {}, 1),
                                kShipped.BuildViewerTemplateHTML(h, {}, QStringLiteral("<html><body></body></html>"), 1)}) {
      EXPECT_EQ(page.contains(QStringLiteral("Equipment")), c.equipment) << c.model.toStdString();
      EXPECT_EQ(page.contains(QStringLiteral("Lab 3")), c.location_row) << c.model.toStdString();
      EXPECT_FALSE(page.contains(QStringLiteral("{{")));
    }
  }
}

// Inserted values are escaped, including "{{" as "&#123;&#123;", so they cannot act as
// placeholders. A "}}" without an opening pair is left as it is.
TEST(ProtocolViewerPage, ValuesAreTextNotMarkupNorPlaceholders) {
  TProtocolHeader h = Header();
  h.Title = QStringLiteral("<b>Cu & Zn</b> {{TYPE}}");
  h.ModifiedDate = QStringLiteral("{{/MODIFIED}}\"x\"");
  const QString page = kShipped.BuildViewerHTML(h, {}, 1);
  // The {{TYPE}} in the title stays literal while the real type still fills its own cell, so
  // inserted values are not scanned again.
  EXPECT_TRUE(page.contains(QStringLiteral("&lt;b&gt;Cu &amp; Zn&lt;/b&gt; &#123;&#123;TYPE}}")));
  EXPECT_FALSE(page.contains(QStringLiteral("<b>Cu")));
  // The type still lands in its own place, and the modified date in its row.
  EXPECT_TRUE(page.contains(QStringLiteral("<td>ptExperiment</td>")));
  // A "{{/MODIFIED}}" inside the date does not end the modified row's section early. The date
  // shows up whole in its cell.
  EXPECT_TRUE(page.contains(QStringLiteral("<td>&#123;&#123;/MODIFIED}}&quot;x&quot;</td>")));
}

// The header goes straight after a <body> tag that has no attributes, matched in any case as
// <BODY> shows. With attributes on the tag, the header is put in front of the whole page.
TEST(ProtocolViewerPage, HeaderGoesAfterPlainBodyTagElseInFront) {
  const QString plain =
      kShipped.BuildViewerTemplateHTML(Header(), {}, QStringLiteral("<html><head></head><BODY><p id=form></p></body></html>"), 1);
  EXPECT_LT(plain.indexOf(QStringLiteral("<BODY>")), plain.indexOf(QStringLiteral("Run 7")));
  EXPECT_LT(plain.indexOf(QStringLiteral("Run 7")), plain.indexOf(QStringLiteral("<p id=form>")));

  const QString styled = kShipped.BuildViewerTemplateHTML(
      Header(), {}, QStringLiteral("<html><head></head><body class=\"f\"><p id=form></p></body></html>"), 1);
  EXPECT_LT(styled.indexOf(QStringLiteral("Run 7")), styled.indexOf(QStringLiteral("<html>")));
}

// The bridge script, which defines window.extractFormData, goes before the head's closing tag, and
// that tag is matched in any case.
TEST(ProtocolFormPage, BridgeScriptGoesIntoTheHead) {
  const QString page = kShipped.BuildEditorTemplateHTML(QStringLiteral("<html><HEAD></HEAD><body></body></html>"), {}, false, 1);
  const qsizetype bridge = page.indexOf(QStringLiteral("window.extractFormData"));
  ASSERT_GE(bridge, 0);
  EXPECT_LT(bridge, page.indexOf(QStringLiteral("</HEAD>")));
}

// InjectScript puts the script before </head> if there is one, else before </body>, else at the
// end. Tags are matched in any case.
TEST(ProtocolFormPage, InjectScriptPlaces) {
  struct Case {
    QString html, expected;
  } cases[] = {
      {QStringLiteral("<head></HEAD><body></body>"), QStringLiteral("<head>S</HEAD><body></body>")},
      {QStringLiteral("<body></BODY>"), QStringLiteral("<body>S</BODY>")},
      {QStringLiteral("<p>x</p>"), QStringLiteral("<p>x</p>S")},
  };
  for (const Case& c : cases) EXPECT_EQ(TProtocolPageBuilder::InjectScript(c.html, QStringLiteral("S")), c.expected);
}

// A section {{?S}}…{{/S}} keeps its content, with {{S}} filled, when the value is not empty, and
// is removed whole when it is. Markers in reverse order, or a {{S}} outside any section, are left
// untouched.
TEST(ProtocolFormPage, SectionRule) {
  struct Case {
    QString html, value, expected;
  } cases[] = {
      {QStringLiteral("a{{?S}}<{{S}}>{{/S}}b"), QStringLiteral("v"), QStringLiteral("a<v>b")},
      {QStringLiteral("a{{?S}}<{{S}}>{{/S}}b"), QString(), QStringLiteral("ab")},
      {QStringLiteral("a{{/S}}<{{S}}>{{?S}}b"), QStringLiteral("v"), QStringLiteral("a{{/S}}<{{S}}>{{?S}}b")},
      {QStringLiteral("a{{S}}b"), QStringLiteral("v"), QStringLiteral("a{{S}}b")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TProtocolPageBuilder::ApplySection(c.html, QStringLiteral("S"), c.value), c.expected) << c.html.toStdString();
}

// Form data reaches the page as a JSON value: whatever it holds, the block
// cannot end early and reads back unchanged.
TEST(ProtocolFormPage, FormDataBlockHoldsAnyText) {
  // The text holds quotes, backslashes, a closing script tag, a comment opener, U+2028 and U+2029,
  // and non-ASCII letters. It must come back unchanged through JSON parsing while none of these
  // shows raw in the page.
  const QString nasty = QStringLiteral("{\"a\":\"'\\\" \\\\ </script><script>alert(1)</script> <!-- ") + QChar(0x2028) +
                        QChar(0x2029) + QStringLiteral(" Größe µm 温度\\n\"}");
  const QString page =
      kShipped.BuildEditorTemplateHTML(QStringLiteral("<html><head></head><body></body></html>"), nasty, true, 42);
  EXPECT_FALSE(page.contains(QStringLiteral("<script>alert")));
  EXPECT_FALSE(page.contains(QChar(0x2028)));
  const QJsonObject block = DataBlock(page);
  EXPECT_EQ(block.value(QStringLiteral("formData")).toString(), nasty);
  // The page number and the boolean argument show up in the block as "page" and "disable". "fill"
  // is true for this JSON object.
  EXPECT_EQ(block.value(QStringLiteral("page")).toInt(), 42);
  EXPECT_TRUE(block.value(QStringLiteral("fill")).toBool());
  EXPECT_TRUE(block.value(QStringLiteral("disable")).toBool());
}

// A template with no </body> still gets its start-up block, added at the end, with the data
// intact.
TEST(ProtocolFormPage, StartupWithoutBodyEndTagIsAppended) {
  const QString page =
      kShipped.BuildEditorTemplateHTML(QStringLiteral("<input name=a>"), QStringLiteral("{\"a\":\"1\"}"), false, 3);
  EXPECT_EQ(DataBlock(page).value(QStringLiteral("formData")).toString(), QStringLiteral("{\"a\":\"1\"}"));
}

// Data holding a JSON object, from a former form page, sets fill and leaves the textarea empty.
// Plain text goes escaped into the textarea with fill off. Empty data gives an empty textarea and
// no fill.
TEST(ProtocolFormPage, FreeTextPageByKindOfData) {
  struct Case {
    QString data;
    bool fill;
    QString inTextArea;
  } cases[] = {
      {QStringLiteral("{\"old\":\"form\"}"), true, QString()},
      {QStringLiteral("plain <i>text</i> & more"), false, QStringLiteral("plain &lt;i&gt;text&lt;/i&gt; &amp; more")},
      {QString(), false, QString()},
  };
  for (const Case& c : cases) {
    const QString page = kShipped.BuildEditorFreeTextHTML(c.data, false, 1);
    EXPECT_FALSE(page.contains(QStringLiteral("{{"))) << c.data.toStdString();
    EXPECT_EQ(DataBlock(page).value(QStringLiteral("fill")).toBool(), c.fill) << c.data.toStdString();
    // The textarea content must sit between a line feed and </textarea>. For the empty cases this
    // means a line feed directly before the closing tag.
    EXPECT_TRUE(page.contains(QStringLiteral("\n") + c.inTextArea + QStringLiteral("</textarea>"))) << c.data.toStdString();
  }
}

// Building the builder over an empty directory does not throw; templates are read when a page is
// built. The error text must name the template that was missing.
TEST(ProtocolFormPage, MissingPageTemplateIsAnErrorNamingTheFile) {
  qortest::TempDir empty;
  const TProtocolPageBuilder builder(QString::fromStdString(empty.path().string()));
  try {
    builder.BuildEditorFreeTextHTML(QStringLiteral("x"), false, 1);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("editor_freetext.html"), std::string::npos) << e.what();
  }
}

// Rich text reaches a form page only as the cleaner left it: the data block
// carries the stored data unchanged (it is written back as it was) and,
// beside it, the cleaned markup of every member that could hold markup.
TEST(ProtocolFormPage, RichTextReachesThePageCleaned) {
  // "r" carries an event handler and "t" carries an ampersand and an unknown tag. "plain" has no
  // markup characters and "n" is a number. Only "r" and "t" show up in richText.
  const QJsonObject stored{{"r", "<img src=x onerror=alert(1)><b>bold</b>"},
                           {"t", "R&D <notes>"},
                           {"plain", "no markup"},
                           {"n", 5}};
  const QString data = QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact));
  const QString form = QStringLiteral("<html><head></head><body><div data-name=r></div></body></html>");
  // The editor and viewer template pages both carry formData byte for byte as stored, with the
  // cleaned copies beside it.
  for (const QString& page : {kShipped.BuildEditorTemplateHTML(form, data, false, 1),
                              kShipped.BuildViewerTemplateHTML(Header(), data, form, 1)}) {
    const QJsonObject block = DataBlock(page);
    EXPECT_EQ(block.value(QStringLiteral("formData")).toString(), data);
    EXPECT_EQ(block.value(QStringLiteral("richText")).toObject(),
              (QJsonObject{{"r", "<img src=\"x\"><b>bold</b>"}, {"t", "R&amp;D "}}));
  }
  // The free-text page shows its text as text: nothing to clean.
  EXPECT_FALSE(DataBlock(kShipped.BuildEditorFreeTextHTML(data, false, 1)).contains(QStringLiteral("richText")));
}

// Every page carries a policy that lets run exactly its own scripts (by
// hash) and nothing else, as the first thing after its doctype.
TEST(ProtocolPages, EveryPageAllowsOnlyItsOwnScripts) {
  // A minimal template with a doctype, so the policy must follow the doctype and not sit at
  // position 0.
  const QString form = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"></head><body></body></html>");
  // The head the form generator writes: its toolbar helper would be refused
  // by the policy (an error in the log per page), and the bridge does its work.
  const QString generated = QStringLiteral(
      "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><style>p{}</style>"
      "<script>function execCmd(c){document.execCommand(c,false,null);}</script></head><body>"
      "<div class=\"rt-bar\"><button type=\"button\" onclick=\"execCmd('bold')\" title=\"Bold\"><b>B</b></button></div>"
      "</body></html>");
  // All seven pages come from every build method, with plain, minimal and generated templates and
  // both kinds of free-text data.
  const struct {
    const char* what;
    QString page;
  } pages[] = {
      {"viewer", kShipped.BuildViewerHTML(Header(), QStringLiteral("text"), 1)},
      {"viewer with template", kShipped.BuildViewerTemplateHTML(Header(), QStringLiteral("{}"), form, 2)},
      {"form", kShipped.BuildEditorTemplateHTML(form, QStringLiteral("{}"), false, 3)},
      {"generated form", kShipped.BuildEditorTemplateHTML(generated, QStringLiteral("{}"), false, 6)},
      {"viewer with generated form", kShipped.BuildViewerTemplateHTML(Header(), QStringLiteral("{}"), generated, 7)},
      {"free text", kShipped.BuildEditorFreeTextHTML(QStringLiteral("text"), false, 4)},
      {"former form as free text", kShipped.BuildEditorFreeTextHTML(QStringLiteral("{\"a\":1}"), true, 5)},
  };
  const QRegularExpression meta(QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"([^\"]*)\">"));
  // Only <script> tags without attributes match, so the JSON data block, which has a type
  // attribute, is never hashed as a script. The lazy (.*?) stops at the first closing tag.
  const QRegularExpression script(QStringLiteral("<script>(.*?)</script>"), QRegularExpression::DotMatchesEverythingOption);
  for (const auto& p : pages) {
    const auto found = meta.match(p.page);
    ASSERT_TRUE(found.hasMatch()) << p.what;
    const qsizetype doctype = p.page.indexOf(QStringLiteral("<!DOCTYPE"), 0, Qt::CaseInsensitive);
    // The policy meta must start right after the doctype's ">", or at position 0 when the page has
    // no doctype.
    EXPECT_EQ(found.capturedStart(), doctype < 0 ? 0 : p.page.indexOf(u'>', doctype) + 1) << p.what;
    const QString policy = found.captured(1);
    EXPECT_TRUE(policy.startsWith(QStringLiteral("default-src 'none'; script-src 'sha256-"))) << policy.toStdString();
    // Without unsafe-eval or unsafe-hashes, inline handlers such as the generated toolbar's
    // onclick stay blocked.
    EXPECT_FALSE(policy.contains(QStringLiteral("unsafe-eval")));
    EXPECT_FALSE(policy.contains(QStringLiteral("unsafe-hashes")));
    // Each script of the page is allowed by its hash, and nothing else is.
    QStringList hashes;
    // Each bare script's UTF-8 text is hashed with SHA-256, base64-encoded and quoted in the
    // policy's 'sha256-…' form.
    for (auto it = script.globalMatch(p.page); it.hasNext();) {
      const QByteArray text = it.next().captured(1).toUtf8();
      hashes << QStringLiteral("'sha256-") +
                    QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64()) +
                    QLatin1Char('\'');
    }
    EXPECT_FALSE(hashes.isEmpty()) << p.what;
    // The second "; "-separated directive must equal "script-src " followed by exactly these
    // hashes in page order. An extra, missing or reordered hash fails.
    const QString scriptSrc = policy.section(QStringLiteral("; "), 1, 1);
    EXPECT_EQ(scriptSrc, QStringLiteral("script-src ") + hashes.join(u' ')) << p.what;
  }
  // A page template written with Windows line breaks: the hash is that of
  // the text the parser hands on (line feeds only), which the page holds.
  qortest::TempDir dir;
  for (const char* name : {"editor_freetext.html", "protocol.js"}) {
    QFile in(qortest::TreePath(TEMPLATES_DIR) + QLatin1Char('/') + QString::fromLatin1(name));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    // CRLF is first folded to LF and then every LF becomes CRLF. Without the first step, existing
    // CRLF pairs would turn into CR CR LF.
    text.replace("\r\n", "\n").replace("\n", "\r\n");
    qortest::writeFile(dir, name, text);
  }
  const QString crlf =
      TProtocolPageBuilder(QString::fromStdString(dir.path().string())).BuildEditorFreeTextHTML(QStringLiteral("t"), false, 1);
  // The first bare script is the bridge. Its text carries no CR, and the policy must hold the hash
  // of that line-feed-only text, not of the file's bytes.
  const QString bridge = script.match(crlf).captured(1);
  EXPECT_FALSE(bridge.contains(u'\r'));
  EXPECT_TRUE(meta.match(crlf).captured(1).contains(QString::fromLatin1(
      QCryptographicHash::hash(bridge.toUtf8(), QCryptographicHash::Sha256).toBase64())));
}

TEST(ProtocolViewerPackage, RegistersTheProtocolViewerWithItsEditor) {
  // The package must register "Protocol Viewer" for the ".protocol" extension, with all four flags
  // off.
  ExpectPackageRegisters(PACKAGE_FILE,
                         {QStringLiteral("Protocol Viewer"), QStringLiteral(".protocol"), false, false, false, false});
  TQORProtocolViewerPlugin plugin;
  // The plugin must also be reachable through qobject_cast as an IProtocolEditor.
  EXPECT_NE(qobject_cast<IProtocolEditor*>(&plugin), nullptr);
  const TPluginParams params = plugin.GetParams();
  EXPECT_EQ(params.PType, ptFile);
  EXPECT_FALSE(params.IntOpen);
  EXPECT_FALSE(params.AcceptsPartialLoad);
  // A freshly built plugin has no frame yet.
  EXPECT_FALSE(plugin.HasFrame()) << "the frame comes only when a host asks for it";
}

}  // namespace
