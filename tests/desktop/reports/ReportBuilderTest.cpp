/*
 * Tests TReportBuilder::BuildReport, the HTML report writer. Items come from the ReportFixture
 * helpers and the generation time is fixed, so the output is the same on every run. The tests
 * compare against a reviewed golden file and then check headings and options, form rendering by
 * template, number formats per locale, checks on tag colours, escaping, RTF notes, embedded
 * pictures, the page rule and Base64 line wrapping. The last test parses the hostile item's report
 * with gumbo and walks the element tree for any script, event attribute, URL scheme other than
 * http, https or mailto, or unexpected style. The fixture sets the C locale for each test and
 * restores the system locale afterwards.
 */
#include <gtest/gtest.h>
#include <gumbo.h>

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include "HostileFixture.h"
#include "QtTestHelpers.h"
#include "ReportFixture.h"
#include "TempDir.h"
#include "reports/unit_ReportBuilder.h"
#include "TreePath.h"

using namespace qortest::report;

namespace {

// The fixed generation time; the footer strings expected below depend on it.
const QDateTime kGenerated(QDate(2025, 3, 14), QTime(12, 0, 0));

QString build(const std::vector<TReportItemData> &items, const TReportOptions &o = {}) {
  // Default options have every section on, as the option test below shows.
  return TReportBuilder::BuildReport(items, o, kGenerated);
}

// The part of the document between the first occurrence of From and the
// next occurrence of To after it.
QString between(const QString &html, const QString &from, const QString &to) {
  // With from "[" and to "]", "a[x]b" gives "x". A missing marker gives an empty string, which
  // cannot be told apart from an empty match.
  const qsizetype b = html.indexOf(from);
  if (b < 0) return {};
  const qsizetype e = html.indexOf(to, b + from.size());
  return e < 0 ? QString() : html.mid(b + from.size(), e - b - from.size());
}

// The procedure the golden report shows: every section with content.
struct GoldenProc {
  GoldenProc(const QString &root) {
    // Procedure 12 with every section filled: a form with a known template, free text, an RTF
    // note, a form with an unknown template, two values, two files (one with a preview), tags, a
    // comment and a signature. Child 13 shares only the signature.
    proc = item(12, QStringLiteral("Anneal series A"), TItemLevel::Proc, TItemType::Synthesis);
    proc->Description = QStringLiteral("Three anneals at rising temperature");
    proc->Properties = QStringLiteral(R"({"operator":"J. Doe","temperature":450,"ok":true,"none":null,"nested":{"a":1}})");
    proc->ModifiedDate = at(8, 14, 0);
    // Every key except "flags" matches a field of template 7. The checkbox group reads its options
    // dry and wet as keys at the top level.
    auto form = protocol(proc, QStringLiteral("Furnace run"), 7,
                         QStringLiteral(R"({"sample":"S-1","done":"TRUE","gas":"ar","temp":"450","dry":"1","wet":"no",)"
                                        R"("notes":"<p>Even <b>heating</b></p>"})"));
    form->ValidationStatus = vsApproved;
    form->EquipModel = QStringLiteral("F-200");
    form->EquipLocation = QStringLiteral("Lab 3");
    form->ModifiedDate = at(9, 8, 30);
    auto freeText = protocol(proc, QStringLiteral("Observations"), std::nullopt,
                             QStringLiteral("<p>Colour changed at <i>400 &deg;C</i></p>"), std::nullopt);
    freeText->ValidationStatus = vsInReview;
    protocol(proc, QStringLiteral("Lab note"), std::nullopt,
             QStringLiteral("{\\rtf1\\ansi{\\b Bold} start\\par{\\pntext \\u8226?\\tab}{\\*\\pn\\pnlvlblt}\\fi-360\\li360 first "
                            "point\\par}"),
             ptNote)
        ->ValidationStatus = vsRejected;
    // Template 99 is not in templates, so this form is shown as raw JSON.
    protocol(proc, QStringLiteral("Old form"), 99, QStringLiteral(R"({"x":"<1>"})"), ptMeasurement);
    templates[7] = formTemplate(
        7, QStringLiteral(R"({"sections":[{"title":"Run","rows":[{"fields":[{"name":"sample","label":"Sample"}]},)"
                          R"({"fields":[{"name":"done","type":"checkbox","label":"Done"},)"
                          R"({"name":"gas","type":"select","label":"Gas","options":[{"value":"ar","label":"Argon"}]},)"
                          R"({"name":"temp","type":"number"}]},)"
                          R"({"fields":[{"name":"flags","type":"checkbox-group","label":"Flags","options":[)"
                          R"({"name":"dry","label":"Dry"},{"name":"wet"}]}]},)"
                          R"({"fields":[{"name":"notes","type":"richtext","label":"Notes"}]}]}]})"));
    value(proc, QStringLiteral("T"), QStringLiteral("°C"), 450.0, 2.5, TRecType::EXP_CONDITION)->Description =
        QStringLiteral("Set point");
    value(proc, QStringLiteral("H"), QStringLiteral("GPa"), 1.23456);
    file(proc, 34, QStringLiteral("micrograph"), QStringLiteral(".tif"));
    file(proc, 35, QStringLiteral("log"), QStringLiteral(".txt"));
    // Only file 34 gets a preview, so the report has a single thumbnail.
    writePreview(root, 12, 34, QByteArray("preview-of-34"));

    // The fifth argument makes 12 the parent, so the child follows the procedure in the list.
    child = item(13, QStringLiteral("Quench"), TItemLevel::Action, TItemType::Treatment, 12);

    TReportItemData d = data(proc);
    d.Templates = &templates;
    d.StorageRoot = root;
    d.Tags = {tag(QStringLiteral("anneal"), QStringLiteral("#C04000")), tag(QStringLiteral("plain"), QString())};
    d.Comments = {comment(QStringLiteral("jdoe"), QStringLiteral("Looks good"))};
    auto s = std::make_shared<TSignature>();
    s->UserName = QStringLiteral("J. Doe");
    s->SignedDate = at(10, 17, 5);
    s->Meaning = QStringLiteral("Approved");
    s->Comment = QStringLiteral("final");
    s->ContentHash = QStringLiteral("ab12");
    d.Signature = s;
    d.HasSignature = true;
    d.IntegrityOk = true;
    TReportItemData c = data(child);
    c.Signature = s;
    c.HasSignature = true;
    items = {d, c};
  }
  std::shared_ptr<TItem> proc, child;
  TReportTemplates templates;
  std::vector<TReportItemData> items;
};

class ReportBuilder : public ::testing::Test {
 protected:
  // The C locale keeps decimal points and dates the same on every machine; the value test changes
  // the default for each case, and TearDown undoes it.
  void SetUp() override { QLocale::setDefault(QLocale::c()); }
  void TearDown() override { QLocale::setDefault(QLocale::system()); }
  QString root() const { return QString::fromStdString(dir.path().string()); }
  qortest::TempDir dir;
};

QString readText(const QString &path) {
  // A file that is missing or cannot be read gives an empty string, which the golden test reports
  // as "golden file missing".
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST_F(ReportBuilder, ProcedureReportMatchesTheReviewedGoldenFile) {
  GoldenProc g(root());
  const QString html = build(g.items);
  const QString golden = readText(qortest::TreePath(REPORTS_GOLDEN_DIR "/proc_report.html"));
  // The actual output is written before the asserts, so it is there to compare even when the
  // golden file is missing.
  if (html != golden) {
    // For review only; the golden file is never rewritten by the test.
    QFile out(qortest::TreePath(REPORTS_ACTUAL_DIR "/proc_report.actual.html"));
    if (out.open(QIODevice::WriteOnly)) out.write(html.toUtf8());
  }
  ASSERT_FALSE(golden.isEmpty()) << "golden file missing";
  EXPECT_EQ(html, golden) << "actual report written to " << qortest::TreePathStd(REPORTS_ACTUAL_DIR "/proc_report.actual.html");
}

TEST_F(ReportBuilder, ContentsAndPageBreaksOnlyBetweenItems) {
  const auto a = item(1, QStringLiteral("Alpha")), b = item(2, QStringLiteral("Beta"));
  // A single item has no contents list and no page break.
  const QString one = build({data(a)});
  EXPECT_FALSE(one.contains(QStringLiteral("Table of Contents")));
  EXPECT_FALSE(one.contains(QStringLiteral("<div class=\"page-break\">")));
  EXPECT_TRUE(one.contains(QStringLiteral("<div class=\"item-section\" id=\"item-0\"><h1>Alpha</h1>")));

  const QString two = build({data(a), data(b)});
  EXPECT_TRUE(
      two.contains(QStringLiteral("<li><a href=\"#item-0\">Alpha</a> <span class=\"badge badge-type\">Item &middot; "
                                  "Specimen</span></li><li><a href=\"#item-1\">Beta</a>")));
  // One break after the contents, one between the two sections.
  EXPECT_EQ(two.count(QStringLiteral("<div class=\"page-break\"></div>")), 2);
  EXPECT_TRUE(two.contains(QStringLiteral("</div><div class=\"page-break\"></div><div class=\"item-section\" id=\"item-1\">")));
  EXPECT_TRUE(
      two.endsWith(QStringLiteral("<div class=\"report-footer\">Generated by Orvelta &middot; 2025-03-14 12:00:00</div>"
                                  "</body></html>")));
}

TEST_F(ReportBuilder, EmptySectionsHaveNoHeadingAndOptionsLeaveSectionsOut) {
  GoldenProc g(root());
  // An item with just one empty protocol: only Metadata and Protocols have content, so only they
  // get headings.
  const auto bare = item(5, QStringLiteral("Bare"));
  protocol(bare, QStringLiteral("Only protocol"), std::nullopt, QString());
  TReportItemData d = data(bare);
  const QString html = build({d});
  for (const char *h :
       {"<h2>Values</h2>", "<h2>Files</h2>", "<h2>Tags</h2>", "<h2>Comments</h2>", "<h2>Electronic Signature</h2>"})
    EXPECT_FALSE(html.contains(QLatin1String(h))) << h;
  EXPECT_TRUE(html.contains(QStringLiteral("<h2>Metadata</h2>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<h2>Protocols</h2>")));

  // Each case names an option flag by pointer to member. Every flag is switched off once, alone,
  // and its heading must go while the rest of the report is built as before.
  struct Case {
    bool TReportOptions::*flag;
    const char *heading;
  } cases[] = {{&TReportOptions::IncludeMetadata, "<h2>Metadata</h2>"},
               {&TReportOptions::IncludeProtocols, "<h2>Protocols</h2>"},
               {&TReportOptions::IncludeValues, "<h2>Values</h2>"},
               {&TReportOptions::IncludeFiles, "<h2>Files</h2>"},
               {&TReportOptions::IncludeTags, "<h2>Tags</h2>"},
               {&TReportOptions::IncludeComments, "<h2>Comments</h2>"},
               {&TReportOptions::IncludeSignatures, "<h2>Electronic Signature</h2>"}};
  for (const Case &c : cases) {
    TReportOptions o;
    EXPECT_TRUE(build(g.items, o).contains(QLatin1String(c.heading))) << c.heading;
    o.*c.flag = false;
    EXPECT_FALSE(build(g.items, o).contains(QLatin1String(c.heading))) << c.heading;
  }
  // Sections keep their fixed order whatever the list.
  const QString full = build(g.items);
  qsizetype last = -1;
  for (const Case &c : cases) {
    // Tags is left out of this ordered walk and is placed between Files and Comments by the two
    // checks below.
    if (QLatin1String(c.heading) == QLatin1String("<h2>Tags</h2>")) continue;  // checked below
    const qsizetype at = full.indexOf(QLatin1String(c.heading));
    EXPECT_GT(at, last) << c.heading;
    last = at;
  }
  EXPECT_LT(full.indexOf(QStringLiteral("<h2>Files</h2>")), full.indexOf(QStringLiteral("<h2>Tags</h2>")));
  EXPECT_LT(full.indexOf(QStringLiteral("<h2>Tags</h2>")), full.indexOf(QStringLiteral("<h2>Comments</h2>")));
}

TEST_F(ReportBuilder, FormDataByTemplateKnownUnknownAndUnreadable) {
  // Template 7 has one field "a"; template 8 has an empty schema.
  TReportTemplates templates{
      {7, formTemplate(7, QStringLiteral(R"({"sections":[{"title":"S","rows":[{"fields":[{"name":"a"}]}]}]})"))},
      {8, formTemplate(8, QString())}};
  struct Case {
    std::optional<qint32> templateId;
    const char *formData;
    bool withTemplates;
    // Covers a known template, no template map at all, an unknown id, an empty schema, free text
    // with id 0 or none, and data that is not a JSON object. Raw data is escaped inside a pre
    // block, free text is kept as markup, and unreadable form data renders nothing.
    const char *expectedAfterDates;  // what follows the date line up to the protocol's end
  } cases[] = {
      {7, R"({"a":"x<y"})", true,
       "<fieldset><legend>S</legend><div class=\"field-label\">a</div><div class=\"field-value\">x&lt;y</div></fieldset>"},
      {7, R"({"a":"x<y"})", false,
       "<div style=\"margin-top:8px;\"><pre style=\"background:#f5f5f5; padding:8px; border-radius:3px; font-size:12px; "
       "overflow:auto;\">{&quot;a&quot;:&quot;x&lt;y&quot;}</pre></div>"},
      {404, R"({"a":1})", true,
       "<div style=\"margin-top:8px;\"><pre style=\"background:#f5f5f5; padding:8px; border-radius:3px; font-size:12px; "
       "overflow:auto;\">{&quot;a&quot;:1}</pre></div>"},
      {8, "plain", true,
       "<div style=\"margin-top:8px;\"><pre style=\"background:#f5f5f5; padding:8px; border-radius:3px; font-size:12px; "
       "overflow:auto;\">plain</pre></div>"},
      // Free text is stored with no template id or with 0.
      {0, "<p>a <b>b</b></p>", true,
       "<div style=\"margin-top:8px; padding:8px; background:#f9f9f9; border:1px solid #eee; border-radius:3px;\"><p>a "
       "<b>b</b></p></div>"},
      {std::nullopt, "<p>a <b>b</b></p>", true,
       "<div style=\"margin-top:8px; padding:8px; background:#f9f9f9; border:1px solid #eee; border-radius:3px;\"><p>a "
       "<b>b</b></p></div>"},
      {7, "not json", true, ""},
      {7, "[1,2]", true, ""},
      {7, "", true, ""},
  };
  for (const Case &c : cases) {
    const auto i = item(1, QStringLiteral("I"));
    protocol(i, QStringLiteral("P"), c.templateId, QString::fromUtf8(c.formData));
    TReportItemData d = data(i);
    if (c.withTemplates) d.Templates = &templates;
    const QString html = build({d});
    // The anchors cut out everything between the protocol's date line and the report footer.
    EXPECT_EQ(between(html, QStringLiteral("Created: 2025-03-04 10:00</div>"),
                      QStringLiteral("</div></div><div class=\"report-footer\">")),
              QString::fromUtf8(c.expectedAfterDates))
        << c.formData;
  }
}

TEST_F(ReportBuilder, FieldKindsAndRowWrappers) {
  // The schema mixes valid rows with rows that have no fields, a row that is a string, fields that
  // are a string, and a section that is a string. The test expects the bad parts to be skipped,
  // leaving one fieldset.
  const QString schema = QStringLiteral(
      R"({"sections":[{"rows":[{"fields":[{"name":"c1","type":"checkbox"}]},)"
      R"({"fields":[{"name":"c2","type":"checkbox"},{"name":"c3","type":"checkbox"},{"name":"s","type":"select",)"
      R"("options":[{"value":"k","label":"Known"},{"value":"z"}]}]},)"
      R"({"fields":[{"name":"s2","type":"select","options":[{"value":"z"},{"value":"z","label":"Zed"}]}]},)"
      R"({"fields":[{"name":"g","type":"checkbox-group","label":"G","options":[{"name":"o1","label":"One"},{"name":"o2"},7]}]},)"
      R"({"nofields":1},"row",{"fields":"x"}]},"section"]})");
  struct Case {
    const char *data;
    const char *expected;
  } cases[] = {
      {R"({"c1":"TRUE"})", "<div class=\"field-label\">c1</div><div class=\"field-value\">&#9745; Yes</div>"},
      {R"({"c1":"1"})", "<div class=\"field-label\">c1</div><div class=\"field-value\">&#9745; Yes</div>"},
      {R"({"c1":true})", "<div class=\"field-label\">c1</div><div class=\"field-value\">&#9745; Yes</div>"},
      {R"({"c1":"yes"})", "<div class=\"field-label\">c1</div><div class=\"field-value\">&#9744; No</div>"},
      {R"({"s":"k"})", "<div class=\"field-value\">Known</div>"},
      {R"({"s":"other<"})", "<div class=\"field-value\">other&lt;</div>"},
      {R"({"s":"z"})", "<div class=\"field-value\">z</div>"},
      {R"({"s2":"z"})", "<div class=\"field-label\">s2</div><div class=\"field-value\">Zed</div>"},
      {R"({"o1":"true","o2":"0"})",
       "<div class=\"field-label\">G</div><div class=\"field-value\">&#9745; One&nbsp;&nbsp; &#9744; o2&nbsp;&nbsp; </div>"},
      // A row of one field has no wrapper, a row of three has both.
      {"{}", "<fieldset><div class=\"field-label\">c1</div>"},
      {"{}",
       "<div class=\"field-row\"><div class=\"field-col\"><div class=\"field-label\">c2</div><div class=\"field-value\">&#9744; "
       "No</div></div><div class=\"field-col\"><div class=\"field-label\">c3</div>"},
  };
  TReportTemplates templates{{3, formTemplate(3, schema)}};
  for (const Case &c : cases) {
    const auto i = item(1, QStringLiteral("I"));
    protocol(i, QStringLiteral("P"), 3, QString::fromUtf8(c.data));
    TReportItemData d = data(i);
    d.Templates = &templates;
    const QString html = build({d});
    // On failure the message shows the data and the rendered fieldset.
    EXPECT_TRUE(html.contains(QString::fromUtf8(c.expected))) << c.data << "\n"
                                                              << between(html, "<fieldset>", "</fieldset>").toStdString();
    EXPECT_EQ(html.count(QStringLiteral("<fieldset>")), 1) << "a section that is not an object is skipped";
    // Rows of one field are written bare; only the row with three fields gets field-row with a
    // field-col around each field.
    EXPECT_EQ(html.count(QStringLiteral("<div class=\"field-row\">")), 1) << "only the three-field row is wrapped";
  }
}

TEST_F(ReportBuilder, ValuesAreShortAndTheToleranceOnlyWhenSet) {
  struct Case {
    double v, tol;
    const char *cell;
    const char *locale;
  } cases[] = {{1.23456, 0, "<td>1.2346</td>", "C"},
               {2.5, 0.05, "<td>2.5 &plusmn; 0.05</td>", "C"},
               {1234567.0, 0, "<td>1234567</td>", "C"},
               {-0.00001, 0, "<td>0</td>", "C"},
               {2.5, 0.125, "<td>2,5 &plusmn; 0,125</td>", "de_DE"},
               {1234567.5, 0, "<td>1234567,5</td>", "de_DE"}};
  for (const Case &c : cases) {
    // Each case sets the default locale itself; TearDown puts back the system locale after the
    // loop.
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    const auto i = item(1, QStringLiteral("I"));
    value(i, QStringLiteral("X"), QStringLiteral("u"), c.v, c.tol);
    const QString html = build({data(i)});
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>X</td>") + QString::fromLatin1(c.cell) +
                              QStringLiteral("<td>u</td><td>Result</td><td></td><td>2025-03-05 11:45</td></tr>")))
        << c.v << " " << between(html, "<h2>Values</h2>", "</table>").toStdString();
  }
}

