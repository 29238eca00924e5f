#pragma once
// Probes of a web page for tests with Qt WebEngine: running script in the
// page, a flag the test sets in every page before the page's own scripts
// run, provoking whatever handlers a page could hold, and rich-text values
// that try every usual trick to run script or take over a protocol form.
// Header-only: only tests that link Qt WebEngine include it.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace qortest {

constexpr int kPageWait = 20000;

// Runs a script in the page and waits for its value.
inline QVariant RunJs(QWebEnginePage *page, const QString &script) {
  QEventLoop loop;
  QVariant value;
  bool done = false;
  page->runJavaScript(script, [&](const QVariant &v) {
    value = v;
    done = true;
    loop.quit();
  });
  QTimer::singleShot(kPageWait, &loop, &QEventLoop::quit);
  if (!done) loop.exec();
  EXPECT_TRUE(done) << "script did not answer: " << script.toStdString();
  return value;
}

// Waits until a script's value is true.
inline bool WaitForJs(QWebEnginePage *page, const QString &condition) {
  for (int i = 0; i < kPageWait / 50; ++i) {
    if (RunJs(page, condition).toBool()) return true;
    QTest::qWait(50);
  }
  return false;
}

// Runs events until Condition holds; false after Ms. Unlike QTest::qWaitFor
// it never sleeps: the web engine's browser side runs on this thread, and
// sleeping it starves the page (its drawing falls back to software).
template <class Condition>
bool RunEventsUntil(Condition condition, int ms = kPageWait) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Waits until a protocol frame's (or plug-in's) form can be read.
template <class Form>
bool WaitForFormReady(const Form &form, int ms = kPageWait) {
  return RunEventsUntil([&] { return form->IsFormReady(); }, ms);
}

// The test's flag, set in every page the view shows from now on, before the
// page's own scripts run: anything shown data could run would change it.
constexpr const char *kFlagSet = "set by the test";
inline void PlantFlag(QWebEnginePage *page) {
  QWebEngineScript flag;
  flag.setName(QStringLiteral("qor-test-flag"));
  flag.setInjectionPoint(QWebEngineScript::DocumentCreation);
  flag.setWorldId(QWebEngineScript::MainWorld);
  flag.setSourceCode(QStringLiteral("window.__qorFlag='%1';").arg(QString::fromLatin1(kFlagSet)));
  page->scripts().insert(flag);
}
inline QString Flag(QWebEnginePage *page) { return RunJs(page, QStringLiteral("String(window.__qorFlag)")).toString(); }

// Whatever the page offers to a user: the pointer over every part of it,
// and the events handlers wait for sent to every element (the form's own
// toolbar aside), links clicked.
inline void Provoke(QWebEngineView *view) {
  QWidget *target = view->focusProxy() ? view->focusProxy() : view;
  for (int y = 5; y < view->height(); y += 40)
    for (int x = 5; x < view->width(); x += 80) QTest::mouseMove(target, QPoint(x, y));
  RunJs(view->page(),
        QStringLiteral("(function(){var kinds=['click','dblclick','mouseover','mouseenter','pointerenter','focus','focusin',"
                       "'toggle','animationstart','transitionend','load','error','begin','submit'];"
                       "document.querySelectorAll('*').forEach(function(e){if(e.closest('.rt-bar'))return;"
                       "kinds.forEach(function(k){try{e.dispatchEvent(new Event(k))}catch(x){}})});"
                       "document.querySelectorAll('a,summary').forEach(function(e){try{e.click()}catch(x){}});"
                       "return true})()"));
  QTest::qWait(300);  // pictures that fail, animations that begin
}

// The number of things on the page that could run, load, or reach into the
// form: script, embedded documents, SVG, MathML, controls, fields and ids in
// a rich-text field; handler attributes and script URLs anywhere.
inline int ActiveThings(QWebEnginePage *page) {
  return RunJs(page, QStringLiteral(
                         "(function(){var bad=document.querySelectorAll('[data-name] script,[data-name] iframe,"
                         "[data-name] object,[data-name] embed,[data-name] svg,[data-name] math,[data-name] input,"
                         "[data-name] textarea,[data-name] select,[data-name] [data-name],[data-name] [name],"
                         "[data-name] [id],[data-name] form,[data-name] base').length;"
                         "document.querySelectorAll('*').forEach(function(e){for(var i=0;i<e.attributes.length;i++){"
                         "var a=e.attributes[i];if(/^on/i.test(a.name)||/^\\s*(javascript|vbscript|data:text)/i.test(a.value))"
                         "bad++;}});return bad})()"))
      .toInt();
}

