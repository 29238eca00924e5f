#include <gtest/gtest.h>

#include "QtTestHelpers.h"
#include "TempDir.h"
#include "ViewerPackageCheck.h"
#include "frame_OLEViewer.h"
#include "unit_OLEPlugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QProcess>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>
#include <thread>

namespace {

// A PDF of the given number of pages, each with a black bar and its number.
QString MakePdf(const QString& path, int pages) {
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter painter(&writer);
  for (int i = 1; i <= pages; ++i) {
    if (i > 1) writer.newPage();
    painter.fillRect(QRect(0, 0, writer.width() / 2, writer.height() / 4), Qt::black);
    painter.drawText(QPoint(100, writer.height() / 2), QStringLiteral("Page %1").arg(i));
  }
  return path;
}

// A one-page PDF of a page size given in points.
QString MakePdfOfSize(const QString& path, QSizeF points) {
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(points, QPageSize::Point));
  writer.setPageMargins({0, 0, 0, 0});
  QPainter painter(&writer);
  painter.drawText(QPoint(100, 100), QStringLiteral("Page"));
  return path;
}

// How often the widget was resized while the event loop ran for a while
// after it had had time to settle: a view that never comes to rest keeps
// resizing its viewport.
struct TResizeCount : QObject {
  int Count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) ++Count;
    return false;
  }
};
int ResizesAfterSettling(QWidget* watched) {
  TResizeCount count;
  watched->installEventFilter(&count);
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 60) QCoreApplication::processEvents();
  count.Count = 0;
  clock.restart();
  while (clock.elapsed() < 30) QCoreApplication::processEvents();
  watched->removeEventFilter(&count);
  return count.Count;
}

bool HasDarkPixel(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 64) return true;
  return false;
}

class OLEViewer : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return QString::fromStdString(dir.file(name).string()); }
  // A .docx made by LibreOffice itself from an HTML page; empty without LibreOffice.
  QString MakeDocx() {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) return {};
    const QString html = qortest::writeFile(dir, "memo.html", "<html><body><h1>Memo</h1><p>Buffer pH 7.4</p></body></html>");
    QProcess make;
    make.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(Path("profile")).toString(),
                         QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("docx:MS Word 2007 XML"),
                         QStringLiteral("--outdir"), Path("made"), html});
    EXPECT_TRUE(make.waitForFinished(180000)) << "LibreOffice did not make the fixture";
    const QString docx = Path("made") + QStringLiteral("/memo.docx");
    EXPECT_TRUE(QFileInfo::exists(docx)) << make.readAll().toStdString();
    return QFileInfo::exists(docx) ? docx : QString();
  }
  qortest::TempDir dir;
  TQOROLEViewerPlugin plugin;
};

}  // namespace

TEST(OLEViewerPackage, Registers) {
  ExpectPackageRegisters(PACKAGE_FILE, {"OLE Viewer", ".pdf;.xlsx;.docx;.pptx;.doc;.xls;.ppt", true, true, false, false});
}

TEST_F(OLEViewer, PdfGivesPageCountAndPreviewWithNoFrame) {
  ASSERT_TRUE(plugin.LoadFromFile(MakePdf(Path("three pages.pdf"), 3)));
  EXPECT_FALSE(plugin.HasFrame());
  EXPECT_EQ(plugin.Document().State, TOLEDocument::Shown);
  EXPECT_EQ(plugin.Document().PageCount(), 3);

  const TPluginKeyValues values = plugin.GetKeyValues();
  ASSERT_EQ(values.size(), 1);
  EXPECT_EQ(values[0].Name, QStringLiteral("Pages"));
  EXPECT_EQ(values[0].Value, 3);

  // A4 is taller than wide: the preview fills the box's height.
  const QImage preview = plugin.GetPreview(200, 200);
  ASSERT_FALSE(preview.isNull());
  EXPECT_EQ(preview.height(), 200);
  EXPECT_LT(preview.width(), 200);
  EXPECT_TRUE(HasDarkPixel(preview)) << "the first page was not drawn";
  EXPECT_TRUE(plugin.GetPreview(0, 200).isNull());
  EXPECT_FALSE(plugin.HasFrame());

  auto* frame = static_cast<TframeOLEViewer*>(plugin.GetFrame());
  EXPECT_EQ(frame->PdfView()->document(), plugin.Document().Pdf.data());
  EXPECT_EQ(frame->Pages()->currentWidget(), frame->PdfView());
}