TEST_F(ReportBuilder, TagColoursBecomeCssColoursOrTheDefault) {
  struct Case {
    const char *stored;
    const char *css;
  } cases[] = {{"#C04000", "#0040c0"}, {" #0000ff ", "#ff0000"},
               {"", "#607d8b"},        {"C04000", "#607d8b"},
               {"#C0400", "#607d8b"},  {"#C040001", "#607d8b"},
               {"#GG0000", "#607d8b"}, {"red", "#607d8b"},
               {"<b>&\"", "#607d8b"},  {"#fff\" onmouseover=\"x", "#607d8b"}};
  for (const Case &c : cases) {
    const auto i = item(1, QStringLiteral("I"));
    TReportItemData d = data(i);
    d.Tags = {tag(QStringLiteral("t"), QString::fromUtf8(c.stored))};
    EXPECT_TRUE(build({d}).contains(QStringLiteral("<span class=\"tag\" style=\"background:") + QLatin1String(c.css) +
                                    QStringLiteral(";\">t</span>")))
        << c.stored;
  }
}

TEST_F(ReportBuilder, TextIsEscapedAndStoredHtmlKeepsOnlyPassiveMarkup) {
  // Five characters that need escaping in HTML text and attributes.
  const QString five = QStringLiteral("<b>&\"");
  const auto i = item(1, five);
  // Both keys and values of the properties JSON are escaped, and the number 1.5 is written as it
  // is.
  i->Properties = QStringLiteral(R"({"k<":"v\"","n":1.5})");
  protocol(i, QStringLiteral("Free"), std::nullopt, five + QStringLiteral("<i>kept</i>"), std::nullopt);
  TReportItemData d = data(i);
  d.Comments = {comment(five, five)};
  const QString html = build({d});
  EXPECT_TRUE(html.contains(QStringLiteral("<h1>&lt;b&gt;&amp;&quot;</h1>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>Title</td><td>&lt;b&gt;&amp;&quot;</td></tr>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>k&lt;</td><td>v&quot;</td></tr><tr><td>n</td><td>1.5</td></tr>")));
  EXPECT_TRUE(
      html.contains(QStringLiteral("<div class=\"comment-meta\">&lt;b&gt;&amp;&quot; &middot; 2025-03-07 16:20</div>"
                                   "<div>&lt;b&gt;&amp;&quot;</div>")));
  // Free text is markup: it stays markup, written as a browser reads it
  // (the bare "&" as a reference, the open <b> closed).
  EXPECT_TRUE(html.contains(QStringLiteral("border-radius:3px;\"><b>&amp;\"<i>kept</i></b></div>")));
}

