// The markup cleaner: what it keeps comes out as a browser writes it, what
// could run, load or reach into the page goes in every spelling, and no
// input breaks it.
#include <gtest/gtest.h>


#include "QtTestHelpers.h"
#include "html/unit_HtmlCleaner.h"

namespace {

QString Clean(const char *html) { return CleanHtmlFragment(QString::fromUtf8(html)); }

// Text the rich-text editor stores (the browser's own writing) and schema
// labels with harmless markup pass unchanged.
TEST(CleanHtmlFragment, AllowedMarkupPassesUnchanged) {
  for (const char *kept : {
           "plain text",
           "H<sub>2</sub>O at 10<sup>-3</sup> Pa",
           "<p>Notes on <b>bold</b>, <i>italic</i>, <u>under</u>, <strike>struck</strike> and <s>s</s></p>",
           "<ul><li>one</li><li>two<br></li></ul><ol start=\"3\"><li>three</li></ol>",
           "<div style=\"text-align: center;\">centred</div><span style=\"color: rgb(255, 0, 0);\">red</span>",
           "<font color=\"#ff0000\" face=\"Arial\">f</font>",
           "<table border=\"1\"><tbody><tr><th>h</th><td colspan=\"2\">c</td></tr></tbody></table>",
           "<a href=\"https://lab.example/a?b=1&amp;c=2\" title=\"t\">link</a> <a href=\"mailto:lab@example.org\">mail</a>",
           "<a href=\"#top\">top</a> <a href=\"notes/run-1.html\">relative</a>",
           "<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"pasted\" width=\"4\">",
           "T &lt; 5 K &amp; p &gt; 1&nbsp;Pa, \"quoted\" 'single'",
           "<pre>\n\nstarts with a blank line</pre>",
           "Größe µm · 温度 · 😀",
           "<p class=\"MsoNormal\" lang=\"de\" dir=\"ltr\">pasted</p>",
           "<h3 align=\"center\">Heading</h3><h1>Top</h1>",
       })
    EXPECT_EQ(Clean(kept), QString::fromUtf8(kept)) << kept;
  EXPECT_EQ(Clean(""), QString());
}

// Whatever runs code, loads something, or reaches into the page's own hooks
// goes; text around it stays.
TEST(CleanHtmlFragment, RemovesWhatRunsLoadsOrReachesIntoThePage) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      // scripts and handlers
      {"x<script src=a.js></script>y", "xy"},
      {"x<script>never closed", "x"},
      {"<b onmouseover=go() class=k>k</b>", "<b class=\"k\">k</b>"},
      {"<img src=x onerror=alert(1)>", "<img src=\"x\">"},
      {"<IMG SRC=x OnErRoR=alert(1)>", "<img src=\"x\">"},
      {"<img/src=x/onerror=alert(1)>", "<img src=\"x/onerror=alert(1)\">"},  // one value, as a browser reads it
      {"<body onload=alert(1)>b", "b"},
      {"<details open ontoggle=alert(1)><summary>s</summary>d</details>", "sd"},
      {"<div onpointerenter=alert(1) tabindex=1 autofocus onfocus=alert(2)>d</div>", "<div>d</div>"},
      // embedded documents, objects, media, forms
      {"<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>t", "t"},
      {"<iframe src=javascript:alert(1)>t", ""},
      {"<object data=\"x.swf\"></object><embed src=x>t", "t"},
      {"<video><source onerror=alert(1)></video><audio src=x onerror=alert(1)></audio>t", "t"},
      {"<form action=\"javascript:alert(1)\"><button formaction=javascript:alert(1)>b</button>"
       "<input onfocus=alert(1) autofocus><textarea>t</textarea><select><option>o</select></form>after",
       "after"},
      {"<base href=\"javascript:/\"><meta http-equiv=refresh content=\"0;url=javascript:alert(1)\">"
       "<link rel=import href=x>t",
       "t"},
      {"<style>body{display:none}</style>v", "v"},
      // SVG and MathML go whole, with their scripts and handlers
      {"<svg onload=alert(1)><script>alert(2)</script><a xlink:href=\"javascript:alert(3)\">s</a></svg>after", "after"},
      {"<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>", ""},
      {"<svg><foreignObject><img src=x onerror=alert(1)></foreignObject></svg>", ""},
      // markup nested or broken to slip past a filter stays text
      {"<scr<script>ipt>alert(1)</script>", "ipt&gt;alert(1)"},
      {"<<script>script>alert(1)<</script>/script>", "&lt;/script&gt;"},
      {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>", ""},
      {"<b>unfinished <i", "<b>unfinished </b>"},
      {"a<!-- c --><!--><img src=x onerror=alert(1)>-->b", "a<img src=\"x\">--&gt;b"},
      {"<![CDATA[<img src=x onerror=alert(1)>]]>", "]]&gt;"},
      // the page's own hooks: ids, names and data attributes cannot be planted
      {"<div id=\"qor-freetext\" name=\"x\" data-name=\"approved\" contenteditable=\"true\">v</div>", "<div>v</div>"},
      {"<img name=\"getElementById\" id=\"x\" src=\"p.png\">", "<img src=\"p.png\">"},
      // styles that load or run something, or hide a spelling behind an escape
      {"<div style=\"background:url(javascript:alert(1))\">d</div>", "<div>d</div>"},
      {"<div style=\"width: expression(alert(1))\">d</div>", "<div>d</div>"},
      {"<div style=\"background:u\\72l(x)\">d</div>", "<div>d</div>"},
      {"<div style=\"background-image:image-set('x.png' 1x)\">d</div>", "<div>d</div>"},
      {"<div style=\"@import 'x'\">d</div>", "<div>d</div>"},
  };
  for (const Case &c : cases) EXPECT_EQ(Clean(c.in), QString::fromUtf8(c.out)) << c.in;
}

