#include <gtest/gtest.h>

#include "QtTestHelpers.h"
#include "TempDir.h"
#include "ViewerPackageCheck.h"
#include "frame_HTMLViewer.h"
#include "unit_HTMLPlugin.h"

#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QImage>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

// A page whose own script would change its title, and which shows a picture
// from the same folder.
const QByteArray Page =
    "<html><head><title>static</title><script>document.title='script ran'</script></head>"
    "<body><p>Hello viewer</p><img src='beside.png'></body></html>";

class HTMLViewer : public ::testing::Test {
 protected:
  // Waits for the page to finish loading; false on a failed load.
  // Bytes that take a page past the data URL limit. A comment: one unbroken
  // word of that size costs the engine tens of seconds of line layout on a
  // loaded machine, which is not what these tests are about.
  static QString Bulk() { return QStringLiteral("<!--") + QString(3 * 1024 * 1024, QLatin1Char('x')) + QStringLiteral("-->"); }
  static bool WaitLoaded(QSignalSpy& spy) {
    if (spy.isEmpty() && !spy.wait(90000)) return false;
    return spy.takeFirst().at(0).toBool();
  }
  static QVariant Run(QWebEnginePage* page, const QString& script) {
    QVariant result;
    QEventLoop loop;
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
      result = value;
      loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
  }
  static QString PlainText(QWebEnginePage* page) { return Run(page, QStringLiteral("document.body.innerText")).toString(); }

  // The frame shown, its web view made, and a spy on its loads.
  QWebEngineView* ShownBrowser() {
    auto* frame = static_cast<TframeHTMLViewer*>(plugin.GetFrame());
    frame->resize(400, 300);
    frame->show();
    return frame->EnsureBrowser();
  }

  qortest::TempDir dir;
  TQORHTMLViewerPlugin plugin;
};

}  // namespace

TEST(HTMLViewerPackage, Registers) {
  ExpectPackageRegisters(PACKAGE_FILE, {"HTML Viewer", ".html;.htm", true, false, false, false});
}

TEST_F(HTMLViewer, FileWithBlanksAndHashInItsPathLoadsWithScriptsOffAndNoAccessToOtherFiles) {
  const QString folder = QString::fromStdString(dir.path().string()) + QStringLiteral("/lab notes #3");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString file = folder + QStringLiteral("/report #2 100%.html");
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(Page);
  out.close();
  QImage beside(8, 8, QImage::Format_RGB32);
  beside.fill(Qt::red);
  ASSERT_TRUE(beside.save(folder + QStringLiteral("/beside.png")));

  QWebEngineView* browser = ShownBrowser();
  QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
  ASSERT_TRUE(plugin.LoadFromFile(file));
  ASSERT_TRUE(WaitLoaded(loaded));

  EXPECT_EQ(browser->url().toLocalFile(), file);
  EXPECT_TRUE(PlainText(browser->page()).contains(QStringLiteral("Hello viewer")));
  EXPECT_EQ(browser->title(), QStringLiteral("static")) << "the page's own script ran";
  // An attachment must not read other local files, not even beside it.
  EXPECT_EQ(Run(browser->page(), QStringLiteral("document.images[0].naturalWidth")).toInt(), 0);
}

TEST_F(HTMLViewer, LatestPageWinsWhetherTheFrameExistsOrNot) {
  const QString file = qortest::writeFile(dir, "page.html", Page);
  // Before the frame: the file, then HTML text; only the text is shown.
  ASSERT_TRUE(plugin.LoadFromFile(file));
  plugin.DisplayText(QStringLiteral("caption"), QStringLiteral("<p>Text page</p>"));
  EXPECT_EQ(plugin.Source().Kind, THTMLSource::Html);

  auto* frame = static_cast<TframeHTMLViewer*>(plugin.GetFrame());
  frame->show();
  QWebEngineView* browser = frame->Browser();
  ASSERT_NE(browser, nullptr);
  QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
  ASSERT_TRUE(WaitLoaded(loaded));
  EXPECT_EQ(PlainText(browser->page()), QStringLiteral("Text page"));

  // With the frame: stream bytes are UTF-8.
  ASSERT_TRUE(plugin.LoadFromStream(QStringLiteral("<p>Grüße 25 µL</p>").toUtf8()));
  ASSERT_TRUE(WaitLoaded(loaded));
  EXPECT_EQ(PlainText(browser->page()), QStringLiteral("Grüße 25 µL"));
}

TEST_F(HTMLViewer, MissingFileOrNullStreamKeepsThePage) {
  plugin.DisplayText({}, QStringLiteral("<p>kept</p>"));
  EXPECT_FALSE(plugin.LoadFromFile(QString::fromStdString(dir.file("absent.html").string())));
  EXPECT_FALSE(plugin.LoadFromFile(QString::fromStdString(dir.path().string())));
  EXPECT_FALSE(plugin.LoadFromStream(QByteArray()));
  EXPECT_EQ(plugin.Source().Kind, THTMLSource::Html);
  EXPECT_EQ(plugin.Source().Text, QStringLiteral("<p>kept</p>"));
}