TEST_F(ReportBuilder, NotesAreRenderedFromTheirRtf) {
  const auto i = item(1, QStringLiteral("I"));
  protocol(i, QStringLiteral("N"), std::nullopt,
           QStringLiteral("{\\rtf1\\ansi{\\b Bold}{\\i  it} <tag> & \\u252?\\par plain\\line next\\par}"), ptNote);
  // A note that is not RTF is treated as plain text: each line becomes an escaped paragraph.
  protocol(i, QStringLiteral("N2"), std::nullopt, QStringLiteral("hand <made>\nnote"), ptNote);
  const QString html = build({data(i)});
  EXPECT_TRUE(
      html.contains(QStringLiteral("<p style=\"margin:0 0 4px 0;\"><b>Bold</b><i> it</i> &lt;tag&gt; &amp; ü</p>"
                                   "<p style=\"margin:0 0 4px 0;\">plain<br>next</p>")))
      << html.toStdString();
  EXPECT_TRUE(html.contains(
      QStringLiteral("<p style=\"margin:0 0 4px 0;\">hand &lt;made&gt;</p><p style=\"margin:0 0 4px 0;\">note</p>")));
  EXPECT_FALSE(html.contains(QStringLiteral("{\\rtf")));
}

TEST_F(ReportBuilder, LogoAndPreviewPicturesAreEmbeddedWhenTheirFilesExist) {
  const QByteArray picture(200, 'x');
  // The expected data URL text, made with the same wrapping helper the builder uses.
  const QString b64 = QString::fromLatin1(TReportBuilder::Base64Lines(picture));
  struct Case {
    const char *name;
    const char *mime;  // null: no logo
  } cases[] = {{"logo.PNG", "image/png"}, {"logo.jpg", "image/jpeg"}, {"logo.jpeg", "image/jpeg"},
               {"logo.bmp", "image/bmp"}, {"logo.gif", nullptr},      {"logo", nullptr}};
  for (const Case &c : cases) {
    TReportOptions o;
    o.LogoPath = qortest::writeFile(dir, c.name, picture);
    const QString html = build({data(item(1, QStringLiteral("I")))}, o);
    if (c.mime)
      EXPECT_TRUE(html.contains(QStringLiteral("</head><body><div class=\"report-logo\"><img src=\"data:") +
                                QLatin1String(c.mime) + QStringLiteral(";base64,") + b64 + QStringLiteral("\"></div>")))
          << c.name;
    else
      EXPECT_FALSE(html.contains(QStringLiteral("report-logo\">"))) << c.name;
  }
  // A logo path that does not exist gives no logo and no error.
  TReportOptions missing;
  missing.LogoPath = root() + QStringLiteral("/absent.png");
  EXPECT_FALSE(build({data(item(1, QStringLiteral("I")))}, missing).contains(QStringLiteral("report-logo\">")));

  // Pictures: only files whose preview exists; none without a storage root.
  const auto i = item(12, QStringLiteral("I"));
  file(i, 34, QStringLiteral("with"), QStringLiteral(".tif"));
  file(i, 35, QStringLiteral("without"), QStringLiteral(".tif"));
  // Only file 34 gets a preview, so one thumbnail is expected. The two builds below show that no
  // storage root, or a removed preview, gives no grid at all.
  writePreview(root(), 12, 34, picture);
  TReportItemData d = data(i);
  d.StorageRoot = root();
  const QString html = build({d});
  EXPECT_TRUE(html.contains(QStringLiteral("</table><div class=\"thumbnail-grid\"><div class=\"thumbnail-item\"><img "
                                           "src=\"data:image/png;base64,") +
                            b64 + QStringLiteral("\"><div class=\"thumbnail-caption\">with</div></div></div>")));
  EXPECT_EQ(html.count(QStringLiteral("thumbnail-item\">")), 1);
  d.StorageRoot.clear();
  EXPECT_FALSE(build({d}).contains(QStringLiteral("thumbnail-grid\">")));
  QFile::remove(root() + u'/' + StoredPreviewPath(TStoreLayout::Local, 12, 34));
  d.StorageRoot = root();
  EXPECT_FALSE(build({d}).contains(QStringLiteral("thumbnail-grid\">")));
}