// A browser decodes character references before it reads the scheme, with
// or without ";", and skips blanks and line breaks: the cleaner reads the URL
// the same way, and what it writes out is what it read. Links lead only to
// web pages, mail or somewhere relative; pictures come from the web,
// somewhere relative or a raster image data URL.
TEST(CleanHtmlFragment, UrlsOnlyOfKindsThatRunNothing) {
  struct Case {
    const char *value;
    bool link, picture;
  } cases[] = {
      // numeric references, with and without ";", decimal and hex
      {"&#106avascript:alert(1)", false, false},
      {"&#0000106&#0000097vascript:alert(1)", false, false},
      {"javascript&#58alert(1)", false, false},
      {"javascript&#x3a;alert(1)", false, false},
      {"&#x6A&#x61vascript:alert(1)", false, false},
      {"&#X6A;avascript:alert(1)", false, false},
      // named references that make a colon, a blank or a line break
      {"javascript&colon;alert(1)", false, false},
      {"java&Tab;script:alert(1)", false, false},
      {"java&NewLine;script:alert(1)", false, false},
      {"&Tab;&NewLine;javascript:alert&lpar;1&rpar;", false, false},
      // case, blanks and line breaks a browser skips
      {"JaVaScRiPt:alert(1)", false, false},
      {"java\tscr\nipt:alert(1)", false, false},
      {"java\rscript:alert(1)", false, false},
      {"   javascript:alert(1)", false, false},
      // other schemes
      {"data:text/html;base64,PHNjcmlwdD4=", false, false},
      {"data:text/html,<script>alert(1)</script>", false, false},
      {"data:image/svg+xml;base64,PHN2Zz4=", false, false},
      {" DATA:image/svg+xml,<svg onload=alert(1)>", false, false},
      {"data:application/javascript,alert(1)", false, false},
      {"vbscript:msgbox(1)", false, false},
      {"VBScript&#58;msgbox(1)", false, false},
      {"file:///etc/passwd", false, false},
      {"ftp://lab.example/x", false, false},
      // kept
      {"data:image/png;base64,iVBORw0KGgo=", false, true},
      {"DATA:Image/JPEG;base64,/9j/", false, true},
      {"http://lab.example/a?b=1&amp;c=2", true, true},
      {"HTTPS://lab.example/", true, true},
      {" https://lab.example/ ", true, true},
      {"mailto:lab@example.org", true, false},
      {"notes/run-1.html", true, true},
      {"/abs/path", true, true},
      {"//lab.example/x", true, true},
      {"#top", true, true},
      {"?q=javascript:x", true, true},
      {"./javascript:x", true, true},
      {"java script:x", true, true},     // a blank inside: no scheme, a relative link
      {"java&Tabscript:x", true, true},  // no legacy name without ";": text, so no scheme
  };
  for (const Case &c : cases) {
    const QString value = QString::fromUtf8(c.value);
    const QString link = CleanHtmlFragment(QStringLiteral("<a href='%1'>l</a>").arg(value));
    const QString picture = CleanHtmlFragment(QStringLiteral("<img src='%1'>").arg(value));
    EXPECT_EQ(link.contains(QStringLiteral("href=")), c.link) << c.value << " -> " << link.toStdString();
    EXPECT_EQ(picture.contains(QStringLiteral("src=")), c.picture) << c.value << " -> " << picture.toStdString();
  }
  // A kept URL is written as it was read: the references decoded, then
  // escaped again.
  EXPECT_EQ(Clean("<a href='&#104;ttp://lab.example/?a=1&b=2'>l</a>"),
            QStringLiteral("<a href=\"http://lab.example/?a=1&amp;b=2\">l</a>"));
  // Controls before a scheme: dropped, or written so that no browser reads a
  // scheme in them (the parser turns them into U+FFFD, which a URL keeps).
  for (const char *control : {"&#1;&#x1f;javascript:alert(1)", "\x01\x1f javascript:alert(1)"}) {
    const QString out = Clean((std::string("<a href='") + control + "'>l</a>").c_str());
    EXPECT_TRUE(!out.contains(QStringLiteral("href=")) || out.contains(QStringLiteral("href=\"\uFFFD")))
        << control << " -> " << out.toStdString();
  }
}

