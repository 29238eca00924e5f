/*
 * Tests for the columnar data viewer plugin, which loads delimited text files, charts every column
 * after the first against the first, and falls back to showing plain text when the file holds
 * prose. Each test writes its input through the fixture, then calls LoadFromFile before it looks
 * at Data(), the chart, the status label or the preview. The frame comes from GetFrame(), and the
 * chart and status label are read from that frame. Further tests cover what a failed reload
 * clears, how view state is saved and restored, copying and saving the export under different
 * decimal separators, package registration and the demo files. The last tests read large files
 * ahead on a worker thread and render pictures off the main thread.
 */
#include <gtest/gtest.h>

#include "CommaLocale.h"
#include "QorChart.h"
#include "TempDir.h"
#include "UnreadableFile.h"
#include "ViewerPackageCheck.h"
#include "QorViewerFrameParts.h"
#include "frame_ColumnarDataViewer.h"
#include "unit_ColumnarDataPlugin.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QLabel>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>
#include "TreePath.h"

namespace {

class ColumnarViewer : public ::testing::Test {
 protected:
  // Writes in binary mode so the bytes land exactly as given, with no newline translation. The
  // temporary stream is flushed and closed at the end of the statement, so the file is complete
  // before its path is returned.
  QString Write(const std::string& name, const std::string& text) {
    const auto path = dir.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return QString::fromStdString(path.string());
  }
  qortest::TempDir dir;
  TQORColumnarDataViewerPlugin plugin;
};

}  // namespace

TEST_F(ColumnarViewer, ChartSeriesAxesLegendAndStatus) {
  EXPECT_EQ(plugin.GetCaption(), "Columnar Data Viewer");
  // A missing file makes the load return false rather than throw; compare the unreadable file in
  // FailedReloadLeavesNothingOfThePreviousFile.
  EXPECT_FALSE(plugin.LoadFromFile(QString::fromStdString(dir.file("none.csv").string())));
  ASSERT_TRUE(plugin.LoadFromFile(Write("iv.txt", "# sweep\nV\tI\tP\n0\t0\t0\n1\t2\t2\n2\t4\t8\n")));
  // GetFrame has not been called yet, so this checks that a preview needs no frame.
  EXPECT_FALSE(plugin.GetPreview(400, 300).isNull()) << "previews need no frame";
  EXPECT_EQ(plugin.SaveState(), "") << "no frame, no view state";

  auto* frame = static_cast<TframeColumnarDataViewer*>(plugin.GetFrame());
  QorChart* chart = frame->Chart();
  // Three columns give two series because the first column supplies X.
  ASSERT_EQ(chart->seriesCount(), 2);
  EXPECT_EQ(chart->series(0)->title(), "I");
  EXPECT_EQ(chart->series(1)->title(), "P");
  EXPECT_EQ(chart->series(1)->penColor(), QColor(255, 0, 0));
  EXPECT_EQ(chart->series(0)->penWidth(), 2);
  // Point index 2 is the third data row of P: V=2 and P=8.
  EXPECT_EQ(chart->series(1)->point(2), QPointF(2, 8));
  EXPECT_EQ(chart->axisTitle(QorAxis::Bottom), "V");
  // The left axis takes its title from the second column name.
  EXPECT_EQ(chart->axisTitle(QorAxis::Left), "I");
  EXPECT_TRUE(chart->plot()->legend->visible());
  // The three counted rows are the data lines only; the comment and header lines are not counted.
  EXPECT_EQ(frame->StatusLabel()->text(), "iv.txt  |  3 rows  |  3 columns  |  Delimiter: Tab");

  ASSERT_TRUE(plugin.LoadFromFile(Write("two.csv", "Depth,Intensity\n1,10\n2,20\n")));
  EXPECT_EQ(chart->seriesCount(), 1);
  // The legend is hidden when only one series is shown.
  EXPECT_FALSE(chart->plot()->legend->visible());

  // Comments only: an empty chart, the status as it was.
  ASSERT_TRUE(plugin.LoadFromFile(Write("empty.dat", "# nothing\n\n")));
  // The load still succeeds, but the old series are removed.
  EXPECT_EQ(chart->seriesCount(), 0);
  EXPECT_EQ(frame->StatusLabel()->text(), "two.csv  |  2 rows  |  2 columns  |  Delimiter: Comma");
  // A chart with no series gives a null preview.
  EXPECT_TRUE(plugin.GetPreview(400, 300).isNull());
  EXPECT_FALSE(frame->ShowsText());
}

