// The protocol frame in a real web view: forms from the shipped templates
// filled and read back, texts that could break a script, read-only mode, a
// form that never answers, what the pages may load, and rich text that tries
// to run script or take the form over.
#include "QtTestHelpers.h"
#include "WebPageProbes.h"
#include "frame_ProtocolViewer.h"
#include "templates/unit_TemplateHtmlGenerator.h"
#include "unit_ProtocolPlugin.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include "TreePath.h"

namespace {

constexpr int kWait = qortest::kPageWait;

QJsonObject ParseObject(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
QString Json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

using qortest::Flag;
using qortest::kFlagSet;
using qortest::PlantFlag;
using qortest::Provoke;
using qortest::RunJs;
using qortest::WaitForFormReady;
using qortest::WaitForJs;

class ProtocolFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = std::make_unique<TframeProtocolViewer>();
    frame->resize(800, 600);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  }
  QString Read(int ms = kWait) {
    EXPECT_TRUE(WaitForFormReady(frame, ms));
    return frame->GetFormData();
  }
  std::unique_ptr<TframeProtocolViewer> frame;
};

// Form data covering every control of a form schema.
QJsonObject FillFor(const QJsonObject& schema) {
  QJsonObject data;
  int n = 0;
  for (const QJsonValue& section : schema.value(QStringLiteral("sections")).toArray())
    for (const QJsonValue& row : section.toObject().value(QStringLiteral("rows")).toArray())
      for (const QJsonValue& fv : row.toObject().value(QStringLiteral("fields")).toArray()) {
        const QJsonObject f = fv.toObject();
        const QString name = f.value(QStringLiteral("name")).toString();
        const QString type = f.value(QStringLiteral("type")).toString();
        const QJsonArray options = f.value(QStringLiteral("options")).toArray();
        ++n;
        if (type == u"number")
          data[name] = QString::number(n) + QStringLiteral(".5");
        else if (type == u"date")
          data[name] = QStringLiteral("2024-03-%1").arg(n % 28 + 1, 2, 10, QLatin1Char('0'));
        else if (type == u"textarea")
          data[name] = QStringLiteral("line one of %1\nline \"two\"").arg(name);
        else if (type == u"select")
          data[name] = options.at(options.size() > 1 ? 1 : 0).toObject().value(QStringLiteral("value")).toString();
        else if (type == u"checkbox")
          data[name] = n % 2 == 0;
        else if (type == u"checkbox-group")
          for (int i = 0; i < options.size(); ++i)
            data[options.at(i).toObject().value(QStringLiteral("name")).toString()] = i % 2 == 0;
        else if (type == u"richtext")
          data[name] = QStringLiteral("<p>Notes on <b>%1</b></p>").arg(name);
        else
          data[name] = QStringLiteral("value of %1 – Größe").arg(name);
      }
  return data;
}