// Fitted to the view's width, a page whose height is near the view's height
// must not make the vertical bar come and go for ever (the window hung).
// Each page size is shown in windows of several widths, at heights around
// the one where the fitted page would just fit without the bar.
TEST_F(OLEViewer, APageFittedToTheWidthComesToRestAtEveryWindowSize) {
  struct TPage {
    const char* Name;
    QSizeF Points;
  };
  const TPage pages[] = {{"letter", {612, 792}}, {"a5 landscape", {595, 420}}, {"strip", {842, 200}}, {"narrow", {200, 842}}};
  const int widths[] = {260, 450, 1100};
  auto* frame = static_cast<TframeOLEViewer*>(plugin.GetFrame());
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame);
  // The plug-in owns its frame: the window gives it back however the test ends.
  const auto giveBack = qScopeGuard([&] {
    layout->removeWidget(frame);
    frame->setParent(nullptr);
  });
  QPdfView* view = frame->PdfView();
  const int sb = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view->verticalScrollBar());
  const QMargins m = view->documentMargins();
  const int border = 2 * view->frameWidth();
  for (const TPage& page : pages) {
    ASSERT_TRUE(plugin.LoadFromFile(MakePdfOfSize(Path(page.Name) + QStringLiteral(".pdf"), page.Points)));
    for (int width : widths) {
      // The page's height fitted to the view's width with and without the bar.
      const auto fitted = [&](int viewportWidth) {
        return int((viewportWidth - m.left() - m.right()) * page.Points.height() / page.Points.width()) + m.top() + m.bottom();
      };
      const int full = width - border, narrowed = full - sb;
      const int between = (fitted(full) + fitted(narrowed)) / 2 + border;
      for (int height : {between - 5, between, between + 6, 240}) {
        if (height < 60) continue;
        window.resize(width, height);
        window.show();
        // One window that never rests is enough: the next would rest no better.
        ASSERT_EQ(ResizesAfterSettling(view->viewport()), 0)
            << page.Name << " page in a " << width << " x " << height << " window never came to rest";
      }
    }
  }
  EXPECT_EQ(frame->Pages()->currentWidget(), view);
}

TEST_F(OLEViewer, UnreadableFileFailsAndClearsTheDocumentShownBefore) {
  auto* frame = static_cast<TframeOLEViewer*>(plugin.GetFrame());
  ASSERT_TRUE(plugin.LoadFromFile(MakePdf(Path("good.pdf"), 1)));

  // A missing file changes nothing.
  EXPECT_FALSE(plugin.LoadFromFile(Path("absent.pdf")));
  EXPECT_EQ(plugin.Document().PageCount(), 1);

  const QString broken = qortest::writeFile(dir, "broken.pdf", "%PDF-1.4 this is not a document");
  try {
    plugin.LoadFromFile(broken);
    FAIL() << "a broken PDF loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("broken.pdf"), std::string::npos) << e.what();
  }
  EXPECT_EQ(plugin.Document().State, TOLEDocument::Empty);
  EXPECT_EQ(frame->PdfView()->document(), nullptr);
  EXPECT_TRUE(plugin.GetKeyValues().isEmpty());
  EXPECT_TRUE(plugin.GetPreview(100, 100).isNull());
}

TEST_F(OLEViewer, OfficeDocumentWithoutLibreOfficeShowsTheCard) {
  plugin.Converter().Program.clear();
  auto* frame = static_cast<TframeOLEViewer*>(plugin.GetFrame());
  const QString file = qortest::writeFile(dir, "results.xlsx", "PK\x03\x04 not opened here");
  ASSERT_TRUE(plugin.LoadFromFile(file));
  EXPECT_EQ(plugin.Document().State, TOLEDocument::NotShown);
  EXPECT_EQ(frame->Pages()->currentWidget(), frame->Card());
  EXPECT_TRUE(frame->Message()->text().contains(QStringLiteral("cannot be shown here")));
  EXPECT_TRUE(frame->findChild<QPushButton*>(QStringLiteral("btnOpenExternal"))->isEnabled());
  EXPECT_TRUE(plugin.GetKeyValues().isEmpty());
  EXPECT_TRUE(plugin.GetPreview(100, 100).isNull());
  // The card's button takes the host's road to the default application.
  EXPECT_EQ(FilesOpenedByTheOpenButton(frame), QStringList{QFileInfo(file).absoluteFilePath()});

  // A PDF after it shows the pages again.
  ASSERT_TRUE(plugin.LoadFromFile(MakePdf(Path("after.pdf"), 2)));
  EXPECT_EQ(frame->Pages()->currentWidget(), frame->PdfView());
  EXPECT_TRUE(frame->Message()->text().isEmpty());
}

