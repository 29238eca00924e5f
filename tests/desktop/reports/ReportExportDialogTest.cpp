// The export dialog with a real web view (under xvfb): preview, PDF export
// read back with Qt PDF, and a hostile report shown with scripts on.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <functional>

#include "HostileFixture.h"
#include "QtTestHelpers.h"
#include "ReportFixture.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "reports/dlg_ReportExport.h"
#include "frame_HTMLViewer.h"

using namespace qortest::report;

namespace {

// Runs the event loop until Done holds or 60 s have passed.
bool waitFor(const std::function<bool()> &Done) {
  // Each 20 ms tick checks Done and leaves the loop once it holds. A 60 s single shot quits the
  // loop regardless of Done, so the final call to Done is what tells success from timeout: a
  // timed-out wait returns false.
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(20);
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (Done()) loop.quit();
  });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  tick.start();
  // Checking before exec returns at once when the condition already holds, instead of waiting for
  // the first tick.
  if (!Done()) loop.exec();
  return Done();
}

// runJavaScript answers through a callback, so this spins the event loop until the callback has
// stored the value. ApplicationWorld runs the probe apart from the page's own scripts. If no
// answer comes within the wait, the default-constructed QVariant is returned.
QVariant run(QWebEnginePage *page, const QString &script) {
  QVariant result;
  bool done = false;
  page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
    result = v;
    done = true;
  });
  waitFor([&] { return done; });
  return result;
}

// A load error gives an empty string. Otherwise each page's text is appended followed by a
// newline, so the indexOf checks on the result see page breaks as plain newlines.
QString pdfText(const QString &path) {
  QPdfDocument pdf;
  if (pdf.load(path) != QPdfDocument::Error::None) return {};
  QString text;
  for (int p = 0; p < pdf.pageCount(); ++p) text += pdf.getAllText(p).text() + u'\n';
  return text;
}

// The fixture builds three items without a database: a procedure (id 1) and two actions whose last
// argument 1 ties them to it. The second action carries one value, H = 4.5 GPa.
class ReportExportDialog : public ::testing::Test {
 protected:
  ReportExportDialog() {
    proc = item(1, QStringLiteral("Anneal series"), TItemLevel::Proc, TItemType::Synthesis);
    first = item(2, QStringLiteral("Furnace step"), TItemLevel::Action, TItemType::Treatment, 1);
    second = item(3, QStringLiteral("Hardness check"), TItemLevel::Action, TItemType::Testing, 1);
    value(second, QStringLiteral("H"), QStringLiteral("GPa"), 4.5);
  }

  // The source is assembled by hand. Lines come from TReportExportLogic::Lines with proc as the
  // root, and ItemData counts its calls and maps each item through the fixture's data. ChooseFile
  // is replaced by a stub that counts questions and returns chosenFile. Showing the dialog starts
  // the first preview. Destroying the returned dialog removes its preview file.
  std::unique_ptr<TdlgReportExport> open() {
    TReportExportSource s;
    s.Lines = TReportExportLogic::Lines(proc, {proc, first, second});
    s.ItemData = [this](const std::vector<std::shared_ptr<TItem>> &items) {
      ++dataCalls;
      std::vector<TReportItemData> out;
      for (const auto &i : items) out.push_back(data(i));
      return out;
    };
    auto d = std::make_unique<TdlgReportExport>(s, prompter);
    d->ChooseFile = [this] {
      ++fileQuestions;
      return chosenFile;
    };
    d->show();
    return d;
  }

  // Waits until the viewer shows a page holding Text.
  static bool shows(TdlgReportExport &d, const QString &Text) {
    // Browser may still be null while the viewer sets itself up. Each poll runs a script through
    // run, which nests its own event loop inside this wait.
    return waitFor([&] {
      QWebEngineView *v = d.Viewer()->Browser();
      return v && run(v->page(), QStringLiteral("document.body ? document.body.innerText : ''")).toString().contains(Text);
    });
  }

  // The expected message is the success text, a CRLF, then the path. The click starts the export
  // asynchronously, so the helper waits until Exporting clears before checking that the message
  // arrived. An ASSERT here returns only from this helper.
  void exportTo(TdlgReportExport &d, const QString &path) {
    d.findChild<QLineEdit *>(QStringLiteral("edtPath"))->setText(path);
    prompter.ExpectInform(QStringLiteral("Report exported successfully to:\r\n") + path);
    d.findChild<QPushButton *>(QStringLiteral("btnExportPDF"))->click();
    ASSERT_TRUE(waitFor([&] { return !d.Exporting(); }));
    prompter.VerifyDone();
  }

