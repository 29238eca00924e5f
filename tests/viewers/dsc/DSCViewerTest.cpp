/*
 * Drives the DSC viewer plugin from end to end. It loads a recipe from a file and from a byte
 * stream, then checks the key values and JSON-style details built from its declarations, and the
 * preview. It also checks the read-only editor frame with its title and colouring, the package
 * registration and the shipped demo recipe.
 */
#include <gtest/gtest.h>

#include "QorCodeView.h"
#include "TempDir.h"
#include "ViewerPackageCheck.h"
#include "frame_DSCViewer.h"
#include "unit_DSCPlugin.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextLayout>

#include <fstream>
#include "TreePath.h"

namespace {

// Holds a comment, four numeric declarations, a text one, p declared twice, and a var after start
// that belongs to the script.
constexpr const char* kRecipe =
    "// TiN coating\n"
    "var warmupTime 1\n"
    "var currentTargetOne 250\n"
    "var mfc_2 12.5\n"
    "var gas Argon\n"
    "VAR p 0.4\n"
    "var p 0.35\n"
    "start\n"
    "  warmup warmupTime B Ion Ti \n"
    "var late 3\n"
    "finish\n";

}  // namespace

TEST(DSCViewer, KeyValuesKeepScriptOrderAndSkipWords) {
  qortest::TempDir dir;
  const auto path = dir.file("coating.dsc");
  std::ofstream(path, std::ios::binary) << kRecipe;
  TQORDSCViewerPlugin plugin;
  EXPECT_EQ(plugin.GetCaption(), "DSC Viewer");
  EXPECT_FALSE(plugin.GetParams().AcceptsPartialLoad);
  // Before any load every output is empty, and loading a missing file fails.
  EXPECT_TRUE(plugin.GetKeyValues().isEmpty());
  EXPECT_TRUE(plugin.GetDetailedInfo().isEmpty());
  EXPECT_TRUE(plugin.GetPreview(400, 300).isNull());
  EXPECT_FALSE(plugin.LoadFromFile(QString::fromStdString(dir.file("none.dsc").string())));

  ASSERT_TRUE(plugin.LoadFromFile(QString::fromStdString(path.string())));
  const TPluginKeyValues kv = plugin.GetKeyValues();
  const struct {
    const char *name, *units, *description;
    double value;
  } expected[] = {{"Time", "s", "Warm-up", 1},
                  {"Current", "mA", "Target One", 250},
                  {"MFC", "sccm", "Ch.2", 12.5},
                  {"Pressure", "Pa", "", 0.4},
                  {"Pressure", "Pa", "", 0.35}};
  // Five values in declaration order: gas has no number and late comes after start, while both p
  // lines stay.
  ASSERT_EQ(kv.size(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(kv[i].Name, expected[i].name);
    EXPECT_EQ(kv[i].Units, expected[i].units);
    EXPECT_EQ(kv[i].Description, expected[i].description);
    EXPECT_DOUBLE_EQ(kv[i].Value, expected[i].value);
    EXPECT_EQ(kv[i].RecType, prCondition);
    EXPECT_FALSE(kv[i].IsKey);
  }
  // Numbers go unquoted and text quoted. The duplicate key p appears twice, and the script is
  // trimmed as ParseDSCRecipe gives it.
  EXPECT_EQ(plugin.GetDetailedInfo(),
            R"({"variables":{"warmupTime":1,"currentTargetOne":250,"mfc_2":12.5,"gas":"Argon","p":0.4,"p":0.35},)"
            R"("script":"warmup warmupTime B Ion Ti\nvar late 3\nfinish\n"})");
  EXPECT_EQ(plugin.GetPreview(400, 300).width(), 400);
  // Loading alone builds no frame.
  EXPECT_FALSE(plugin.HasFrame());
}

TEST(DSCViewer, FrameShowsSampleThenFileAndStreamKeepsTheTitle) {
  qortest::TempDir dir;
  const auto path = dir.file("coating.dsc");
  std::ofstream(path, std::ios::binary) << kRecipe;
  TQORDSCViewerPlugin plugin;
  auto* frame = static_cast<TframeDSCViewer*>(plugin.GetFrame());
  // Before any load, the frame shows a built-in sample recipe.
  EXPECT_TRUE(frame->Editor()->toPlainText().startsWith("var warmupTime 1\nstart\n"));
  EXPECT_TRUE(frame->Editor()->isReadOnly());

  ASSERT_TRUE(plugin.LoadFromFile(QString::fromStdString(path.string())));
  EXPECT_EQ(frame->TitleLabel()->text(), "coating.dsc");
  EXPECT_EQ(frame->Editor()->toPlainText(), kRecipe);
  const QTextBlock comment = frame->Editor()->document()->firstBlock();
  ASSERT_FALSE(comment.layout()->formats().isEmpty());
  // The comment line's first format carries the green (0, 128, 0).
  EXPECT_EQ(comment.layout()->formats().first().format.foreground().color(), QColor(0, 128, 0));

  // An empty stream is refused. A loaded stream replaces the text and key values but keeps the
  // last file name as the title.
  EXPECT_FALSE(plugin.LoadFromStream(QByteArray()));
  ASSERT_TRUE(plugin.LoadFromStream(QByteArray("var time 5\nstart\n")));
  EXPECT_EQ(frame->TitleLabel()->text(), "coating.dsc");
  EXPECT_EQ(frame->Editor()->toPlainText(), "var time 5\nstart\n");
  ASSERT_EQ(plugin.GetKeyValues().size(), 1);
  EXPECT_EQ(plugin.GetKeyValues()[0].Name, "Time");
}

TEST(DSCViewer, PackageRegistersTheViewer) {
  // Checks the registration against the caption, the extension and four flags.
  ExpectPackageRegisters(PACKAGE_FILE, {"DSC Viewer", ".dsc", true, true, true, false});
}

TEST(DSCViewer, DemoFileLoads) {
  TQORDSCViewerPlugin plugin;
  ASSERT_TRUE(plugin.LoadFromFile(qortest::TreePath(DEMO_DIR "/Process/Files/TiN_coating.dsc")));
  const TPluginKeyValues kv = plugin.GetKeyValues();
  EXPECT_EQ(kv.size(), 13) << "every numeric parameter, not the gas";
  EXPECT_TRUE(plugin.GetDetailedInfo().contains(R"("gas":"ArN2")"));
}