// Values from elsewhere may be huge or nested beyond any sense: cleaning
// them neither hangs nor exhausts the stack. Markup nested so deep
// that parsing it would take minutes is shown as text; markup nested as deep
// as a browser builds trees stays markup.
TEST(CleanHtmlFragment, DeepAndLargeInputs) {
  for (const char *open : {"<div>", "<b>", "<span>", "<table><tr><td>", "<ul><li>", "<div></x>", "<p><b a=1>"}) {
    QString deep;
    for (int i = 0; i < 100000; ++i) deep += QString::fromLatin1(open);
    const QString out = CleanHtmlFragment(deep + QStringLiteral("<img src=x onerror=alert(1)>core"));
    EXPECT_TRUE(out.endsWith(QStringLiteral("&lt;img src=x onerror=alert(1)&gt;core"))) << open;
    EXPECT_FALSE(out.contains(u'<')) << open;
  }
  QString nested, closed;
  for (int i = 0; i < 512; ++i) {
    nested += QStringLiteral("<div>");
    closed += QStringLiteral("</div>");
  }
  EXPECT_EQ(CleanHtmlFragment(nested + QStringLiteral("x") + closed), nested + QStringLiteral("x") + closed);
  QString list = QStringLiteral("<ul>");
  for (int i = 0; i < 20000; ++i) list += QStringLiteral("<li>item</li>");
  list += QStringLiteral("</ul>");
  EXPECT_EQ(CleanHtmlFragment(list), list);
  const QString big = QStringLiteral("<p>") + QString(2'000'000, QLatin1Char('x')) + QStringLiteral("</p>");
  EXPECT_EQ(CleanHtmlFragment(big), big);
}

}  // namespace
