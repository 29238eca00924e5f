/*
 * Tests for the MIT nanoindentation viewer plug-in. Each test reads files that the synthetic
 * writer puts in a temporary folder: one has three indents whose force and depths grow with the
 * indent number, the other has one default indent. Loading fills a model, and the key values, the
 * JSON detailed info, the preview, the saved state and the frame all read from it. Frame tests
 * drive the record list, the average button and the chart mouse hooks, then read the result from
 * both the model and the widgets. Locale guards fix the decimal separator wherever formatted text
 * is compared.
 */
#include "CommaLocale.h"
#include "MitFileWriter.h"
#include "QorPluginManager.h"
#include "TempDir.h"
#include "frame_MitFileViewer.h"
#include "unit_MitFilePlugin.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include "TreePath.h"

namespace {

// Three indents of increasing force, written to a private folder.
class MitViewerTest : public ::testing::Test {
 protected:
  // Indent i+1 has force (i+1)×10 mN, hmax (i+1)×500 nm and hc (i+1)×400 nm. So Fmax runs 10, 20
  // and 30 mN, giving the mean 20 and the spread 10 checked below.
  void SetUp() override {
    TMitSyntheticFile file;
    for (int i = 0; i < 3; ++i) {
      TMitSyntheticIndent indent;
      indent.Description = "Indent " + std::to_string(i + 1);
      indent.FmaxN = 0.01 * (i + 1);
      indent.HmaxM = 500e-9 * (i + 1);
      indent.HcM = 400e-9 * (i + 1);
      indent.HfM = 300e-9 * (i + 1);
      indent.HrM = 320e-9 * (i + 1);
      file.Indents.push_back(indent);
    }
    WriteMitFileTo(file, Path);
    TMitSyntheticFile single;
    // A default-constructed indent, so its values come from the writer's defaults.
    single.Indents.emplace_back();
    WriteMitFileTo(single, SinglePath);
  }
  // The clipboard belongs to the whole application, so clearing it keeps one test's export from
  // reaching the next test's clipboard checks.
  void TearDown() override { QApplication::clipboard()->clear(); }

  // Indexes key values by name so that tests need not depend on positions; if a name repeats, the
  // last value wins.
  static std::map<std::string, double> ByName(const TPluginKeyValues& values) {
    std::map<std::string, double> result;
    for (const auto& kv : values) result[kv.Name.toStdString()] = kv.Value;
    return result;
  }