TEST_F(ProtocolFrame, ShippedTemplateFormsReadBackWhatWasFilledIn) {
  int forms = 0;
  QDirIterator it(qortest::TreePath(SCHEMA_DIR), {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString schema = QString::fromUtf8(file.readAll());
    const QJsonObject data = FillFor(ParseObject(schema));
    ASSERT_FALSE(data.isEmpty()) << path.toStdString();
    frame->LoadTemplate(TTemplateHtmlGenerator::GenerateHtml(schema), Json(data));
    EXPECT_EQ(ParseObject(Read()), data) << path.toStdString();
    ++forms;
  }
  EXPECT_GE(forms, 5);
}

TEST_F(ProtocolFrame, TypedInputIsReadBackAndMembersWithoutAFieldAreKept) {
  frame->LoadTemplate(QStringLiteral("<html><head></head><body><input name=a><textarea name=b></textarea></body></html>"),
                      QStringLiteral("{\"a\":\"x\",\"dropped\":\"kept\"}"));
  ASSERT_TRUE(WaitForFormReady(frame));
  // As typing leaves it: the value, then the input event.
  RunJs(frame->Page(), QStringLiteral("var b=document.querySelector('[name=b]');b.value='typed';"
                                      "b.dispatchEvent(new Event('input',{bubbles:true}))"));
  EXPECT_EQ(ParseObject(frame->GetFormData()), (QJsonObject{{"a", "x"}, {"b", "typed"}, {"dropped", "kept"}}));
}

// A stored value the control cannot show is not lost by opening and saving
// the form; once the user picks another value, that one counts.
TEST_F(ProtocolFrame, StoredValuesAControlCannotHoldAreKeptUntilChanged) {
  const QString form = QStringLiteral(
      "<html><head></head><body><select name=s><option value=a>A</option><option value=b>B</option></select>"
      "<input type=number name=n><input type=date name=d></body></html>");
  const QJsonObject stored{{"s", "retired option"}, {"n", "about 5"}, {"d", "17.05.2024"}};
  frame->LoadTemplate(form, Json(stored));
  EXPECT_EQ(ParseObject(Read()), stored);

  RunJs(frame->Page(), QStringLiteral("var s=document.querySelector('[name=s]');s.value='b';"
                                      "s.dispatchEvent(new Event('change',{bubbles:true}))"));
  QJsonObject changed = stored;
  changed["s"] = "b";
  EXPECT_EQ(ParseObject(frame->GetFormData()), changed);
}

// Texts that would end a script string, a script element or a line of
// script text all arrive unchanged, on form pages and on the free-text page.
TEST_F(ProtocolFrame, AwkwardTextsRoundTrip) {
  const QString texts[] = {
      QStringLiteral("it's \"quoted\""),
      QStringLiteral("back\\slash \\' \\\" \\u0041 \\n"),
      QStringLiteral("</script><script>document.body.innerHTML=''</script>"),
      QStringLiteral("<!-- <script>"),
      QStringLiteral("line") + QChar(0x2028) + QStringLiteral("sep") + QChar(0x2029) + QStringLiteral("para"),
      QStringLiteral("Größe µm · 温度 · 😀 · {{FORMDATA}} ${x} `t`"),
  };
  const QString form = QStringLiteral("<html><head></head><body><input name=one><textarea name=many></textarea></body></html>");
  for (const QString& text : texts) {
    const QJsonObject data{{"one", text}, {"many", text + QStringLiteral("\nsecond line\n")}};
    frame->LoadTemplate(form, Json(data));
    EXPECT_EQ(ParseObject(Read()), data) << text.toStdString();

    for (const QString& free : {text, QStringLiteral("\n") + text + QStringLiteral("\n\nend")}) {
      frame->LoadFreeText(free);
      EXPECT_EQ(Read(), free) << free.toStdString();
    }
  }
}

TEST_F(ProtocolFrame, FreeTextOfAFormerTemplateFormStaysItsText) {
  const QString former = QStringLiteral("{\"sampleId\": \"S-1\", \"note\": \"</textarea>\"}");
  frame->LoadFreeText(former);
  EXPECT_EQ(Read(), former);
  frame->LoadTemplate(QStringLiteral("  \n"), former);  // blank template: free text
  EXPECT_EQ(Read(), former);
}

TEST_F(ProtocolFrame, OnlyTheLastOfQuicklyShownPagesCounts) {
  frame->LoadFreeText(QStringLiteral("first"));
  frame->LoadFreeText(QStringLiteral("second"));
  EXPECT_EQ(Read(), QStringLiteral("second"));
}

TEST_F(ProtocolFrame, NothingShownReadsEmpty) { EXPECT_EQ(frame->GetFormData(), QString()); }

// Keys typed into the focused field of the page, as a user would.
void TypeInto(TframeProtocolViewer* frame, const QString& selector, const QString& keys) {
  QWebEngineView* view = frame->findChild<QWebEngineView*>();
  ASSERT_NE(view, nullptr);
  view->activateWindow();
  view->setFocus();
  RunJs(frame->Page(), QStringLiteral("document.querySelector('%1').focus()").arg(selector));
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  QTest::keyClicks(target, keys);
  // The keys reach the page through the browser process; a read after a
  // round trip sees them.
  RunJs(frame->Page(), QStringLiteral("0"));
}

TEST_F(ProtocolFrame, ReadOnlyModeRefusesInput) {
  const QString form = QStringLiteral(
      "<html><head></head><body><input name=a><input type=checkbox name=c>"
      "<div data-name=r contenteditable=true>r</div></body></html>");
  const QString data = QStringLiteral("{\"a\":\"x\",\"c\":false,\"r\":\"r\"}");

  // Editable first, so the typing itself is shown to work.
  frame->LoadTemplate(form, data);
  ASSERT_TRUE(WaitForFormReady(frame));
  TypeInto(frame.get(), QStringLiteral("[name=a]"), QStringLiteral("yz"));
  ASSERT_TRUE(WaitForJs(frame->Page(), QStringLiteral("document.querySelector('[name=a]').value==='xyz'")))
      << "typing does not reach the page; the read-only check below would prove nothing";

  frame->SetReadOnly(true);
  for (int pass = 0; pass < 2; ++pass) {  // switched on over the shown form, then a form loaded read-only
    if (pass == 1) {
      frame->LoadTemplate(form, data);
      ASSERT_TRUE(WaitForFormReady(frame));
    }
    const QJsonObject before = ParseObject(frame->GetFormData());
    TypeInto(frame.get(), QStringLiteral("[name=a]"), QStringLiteral("QQ"));
    RunJs(frame->Page(), QStringLiteral("document.querySelector('[name=c]').click()"));
    EXPECT_EQ(ParseObject(frame->GetFormData()), before) << "pass " << pass;
    EXPECT_EQ(RunJs(frame->Page(), QStringLiteral("document.querySelector('[data-name=r]').isContentEditable")), QVariant(false));
  }

  frame->LoadFreeText(QStringLiteral("fixed"));
  ASSERT_TRUE(WaitForFormReady(frame));
  TypeInto(frame.get(), QStringLiteral("#qor-freetext"), QStringLiteral("QQ"));
  EXPECT_EQ(frame->GetFormData(), QStringLiteral("fixed"));
}

// Reading the form runs no events: nothing its caller timed or queued runs
// inside it (the caller may be in the middle of a command). What a user typed
// with real keys is what it gives right afterwards, on a form and on the
// free-text page.
TEST_F(ProtocolFrame, ReadingTheFormRunsNoEventsAndGivesWhatWasTyped) {
  struct Case {
    const char* what;
    std::function<void()> load;
    QString field, keys, shown;
    std::function<QString(const QString&)> value;
  } cases[] = {
      {"form",
       [&] {
         frame->LoadTemplate(QStringLiteral("<html><head></head><body><input name=a><textarea name=b></textarea></body></html>"),
                             QStringLiteral("{\"a\":\"x\",\"b\":\"kept\"}"));
       },
       QStringLiteral("[name=a]"), QStringLiteral("yz"), QStringLiteral("xyz"),
       [](const QString& read) { return ParseObject(read).value(QStringLiteral("a")).toString(); }},
      {"free text", [&] { frame->LoadFreeText(QStringLiteral("Run ")); }, QStringLiteral("#qor-freetext"),
       QStringLiteral("at 5 K"), QStringLiteral("Run at 5 K"), [](const QString& read) { return read; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.load();
    ASSERT_TRUE(WaitForFormReady(frame));
    // At the end of what is there, as a user's click would put the caret.
    RunJs(frame->Page(), QStringLiteral("var e=document.querySelector('%1');e.focus();e.setSelectionRange(e.value.length,e.value.length)")
                             .arg(c.field));
    TypeInto(frame.get(), c.field, c.keys);
    ASSERT_TRUE(WaitForJs(frame->Page(), QStringLiteral("document.querySelector('%1').value==='%2'").arg(c.field, c.shown)))
        << "the keys did not reach the page";

    bool timerRan = false, queuedRan = false;
    QTimer::singleShot(0, frame.get(), [&] { timerRan = true; });
    QMetaObject::invokeMethod(frame.get(), [&] { queuedRan = true; }, Qt::QueuedConnection);
    const QString read = frame->GetFormData();
    EXPECT_FALSE(timerRan) << "a timer ran inside GetFormData";
    EXPECT_FALSE(queuedRan) << "a queued call ran inside GetFormData";
    EXPECT_EQ(c.value(read), c.shown);
    ASSERT_TRUE(qortest::RunEventsUntil([&] { return timerRan && queuedRan; }, kWait)) << "the probes never ran";
  }
}

TEST_F(ProtocolFrame, ViewerPageWithTemplateIsFilledAndReadOnly) {
  TQORProtocolViewerPlugin plugin;
  auto* shown = qobject_cast<TframeProtocolViewer*>(plugin.GetFrame());
  shown->show();
  const QChar sep(0x0001);
  const QString form = QStringLiteral("<html><head></head><body><input name=a></body></html>");
  plugin.DisplayText(QStringLiteral("Tensile <1>"),
                     QStringList{QStringLiteral("ptExperiment"), QStringLiteral("vsDraft"), QStringLiteral("01/02/2024"),
                                 QString(), QStringLiteral("{\"a\":\"it's\"}"), form}
                         .join(sep));
  ASSERT_TRUE(WaitForFormReady(shown));
  EXPECT_EQ(RunJs(shown->Page(), QStringLiteral("document.querySelector('[name=a]').value")).toString(), QStringLiteral("it's"));
  EXPECT_TRUE(RunJs(shown->Page(), QStringLiteral("document.querySelector('[name=a]').readOnly")).toBool());
  EXPECT_TRUE(RunJs(shown->Page(), QStringLiteral("document.body.innerText.indexOf('Tensile <1>')>=0")).toBool());

  // Fewer than nine fields: the rest are empty and the page has no template.
  plugin.DisplayText(QStringLiteral("Note"), QStringLiteral("ptNote") + sep + QStringLiteral("vsDraft"));
  ASSERT_TRUE(WaitForFormReady(shown));
  EXPECT_TRUE(RunJs(shown->Page(), QStringLiteral("document.body.innerText.indexOf('ptNote')>=0")).toBool());
  EXPECT_FALSE(RunJs(shown->Page(), QStringLiteral("!!document.querySelector('.formdata')")).toBool());
}

// A page still loading cannot be read; a wait for it ends with the time-out
// message when it takes too long, and is answered once it is ready. A report
// that names a page replaced meanwhile changes nothing.
TEST_F(ProtocolFrame, LoadingFormIsNotReadAndWaitsForItEndInTime) {
  frame->LoadFreeText(QStringLiteral("first"));
  ASSERT_TRUE(WaitForFormReady(frame));
  // Sent from within the page as a late report of the page before it. (Put in
  // from outside: the page runs no script but its own.)
  RunJs(frame->Page(), QStringLiteral("new QWebChannel(qt.webChannelTransport,function(c){"
                                      "c.objects.qorFormMirror.report(window.__qorPage-1,true,'stale');window.sent=true;})"));
  ASSERT_TRUE(WaitForJs(frame->Page(), QStringLiteral("window.sent===true")));
  RunJs(frame->Page(), QStringLiteral("0"));
  EXPECT_EQ(frame->GetFormData(), QStringLiteral("first"));

  QObject context;
  struct Answer {
    bool given = false;
    QString error;
  };
  auto wait = [&](Answer& answer) {
    frame->WhenFormReady(&context, [&answer](const QString& error) {
      EXPECT_FALSE(answer.given) << "answered twice";
      answer = {true, error};
    });
    EXPECT_FALSE(answer.given) << "answered inside the call";
  };
  // A time-out that ends before any page could load.
  frame->SetScriptTimeout(1);
  frame->LoadFreeText(QStringLiteral("second"));
  EXPECT_FALSE(frame->IsFormReady());
  try {
    frame->GetFormData();
    ADD_FAILURE() << "a page still loading must not yield data";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("still loading"), std::string::npos) << e.what();
  }
  Answer late;
  wait(late);
  ASSERT_TRUE(qortest::RunEventsUntil([&] { return late.given; }, kWait));
  EXPECT_NE(late.error.indexOf(QStringLiteral("did not answer")), -1) << late.error.toStdString();

  frame->SetScriptTimeout(kWait);
  Answer ready;
  wait(ready);
  ASSERT_TRUE(qortest::RunEventsUntil([&] { return ready.given; }, kWait));
  EXPECT_EQ(ready.error, QString());
  EXPECT_EQ(frame->GetFormData(), QStringLiteral("second"));
  // Ready already: still answered from the event loop, not inside the call.
  Answer again;
  wait(again);
  ASSERT_TRUE(qortest::RunEventsUntil([&] { return again.given; }, kWait));
  EXPECT_EQ(again.error, QString());

  // A wait whose context is gone is never answered.
  bool called = false;
  {
    QObject gone;
    frame->LoadFreeText(QStringLiteral("third"));
    frame->WhenFormReady(&gone, [&called](const QString&) { called = true; });
  }
  ASSERT_TRUE(WaitForFormReady(frame));
  QTest::qWait(50);
  EXPECT_FALSE(called);
}

TEST_F(ProtocolFrame, FormThatCannotBeReadIsAnErrorNotAnEmptyForm) {
  const QString form = QStringLiteral("<html><head></head><body><input name=a></body></html>");
  struct Case {
    const char* what;
    QString data, breakReader;
  } cases[] = {
      {"stored data not a form", QStringLiteral("plain text, not JSON"), QString()},
      {"reader fails", QString(),
       QStringLiteral("window.extractFormData=function(){throw new Error('broken form')};"
                      "document.querySelector('[name=a]').dispatchEvent(new Event('input',{bubbles:true}));")},
  };
  for (const Case& c : cases) {
    frame->LoadTemplate(form, c.data);
    ASSERT_TRUE(WaitForFormReady(frame)) << c.what;
    if (!c.breakReader.isEmpty()) RunJs(frame->Page(), c.breakReader);
    EXPECT_THROW(frame->GetFormData(), std::runtime_error) << c.what;
  }
}

// Filling and the read-only switch are separate steps: a read-only page
// whose data cannot be read still takes no input.
TEST_F(ProtocolFrame, ReadOnlyPageWhoseDataCannotBeReadIsStillReadOnly) {
  const QString form = QStringLiteral(
      "<html><head></head><body><input name=a><textarea name=b></textarea><input type=checkbox name=c>"
      "<div class=rt-wrap><div data-name=r contenteditable=true>r</div></div></body></html>");
  const QString notAForm = QStringLiteral("plain text, not JSON");
  const QString allDisabled = QStringLiteral(
      "document.querySelector('[name=a]').readOnly && document.querySelector('[name=b]').readOnly &&"
      "document.querySelector('[name=c]').disabled && !document.querySelector('[data-name=r]').isContentEditable");

  TQORProtocolViewerPlugin plugin;
  auto* shown = qobject_cast<TframeProtocolViewer*>(plugin.GetFrame());
  shown->show();
  plugin.DisplayText(QStringLiteral("Broken"),
                     QStringList{QStringLiteral("ptExperiment"), QStringLiteral("vsDraft"), QStringLiteral("01/02/2024"),
                                 QString(), notAForm, form}
                         .join(QChar(0x0001)));
  ASSERT_TRUE(WaitForFormReady(shown));
  EXPECT_TRUE(RunJs(shown->Page(), QStringLiteral("!!window.__qorFillError")).toBool()) << "the fill must have failed";
  EXPECT_TRUE(RunJs(shown->Page(), allDisabled).toBool());

  frame->SetReadOnly(true);
  frame->LoadTemplate(form, notAForm);
  ASSERT_TRUE(WaitForFormReady(frame));
  EXPECT_TRUE(RunJs(frame->Page(), allDisabled).toBool());
}

// Pages load nothing from the network and no local file: a picture from a
// server on this machine and one from a file both fail, so does a read, and
// the server sees no request.
TEST_F(ProtocolFrame, PagesLoadNoRemoteOrLocalFiles) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  qortest::TempDir dir;
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const QString png = QString::fromStdString(dir.file("p.png").string());
  ASSERT_TRUE(picture.save(png));
  const QString remote = QStringLiteral("http://127.0.0.1:%1/p.png").arg(server.serverPort());
  const QString local = QUrl::fromLocalFile(png).toString();
  frame->LoadTemplate(QStringLiteral("<html><head></head><body><input name=a>"
                                     "<img id=remote src=\"%1\"><img id=local src=\"%2\"></body></html>")
                          .arg(remote, local),
                      QString());
  ASSERT_TRUE(WaitForFormReady(frame));
  // A broken picture is complete with no size; a loaded one has its size.
  ASSERT_TRUE(WaitForJs(frame->Page(), QStringLiteral("document.getElementById('remote').complete && "
                                                      "document.getElementById('local').complete")));
  EXPECT_EQ(RunJs(frame->Page(), QStringLiteral("document.getElementById('remote').naturalWidth")).toInt(), 0);
  EXPECT_EQ(RunJs(frame->Page(), QStringLiteral("document.getElementById('local').naturalWidth")).toInt(), 0);
  RunJs(frame->Page(), QStringLiteral("window.f='pending';Promise.allSettled([fetch('%1'),fetch('%2')]).then(function(r){"
                                      "window.f=r.every(function(x){return x.status==='rejected'})?'refused':'read'})")
                           .arg(remote, local));
  ASSERT_TRUE(WaitForJs(frame->Page(), QStringLiteral("window.f!=='pending'")));
  EXPECT_EQ(RunJs(frame->Page(), QStringLiteral("window.f")).toString(), QStringLiteral("refused"));
  QTest::qWait(200);
  EXPECT_FALSE(server.hasPendingConnections());
}

TEST_F(ProtocolFrame, LargePageLoadsFromAPrivateFileAndReadsBack) {
  const QString big(int(TframeProtocolViewer::kMaxInlinePageBytes), QLatin1Char('x'));
  frame->LoadFreeText(big + QStringLiteral(" end"));
  // The browser takes its time over a page this size on a busy machine.
  EXPECT_EQ(Read(3 * kWait), big + QStringLiteral(" end"));
  EXPECT_EQ(frame->Page()->url().scheme(), QStringLiteral("file"));
}

TEST_F(ProtocolFrame, FrameKeepsItsPageWhenMovedToAnotherWindow) {
  frame->LoadFreeText(QStringLiteral("kept"));
  ASSERT_TRUE(WaitForFormReady(frame));
  QWidget other;
  other.resize(600, 400);
  other.show();
  frame->PrepareForReparent();
  frame->setParent(&other);
  frame->show();
  EXPECT_EQ(frame->GetFormData(), QStringLiteral("kept"));
  frame->setParent(nullptr);
}

// A form with one rich-text field per value, a text field beside them.
QString RichTextForm(int fields) { return TTemplateHtmlGenerator::GenerateHtml(qortest::RichTextSchema(fields)); }

// Hostile values in the editor run nothing, and the form reads back exactly
// what was stored: the page neither runs nor keeps what it could not show.
TEST_F(ProtocolFrame, HostileRichTextInTheEditorRunsNothingAndChangesNothing) {
  frame->LoadFreeText(QStringLiteral("first"));
  ASSERT_TRUE(WaitForFormReady(frame));
  PlantFlag(frame->Page());
  QJsonObject stored = qortest::HostileFormData();
  stored["dropped"] = "also kept";

  frame->LoadTemplate(RichTextForm(int(qortest::HostileRichTextValues().size())), Json(stored));
  ASSERT_TRUE(WaitForFormReady(frame));
  ASSERT_EQ(Flag(frame->Page()), QString::fromLatin1(kFlagSet)) << "the test's flag must be in the page";
  Provoke(frame->findChild<QWebEngineView*>());
  EXPECT_EQ(Flag(frame->Page()), QString::fromLatin1(kFlagSet));
  EXPECT_EQ(qortest::ActiveThings(frame->Page()), 0);
  // What is harmless shows; the stored values come back as they were.
  EXPECT_TRUE(RunJs(frame->Page(), QStringLiteral("document.body.innerText.indexOf('plain script link')>=0")).toBool());
  EXPECT_EQ(ParseObject(frame->GetFormData()), stored);
  // An edited field stores what the page shows of it: the cleaned value.
  RunJs(frame->Page(),
        QStringLiteral("var e=document.querySelector('[data-name=r0]');e.dispatchEvent(new Event('input',{bubbles:true}))"));
  EXPECT_EQ(ParseObject(frame->GetFormData()).value(QStringLiteral("r0")).toString(), QStringLiteral("<img src=\"x\">"));
}

TEST_F(ProtocolFrame, HostileRichTextInTheViewerRunsNothing) {
  TQORProtocolViewerPlugin plugin;
  auto* shown = qobject_cast<TframeProtocolViewer*>(plugin.GetFrame());
  shown->resize(800, 600);
  shown->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
  const QString text = QStringList{QStringLiteral("ptExperiment"),
                                   QStringLiteral("vsInReview"),
                                   QStringLiteral("01/02/2024"),
                                   QString(),
                                   Json(qortest::HostileFormData()),
                                   RichTextForm(int(qortest::HostileRichTextValues().size()))}
                           .join(QChar(0x0001));
  plugin.DisplayText(QStringLiteral("First"), QStringList{QStringLiteral("ptNote")}.join(QChar(0x0001)));
  ASSERT_TRUE(WaitForFormReady(shown));
  PlantFlag(shown->Page());
  plugin.DisplayText(QStringLiteral("Hostile <img src=x onerror=\"window.__qorFlag='hit'\">"), text);
  ASSERT_TRUE(WaitForFormReady(shown));
  ASSERT_EQ(Flag(shown->Page()), QString::fromLatin1(kFlagSet));
  Provoke(shown->findChild<QWebEngineView*>());
  EXPECT_EQ(Flag(shown->Page()), QString::fromLatin1(kFlagSet));
  EXPECT_EQ(qortest::ActiveThings(shown->Page()), 0);
  EXPECT_TRUE(RunJs(shown->Page(), QStringLiteral("document.body.innerText.indexOf('plain script link')>=0")).toBool());
  EXPECT_EQ(RunJs(shown->Page(), QStringLiteral("document.querySelector('[name=plain]').value")).toString(), "kept");
}

// The policy is a wall of its own: script in a page's template (which the
// cleaner never sees) does not run either.
TEST_F(ProtocolFrame, ThePagePolicyStopsScriptTheTemplateCarries) {
  frame->LoadFreeText(QStringLiteral("first"));
  ASSERT_TRUE(WaitForFormReady(frame));
  PlantFlag(frame->Page());
  const QString p = QStringLiteral("window.__qorFlag='hit'");
  frame->LoadTemplate(QStringLiteral("<!DOCTYPE html><html><head><script>%1</script></head><body><input name=a>"
                                     "<img src=x onerror=\"%1\"><button id=b onclick=\"%1\">b</button>"
                                     "<a id=l href=\"javascript:%1\">l</a><iframe srcdoc=\"<script>parent.__qorFlag='hit'</script>\">"
                                     "</iframe><script>%1</script></body></html>")
                          .arg(p),
                      QStringLiteral("{\"a\":\"x\"}"));
  ASSERT_TRUE(WaitForFormReady(frame));
  Provoke(frame->findChild<QWebEngineView*>());
  EXPECT_EQ(Flag(frame->Page()), QString::fromLatin1(kFlagSet));
  // The page's own scripts ran: the form was filled and reads back.
  EXPECT_EQ(ParseObject(frame->GetFormData()), (QJsonObject{{"a", "x"}}));
}

// Stored rich text of allowed markup shows exactly as stored, and the
// browser writes it back unchanged once the field counts as edited.
TEST_F(ProtocolFrame, AllowedRichTextRoundTripsUnchanged) {
  const QStringList values = {
      QStringLiteral("<p>Notes on <b>bold</b>, <i>italic</i>, <u>under</u> and <strike>struck</strike></p>"),
      QStringLiteral("<ul><li>one</li><li>two</li></ul><ol><li>three</li></ol>"),
      QStringLiteral("H<sub>2</sub>O &amp; 10<sup>-3</sup>&nbsp;Pa &lt;&gt; \"q\""),
      QStringLiteral("<div style=\"text-align: center;\">centred</div><span style=\"color: rgb(255, 0, 0);\">red</span>"),
      QStringLiteral("<a href=\"https://lab.example/?a=1&amp;b=2\" title=\"t\">link</a>"),
      QStringLiteral("<table><tbody><tr><th>h</th><td>1</td></tr></tbody></table>"),
      QStringLiteral("<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"pasted\">"),
      QStringLiteral("plain text with Größe µm"),
  };
  QJsonObject stored{{"plain", "kept"}};
  for (int i = 0; i < values.size(); ++i) stored[QStringLiteral("r%1").arg(i)] = values[i];
  frame->LoadTemplate(RichTextForm(int(values.size())), Json(stored));
  ASSERT_TRUE(WaitForFormReady(frame));
  EXPECT_EQ(ParseObject(frame->GetFormData()), stored);
  for (int i = 0; i < values.size(); ++i) {
    const QString field = QStringLiteral("document.querySelector('[data-name=r%1]')").arg(i);
    EXPECT_EQ(RunJs(frame->Page(), field + QStringLiteral(".innerHTML")).toString(), values[i]);
    RunJs(frame->Page(), field + QStringLiteral(".dispatchEvent(new Event('input',{bubbles:true}))"));
  }
  EXPECT_EQ(ParseObject(frame->GetFormData()), stored);
}

// The toolbar works although the page refuses inline handlers: a click on
// "Bold" makes the selected text bold.
TEST_F(ProtocolFrame, RichTextToolbarWorksUnderThePolicy) {
  frame->LoadTemplate(RichTextForm(1), QStringLiteral("{\"r0\":\"make me bold\"}"));
  ASSERT_TRUE(WaitForFormReady(frame));
  RunJs(frame->Page(), QStringLiteral("var e=document.querySelector('[data-name=r0]');e.focus();"
                                      "var r=document.createRange();r.selectNodeContents(e);"
                                      "var s=window.getSelection();s.removeAllRanges();s.addRange(r);"));
  const QVariantList box =
      RunJs(frame->Page(), QStringLiteral("var b=document.querySelector('.rt-bar button[title=Bold]').getBoundingClientRect();"
                                          "[b.left+b.width/2,b.top+b.height/2]"))
          .toList();
  ASSERT_EQ(box.size(), 2);
  QWebEngineView* view = frame->findChild<QWebEngineView*>();
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
  ASSERT_TRUE(WaitForJs(frame->Page(), QStringLiteral("document.querySelector('[data-name=r0]').innerHTML.indexOf('<b>')>=0")));
  EXPECT_EQ(ParseObject(frame->GetFormData()).value(QStringLiteral("r0")).toString(), QStringLiteral("<b>make me bold</b>"));
}

}  // namespace