TEST_F(OLEViewer, FailedConversionIsAnErrorAndShowsNothing) {
  plugin.Converter().Program = QStandardPaths::findExecutable(QStringLiteral("false"));
  plugin.Converter().CacheFolder = Path("cache");
  ASSERT_FALSE(plugin.Converter().Program.isEmpty());
  EXPECT_THROW(plugin.LoadFromFile(qortest::writeFile(dir, "-report.docx", "PK\x03\x04")), std::runtime_error);
  EXPECT_EQ(plugin.Document().State, TOLEDocument::Empty);
}

// Needs LibreOffice: skipped without it, except in CI where it is installed.
TEST_F(OLEViewer, DocxIsConvertedOnceAndShown) {
  const QString docx = MakeDocx();
  if (docx.isEmpty()) {
    if (qgetenv("CI") == "true") FAIL() << "LibreOffice must be installed in CI";
    GTEST_SKIP() << "LibreOffice is not installed";
  }
  plugin.Converter().CacheFolder = Path("cache");
  ASSERT_TRUE(plugin.LoadFromFile(docx));
  EXPECT_EQ(plugin.Document().State, TOLEDocument::Shown);
  EXPECT_GE(plugin.Document().PageCount(), 1);
  EXPECT_TRUE(plugin.Document().PdfFile.startsWith(Path("cache")));
  EXPECT_FALSE(plugin.GetPreview(120, 120).isNull());

  // The same bytes under another name come from the cache: no converter runs.
  const QString copy = Path("copy of memo.docx");
  ASSERT_TRUE(QFile::copy(docx, copy));
  plugin.Converter().Program = QStandardPaths::findExecutable(QStringLiteral("false"));
  ASSERT_TRUE(plugin.LoadFromFile(copy));
  EXPECT_EQ(plugin.Document().State, TOLEDocument::Shown);
  EXPECT_EQ(plugin.Document().FileName, copy);
}

TEST_F(OLEViewer, AnOfficeDocumentIsConvertedAndPicturedOffTheMainThread) {
  const QString docx = MakeDocx();
  if (docx.isEmpty()) {
    if (qgetenv("CI") == "true") FAIL() << "LibreOffice must be installed in CI";
    GTEST_SKIP() << "LibreOffice is not installed";
  }
  plugin.Converter().CacheFolder = Path("cache");
  ASSERT_TRUE(plugin.LoadFromFile(MakePdf(Path("shown.pdf"), 2)));

  // The queue's worker: a picture and the page count, with a document of its own.
  TPluginRender render;
  std::thread([&] { render = plugin.RenderFile(docx, 120, 120, true); }).join();
  EXPECT_TRUE(render.Loaded);
  EXPECT_FALSE(render.Picture.isNull());
  ASSERT_EQ(render.KeyValues.size(), 1);
  EXPECT_GE(render.KeyValues[0].Value, 1);
  EXPECT_EQ(plugin.Document().FileName, Path("shown.pdf")) << "the document shown stays";
  EXPECT_EQ(plugin.Document().PageCount(), 2);

  // A display prepared on a worker: the load on the main thread converts nothing.
  const QString other = Path("other.docx");
  ASSERT_TRUE(QFile::copy(docx, other));
  plugin.Converter().CacheFolder = Path("cache2");
  EXPECT_TRUE(plugin.NeedsPreparation(other));
  EXPECT_FALSE(plugin.NeedsPreparation(Path("shown.pdf")));
  std::thread([&] { plugin.PrepareFile(other); }).join();
  plugin.Converter().Program = QStandardPaths::findExecutable(QStringLiteral("false"));
  ASSERT_TRUE(plugin.LoadFromFile(other));
  EXPECT_EQ(plugin.Document().State, TOLEDocument::Shown);
  // A file that cannot be read is told by RenderFile as by LoadFromFile.
  EXPECT_THROW(plugin.RenderFile(qortest::writeFile(dir, "broken.pdf", "not a pdf"), 120, 120, true), std::runtime_error);
}
