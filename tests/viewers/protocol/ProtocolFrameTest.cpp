// The protocol frame in a real web view: forms from the shipped templates
// filled and read back, texts that could break a script, read-only mode, a
// form that never answers, and what the pages may load.
#include "QtTestHelpers.h"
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

#include <memory>

namespace {

constexpr int kWait = 20000;

QJsonObject ParseObject(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
QString Json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// Runs a script in the page and waits for its value.
QVariant RunJs(QWebEnginePage* page, const QString& script) {
  QEventLoop loop;
  QVariant value;
  bool done = false;
  page->runJavaScript(script, [&](const QVariant& v) {
    value = v;
    done = true;
    loop.quit();
  });
  QTimer::singleShot(kWait, &loop, &QEventLoop::quit);
  if (!done) loop.exec();
  EXPECT_TRUE(done) << "script did not answer: " << script.toStdString();
  return value;
}

// Waits until a script's value is true.
bool WaitForJs(QWebEnginePage* page, const QString& condition) {
  for (int i = 0; i < kWait / 50; ++i) {
    if (RunJs(page, condition).toBool()) return true;
    QTest::qWait(50);
  }
  return false;
}

class ProtocolFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = std::make_unique<TframeProtocolViewer>();
    frame->resize(800, 600);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  }
  QString Read() {
    EXPECT_TRUE(frame->WaitForFormReady(kWait));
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
  QDirIterator it(QStringLiteral(SCHEMA_DIR), {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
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
  ASSERT_TRUE(frame->WaitForFormReady(kWait));
  RunJs(frame->Page(), QStringLiteral("document.querySelector('[name=b]').value='typed'"));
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
                                      "s.dispatchEvent(new Event('change'))"));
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
  ASSERT_TRUE(frame->WaitForFormReady(kWait));
  TypeInto(frame.get(), QStringLiteral("[name=a]"), QStringLiteral("yz"));
  ASSERT_TRUE(WaitForJs(frame->Page(), QStringLiteral("document.querySelector('[name=a]').value==='xyz'")))
      << "typing does not reach the page; the read-only check below would prove nothing";

  frame->SetReadOnly(true);
  for (int pass = 0; pass < 2; ++pass) {  // switched on over the shown form, then a form loaded read-only
    if (pass == 1) {
      frame->LoadTemplate(form, data);
      ASSERT_TRUE(frame->WaitForFormReady(kWait));
    }
    const QJsonObject before = ParseObject(frame->GetFormData());
    TypeInto(frame.get(), QStringLiteral("[name=a]"), QStringLiteral("QQ"));
    RunJs(frame->Page(), QStringLiteral("document.querySelector('[name=c]').click()"));
    EXPECT_EQ(ParseObject(frame->GetFormData()), before) << "pass " << pass;
    EXPECT_EQ(RunJs(frame->Page(), QStringLiteral("document.querySelector('[data-name=r]').isContentEditable")), QVariant(false));
  }

  frame->LoadFreeText(QStringLiteral("fixed"));
  ASSERT_TRUE(frame->WaitForFormReady(kWait));
  TypeInto(frame.get(), QStringLiteral("#qor-freetext"), QStringLiteral("QQ"));
  EXPECT_EQ(frame->GetFormData(), QStringLiteral("fixed"));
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
  ASSERT_TRUE(shown->WaitForFormReady(kWait));
  EXPECT_EQ(RunJs(shown->Page(), QStringLiteral("document.querySelector('[name=a]').value")).toString(), QStringLiteral("it's"));
  EXPECT_TRUE(RunJs(shown->Page(), QStringLiteral("document.querySelector('[name=a]').readOnly")).toBool());
  EXPECT_TRUE(RunJs(shown->Page(), QStringLiteral("document.body.innerText.indexOf('Tensile <1>')>=0")).toBool());

  // Fewer than nine fields: the rest are empty and the page has no template.
  plugin.DisplayText(QStringLiteral("Note"), QStringLiteral("ptNote") + sep + QStringLiteral("vsDraft"));
  ASSERT_TRUE(shown->WaitForFormReady(kWait));
  EXPECT_TRUE(RunJs(shown->Page(), QStringLiteral("document.body.innerText.indexOf('ptNote')>=0")).toBool());
  EXPECT_FALSE(RunJs(shown->Page(), QStringLiteral("!!document.querySelector('.formdata')")).toBool());
}

TEST_F(ProtocolFrame, FormThatNeverAnswersTimesOutAndItsLateAnswerIsDropped) {
  // Each read keeps the page busy for two seconds, then names itself.
  frame->LoadTemplate(QStringLiteral("<html><head></head><body><input name=a>"
                                     "<script>var reads=0;window.extractFormData=function(){var t=Date.now();"
                                     "while(Date.now()-t<2000){}reads++;return 'read '+reads;};</script></body></html>"),
                      QString());
  ASSERT_TRUE(frame->WaitForFormReady(kWait));
  frame->SetScriptTimeout(300);
  try {
    frame->GetFormData();
    FAIL() << "a form that does not answer in time must not yield data";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("did not answer"), std::string::npos) << e.what();
  }
  frame->SetScriptTimeout(kWait);
  EXPECT_EQ(frame->GetFormData(), QStringLiteral("read 2"));
}