// Notes kept in a text file are no columns: they are shown as text.
TEST_F(ColumnarViewer, TheChartShowsTheNumbersReadWithoutACopy) {
  auto* frame = static_cast<TframeColumnarDataViewer*>(plugin.GetFrame());
  ASSERT_TRUE(plugin.LoadFromFile(Write("shared.csv", "x;a;b\n1;2;3\n2;4;6\n3;8;9\n")));
  const auto& series = plugin.Data().Series();
  ASSERT_EQ(series.size(), 2u);
  // Both series hold the same shared X array, so the pointers compare equal.
  EXPECT_EQ(series[0].XValues, series[1].XValues) << "one first column for both";
  // Held by the reader, the chart's content and the chart: one copy.
  EXPECT_EQ(series[0].YValues.use_count(), 3);
  // X is shared by both series, so its count is double Y's: 2 series times 3 holders gives 6.
  EXPECT_EQ(series[0].XValues.use_count(), 6);
  ASSERT_EQ(frame->Chart()->seriesCount(), 2);
  EXPECT_EQ(frame->Chart()->series(1)->count(), 3);
  EXPECT_EQ(frame->Chart()->series(1)->point(2), QPointF(3, 9));
  // The left axis spans both series, so its top is the largest Y in either, which is b's 9.
  EXPECT_DOUBLE_EQ(frame->Chart()->axisMaximum(QorAxis::Left), 9);
}

TEST_F(ColumnarViewer, ATextFileOfProseShowsAsText) {
  auto* frame = static_cast<TframeColumnarDataViewer*>(plugin.GetFrame());
  // The text holds a semicolon and a non-ASCII degree sign, neither of which may turn it into
  // columns.
  const QString notes = QString::fromUtf8("Furnace ran hot today.\nSample B cracked at 450 \u00b0C; see photo.\n");
  ASSERT_TRUE(plugin.LoadFromFile(Write("notes.txt", notes.toUtf8().toStdString())));
  EXPECT_TRUE(frame->ShowsText());
  EXPECT_EQ(frame->findChild<QPlainTextEdit*>("memoText")->toPlainText(), notes);
  // Its preview is its text, with or without a frame (as on a worker).
  for (TQORColumnarDataViewerPlugin* viewer : {&plugin, static_cast<TQORColumnarDataViewerPlugin*>(nullptr)}) {
    // Declared inside the loop so that it outlives the use of viewer within the same pass.
    TQORColumnarDataViewerPlugin own;
    if (!viewer) {
      ASSERT_TRUE(own.LoadFromFile(Write("notes.txt", notes.toUtf8().toStdString())));
      viewer = &own;
    }
    const QImage picture = viewer->GetPreview(400, 300);
    ASSERT_FALSE(picture.isNull());
    // Converted to one fixed format so that pixel values compare the same way for any source
    // format.
    const QImage plain = picture.convertToFormat(QImage::Format_RGB32);
    bool drawn = false;
    // The picture counts as drawn if any pixel differs from the top-left one, meaning it is not a
    // single flat colour.
    for (int y = 0; y < plain.height() && !drawn; ++y)
      for (int x = 0; x < plain.width() && !drawn; ++x) drawn = plain.pixel(x, y) != plain.pixel(0, 0);
    EXPECT_TRUE(drawn) << "a blank picture";
  }
  ASSERT_TRUE(plugin.LoadFromFile(Write("two.csv", "Depth,Intensity\n1,10\n2,20\n")));
  EXPECT_FALSE(frame->ShowsText()) << "columns are a chart again";
  EXPECT_EQ(frame->Chart()->seriesCount(), 1);
}

