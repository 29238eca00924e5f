/*
 * Supplies report test data whose stored texts carry script in many forms. hostileHtml returns one
 * fixed HTML string: a harmless paragraph followed by script elements, event attributes, script
 * URLs in several spellings, srcdoc, an SVG script, a meta refresh, a base element and a style
 * block. hostile() builds an item whose title, description, properties, protocols, value, file,
 * tags, comment and signature all hold such text. It returns the item together with the template
 * map and the report data that BuildReport takes.
 */
#pragma once
// An item whose every stored text tries to put active content into a
// report. Each payload, if it ever ran, would set the page title to "pwned".
#include <QJsonDocument>
#include <QJsonObject>

#include "ReportFixture.h"

namespace qortest::report {

inline const QString &hostileHtml() {
  // A function-local static, built on the first call and shared by reference. Only the leading
  // paragraph is plain markup, and the report test expects it to survive unchanged.
  static const QString html = QStringLiteral(
      "<p>kept text</p>"
      "<script>document.title='pwned'</script>"
      "<img src=x onerror=\"document.title='pwned'\">"
      "<IMG SRC=x OnError=document.title='pwned'>"
      "<a href=\"javascript:document.title='pwned'\">j1</a>"
      "<a href=\"jav&#x09;ascript:document.title='pwned'\">j2</a>"
      "<a href=\"&#106;avascript:document.title='pwned'\">j3</a>"
      "<a href=\"javascript&colon;document.title='pwned'\">j4</a>"
      "<a href=\" &#x6A;&#x61;vascript:document.title='pwned'\">j5</a>"
      "<a href='data:text/html,<script>parent.document.title=1</script>'>d</a>"
      "<iframe srcdoc=\"<script>parent.document.title='pwned'</script>\"></iframe>"
      "<svg><script>document.title='pwned'</script></svg>"
      "<svg onload=\"document.title='pwned'\"></svg>"
      "<object data=\"javascript:document.title='pwned'\"></object>"
      "<form action=\"javascript:document.title='pwned'\"><button formaction=\"javascript:0\">go</button></form>"
      "<body onload=\"document.title='pwned'\">"
      "<scr<script>ipt>document.title='pwned'</script>"
      "<meta http-equiv=\"refresh\" content=\"0;url=javascript:document.title='pwned'\">"
      "<base href=\"javascript:/\">"
      "<style>body{display:none}</style>");
  return html;
}

// The item, its tags and comment, and the template its form uses (id 9).
struct Hostile {
  // The item, whose children are added by the protocol, value and file helpers below.
  std::shared_ptr<TItem> Item;
  // Holds template 9 only; template 404 is left out on purpose.
  TReportTemplates Templates;
  // Points at Templates and carries the tags, comment and signature.
  TReportItemData Data;
};

inline Hostile hostile() {
  // One short payload reused for every small field.
  const QString mark = QStringLiteral("<img src=x onerror=\"document.title='pwned'\">");
  Hostile h;
  h.Item = item(66, QStringLiteral("<script>document.title='pwned'</script>") + mark, TItemLevel::Proc);
  h.Item->Description = mark + QStringLiteral("\"><script>document.title='pwned'</script>");
  // Both the key and the value of the properties JSON carry markup.
  h.Item->Properties =
      QStringLiteral(R"({"<svg onload=\"document.title='pwned'\">": "\"><img src=x onerror=document.title='pwned'>"})");
  // Free text (stored HTML), a rich-text field and notes (RTF and plain).
  protocol(h.Item, QStringLiteral("Free ") + mark, std::nullopt, hostileHtml());
  // The keys rt, sel and txt match the field names of template 9, so each value goes through
  // rich-text, select and text rendering.
  auto p = protocol(h.Item, QStringLiteral("Form"), 9,
                    QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("rt"), hostileHtml()},
                                                                {QStringLiteral("sel"), mark},
                                                                {QStringLiteral("txt"), mark}})
                                          .toJson(QJsonDocument::Compact)));
  p->EquipModel = mark;
  p->EquipManufacturer = mark;
  p->EquipLocation = mark;
  // An RTF note with markup inside its body; the plain note below gives a note markup that is not
  // RTF.
  protocol(h.Item, QStringLiteral("Note"), std::nullopt,
           QStringLiteral("{\\rtf1\\ansi <script>document.title='pwned'</script>\\par <img src=x onerror=alert(1)>\\par}"),
           ptNote);
  protocol(h.Item, QStringLiteral("Plain note"), std::nullopt, hostileHtml(), ptNote);
  // A template id that is not known shows the stored data as text.
  protocol(h.Item, QStringLiteral("Unknown template"), 404, hostileHtml());
  // The section title, a field label and a select option label also carry markup, so text from the
  // schema itself gets checked.
  h.Templates[9] = formTemplate(
      9, QStringLiteral(R"({"sections":[{"title":"<script>document.title='pwned'</script>","rows":[{"fields":[)"
                        R"({"name":"rt","type":"richtext","label":"<b onclick=x>R</b>"},)"
                        R"({"name":"sel","type":"select","options":[{"value":"a","label":"<img src=x onerror=alert(1)>"}]},)"
                        R"({"name":"txt","type":"text"}]}]}]})"));
  value(h.Item, mark, mark, 1.5)->Description = mark;
  file(h.Item, 1, mark, mark);
  h.Data.Item = h.Item;
  h.Data.Templates = &h.Templates;
  // None of the five colours is a plain "#" with six hex digits, which is why the test expects all
  // five tags to fall back to the default background.
  h.Data.Tags = {tag(mark, QStringLiteral("red;background:url(javascript:alert(1))")),
                 tag(QStringLiteral("quote"), QStringLiteral("#fff\" onmouseover=\"document.title='pwned'")),
                 tag(QStringLiteral("expr"), QStringLiteral("expression(document.title='pwned')")),
                 tag(QStringLiteral("entity"), QStringLiteral("&#35;123456")),
                 tag(QStringLiteral("padded"), QStringLiteral("#12345678"))};
  // The comment text tries to close the surrounding div before its script.
  h.Data.Comments = {comment(mark, QStringLiteral("</div><script>document.title='pwned'</script>"))};
  // Every text field of the signature carries the payload; HasSignature makes the report show it.
  auto s = std::make_shared<TSignature>();
  s->UserName = mark;
  s->Meaning = mark;
  s->Comment = mark;
  s->ContentHash = mark;
  h.Data.Signature = s;
  h.Data.HasSignature = true;
  return h;
}

}  // namespace qortest::report