TEST_F(ReportBuilder, APictureThatExistsButCannotBeReadIsAnError) {
  const auto i = item(12, QStringLiteral("I"));
  file(i, 34, QStringLiteral("f"), QStringLiteral(".tif"));
  // A folder where the picture should be: it exists, but it is no file.
  QDir().mkpath(root() + u'/' + StoredPreviewPath(TStoreLayout::Local, 12, 34));
  TReportItemData d = data(i);
  // The root ends with a slash here, and the preview path is still found, since the build throws.
  d.StorageRoot = root() + u'/';
  EXPECT_THROW(build({d}), std::runtime_error);
}

TEST_F(ReportBuilder, PaperSizeSetsThePageRule) {
  TReportOptions o;
  // A4 is the default, and the margins stay the same for letter.
  EXPECT_TRUE(build({}, o).contains(QStringLiteral("<style>@page { size: A4; margin: 15mm 20mm; }* { box-sizing")));
  o.PaperSize = psLetter;
  EXPECT_TRUE(build({}, o).contains(QStringLiteral("<style>@page { size: letter; margin: 15mm 20mm; }")));
}

TEST_F(ReportBuilder, Base64IsBrokenIntoLinesOf76) {
  // Empty input gives empty output, and "ab" fits on one line with padding and no line end.
  EXPECT_EQ(TReportBuilder::Base64Lines({}), QByteArray());
  EXPECT_EQ(TReportBuilder::Base64Lines("ab"), QByteArray("YWI="));
  // 57 bytes encode to exactly 76 characters, so 115 bytes give two full lines and one byte left
  // over, "/w==". Lines end in CR LF, so splitting on '\n' leaves a '\r' on each full line.
  const QByteArray b64 = TReportBuilder::Base64Lines(QByteArray(57 * 2 + 1, '\xff'));
  const QList<QByteArray> lines = b64.split('\n');
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], QByteArray(76, '/') + '\r');
  EXPECT_EQ(lines[1], QByteArray(76, '/') + '\r');
  EXPECT_EQ(lines[2], QByteArray("/w=="));
}

