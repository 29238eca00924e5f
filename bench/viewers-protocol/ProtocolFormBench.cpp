// A protocol with a 200-field form: opening it until it takes input, and
// reading its form data back, beside the browser's own load time of the same
// page saved as a static file.
#include "BenchRun.h"
#include "frame_ProtocolViewer.h"
#include "templates/unit_TemplateHtmlGenerator.h"
#include "unit_ProtocolPageBuilder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

namespace {

constexpr int kFields = 200;

struct Form {
  QString Html, Data;
};

// 200 fields in rows of two: texts, numbers, dates, text areas, selections,
// check boxes and rich text, with a value for each.
const Form& TwoHundredFields() {
  static const Form form = [] {
    const char* types[] = {"text", "number", "date", "textarea", "select", "checkbox", "richtext"};
    QJsonArray rows, fields;
    QJsonObject data;
    for (int i = 0; i < kFields; ++i) {
      const QString type = QString::fromLatin1(types[i % 7]);
      const QString name = QStringLiteral("f%1").arg(i);
      QJsonObject field{{"name", name}, {"type", type}, {"label", QStringLiteral("Field %1").arg(i)}};
      if (type == u"select")
        field["options"] = QJsonArray{QJsonObject{{"value", "a"}, {"label", "A"}}, QJsonObject{{"value", "b"}, {"label", "B"}}};
      fields.append(field);
      if (fields.size() == 2) {
        rows.append(QJsonObject{{"fields", fields}});
        fields = {};
      }
      if (type == u"number")
        data[name] = QString::number(i);
      else if (type == u"date")
        data[name] = QStringLiteral("2024-05-17");
      else if (type == u"select")
        data[name] = QStringLiteral("b");
      else if (type == u"checkbox")
        data[name] = true;
      else if (type == u"richtext")
        data[name] = QStringLiteral("<p>Observation <b>%1</b></p>").arg(i);
      else
        data[name] = QStringLiteral("Value of field %1, with some text in it").arg(i);
    }
    const QJsonObject schema{{"title", "Bench form"}, {"sections", QJsonArray{QJsonObject{{"title", "All"}, {"rows", rows}}}}};
    return Form{TTemplateHtmlGenerator::GenerateHtml(QString::fromUtf8(QJsonDocument(schema).toJson())),
                QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))};
  }();
  return form;
}

std::unique_ptr<TframeProtocolViewer> GFrame;

// Runs events until the frame's form is ready; false after Ms.
bool WaitForFormReady(TframeProtocolViewer& frame, int ms) {
  if (frame.IsFormReady()) return true;
  QEventLoop loop;
  QObject::connect(&frame, &TframeProtocolViewer::FormReady, &loop, &QEventLoop::quit);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return frame.IsFormReady();
}

// Created, shown and warmed up with one load before any timing.
TframeProtocolViewer& Frame() {
  if (!GFrame) {
    GFrame = std::make_unique<TframeProtocolViewer>();
    GFrame->resize(1000, 800);
    GFrame->show();
    GFrame->SetScriptTimeout(30000);
    GFrame->LoadTemplate(TwoHundredFields().Html, TwoHundredFields().Data);
    WaitForFormReady(*GFrame, 30000);
  }
  return *GFrame;
}

void OpenToReadyForInput(benchmark::State& state) {
  const Form& form = TwoHundredFields();
  TframeProtocolViewer& frame = Frame();
  for (auto _ : state) {
    frame.LoadTemplate(form.Html, form.Data);
    if (!WaitForFormReady(frame, 30000)) state.SkipWithError("form not ready");
  }
}
BENCHMARK(OpenToReadyForInput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void ReadFormData(benchmark::State& state) {
  const Form& form = TwoHundredFields();
  Frame().LoadTemplate(form.Html, form.Data);
  WaitForFormReady(Frame(), 30000);
  for (auto _ : state) benchmark::DoNotOptimize(Frame().GetFormData());
}
BENCHMARK(ReadFormData)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The page the frame shows, saved as a file and loaded by a plain page of the
// browser: its own time to load and run the page.
// Shown: a view of the frame's size that lays out and paints the page, as
// the frame does. Hidden: a page without a view, which only loads and runs it.
void BrowserLoadOfStaticCopy(benchmark::State& state) {
  const Form& form = TwoHundredFields();
  static QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("form.html"));
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(TProtocolPageBuilder(TProtocolPageBuilder::DefaultTemplatesPath())
                 .BuildEditorTemplateHTML(form.Html, form.Data, false, 1)
                 .toUtf8());
  file.close();
  QWebEngineProfile profile;
  auto page = std::make_unique<QWebEnginePage>(&profile);
  std::unique_ptr<QWebEngineView> view;
  if (state.range(0)) {
    view = std::make_unique<QWebEngineView>();
    view->setPage(page.get());
    view->resize(1000, 800);
    view->show();
  }
  const auto loadOnce = [&] {
    QEventLoop loop;
    QObject::connect(page.get(), &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
    page->load(QUrl::fromLocalFile(path));
    loop.exec();
  };
  loadOnce();
  for (auto _ : state) {
    QEventLoop loop;
    QObject::connect(page.get(), &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
    page->load(QUrl::fromLocalFile(path));
    loop.exec();
  }
  view.reset();
  page.reset();
}
BENCHMARK(BrowserLoadOfStaticCopy)->ArgName("shown")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const int code = qorbench::RunBenchmarks();
  GFrame.reset();
  return code;
}
