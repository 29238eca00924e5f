// Which viewer shows a file, the protocol display text, the download panel's
// texts and the per-user view states.
#include <gtest/gtest.h>

#include "RowFixture.h"
#include "models/unit_ViewerStateModel.h"
#include "files/unit_ContentViewerLogic.h"

namespace {

// Builds a file-kind claim on the given extension list.
TViewerClaim file(const QString &Ext) { return {TViewerKind::File, Ext}; }

}  // namespace

TEST(ContentViewerLookup, TheFirstRegisteredViewerWhoseListMatchesWins) {
  // Index 0 is the catch-all, which FindViewerIndex never returns.
  const QList<TViewerClaim> viewers = {file(""),               // catch-all
                                       file(".txt"),           // 1
                                       file(" .PNG ; .jpg "),  // 2
                                       file(".txt;.log"),      // 3
                                       file(".gz"),            // 4
                                       {TViewerKind::Text, ".note"}};
  struct TCase {
    QString FileName;
    int Viewer;
  };
  // NOTES.TXT goes to index 1, not 3, because 1 comes first. archive.tar looks up ".tar", which
  // nothing claims. In dir.v2/README, the dot in the folder name gives no extension. a.png.bak
  // looks up ".bak". a.note finds the Text viewer, so the lookup spans all viewer kinds.
  const TCase cases[] = {
      {"notes.txt", 1},    {"NOTES.TXT", 1}, {"image.png", 2},      {"photo.JPG", 2}, {"run.log", 3},    {"archive.tar.gz", 4},
      {"archive.tar", -1}, {"README", -1},   {"dir.v2/README", -1}, {"a.note", 5},    {"a.png.bak", -1},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(FindViewerIndex(viewers, FileExtension(c.FileName)), c.Viewer) << c.FileName.toStdString();
  EXPECT_FALSE(MatchesExtension("", ".txt")) << "an empty list claims nothing";
  EXPECT_FALSE(MatchesExtension(".txt", "")) << "a name without extension is claimed by no list";
}

TEST(ContentViewerLookup, CatchAllTextAndProtocolViewers) {
  const QList<TViewerClaim> none = {file(".txt"), {TViewerKind::Text, ""}};
  EXPECT_EQ(CatchAllIndex(none), -1) << "a text viewer with an empty list is no catch-all";
  const QList<TViewerClaim> viewers = {file(".txt"), {TViewerKind::Text, ".note"}, file("")};
  // The catch-all is a File viewer with an empty list.
  EXPECT_EQ(CatchAllIndex(viewers), 2);
  // Returns the index of the first Text viewer, whatever its list holds.
  EXPECT_EQ(FirstOfType(viewers, TViewerKind::Text), 1);

  const QList<TViewerClaim> listed = {file(".protocol;.prot")};
  EXPECT_EQ(ProtocolViewerIndex(listed), -1) << "protocols go only to a viewer claiming exactly .protocol";
  EXPECT_EQ(FindViewerIndex(listed, ".protocol"), 0);
  const QList<TViewerClaim> exact = {file(".PROTOCOL"), file(".protocol")};
  // ".PROTOCOL" does not count as an exact claim, so the protocol match is case-sensitive and
  // picks index 1.
  EXPECT_EQ(ProtocolViewerIndex(exact), 1);
}

TEST(ContentViewerText, ProtocolTextJoinsNineFieldsInTheirOrderWithoutEscaping) {
  const TProtocolFields f{"ptExperiment", "vsDraft", "01/02/2026", "",     "{\"a\":\"x;y\"}",
                          "<p>form</p>",  "M-100",   "Maker",      "Lab 3"};
  // The fields are joined in order with U+0001. The JSON's ";" and the HTML are passed through
  // unchanged.
  const QString text = ProtocolDisplayText(f);
  const QStringList parts = text.split(QChar(0x0001));
  EXPECT_EQ(parts, (QStringList{"ptExperiment", "vsDraft", "01/02/2026", "", "{\"a\":\"x;y\"}", "<p>form</p>", "M-100", "Maker",
                                "Lab 3"}));
  EXPECT_FALSE(text.endsWith(QChar(0x0001)));
  // 9 empty fields joined by 8 separators.
  EXPECT_EQ(ProtocolDisplayText({}).count(QChar(0x0001)), 8) << "empty fields keep their places";
}

TEST(ContentViewerText, DownloadPanelAndDiagnostics) {
  // The caption keeps only the text after the last "/" or "\".
  EXPECT_EQ(DownloadCaption("files/Projects/[00001]P/[0001]I/[0003]scan.tif"), "Downloading [0003]scan.tif...");
  EXPECT_EQ(DownloadCaption("C:\\tmp\\QOR3\\a.dat"), "Downloading a.dat...");
  const std::pair<int, int> cases[] = {{-5, 0}, {0, 0}, {57, 57}, {100, 100}, {250, 100}};
  for (const auto &[in, out] : cases) EXPECT_EQ(ClampPercent(in), out) << in;
  EXPECT_EQ(PluginDiagnosticsLine("Image Viewer", ".png;.jpg"), "Image Viewer: .png;.jpg");
}

class ViewerStates : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<qortest::FreshDatabase>(qortest::Backend::SQLite);
    nb = std::make_unique<qortest::Notebook>(*db);
  }
  TViewerStateModel &model() { return nb->dm().ViewerStates(); }
  // Counts rows for the file across all users and viewers.
  qint64 rows(qint32 FileId) { return nb->count("SELECT COUNT(*) FROM ViewerStates WHERE FileId = ?", {qint64(FileId)}); }

  std::unique_ptr<qortest::FreshDatabase> db;
  std::unique_ptr<qortest::Notebook> nb;
};