  qortest::TempDir Dir;
  // Members are initialized in declaration order, so Dir must come before these paths, and Path
  // before QPath, which is built from it.
  std::string Path = Dir.file("three.mit").string();
  std::string SinglePath = Dir.file("single.mit").string();
  QString QPath = QString::fromStdString(Path);
};

TEST_F(MitViewerTest, AnswersHostsWithoutAFrame) {
  TQORMitFileViewerPlugin plugin;
  EXPECT_EQ(plugin.GetCaption(), "MIT File Viewer");
  EXPECT_EQ(plugin.PluginID(), "7040");
  EXPECT_EQ(plugin.GetParams().Ext, ".mit");
  EXPECT_FALSE(plugin.GetParams().AcceptsPartialLoad);
  // Before any load there is no detailed info, no state and no preview.
  EXPECT_TRUE(plugin.GetDetailedInfo().isEmpty());
  EXPECT_TRUE(plugin.SaveState().isEmpty());
  EXPECT_TRUE(plugin.GetPreview(400, 300).isNull());

  ASSERT_TRUE(plugin.LoadFromFile(QPath));
  // A stream is refused even though a file has just loaded.
  EXPECT_FALSE(plugin.LoadFromStream(QByteArray("x")));

  const auto keys = plugin.GetKeyValues();
  // Nine keys: four averages, their four spreads and the count.
  ASSERT_EQ(keys.size(), 9);
  const QStringList names{"Hardness",    "Modulus",           "Contact Depth", "Max Force",   "Hardness STD",
                          "Modulus STD", "Contact Depth STD", "Max Force STD", "Indent Count"};
  for (int i = 0; i < names.size(); ++i) EXPECT_EQ(keys[i].Name, names[i]);
  EXPECT_EQ(keys[0].RecType, prResult);
  EXPECT_TRUE(keys[0].IsKey);
  EXPECT_EQ(keys[3].RecType, prCondition);
  EXPECT_EQ(keys[3].Units, "mN");
  EXPECT_FALSE(keys[2].IsKey);
  EXPECT_EQ(keys[8].Units, "");
  const auto values = ByName(keys);
  EXPECT_NEAR(values.at("Max Force"), 20, 1e-4);
  // 10 is the sample standard deviation of 10, 20 and 30 mN: the squares sum to 200, divided by
  // n−1 = 2 gives 100, and the root is 10. Dividing by n instead would give about 8.165.
  EXPECT_NEAR(values.at("Max Force STD"), 10, 1e-4);
  EXPECT_DOUBLE_EQ(values.at("Indent Count"), 3);

  // ordered_json keeps the keys in file order, so the field order of a record can be compared.
  const auto info = nlohmann::ordered_json::parse(plugin.GetDetailedInfo().toStdString());
  EXPECT_EQ(info["fileName"], "three.mit");
  EXPECT_EQ(info["recordCount"], 3);
  ASSERT_EQ(info["records"].size(), 3u);
  const auto& first = info["records"][0];
  std::vector<std::string> keysInOrder;
  for (const auto& [key, value] : first.items()) keysInOrder.push_back(key);
  EXPECT_EQ(keysInOrder, (std::vector<std::string>{"index", "description", "indenterType", "material", "dataPointCount", "H_GPa",
                                                   "Er_GPa", "HcNm", "FmaxMN", "HmaxNm", "HfNm", "S_mNnm", "A_nm2"}));
  EXPECT_EQ(first["description"], "Indent 1");
  EXPECT_EQ(first["dataPointCount"], 1000);
  // Ideal area 24.5·hc² with hc = 400 nm is 3 920 000 nm². 10 mN over that area, times 1e6 to get
  // GPa, is about 2.551 GPa.
  EXPECT_NEAR(first["H_GPa"].get<double>(), 10.0 / (24.5 * 400 * 400) * 1e6, 1e-4);

  const QImage preview = plugin.GetPreview(400, 300);
  EXPECT_EQ(preview.size(), QSize(400, 300));
  EXPECT_FALSE(plugin.HasFrame()) << "none of the above needs the frame";
}

TEST_F(MitViewerTest, OneIndentHasNoSpreadValues) {
  TQORMitFileViewerPlugin plugin;
  ASSERT_TRUE(plugin.LoadFromFile(QString::fromStdString(SinglePath)));
  const auto keys = plugin.GetKeyValues();
  // With one indent no STD keys are produced: four averages plus the count.
  ASSERT_EQ(keys.size(), 5);
  EXPECT_EQ(keys.last().Name, "Indent Count");
  EXPECT_DOUBLE_EQ(keys.last().Value, 1);
}

TEST_F(MitViewerTest, MissingOrDamagedFilesAnswerFalse) {
  TQORMitFileViewerPlugin plugin;
  ASSERT_TRUE(plugin.LoadFromFile(QPath));
  // Building the frame here means the failed loads below must also keep or clear what it shows.
  plugin.GetFrame();
  // A missing file leaves the view as it was.
  EXPECT_FALSE(plugin.LoadFromFile(QString::fromStdString(Dir.file("missing.mit").string())));
  EXPECT_EQ(plugin.Model().RecordCount(), 3);

  const QString damaged = QString::fromStdString(Dir.file("damaged.mit").string());
  QFile file(damaged);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not an indentation file");
  file.close();
  EXPECT_FALSE(plugin.LoadFromFile(damaged));
  // A damaged file, unlike a missing one, empties the model and everything derived from it.
  EXPECT_EQ(plugin.Model().RecordCount(), 0);
  EXPECT_TRUE(plugin.GetDetailedInfo().isEmpty());
  EXPECT_TRUE(plugin.GetKeyValues().isEmpty());
  auto* frame = static_cast<TframeMitFileViewer*>(plugin.GetFrame());
  EXPECT_EQ(frame->Records()->count(), 0);
  EXPECT_TRUE(frame->Chart()->allSeries().isEmpty());
}

// One row of the state table: the state text to restore, plus the checks and average flag expected
// afterwards. PrintTo makes gtest name the case instead of dumping its bytes.
struct StateCase {
  const char* Name;
  const char* State;
  std::vector<bool> Checked;
  bool Average;
  friend void PrintTo(const StateCase& c, std::ostream* os) { *os << c.Name; }
};

class MitStateTable : public MitViewerTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(MitStateTable, RestoresWhatItCanRead) {
  TQORMitFileViewerPlugin plugin;
  ASSERT_TRUE(plugin.LoadFromFile(QPath));
  auto* frame = static_cast<TframeMitFileViewer*>(plugin.GetFrame());
  plugin.RestoreState(QString::fromUtf8(GetParam().State));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(plugin.Model().IsChecked(i), GetParam().Checked[size_t(i)]) << i;
    EXPECT_EQ(frame->Records()->item(i)->checkState() == Qt::Checked, GetParam().Checked[size_t(i)]) << i;
  }
  EXPECT_EQ(plugin.Model().ShowAverage(), GetParam().Average);
  EXPECT_EQ(frame->AverageButton()->isChecked(), GetParam().Average);
}