TEST_F(ColumnarViewer, FailedReloadLeavesNothingOfThePreviousFile) {
  const QString path = Write("run.csv", "t,a,b\n0,1,2\n1,3,4\n");
  auto* frame = static_cast<TframeColumnarDataViewer*>(plugin.GetFrame());
  QorChart* chart = frame->Chart();
  ASSERT_TRUE(plugin.LoadFromFile(path));
  ASSERT_EQ(chart->seriesCount(), 2);
  ASSERT_FALSE(frame->StatusLabel()->text().isEmpty());

  {
    // The file is unreadable only inside this scope; after the brace it can be read again, as the
    // reload below relies on.
    TUnreadableFile unreadable(path.toStdString());
    ASSERT_FALSE(std::ifstream(path.toStdString()).is_open()) << "the file should be unreadable here";
    // Unlike the missing file at the top of ChartSeriesAxesLegendAndStatus, an unreadable one
    // makes the load throw.
    EXPECT_ANY_THROW(plugin.LoadFromFile(path));
  }
  // Nothing from run.csv may survive the failed load: series, axis titles, legend, status and
  // preview are all cleared.
  EXPECT_EQ(chart->seriesCount(), 0);
  EXPECT_TRUE(chart->axisTitle(QorAxis::Bottom).isEmpty());
  EXPECT_TRUE(chart->axisTitle(QorAxis::Left).isEmpty());
  EXPECT_FALSE(chart->plot()->legend->visible());
  EXPECT_TRUE(frame->StatusLabel()->text().isEmpty());
  EXPECT_TRUE(plugin.GetPreview(400, 300).isNull());

  // The file readable again: a reload shows it.
  ASSERT_TRUE(plugin.LoadFromFile(path));
  EXPECT_EQ(chart->seriesCount(), 2);
  EXPECT_EQ(frame->StatusLabel()->text(), "run.csv  |  2 rows  |  3 columns  |  Delimiter: Comma");
}

TEST_F(ColumnarViewer, ChartStateRoundTrip) {
  // Space-delimited data with no header line.
  ASSERT_TRUE(plugin.LoadFromFile(Write("a.dat", "1 10\n2 20\n3 30\n")));
  auto* frame = static_cast<TframeColumnarDataViewer*>(plugin.GetFrame());
  QorChart* chart = frame->Chart();
  // Setting a range by hand turns off automatic scaling for the bottom axis only.
  chart->setAxisRange(QorAxis::Bottom, 1.5, 2.5);
  const QString saved = plugin.SaveState();
  // The JSON starts with version 1 and the manual X range, and ends with X no longer automatic
  // while Y still is.
  EXPECT_TRUE(saved.startsWith(R"({"v":1,"xMin":1.5,"xMax":2.5,)")) << saved.toStdString();
  EXPECT_TRUE(saved.endsWith(R"("xAuto":false,"yAuto":true})")) << saved.toStdString();

  // A new load shows the whole data again; the saved state brings the zoom back.
  ASSERT_TRUE(plugin.LoadFromFile(Write("a.dat", "1 10\n2 20\n3 30\n")));
  EXPECT_TRUE(chart->axisAutomatic(QorAxis::Bottom));
  // Malformed state is ignored, and the axis stays automatic.
  plugin.RestoreState("{broken");
  EXPECT_TRUE(chart->axisAutomatic(QorAxis::Bottom));
  plugin.RestoreState(saved);
  EXPECT_FALSE(chart->axisAutomatic(QorAxis::Bottom));
  EXPECT_DOUBLE_EQ(chart->axisMinimum(QorAxis::Bottom), 1.5);
  EXPECT_DOUBLE_EQ(chart->axisMaximum(QorAxis::Bottom), 2.5);
}

TEST_F(ColumnarViewer, CopyAndSaveTheExport) {
  TPointLocale point;
  // With semicolons as delimiters, "0,5" reads as 0.5. The second row has no b value, which shows
  // up as an empty final cell in the export.
  ASSERT_TRUE(plugin.LoadFromFile(Write("d.csv", "t;a;b\n0,5;1;2\n1,5;3\n")));
  auto* frame = static_cast<TframeColumnarDataViewer*>(plugin.GetFrame());
  frame->btnCopyClick();
  // The clipboard text has no final newline, while the saved file below does.
  EXPECT_EQ(QApplication::clipboard()->text(), "t\ta\tb\n0.5\t1\t2\n1.5\t3\t");

  const QString out = QString::fromStdString(dir.file("export.dat").string());
  ASSERT_TRUE(frame->SaveExportTo(out));
  QFile file(out);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("t\ta\tb\n0.5\t1\t2\n1.5\t3\t\n"));

  QString error;
  // Saving into a folder that does not exist returns false and fills in the error text.
  EXPECT_FALSE(frame->SaveExportTo(QString::fromStdString(dir.file("no/such/folder.dat").string()), &error));
  EXPECT_TRUE(error.contains("could not be written")) << error.toStdString();
}