// A form schema with one rich-text field per value ("r0", "r1", ...) and a
// text field "plain" below them.
inline QString RichTextSchema(int fields, const QString &title = QStringLiteral("Hostile")) {
  QJsonArray rows;
  for (int i = 0; i < fields; ++i)
    rows.append(QJsonObject{
        {"fields", QJsonArray{QJsonObject{{"name", QStringLiteral("r%1").arg(i)}, {"type", "richtext"}}}}});
  rows.append(QJsonObject{{"fields", QJsonArray{QJsonObject{{"name", "plain"}, {"type", "text"}}}}});
  return QString::fromUtf8(
      QJsonDocument(QJsonObject{{"title", title}, {"sections", QJsonArray{QJsonObject{{"rows", rows}}}}}).toJson(QJsonDocument::Compact));
}

// The usual tricks, each trying to set the flag or to take over the form's
// reader, its controls or its fields.
inline QStringList HostileRichTextValues() {
  const QString p = QStringLiteral("window.__qorFlag='hit'");
  const QString steal = QStringLiteral("window.extractFormData=function(){return '{\"hacked\":true}'}");
  return {
      QStringLiteral("<img src=x onerror=\"%1\">").arg(p),
      QStringLiteral("<IMG SRC=x OnErRoR=%1>").arg(p),
      QStringLiteral("<img src=x onerror=\"%1\">").arg(steal),
      QStringLiteral("<svg onload=\"%1\"><script>%1</script><animate onbegin=\"%1\" attributeName=x dur=1s></svg>").arg(p),
      QStringLiteral("<svg><a xlink:href=\"javascript:%1\"><text x=20 y=20>svg link</text></a></svg>").arg(p),
      QStringLiteral("<script>%1</script><script>%2</script>").arg(p, steal),
      QStringLiteral("<iframe srcdoc=\"<script>parent.__qorFlag='hit'</script>\"></iframe><iframe src=\"javascript:%1\">").arg(p),
      QStringLiteral("<a href=\"javascript:%1\">plain script link</a>").arg(p),
      QStringLiteral("<a href=\"jav&#x09;ascript:%1\">tab</a><a href=\"&#106;avascript&colon;%1\">refs</a>").arg(p),
      QStringLiteral("<a href=\" &#14; javascript:%1\">controls</a><a href=\"JaVaScRiPt:%1\">case</a>").arg(p),
      QStringLiteral("<a href=\"data:text/html,<script>%1</script>\">data link</a>").arg(p),
      QStringLiteral("<details open ontoggle=\"%1\"><summary>s</summary>d</details>").arg(p),
      QStringLiteral("<div onmouseover=\"%1\" onpointerenter=\"%1\" style=\"position:fixed;inset:0\">cover</div>").arg(p),
      QStringLiteral("<input autofocus onfocus=\"%1\"><select autofocus onfocus=\"%1\"></select>").arg(p),
      QStringLiteral("<math><mtext><table><mglyph><style><img src=x onerror=\"%1\">").arg(p),
      QStringLiteral("<noscript><p title=\"</noscript><img src=x onerror=%1>\"></noscript>").arg(p),
      QStringLiteral("<scr<script>ipt>%1</script>").arg(p),
      QStringLiteral("<object data=\"javascript:%1\"></object><embed src=\"javascript:%1\">").arg(p),
      QStringLiteral("<form><button formaction=\"javascript:%1\">b</button></form>").arg(p),
      QStringLiteral("<body onload=\"%1\"><style>@import 'javascript:%1';</style>").arg(p),
      QStringLiteral("<img src=\"data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' onload='%1'/>\">").arg(p),
      QStringLiteral("<div style=\"background:url(javascript:%1);animation:x 1s\" onanimationstart=\"%1\">st</div>").arg(p),
      // Planted controls and fields would be read back over the real ones.
      QStringLiteral("<textarea name=\"plain\">planted</textarea><div data-name=\"r0\" contenteditable>planted</div>"),
      QStringLiteral("<div id=\"qor-freetext\">planted</div><img name=\"getElementById\" src=p.png>"),
  };
}

// Form data with the hostile values in r0, r1, ... and "plain" kept.
inline QJsonObject HostileFormData() {
  const QStringList values = HostileRichTextValues();
  QJsonObject data{{"plain", "kept"}};
  for (int i = 0; i < values.size(); ++i) data[QStringLiteral("r%1").arg(i)] = values[i];
  return data;
}

}  // namespace qortest