  std::shared_ptr<TItem> proc, first, second;
  TScriptedPrompter prompter;
  qortest::TempDir dir;
  // This stays empty until a test sets it, and the stub returns it as is; an empty answer stands
  // for a cancelled file question.
  QString chosenFile;
  int fileQuestions = 0;
  int dataCalls = 0;
};

}  // namespace

TEST_F(ReportExportDialog, PdfHoldsTheItemTitlesInOrderAndTheDialogCloses) {
  auto d = open();
  ASSERT_TRUE(shows(*d, QStringLiteral("Hardness check")));
  const QString pdf = QString::fromStdString(dir.file("out report.pdf").string());
  exportTo(*d, pdf);
  EXPECT_EQ(d->result(), QDialog::Accepted);
  const QString text = pdfText(pdf);
  // Only a is asserted as found. b > a ≥ 0 and c > b can only hold if both of the others were
  // found as well.
  const qsizetype a = text.indexOf(QStringLiteral("Anneal series")), b = text.indexOf(QStringLiteral("Furnace step")),
                  c = text.indexOf(QStringLiteral("Hardness check"));
  ASSERT_GE(a, 0) << text.toStdString();
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // Each item's own section, after the contents, keeps the order too.
  EXPECT_LT(text.indexOf(QStringLiteral("Anneal series"), c), text.indexOf(QStringLiteral("Hardness check"), c + 1));
}

TEST_F(ReportExportDialog, PaperSizeOfThePdfFollowsTheChoice) {
  struct Case {
    const char *button;
    QSizeF points;
  } cases[] = {{"rbA4", {595, 842}}, {"rbLetter", {612, 792}}};
  for (const Case &c : cases) {
    auto d = open();
    d->findChild<QRadioButton *>(QLatin1String(c.button))->setChecked(true);
    const QString pdf = QString::fromStdString(dir.file(std::string(c.button) + ".pdf").string());
    exportTo(*d, pdf);
    QPdfDocument doc;
    ASSERT_EQ(doc.load(pdf), QPdfDocument::Error::None);
    const QSizeF size = doc.pagePointSize(0);
    EXPECT_NEAR(size.width(), c.points.width(), 2) << c.button;
    EXPECT_NEAR(size.height(), c.points.height(), 2) << c.button;
  }
}