// --- Hostile stored texts -------------------------------------------------

namespace {

// The URL scheme a browser would find, after it drops blanks and controls.
QString scheme(const QString &url) {
  // Drops every character up to 0x20, lower-cases the rest and returns the text before the first
  // colon. " Ja\tva:x" gives "java". With no colon the result is empty, so relative links such as
  // "#item-0" pass.
  QString s;
  for (QChar c : url)
    if (c.unicode() > 0x20) s += c.toLower();
  const qsizetype colon = s.indexOf(u':');
  return colon < 0 ? QString() : s.left(colon);
}

// Every piece of active content the parsed document holds.
void collectActive(const GumboNode *node, QStringList &found, int &styles) {
  // Only elements are inspected; text, comments and the document node end the recursion.
  if (node->type != GUMBO_NODE_ELEMENT) return;
  const GumboElement &e = node->v.element;
  // Gumbo gives no normalised name for tags it does not know, so the name as written in the source
  // is used.
  const QString tag = QString::fromUtf8(gumbo_normalized_tagname(e.tag)).isEmpty()
                          ? QString::fromUtf8(e.original_tag.data, int(e.original_tag.length))
                          : QString::fromUtf8(gumbo_normalized_tagname(e.tag));
  if (e.tag == GUMBO_TAG_SCRIPT || e.tag == GUMBO_TAG_IFRAME || e.tag == GUMBO_TAG_OBJECT || e.tag == GUMBO_TAG_EMBED ||
      e.tag == GUMBO_TAG_BASE || e.tag == GUMBO_TAG_FRAME || e.tag == GUMBO_TAG_LINK)
    found << QStringLiteral("element ") + tag;
  if (e.tag == GUMBO_TAG_STYLE) ++styles;
  // Any meta attribute other than charset is reported, which covers http-equiv refresh.
  if (e.tag == GUMBO_TAG_META)
    for (unsigned i = 0; i < e.attributes.length; ++i)
      if (QString::fromUtf8(static_cast<const GumboAttribute *>(e.attributes.data[i])->name) != u"charset")
        found << QStringLiteral("meta with ") +
                     QString::fromUtf8(static_cast<const GumboAttribute *>(e.attributes.data[i])->name);
  for (unsigned i = 0; i < e.attributes.length; ++i) {
    const auto *a = static_cast<const GumboAttribute *>(e.attributes.data[i]);
    const QString name = QString::fromUtf8(a->name).toLower(), value = QString::fromUtf8(a->value);
    if (name.startsWith(u"on") || name == u"srcdoc") found << tag + QStringLiteral(" attribute ") + name;
    const QString s = scheme(value);
    if (name == u"href" || name == u"src" || name == u"action" || name == u"formaction" || name == u"data") {
      // The builder's own embedded pictures are img src data:image/ URLs, so they are the one
      // exception to the list of allowed schemes.
      const bool embeddedPicture = name == u"src" && e.tag == GUMBO_TAG_IMG && value.startsWith(u"data:image/");
      if (!s.isEmpty() && s != u"http" && s != u"https" && s != u"mailto" && !embeddedPicture)
        found << tag + u' ' + name + QStringLiteral("=") + value;
    }
    // A tag span may carry only a lower-case background of six hex digits, which is exactly what
    // the tag colour check above produces.
    if (name == u"style" && tag == u"span" &&
        !QRegularExpression(QStringLiteral("^background:#[0-9a-f]{6};$")).match(value).hasMatch())
      found << QStringLiteral("tag style ") + value;
  }
  for (unsigned i = 0; i < e.children.length; ++i)
    collectActive(static_cast<const GumboNode *>(e.children.data[i]), found, styles);
}

}  // namespace

TEST_F(ReportBuilder, HostileStoredTextsProduceNoActiveMarkup) {
  Hostile h = hostile();
  // A second plain item is added so that the contents list and page breaks are part of what gets
  // parsed.
  const QString html = build({h.Data, data(item(2, QStringLiteral("second")))});
  const QByteArray utf8 = html.toUtf8();
  GumboOutput *doc = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
  QStringList found;
  int styles = 0;
  collectActive(doc->root, found, styles);
  gumbo_destroy_output(&kGumboDefaultOptions, doc);
  EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral("\n")).toStdString();
  // The report's own style element is the single style allowed.
  EXPECT_EQ(styles, 1) << "only the report's own style sheet";
  // The harmless parts are still there.
  EXPECT_TRUE(html.contains(QStringLiteral("<p>kept text</p>")));
  // Script in plain text fields must still be present as escaped text, not dropped.
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;document.title='pwned'&lt;/script&gt;")));
  EXPECT_EQ(html.count(QStringLiteral("background:#607d8b;")), 5) << "every hostile tag colour falls back";
}