// Unreadable JSON or a non-object leaves the defaults. An empty list changes no checks, indices
// outside 0..2 are dropped, "v" may be absent, and a non-boolean average leaves it off.
INSTANTIATE_TEST_SUITE_P(
    MitViewer, MitStateTable,
    ::testing::Values(
        StateCase{"Malformed", "{oops", {true, true, true}, false}, StateCase{"NotAnObject", "[0]", {true, true, true}, false},
        StateCase{"EmptyCheckedOnlySwitchesAverage", R"({"v":1,"checked":[],"average":true})", {true, true, true}, true},
        StateCase{
            "OutOfRangeIndicesIgnored", R"({"v":1,"checked":[-1,1,3,4294967297],"average":false})", {false, true, false}, false},
        StateCase{"AverageNotBoolean", R"({"checked":[2],"average":"yes"})", {false, false, true}, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MitViewerTest, StateRoundTrips) {
  TQORMitFileViewerPlugin plugin;
  ASSERT_TRUE(plugin.LoadFromFile(QPath));
  EXPECT_EQ(plugin.SaveState(), R"({"v":1,"checked":[0,1,2],"average":false})");
  plugin.RestoreState(R"({"v":1,"checked":[2,0],"average":true})");
  // Indices are saved in ascending order, so [2,0] comes back as [0,2].
  EXPECT_EQ(plugin.SaveState(), R"({"v":1,"checked":[0,2],"average":true})");
}

TEST_F(MitViewerTest, FrameShowsTheFileAndFollowsTheChecks) {
  TPointLocale point;
  TQORMitFileViewerPlugin plugin;
  ASSERT_TRUE(plugin.LoadFromFile(QPath));
  auto* frame = static_cast<TframeMitFileViewer*>(plugin.GetFrame());
  frame->resize(888, 621);
  frame->show();
  ASSERT_EQ(frame->Records()->count(), 3);
  EXPECT_EQ(frame->Records()->item(2)->text(), "Indent 3");
  EXPECT_EQ(frame->Status()->text(), "three.mit  |  v1  |  3 records");
  EXPECT_TRUE(frame->Info()->text().startsWith("Average (3 indents)"));
  // Two curves per checked indent: 3 × 2 = 6.
  EXPECT_EQ(frame->Chart()->seriesCount(), 6);
  // The deepest indent reaches 1500 nm and the strongest 30 mN; each axis runs to 1.1 times its
  // largest value.
  EXPECT_NEAR(frame->Chart()->axisMaximum(QorAxis::Bottom), 1.1 * 1500, 1e-3);
  EXPECT_NEAR(frame->Chart()->axisMaximum(QorAxis::Left), 1.1 * 30, 1e-3);

  // One indent left: its own evaluation with the measured extras.
  frame->Records()->item(0)->setCheckState(Qt::Unchecked);
  frame->Records()->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(frame->Chart()->seriesCount(), 2);
  const QString info = frame->Info()->text();
  EXPECT_TRUE(info.startsWith("Indent 1\n\nIndenter: TIndentorBerkovich\nMaterial: Fused Silica")) << info.toStdString();
  EXPECT_TRUE(info.contains("Loading rate: ")) << info.toStdString();
  EXPECT_TRUE(info.contains("Test time: 99.9 s")) << info.toStdString();
  EXPECT_TRUE(info.contains(QString::fromUtf8("Temperature: 23.5 \u00B0C"))) << info.toStdString();

  // Average on: two more curves.
  frame->AverageButton()->click();
  EXPECT_TRUE(plugin.Model().ShowAverage());
  EXPECT_EQ(frame->Chart()->seriesCount(), 4);

  // Nothing checked: no curves, the axes keep their range, no preview, no export.
  const double xMax = frame->Chart()->axisMaximum(QorAxis::Bottom);
  frame->Records()->item(2)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(frame->Chart()->seriesCount(), 2) << "only the (empty) average curves";
  // Unchecking the last indent does not rescale the axes.
  EXPECT_DOUBLE_EQ(frame->Chart()->axisMaximum(QorAxis::Bottom), xMax);
  EXPECT_TRUE(frame->Info()->text().startsWith("Indent 1")) << "the selected indent's details";
  EXPECT_TRUE(plugin.GetKeyValues().isEmpty());
  EXPECT_TRUE(plugin.GetPreview(400, 300).isNull());
  QApplication::clipboard()->setText("before");
  frame->findChild<QPushButton*>(QString(), Qt::FindChildrenRecursively);  // buttons exist
  // Exporting with nothing checked must leave the earlier clipboard text untouched.
  for (QPushButton* button : frame->findChildren<QPushButton*>())
    if (button->text() == "Copy to clipboard") button->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "before") << "an empty export puts nothing on the clipboard";
}

TEST_F(MitViewerTest, HoverHighlightsAnIndentAndDoubleClickUnchecksIt) {
  TQORMitFileViewerPlugin plugin;
  ASSERT_TRUE(plugin.LoadFromFile(QPath));
  auto* frame = static_cast<TframeMitFileViewer*>(plugin.GetFrame());
  frame->resize(888, 621);
  frame->show();
  // Lets the shown frame lay out before valueToPixel is used.
  QApplication::processEvents();
  QorChart* chart = frame->Chart();
  // A point on indent 2's loading curve: force a x 20 mN at depth 1000 sqrt(a).
  const QPointF onCurve = chart->valueToPixel({1000 * std::sqrt(0.49), 0.49 * 20});
  frame->ChartMouseMove(onCurve);
  // Tags are zero-based indent indices, so tag 1 is indent 2.
  EXPECT_EQ(frame->HighlightTag(), 1);
  int wide = 0;
  for (QorSeries* series : chart->allSeries())
    if (series->penWidth() == 3) {
      EXPECT_EQ(series->tag(), 1);
      ++wide;
    }
  EXPECT_EQ(wide, 2) << "both curves of the indent";
  EXPECT_TRUE(frame->Status()->text().contains("|  Indent 2  |")) << frame->Status()->text().toStdString();

  // Double-clicking while an indent is highlighted unchecks it.
  frame->ChartDblClick();
  EXPECT_FALSE(plugin.Model().IsChecked(1));
  EXPECT_EQ(frame->Records()->item(1)->checkState(), Qt::Unchecked);

  // Away from every curve: cursor values, and double-click rescales.
  frame->ChartMouseMove(chart->valueToPixel({1600, 1}));
  EXPECT_EQ(frame->HighlightTag(), -1);
  EXPECT_TRUE(frame->Status()->text().contains("|  Cursor: ")) << frame->Status()->text().toStdString();
  // One wheel step narrows the bottom range to 0.8 × 1650 = 1320 nm.
  frame->ChartMouseWheel(120);
  const double zoomed = chart->axisMaximum(QorAxis::Bottom) - chart->axisMinimum(QorAxis::Bottom);
  EXPECT_NEAR(zoomed, 0.8 * 1.1 * 1500, 1e-3);  // depths are stored as singles
  // Away from any curve, double-click restores the full range instead of unchecking.
  frame->ChartDblClick();
  EXPECT_NEAR(chart->axisMaximum(QorAxis::Bottom), 1.1 * 1500, 1e-3);
}

TEST_F(MitViewerTest, SavedExportMatchesTheModel) {
  TQORMitFileViewerPlugin plugin;
  ASSERT_TRUE(plugin.LoadFromFile(QPath));
  auto* frame = static_cast<TframeMitFileViewer*>(plugin.GetFrame());
  const QString out = QString::fromStdString(Dir.file("export.dat").string());
  ASSERT_TRUE(frame->SaveExportTo(out));
  QFile file(out);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Empty lines are skipped, so index 2 is the third non-empty line.
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines.first(), "# MIT Nanoindentation Export");
  EXPECT_EQ(lines[2], "# Indents: 3");
  EXPECT_EQ(frame->GetPreviewBitmap(400, 300).size(), QSize(400, 300));
}