TEST_F(ReportExportDialog, PdfReflectsTheChoicesMadeSinceTheLastPreview) {
  auto d = open();
  ASSERT_TRUE(shows(*d, QStringLiteral("Hardness check")));
  auto *list = d->findChild<QListWidget *>(QStringLiteral("clbItems"));
  // All items are unchecked after the preview and no new preview is made. The PDF must therefore
  // come from the current choices, which here give the fixed empty page.
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
  const QString pdf = QString::fromStdString(dir.file("none.pdf").string());
  exportTo(*d, pdf);
  const QString text = pdfText(pdf);
  EXPECT_TRUE(text.contains(QStringLiteral("No items selected."))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Anneal series")));
}

TEST_F(ReportExportDialog, BlankPathAsksForAFileAndCancellingEndsTheClick) {
  auto d = open();
  // A path of spaces counts as blank, so the click asks for a file. The stub answers with the
  // empty chosenFile, so no export starts, the button stays enabled and no message is shown.
  d->findChild<QLineEdit *>(QStringLiteral("edtPath"))->setText(QStringLiteral("   "));
  d->findChild<QPushButton *>(QStringLiteral("btnExportPDF"))->click();
  EXPECT_EQ(fileQuestions, 1);
  EXPECT_FALSE(d->Exporting());
  EXPECT_TRUE(d->findChild<QPushButton *>(QStringLiteral("btnExportPDF"))->isEnabled());
  prompter.VerifyDone();

  // A second export while one runs is refused with a message.
  chosenFile = QString::fromStdString(dir.file("chosen.pdf").string());
  d->findChild<QPushButton *>(QStringLiteral("btnExportPDF"))->click();
  EXPECT_EQ(d->findChild<QLineEdit *>(QStringLiteral("edtPath"))->text(), chosenFile);
  ASSERT_TRUE(d->Exporting());
  EXPECT_FALSE(d->findChild<QPushButton *>(QStringLiteral("btnExportPDF"))->isEnabled());
  prompter.ExpectInform(QStringLiteral("Export already in progress."));
  // Calling ExportPdf directly gets past the disabled button and reaches the in-progress refusal.
  // The first export still finishes with its success message.
  d->ExportPdf();
  prompter.ExpectInform(QStringLiteral("Report exported successfully"));
  ASSERT_TRUE(waitFor([&] { return !d->Exporting(); }));
  prompter.VerifyDone();
  EXPECT_TRUE(QFileInfo::exists(chosenFile));
}

TEST_F(ReportExportDialog, PreviewFileIsReusedAndRemovedWithTheDialog) {
  auto d = open();
  ASSERT_TRUE(shows(*d, QStringLiteral("Hardness check")));
  const QString file = d->PreviewFile();
  EXPECT_TRUE(QFileInfo::exists(file));
  // Two checks: the preview file exists once shown, and its name varies rather than being a fixed
  // one.
  EXPECT_NE(QFileInfo(file).fileName(), QStringLiteral("qor_report_preview.html")) << "a unique name, not a fixed one";

  // Letter shows only after the next preview; the same file is written.
  d->findChild<QRadioButton *>(QStringLiteral("rbLetter"))->setChecked(true);
  d->findChild<QCheckBox *>(QStringLiteral("chkValues"))->setChecked(false);
  auto readFile = [&] {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };
  EXPECT_TRUE(readFile().contains(QStringLiteral("size: A4;")));
  // Before this click the file still holds A4 and the values section. The click rewrites the same
  // path with Letter and without the values.
  d->findChild<QPushButton *>(QStringLiteral("btnPreview"))->click();
  EXPECT_EQ(d->PreviewFile(), file);
  EXPECT_TRUE(readFile().contains(QStringLiteral("size: letter;")));
  EXPECT_FALSE(readFile().contains(QStringLiteral("<h2>Values</h2>")));
  d.reset();
  EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(ReportExportDialog, FailingReportDataIsReportedAndTheDialogStaysUsable) {
  TReportExportSource s;
  s.Lines = TReportExportLogic::Lines(nullptr, {first});
  s.ItemData = [](const std::vector<std::shared_ptr<TItem>> &) -> std::vector<TReportItemData> {
    throw std::runtime_error("database gone");
  };
  prompter.ExpectError(QStringLiteral("Error generating report: database gone"));
  // Building the preview calls ItemData, which throws. The dialog turns the exception's message
  // into the error prompt instead of failing. The export click meets the same error and leaves the
  // dialog idle with its button enabled.
  TdlgReportExport d(s, prompter);
  d.show();
  prompter.VerifyDone();
  prompter.ExpectError(QStringLiteral("Error generating report: database gone"));
  d.findChild<QLineEdit *>(QStringLiteral("edtPath"))->setText(QString::fromStdString(dir.file("x.pdf").string()));
  d.findChild<QPushButton *>(QStringLiteral("btnExportPDF"))->click();
  prompter.VerifyDone();
  EXPECT_FALSE(d.Exporting());
  EXPECT_TRUE(d.findChild<QPushButton *>(QStringLiteral("btnExportPDF"))->isEnabled());
}

TEST(ReportInABrowser, HostileReportRunsNothingEvenWithScriptsOn) {
  Hostile h = hostile();
  qortest::TempDir dir;
  // The report is written from the Hostile fixture's data and opened as a plain file, outside the
  // dialog's own viewer.
  const QString file = qortest::writeFile(dir, "hostile.html", TReportBuilder::BuildReport({h.Data}, {}).toUtf8());
  // A plain browser page with scripts on: what a report file meets outside
  // the program.
  QWebEngineView view;
  view.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  view.resize(800, 600);
  view.show();
  QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
  view.setUrl(QUrl::fromLocalFile(file));
  ASSERT_TRUE(loaded.wait(60000));
  // Give late handlers (image errors) their turn.
  QEventLoop settle;
  QTimer::singleShot(500, &settle, &QEventLoop::quit);
  settle.exec();
  EXPECT_EQ(run(view.page(), QStringLiteral("document.title")).toString(), QStringLiteral("QOR Report"));
  EXPECT_EQ(run(view.page(), QStringLiteral("document.scripts.length")).toInt(), 0);
  // Any attribute named on-something counts, whatever element carries it.
  EXPECT_EQ(run(view.page(), QStringLiteral("Array.from(document.querySelectorAll('*')).filter(e => Array.from(e.attributes)"
                                            ".some(a => a.name.startsWith('on'))).length"))
                .toInt(),
            0);
  // Whitespace and control characters are stripped before matching, so a scheme split by them
  // still counts. Only the first present attribute of each element, in href, src, action,
  // formaction order, is tested.
  EXPECT_EQ(
      run(view.page(),
          QStringLiteral("Array.from(document.querySelectorAll('[href],[src],[action],[formaction]')).filter(e => "
                         "/^(javascript|vbscript|data:text)/i.test((e.getAttribute('href')||e.getAttribute('src')||"
                         "e.getAttribute('action')||e.getAttribute('formaction')).replace(/[\\s\\x00-\\x1f]/g,''))).length"))
          .toInt(),
      0);
}
