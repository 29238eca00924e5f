/*
 * Checks the theme helpers: colours derived from the application palette's Window colour, and
 * ApplyChartTheme and ApplyRichEditTheme, which must change a chart or text editor only while
 * ThemePluginsEnabled is set. The fixture saves the palette when constructed and restores it, with
 * the flag turned off, in TearDown. Every test therefore starts from the process palette with the
 * flag off.
 */
#include "QorChart.h"
#include "unit_QORThemeHelper.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// Sets the process style's panel colour and the flag; restores both after.
class ThemeTest : public ::testing::Test {
 protected:
  // QApplication::setPalette is process-wide, so without this restore a test's panel colour and
  // flag would leak into later tests.
  void TearDown() override {
    QApplication::setPalette(FSaved);
    ThemePluginsEnabled = false;
  }
  // Only Window and WindowText are replaced; every other role keeps the current palette's colour.
  static void UsePanel(const QColor& panel, const QColor& text = Qt::black) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, panel);
    palette.setColor(QPalette::WindowText, text);
    QApplication::setPalette(palette);
  }
  // Captured at construction, before any UsePanel call in the test body.
  QPalette FSaved = QApplication::palette();
};

struct ColourCase {
  QColor Panel;
  bool Dark;
  QColor Wall;
  QColor Grid;
  friend void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.Panel.name().toStdString(); }
};

class ThemeColourTable : public ThemeTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ThemeColourTable, DerivesFromThePanelColour) {
  const ColourCase& c = GetParam();
  UsePanel(c.Panel);
  EXPECT_EQ(IsDarkTheme(), c.Dark);
  EXPECT_EQ(ThemePanelColor(), c.Panel);
  EXPECT_EQ(ThemeWallColor(), c.Wall);
  EXPECT_EQ(ThemeGridColor(), c.Grid);
}

// Dark panels gain 0x1E per channel for the wall, light ones lose 10: 0x20 gives 0x3E, 0x7F gives
// 0x9D, 0xF0 gives 0xE6. The grid is 0x55 when dark and 0xC0 when light. Clamping: (0, 250, 5)
// minus 10 gives (0, 240, 0); (240, 0, 0) plus 30 gives (255, 30, 30).
INSTANTIATE_TEST_SUITE_P(
    Theme, ThemeColourTable,
    ::testing::Values(ColourCase{QColor(0x20, 0x20, 0x20), true, QColor(0x3E, 0x3E, 0x3E), QColor(0x55, 0x55, 0x55)},
                      ColourCase{QColor(0xF0, 0xF0, 0xF0), false, QColor(0xE6, 0xE6, 0xE6), QColor(0xC0, 0xC0, 0xC0)},
                      // luma 127: still dark
                      ColourCase{QColor(0x7F, 0x7F, 0x7F), true, QColor(0x9D, 0x9D, 0x9D), QColor(0x55, 0x55, 0x55)},
                      // channels clamp at 0 and 255
                      ColourCase{QColor(0, 250, 5), false, QColor(0, 240, 0), QColor(0xC0, 0xC0, 0xC0)},
                      ColourCase{QColor(240, 0, 0), true, QColor(255, 30, 30), QColor(0x55, 0x55, 0x55)}));

// A dark panel with white text would change the colours if theming ran, so unchanged colours show
// the flag alone blocks it.
TEST_F(ThemeTest, DisabledFlagLeavesControlsUntouchedEvenUnderADarkStyle) {
  UsePanel(QColor(0x20, 0x20, 0x20), Qt::white);
  QorChart chart;
  QorSeries* series = chart.addSeries(QorSeries::Line);
  series->setPen(Qt::blue, 1);
  const QColor axisBefore = chart.plot()->xAxis->basePen().color();
  QTextEdit editor;
  const QColor baseBefore = editor.palette().color(QPalette::Base);

  ApplyChartTheme(&chart);
  ApplyRichEditTheme(&editor);
  EXPECT_EQ(series->penColor(), QColor(Qt::blue));
  EXPECT_EQ(chart.plot()->xAxis->basePen().color(), axisBefore);
  EXPECT_EQ(editor.palette().color(QPalette::Base), baseBefore);
}

TEST_F(ThemeTest, EnabledColoursAxesAndSeriesFromThePalette) {
  UsePanel(QColor(0x20, 0x20, 0x20), QColor(0xEE, 0xEE, 0xEE));
  ThemePluginsEnabled = true;
  QorChart chart;
  // Nine line series cycle the eight-colour dark palette, so series 8 reuses colour 0.
  for (int i = 0; i < 9; ++i) chart.addSeries(QorSeries::Line);
  QorSeries* points = chart.addSeries(QorSeries::Scatter);
  ApplyChartTheme(&chart);

  const auto& dark = ThemePalette(true);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(chart.series(i)->penColor(), dark[size_t(i % 8)]) << "series " << i;
  // The scatter series is the tenth, index 9, and 9 % 8 = 1 picks dark[1] for its marker brush.
  EXPECT_EQ(points->markerBrush(), dark[1]);
  // Axis pens take WindowText; the grid and the plot background take the derived 0x55 grid and
  // 0x3E wall of this 0x20 panel.
  EXPECT_EQ(chart.plot()->xAxis->basePen().color(), QColor(0xEE, 0xEE, 0xEE));
  EXPECT_EQ(chart.plot()->yAxis->grid()->pen().color(), QColor(0x55, 0x55, 0x55));
  EXPECT_EQ(chart.plot()->axisRect()->backgroundBrush().color(), QColor(0x3E, 0x3E, 0x3E));

  QTextEdit editor;
  ApplyRichEditTheme(&editor);
  // The editor's Base follows the panel colour and its Text follows WindowText.
  EXPECT_EQ(editor.palette().color(QPalette::Base), QColor(0x20, 0x20, 0x20));
  EXPECT_EQ(editor.palette().color(QPalette::Text), QColor(0xEE, 0xEE, 0xEE));
}

TEST_F(ThemeTest, LightPaletteIsTheClassicOne) {
  const auto& light = ThemePalette(false);
  EXPECT_EQ(light[0], QColor(0x00, 0x00, 0x80));
  EXPECT_EQ(light[7], QColor(0xFF, 0x00, 0xFF));
  EXPECT_EQ(ThemePalette(true)[0], QColor(0x33, 0x99, 0xCC));
}

}  // namespace