TEST_F(MitViewerTest, TextsForPeopleFollowTheDecimalCommaDataForProgramsDoesNot) {
  TCommaLocale comma;
  TQORMitFileViewerPlugin plugin;
  ASSERT_TRUE(plugin.LoadFromFile(QPath));
  auto* frame = static_cast<TframeMitFileViewer*>(plugin.GetFrame());
  const QString info = frame->Info()->text();
  EXPECT_TRUE(info.endsWith("\nFmax: 20,000 +/- 10,000 mN")) << info.toStdString();

  const QString out = QString::fromStdString(Dir.file("export.dat").string());
  ASSERT_TRUE(frame->SaveExportTo(out));
  QFile file(out);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString saved = QString::fromUtf8(file.readAll());
  const QStringList lines = saved.split('\n');
  // The first record line: index 1, Fmax 10,000 mN, hmax 500,0 nm and hc 400,0 nm.
  EXPECT_TRUE(lines[5].startsWith("# 1\t10,000\t500,0\t400,0\t")) << lines[5].toStdString();
  EXPECT_EQ(lines[11], "# Loading");
  EXPECT_TRUE(lines[12].startsWith("0,00\t0,0000\t")) << lines[12].toStdString();
  for (QPushButton* button : frame->findChildren<QPushButton*>())
    if (button->text() == "Copy to clipboard") button->click();
  // The clipboard holds the file text without its final newline.
  EXPECT_EQ(QApplication::clipboard()->text() + '\n', saved);

  // Detailed information, key values and the view state stay with ".".
  const std::string json = plugin.GetDetailedInfo().toStdString();
  const auto parsed = nlohmann::ordered_json::parse(json, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << json;
  EXPECT_NEAR(parsed["records"][0]["H_GPa"].get<double>(), 10.0 / (24.5 * 400 * 400) * 1e6, 1e-4);
  // The 10 mN force is written as the bare number 10, with no comma.
  EXPECT_NE(json.find("\"FmaxMN\":10,"), std::string::npos) << json;
  EXPECT_NEAR(ByName(plugin.GetKeyValues()).at("Max Force"), 20, 1e-4);
  EXPECT_EQ(plugin.SaveState(), R"({"v":1,"checked":[0,1,2],"average":false})");
}

TEST_F(MitViewerTest, PackageRegistersThroughTheManager) {
  QorPluginManager manager;
  QStringList captions;
  // Collects one caption per registered viewer, so the list also shows that the package registers
  // exactly one.
  QObject::connect(&manager, &QorPluginManager::pluginRegistered, [&](QObject* plugin) {
    if (auto* viewer = qobject_cast<IViewerPlugin*>(plugin)) captions << viewer->GetCaption() + ": " + viewer->GetParams().Ext;
  });
  QStringList errors;
  QObject::connect(&manager, &QorPluginManager::packageLoadError,
                   [&](const QString& file, const QString& message) { errors << file + " - " + message; });
  ASSERT_TRUE(manager.LoadPackage(qortest::TreePath(QOR_MIT_PACKAGE))) << errors.join('\n').toStdString();
  EXPECT_EQ(captions, QStringList{"MIT File Viewer: .mit"});
  QObject* plugin = manager.Plugins().value(0);
  auto* viewer = qobject_cast<IViewerPlugin*>(plugin);
  ASSERT_NE(viewer, nullptr);
  EXPECT_NE(qobject_cast<IKeyValueProvider*>(plugin), nullptr);
  EXPECT_NE(qobject_cast<IStatefulViewer*>(plugin), nullptr);
  // The plug-in provides key values and state but is not a protocol editor.
  EXPECT_EQ(qobject_cast<IProtocolEditor*>(plugin), nullptr);
  ASSERT_TRUE(viewer->LoadFromFile(QPath));
  EXPECT_EQ(qobject_cast<IKeyValueProvider*>(plugin)->GetKeyValues().size(), 9);
  manager.UnloadAll();
}

}  // namespace