// The message of a failed save (the viewers' one warning) shows the typed path as it is.
TEST_F(ColumnarViewer, AFailedSaveSaysWhyWithThePathAsTyped) {
  ASSERT_TRUE(plugin.LoadFromFile(Write("d.csv", "t;a\n1;2\n")));
  auto* frame = static_cast<TframeColumnarDataViewer*>(plugin.GetFrame());
  // The path contains markup-like text so that a rich-text rendering of it would show up.
  const QString typed = QString::fromStdString(dir.file("no such <b>folder</b>").string()) + "/out.dat";
  QString error;
  ASSERT_FALSE(frame->SaveExportTo(typed, &error));
  QString shown;
  Qt::TextFormat format = Qt::AutoText;
  // ShowWarning blocks in a modal loop, so this timer fires inside that loop, records the box's
  // format and text, then clicks OK to let the call return.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      format = box->textFormat();
      shown = box->text();
      box->button(QMessageBox::Ok)->click();
    }
  });
  answer.start(20);
  ShowWarning(frame, "Save to File", error);
  answer.stop();
  // Plain text format keeps the <b> in the path from being read as markup.
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_TRUE(shown.contains(typed)) << shown.toStdString();
}

TEST_F(ColumnarViewer, ExportForPeopleFollowsTheDecimalCommaStateForProgramsDoesNot) {
  TCommaLocale comma;
  // Point and comma decimals are both read in the same file.
  ASSERT_TRUE(plugin.LoadFromFile(Write("d.csv", "t;a;b\n0.5;1;2\n1,5;3.25\n")));
  auto* frame = static_cast<TframeColumnarDataViewer*>(plugin.GetFrame());
  frame->btnCopyClick();
  // Under this locale, both the copied text and the saved file use a decimal comma.
  EXPECT_EQ(QApplication::clipboard()->text(), "t\ta\tb\n0,5\t1\t2\n1,5\t3,25\t");
  const QString out = QString::fromStdString(dir.file("export.dat").string());
  ASSERT_TRUE(frame->SaveExportTo(out));
  QFile file(out);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("t\ta\tb\n0,5\t1\t2\n1,5\t3,25\t\n"));

  frame->Chart()->setAxisRange(QorAxis::Bottom, 0.25, 1.75);
  // The saved view state uses a point ("0.25") regardless of the locale.
  EXPECT_TRUE(plugin.SaveState().startsWith(R"({"v":1,"xMin":0.25,"xMax":1.75,)")) << plugin.SaveState().toStdString();

  // The export reads back as the same numbers.
  ASSERT_TRUE(plugin.LoadFromFile(out));
  EXPECT_EQ(plugin.Data().RowCount(), 2);
  // The export is tab-delimited, so its commas read back as decimals: row 2 gives (1.5, 3.25).
  EXPECT_EQ(frame->Chart()->series(0)->point(1), QPointF(1.5, 3.25));
}

TEST_F(ColumnarViewer, PackageRegistersTheViewer) {
  ExpectPackageRegisters(PACKAGE_FILE, {"Columnar Data Viewer", ".dat;.csv;.txt;.ascii", true, false, false, true});
}

TEST_F(ColumnarViewer, DemoFilesLoad) {
  const struct {
    const char* file;
    int rows, columns;
  } files[] = {{"IV_sweep.csv", 101, 3}, {"XRD_scan.csv", 601, 2}, {"TGA_run.dat", 201, 3}};
  for (const auto& f : files) {
    ASSERT_TRUE(plugin.LoadFromFile(qortest::TreePath(DEMO_DIR "/Measurements/Files/") + f.file));
    EXPECT_EQ(plugin.Data().RowCount(), f.rows) << f.file;
    EXPECT_EQ(plugin.Data().ColCount(), f.columns) << f.file;
  }
}