// An HTML file gets a preview as a text file does: its text and layout drawn
// without the web view, with a frame or none (as on a worker).
TEST_F(HTMLViewer, PreviewIsThePageDrawnWithoutTheWebView) {
  const QString page = QString::fromStdString(dir.path().string()) + "/report page.html";
  {
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><body><h1>Run 7</h1><p>Hardness <b>12.5 GPa</b></p><img src='http://127.0.0.1:9/x.png'></body></html>");
  }
  const auto drawn = [](const QImage &Picture) {
    const QImage plain = Picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < plain.height(); ++y)
      for (int x = 0; x < plain.width(); ++x)
        if (plain.pixel(x, y) != plain.pixel(0, 0)) return true;
    return false;
  };
  ASSERT_TRUE(plugin.LoadFromFile(page));
  const QImage shown = plugin.GetPreview(400, 300);
  ASSERT_FALSE(shown.isNull());
  EXPECT_LE(shown.width(), 400);
  EXPECT_TRUE(drawn(shown)) << "a blank picture";
  const TPluginRender render = plugin.RenderFile(page, 400, 300, false);
  EXPECT_TRUE(render.Loaded);
  EXPECT_TRUE(!render.Picture.isNull() && drawn(render.Picture));
  EXPECT_FALSE(plugin.RenderFile(page + ".gone", 400, 300, false).Loaded);
}

TEST_F(HTMLViewer, TextBeyondTheDataUrlLimitIsShownFromAPrivateFile) {
  QWebEngineView* browser = ShownBrowser();
  QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
  QString html = QStringLiteral("<p>start</p>");
  html += Bulk();
  html += QStringLiteral("<p id='end'>end of the large page</p>");
  plugin.DisplayText({}, html);
  ASSERT_TRUE(WaitLoaded(loaded));
  EXPECT_TRUE(browser->url().isLocalFile());
  EXPECT_TRUE(QFileInfo::exists(browser->url().toLocalFile()));
  EXPECT_EQ(Run(browser->page(), QStringLiteral("document.getElementById('end').innerText")).toString(),
            QStringLiteral("end of the large page"));

  // The next page removes the private copy.
  const QString copy = browser->url().toLocalFile();
  plugin.DisplayText({}, QStringLiteral("<p>small</p>"));
  ASSERT_TRUE(WaitLoaded(loaded));
  EXPECT_FALSE(QFileInfo::exists(copy));
}

// Pages fetch nothing from elsewhere, whichever way they try (a picture, a
// style sheet, a frame, a refresh to another address, a link followed) and
// however the frame shows them (a file, HTML text, a page too large for
// text); the page itself and its data pictures still show.
TEST_F(HTMLViewer, PagesFetchNothingFromOutside) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  int connections = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = server.nextPendingConnection()) {
      ++connections;
      s->deleteLater();
    }
  });
  const QString outside = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
  const QString dot = QStringLiteral("data:image/png;base64,") +
                      QString::fromLatin1(QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                                                              "1f15c4890000000d49444154789c636060f80f0000030101009a1c4f"
                                                              "b60000000049454e44ae426082")
                                              .toBase64());
  const QString body = QStringLiteral(
                           "<p id='shown'>Co-author's notes</p><img id='here' src='%2'><img src='%1pixel.png'>"
                           "<link rel='stylesheet' href='%1style.css'><iframe src='%1frame.html'></iframe>"
                           "<a id='away' href='%1page.html'>more</a>")
                           .arg(outside, dot);
  const QString refresh = QStringLiteral("<meta http-equiv='refresh' content='0; url=%1refresh.html'>").arg(outside);
  const QString file = qortest::writeFile(dir, "notes.html", ("<html><body>" + body + "</body></html>").toUtf8());
  QWebEngineView* browser = ShownBrowser();
  QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"file", [&] { plugin.LoadFromFile(file); }},
      {"text", [&] { plugin.DisplayText({}, body); }},
      {"large text", [&] { plugin.DisplayText({}, body + Bulk()); }},
  };
  for (const auto& [way, show] : ways) {
    SCOPED_TRACE(way);
    loaded.clear();
    show();
    ASSERT_TRUE(WaitLoaded(loaded));
    EXPECT_EQ(Run(browser->page(), QStringLiteral("document.getElementById('shown').innerText")).toString(),
              QStringLiteral("Co-author's notes"));
    EXPECT_EQ(Run(browser->page(), QStringLiteral("document.getElementById('here').naturalWidth")).toInt(), 1);
    // A click on the link, as a reader would.
    Run(browser->page(), QStringLiteral("document.getElementById('away').click()"));
    QTest::qWait(1500);
    EXPECT_EQ(connections, 0);
  }
  // A page that sends its reader elsewhere at once.
  loaded.clear();
  plugin.DisplayText({}, "<html><head>" + refresh + "</head><body>gone?</body></html>");
  ASSERT_TRUE(WaitLoaded(loaded));
  QTest::qWait(1500);
  EXPECT_EQ(connections, 0);
}