TEST_F(ProtocolFrame, FormThatCannotBeReadIsAnErrorNotAnEmptyForm) {
  struct Case {
    const char* what;
    QString page, data;
  } cases[] = {
      {"stored data not a form", QStringLiteral("<html><head></head><body><input name=a></body></html>"),
       QStringLiteral("plain text, not JSON")},
      {"reader fails",
       QStringLiteral("<html><head></head><body><script>window.extractFormData=function(){throw "
                      "new Error('broken form')};</script></body></html>"),
       QString()},
  };
  for (const Case& c : cases) {
    frame->LoadTemplate(c.page, c.data);
    ASSERT_TRUE(frame->WaitForFormReady(kWait)) << c.what;
    EXPECT_THROW(frame->GetFormData(), std::runtime_error) << c.what;
  }
}

// Pages load nothing from the network and no local file: a picture from a
// server on this machine and one from a file both fail, and the server sees
// no request.
TEST_F(ProtocolFrame, PagesLoadNoRemoteOrLocalFiles) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  qortest::TempDir dir;
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const QString png = QString::fromStdString(dir.file("p.png").string());
  ASSERT_TRUE(picture.save(png));
  const QString page =
      QStringLiteral(
          "<html><head></head><body><input name=a>"
          "<img id=remote src=\"http://127.0.0.1:%1/p.png\" onload=\"window.r='loaded'\" onerror=\"window.r='failed'\">"
          "<img id=local src=\"%2\" onload=\"window.l='loaded'\" onerror=\"window.l='failed'\">"
          "<script>fetch('%2').then(function(){window.f='read'},function(){window.f='refused'});</script>"
          "</body></html>")
          .arg(server.serverPort())
          .arg(QUrl::fromLocalFile(png).toString());
  frame->LoadTemplate(page, QString());
  ASSERT_TRUE(frame->WaitForFormReady(kWait));
  ASSERT_TRUE(WaitForJs(frame->Page(), QStringLiteral("!!window.r && !!window.l && !!window.f")));
  EXPECT_EQ(RunJs(frame->Page(), QStringLiteral("window.r")).toString(), QStringLiteral("failed"));
  EXPECT_EQ(RunJs(frame->Page(), QStringLiteral("window.l")).toString(), QStringLiteral("failed"));
  EXPECT_EQ(RunJs(frame->Page(), QStringLiteral("window.f")).toString(), QStringLiteral("refused"));
  EXPECT_FALSE(server.hasPendingConnections());
}

TEST_F(ProtocolFrame, LargePageLoadsFromAPrivateFileAndReadsBack) {
  const QString big(int(TframeProtocolViewer::kMaxInlinePageBytes), QLatin1Char('x'));
  frame->LoadFreeText(big + QStringLiteral(" end"));
  EXPECT_EQ(Read(), big + QStringLiteral(" end"));
  EXPECT_EQ(frame->Page()->url().scheme(), QStringLiteral("file"));
}

TEST_F(ProtocolFrame, FrameKeepsItsPageWhenMovedToAnotherWindow) {
  frame->LoadFreeText(QStringLiteral("kept"));
  ASSERT_TRUE(frame->WaitForFormReady(kWait));
  QWidget other;
  other.resize(600, 400);
  other.show();
  frame->PrepareForReparent();
  frame->setParent(&other);
  frame->show();
  EXPECT_EQ(frame->GetFormData(), QStringLiteral("kept"));
  frame->setParent(nullptr);
}

}  // namespace