// A large file is read ahead on a worker, and the load that follows takes
// what was read while the file is as it was; the queue's renderer reads and
// draws its picture on a worker, without widgets.
TEST_F(ColumnarViewer, LargeFilesAreReadAheadAndPicturedOffTheMainThread) {
  std::string big = "t;u\n";
  // The file grows until it reaches at least kReadAheadBytes, which makes it count as needing
  // preparation.
  for (int i = 0; big.size() < size_t(TQORColumnarDataViewerPlugin::kReadAheadBytes); ++i)
    big += std::to_string(i) + ";" + std::to_string(i % 89) + "\n";
  const QString large = Write("large.csv", big), small = Write("small.csv", "t;u\n0;1\n1;2\n");
  EXPECT_TRUE(plugin.NeedsPreparation(large));
  EXPECT_FALSE(plugin.NeedsPreparation(small));

  // join() waits, so the read-ahead has finished before the file is touched.
  std::thread([&] { plugin.PrepareFile(large); }).join();
  // The file changes behind the viewer's back, same size and time: what was read ahead is shown.
  const QDateTime modified = QFileInfo(large).lastModified();
  std::string changed = big;
  // "1;1" becomes "1;7", the same length, so the file size is unchanged; the modification time is
  // then put back below.
  changed.replace(changed.find("\n1;1\n"), 5, "\n1;7\n");
  Write("large.csv", changed);
  {
    QFile f(large);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(modified, QFileDevice::FileModificationTime);
  }
  ASSERT_TRUE(plugin.LoadFromFile(large));
  // The size and time match what was read ahead, so the load uses that copy and still sees 1.
  EXPECT_EQ(plugin.Data().Series()[0].Y()[1], 1) << "what was read ahead";
  // Taken once: the next load reads the file.
  ASSERT_TRUE(plugin.LoadFromFile(large));
  // The prepared copy is used up by the first load, so this load reads the changed file and sees
  // 7.
  EXPECT_EQ(plugin.Data().Series()[0].Y()[1], 7) << "the second load read the file itself";

  // A file changed since it was read ahead is read again.
  std::thread([&] { plugin.PrepareFile(large); }).join();
  // Appending a row changes the size, so the prepared copy is dropped and the file is read again.
  Write("large.csv", big + "999999;1\n");
  ASSERT_TRUE(plugin.LoadFromFile(large));
  EXPECT_EQ(plugin.Data().Series()[0].X().back(), 999999);

  TPluginRender render;
  // The render runs on its own thread with no widgets involved.
  std::thread([&] { render = plugin.RenderFile(large, 400, 300, true); }).join();
  EXPECT_TRUE(render.Loaded);
  EXPECT_EQ(render.Picture.size(), QSize(400, 300));
}

TEST_F(ColumnarViewer, APictureReadForItselfShowsWhatThePictureOfTheWholeFileShows) {
  // Sweeps back and forth with noise and gaps: lines that thinning could spoil.
  std::string text = "t\tup\tdown\tgappy\n";
  // A fixed-seed linear congruential generator, so the noise is the same on every run.
  unsigned noise = 1;
  for (int i = 0; i < 300000; ++i) {
    noise = noise * 1103515245u + 12345u;
    // Each block of 40000 rows runs t from 0 up to 39.999, and alternate blocks flip the sign. For
    // example, i=40001 gives -0.001.
    const double t = (i % 40000) * (i / 40000 % 2 ? -1.0 : 1.0) / 1000;
    text += std::to_string(t) + "\t" + std::to_string(std::sin(t / 3) * 100 + (noise >> 16) % 9) + "\t" +
            std::to_string(-t * 3 + (noise >> 8) % 3) + "\t" + (i % 7 ? std::to_string(std::cos(t) * 50 + (noise >> 4) % 5) : "") + "\n";
  }
  const QString file = Write("sweeps.dat", text);
  for (const QSize size : {QSize(400, 300), QSize(120, 90), QSize(1000, 750)}) {
    TQORColumnarDataViewerPlugin whole;
    ASSERT_TRUE(whole.LoadFromFile(file));
    const QImage expected = whole.GetPreview(size.width(), size.height());
    TPluginRender render;
    // The picture is rendered straight from the file, without a loaded viewer, and compared with
    // the preview of a full load.
    std::thread([&] { render = plugin.RenderFile(file, size.width(), size.height(), false); }).join();
    ASSERT_TRUE(render.Loaded);
    ASSERT_EQ(render.Picture.size(), expected.size());
    // The lines pass through the same pixels: where a kept point sits a
    // fraction of a pixel aside, only the shading of an edge differs.
    const QImage got = render.Picture.convertToFormat(expected.format());
    int far = 0;
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x) {
        const QColor a = got.pixelColor(x, y), b = expected.pixelColor(x, y);
        // The difference is the largest per-channel gap between the two pixels.
        const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
        far += d > 128;
      }
    // Fewer than 1 in 250 pixels may differ by more than 128. At 400x300 that means fewer than
    // 480.
    EXPECT_LT(far, got.width() * got.height() / 250) << size.width();
  }
}