TEST_F(ViewerStates, KeptPerUserAndFileAndUpdatedInPlace) {
  TViewerStateKeeper ada, bob;
  ada.SetModel(&model(), 1);
  bob.SetModel(&model(), 2);
  ada.Save(7, "Image Viewer", "zoom=2");
  bob.Save(7, "Image Viewer", "zoom=5");
  ada.Save(8, "Image Viewer", "zoom=3");
  EXPECT_EQ(ada.Restore(7), "zoom=2");
  EXPECT_EQ(bob.Restore(7), "zoom=5");
  EXPECT_EQ(ada.Restore(8), "zoom=3");
  // User 2 stored nothing for file 8, so Restore returns an empty string.
  EXPECT_EQ(bob.Restore(8), "");

  // Saving again for the same user, file and viewer rewrites the row instead of adding one.
  ada.Save(7, "Image Viewer", "zoom=4");
  EXPECT_EQ(ada.Restore(7), "zoom=4");
  EXPECT_EQ(rows(7), 2) << "one row per user, file and viewer";
}

TEST_F(ViewerStates, EmptyStatesAndFilesOutsideTheDatabaseStoreNothing) {
  TViewerStateKeeper k;
  k.SetModel(&model(), 1);
  k.Save(7, "Image Viewer", "zoom=2");
  k.Save(7, "Image Viewer", "");
  EXPECT_EQ(k.Restore(7), "zoom=2") << "an empty state leaves the earlier one";
  // Id 0 means a file outside the database, so nothing is written.
  k.Save(0, "Image Viewer", "zoom=9");
  EXPECT_EQ(rows(0), 0);
  EXPECT_EQ(k.Restore(0), "");

  // A keeper with no model stores nothing and restores an empty string.
  TViewerStateKeeper noModel;
  noModel.Save(7, "Image Viewer", "zoom=9");
  EXPECT_EQ(noModel.Restore(7), "");
}

TEST_F(ViewerStates, ResetRemovesEveryUsersStateOfThatFileOnly) {
  TViewerStateKeeper ada, bob;
  ada.SetModel(&model(), 1);
  bob.SetModel(&model(), 2);
  ada.Save(7, "Image Viewer", "a");
  bob.Save(7, "Chart Viewer", "b");
  ada.Save(8, "Image Viewer", "c");
  // Removes the rows of both users and both viewers for file 7.
  ada.Reset(7);
  EXPECT_EQ(rows(7), 0);
  EXPECT_EQ(ada.Restore(8), "c");
}

TEST_F(ViewerStates, ADatabaseFaultDoesNotStopTheDisplay) {
  TViewerStateKeeper k;
  k.SetModel(&model(), 1);
  // With the table gone, every query fails, and the keeper must absorb those failures.
  nb->exec("DROP TABLE ViewerStates");
  EXPECT_NO_THROW(k.Save(7, "Image Viewer", "a"));
  EXPECT_NO_THROW(EXPECT_EQ(k.Restore(7), ""));
  EXPECT_NO_THROW(k.Reset(7));
}
