// Moving the storage root on real folders: the same folder spelled two ways,
// nested folders, a failed copy that leaves everything in place, the check
// of every copy, and the Settings command that keeps the old root in use
// when the files could not be moved.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>


#include "ControllerFixture.h"
#include "LoweredCapabilities.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "shared/unit_CrashReporter.h"
#include "settings/unit_Settings.h"
#include "admin/unit_StorageMove.h"

using namespace desktoptest;

namespace {

class StorageMove : public ::testing::Test {
 protected:
  // Every path is built under the temporary folder by joining it with '/'. The helpers take paths
  // relative to that folder.
  QString path(const QString &rel) const { return QString::fromStdString(FDir.path().string()) + '/' + rel; }
  // Parent folders are made first, so nested paths can be written in one call. An ASSERT failure
  // here only returns from this helper.
  void write(const QString &rel, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path(rel)).absolutePath());
    QFile f(path(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray read(const QString &rel) const {
    QFile f(path(rel));
    // An absent or unreadable file reads as "<missing>". A failed comparison then shows that text
    // instead of an empty value.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  // A store with files in nested folders, an empty folder and a hidden file.
  void fillOld() {
    write("old/Projects/[00001]Alloys/[0001]Run/[0001]scan.tif", QByteArray(70000, 'x'));
    write("old/Projects/[00001]Alloys/[0002]Run 2/notes.txt", "notes");
    write("old/Log/error.log", "schema");
    write("old/.hidden", "h");
    QDir().mkpath(path("old/Previews/empty"));
  }
  TStorageMovePorts ports() {
    TStorageMovePorts p;
    p.Prompter = &FPrompter;
    return p;
  }
  // Each test must consume every question and message it scripted, and none beyond them.
  void TearDown() override { FPrompter.VerifyDone(); }

  qortest::TempDir FDir;
  TScriptedPrompter FPrompter;
};

TEST_F(StorageMove, TheSameFolderSpelledTwoWaysMovesNothingAndAsksNothing) {
  fillOld();
  QFile::link(path("old"), path("alias"));
  for (const QString &other :
       {path("old/"), path("old/Log/.."), path("./old").replace("/./", "/"), path("alias"), path("old//")}) {
    EXPECT_EQ(PlanStorageMove(path("old"), other).Kind, TStorageMovePlan::Nothing) << other.toStdString();
    EXPECT_EQ(MoveStorageRoot(path("old"), other, {}, ports()), TStorageMoveOutcome::Nothing);
  }
  EXPECT_EQ(read("old/Log/error.log"), "schema");
}

TEST_F(StorageMove, AnEmptyOrMissingOldFolderMovesNothingAndAsksNothing) {
  // A folder holding only empty subfolders counts as empty. It moves nothing, and the target is
  // never created.
  QDir().mkpath(path("empty/sub"));
  EXPECT_EQ(MoveStorageRoot(path("empty"), path("new"), {}, ports()), TStorageMoveOutcome::Nothing);
  EXPECT_EQ(MoveStorageRoot(path("missing"), path("new"), {}, ports()), TStorageMoveOutcome::Nothing);
  EXPECT_FALSE(QFileInfo::exists(path("new")));
}

TEST_F(StorageMove, NestedFoldersAreRefusedEitherWay) {
  fillOld();
  FPrompter.ExpectError("one storage folder lies inside the other");
  // The refusal holds both ways: a new root inside the old one, and an old root inside the new
  // one.
  EXPECT_EQ(MoveStorageRoot(path("old"), path("old/inner"), {}, ports()), TStorageMoveOutcome::Refused);
  write("outer/old2/file.txt", "x");
  FPrompter.ExpectError("one storage folder lies inside the other");
  EXPECT_EQ(MoveStorageRoot(path("outer/old2"), path("outer"), {}, ports()), TStorageMoveOutcome::Refused);
  // Through a link the nesting is the same.
  QFile::link(path("old"), path("alias"));
  FPrompter.ExpectError("one storage folder lies inside the other");
  // The link is resolved before comparing, so the alias counts as lying inside "old".
  EXPECT_EQ(MoveStorageRoot(path("alias"), path("old/x"), {}, ports()), TStorageMoveOutcome::Refused);
  EXPECT_FALSE(QFileInfo::exists(path("old/inner")));
  EXPECT_EQ(read("old/Log/error.log"), "schema");
  // A sibling whose name only starts with the old one is not inside it.
  EXPECT_EQ(PlanStorageMove(path("old"), path("older")).Kind, TStorageMovePlan::Ask);
}

TEST_F(StorageMove, TheOpenNotebookInTheOldFolderIsNotMovedAway) {
  fillOld();
  write("old/QOR3.db", "sqlite");
  FPrompter.ExpectError("uses the notebook file");
  // The third argument lists files in use. One of them lies in the old folder, so the move is
  // refused before anything is copied.
  EXPECT_EQ(MoveStorageRoot(path("old"), path("new"), {path("old/QOR3.db")}, ports()), TStorageMoveOutcome::Refused);
  EXPECT_FALSE(QFileInfo::exists(path("new")));
  // A notebook elsewhere does not stand in the way.
  EXPECT_EQ(PlanStorageMove(path("old"), path("new"), {path("notebook.db")}).Kind, TStorageMovePlan::Ask);
}

TEST_F(StorageMove, ConfirmedMoveCopiesChecksAndThenRemovesTheOldFolder) {
  fillOld();
  // The question uses \r\n line breaks and shows both paths exactly as passed in.
  FPrompter.ExpectAsk("Move existing files from:\r\n  " + path("old") + "\r\nTo:\r\n  " + path("new/root"), IPrompter::Yes);
  FPrompter.ExpectInform("Files moved successfully.");
  EXPECT_EQ(MoveStorageRoot(path("old"), path("new/root"), {}, ports()), TStorageMoveOutcome::Moved);
  EXPECT_EQ(read("new/root/Projects/[00001]Alloys/[0001]Run/[0001]scan.tif"), QByteArray(70000, 'x'));
  EXPECT_EQ(read("new/root/Projects/[00001]Alloys/[0002]Run 2/notes.txt"), "notes");
  EXPECT_EQ(read("new/root/.hidden"), "h");
  // The hidden file and the empty folder are copied too, and the old folder is removed entirely
  // afterwards.
  EXPECT_TRUE(QFileInfo(path("new/root/Previews/empty")).isDir());
  EXPECT_FALSE(QFileInfo::exists(path("old")));
}

TEST_F(StorageMove, DeclinedMoveTouchesNothing) {
  fillOld();
  FPrompter.ExpectAsk("The storage root has changed.", IPrompter::No);
  EXPECT_EQ(MoveStorageRoot(path("old"), path("new"), {}, ports()), TStorageMoveOutcome::Declined);
  EXPECT_FALSE(QFileInfo::exists(path("new")));
  EXPECT_EQ(read("old/.hidden"), "h");
}

TEST_F(StorageMove, AFailedCopyIntoAReadOnlyFolderLeavesTheOldFiles) {
  fillOld();
  QDir().mkpath(path("readonly"));
  // The folder gets only read and search rights, so creating "root" inside it fails. Its write
  // right is restored after the block, so the temporary folder can be cleaned up.
  QFile::setPermissions(path("readonly"), QFile::ReadOwner | QFile::ExeOwner);
  {
    TLoweredCapabilities asAUser;
    FPrompter.ExpectAsk("The storage root has changed.", IPrompter::Yes);
    FPrompter.ExpectError("Move failed: ");
    EXPECT_EQ(MoveStorageRoot(path("old"), path("readonly/root"), {}, ports()), TStorageMoveOutcome::CopyFailed);
  }
  QFile::setPermissions(path("readonly"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The last message shown also tells the user that nothing was deleted.
  EXPECT_TRUE(FPrompter.Seen().last().contains("Nothing was deleted"));
  EXPECT_EQ(read("old/Projects/[00001]Alloys/[0001]Run/[0001]scan.tif"), QByteArray(70000, 'x'));
  EXPECT_EQ(read("old/Log/error.log"), "schema");
  EXPECT_EQ(read("old/.hidden"), "h");
}

TEST_F(StorageMove, AnUnreadableFileFailsTheCopyAndNothingIsDeleted) {
  fillOld();
  // Removing every permission makes this single file unreadable. The other files still copy.
  QFile::setPermissions(path("old/Log/error.log"), QFileDevice::Permissions());
  TStorageMoveResult r;
  {
    TLoweredCapabilities asAUser;
    r = CopyStorageTree(path("old"), path("new"));
    // Removal runs on a failed copy result, and it must delete nothing and report no delete
    // errors.
    RemoveMovedTree(path("old"), r);
  }
  QFile::setPermissions(path("old/Log/error.log"), QFile::ReadOwner | QFile::WriteOwner);
  ASSERT_EQ(r.CopyErrors.size(), 1);
  EXPECT_TRUE(r.CopyErrors[0].contains("error.log"));
  EXPECT_TRUE(r.DeleteErrors.isEmpty());
  EXPECT_EQ(read("old/.hidden"), "h");
  EXPECT_EQ(read("old/Projects/[00001]Alloys/[0002]Run 2/notes.txt"), "notes");
}

TEST_F(StorageMove, FilesAlreadyAtTheTargetCountOnlyWithTheSameBytes) {
  fillOld();
  write("new/.hidden", "h");  // left by an earlier attempt
  TStorageMoveResult same = CopyStorageTree(path("old"), path("new"));
  // A file already at the target with the same bytes counts as copied. All four files are then
  // reported, and the copy succeeds.
  EXPECT_TRUE(same.CopyOk()) << same.CopyErrors.join("; ").toStdString();
  EXPECT_EQ(same.Copied.size(), 4u);

  write("other/Log/error.log", "someone else's");
  TStorageMoveResult clash = CopyStorageTree(path("old"), path("other"));
  ASSERT_EQ(clash.CopyErrors.size(), 1);
  // A target file with different bytes is an error and is left as it was. The removal that follows
  // keeps every old file.
  EXPECT_TRUE(clash.CopyErrors[0].contains("different file already exists"));
  EXPECT_EQ(read("other/Log/error.log"), "someone else's");
  RemoveMovedTree(path("old"), clash);
  EXPECT_EQ(read("old/Log/error.log"), "schema") << "nothing is deleted after a failed copy";
}

TEST_F(StorageMove, AFileChangedOrAddedAfterTheCopyStaysAndIsReportedApart) {
  fillOld();
  TStorageMoveResult r = CopyStorageTree(path("old"), path("new"));
  ASSERT_TRUE(r.CopyOk());
  write("old/Log/error.log", "schema and more");
  write("old/Log/crash.log", "new block");
  // Removal compares each old file against what was copied. error.log, which changed, stays and is
  // reported. crash.log, which was added after the copy, stays without being reported. Every
  // unchanged file is deleted, and so are the folders left empty.
  RemoveMovedTree(path("old"), r);
  ASSERT_EQ(r.DeleteErrors.size(), 1) << r.DeleteErrors.join("; ").toStdString();
  EXPECT_TRUE(r.DeleteErrors[0].contains("error.log"));
  EXPECT_EQ(read("old/Log/error.log"), "schema and more");
  EXPECT_EQ(read("old/Log/crash.log"), "new block");
  EXPECT_FALSE(QFileInfo::exists(path("old/.hidden")));
  EXPECT_FALSE(QFileInfo::exists(path("old/Projects")));
}

// The Settings command on a running local notebook.
class SettingsCommand : public ControllerFixture {
 protected:
  // The app is started on a local notebook n.db, with one scripted login.
  void StartLocal() {
    StoreLocalSettings(path("n.db"));
    Login.Script({{"admin", "secret1"}});
    ASSERT_TRUE(Start({}));
  }
  void writeStore(const QString &rel, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path(rel)).absolutePath());
    QFile f(path(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
};

TEST_F(SettingsCommand, AMovedStorageRootIsUsedByTheLogsAndTheFileStore) {
  StartLocal();
  writeStore("store/Projects/a.txt", "a");
  // This hook plays the dialog: it edits the shown record and returns true for OK. Shown keeps the
  // record the dialog received.
  SettingsDialog.Edit = [this](TSettingsPaths &p) {
    p.StorageRoot = path("moved/");
    p.DarkCharts = true;
    // The http update address raises no question here, because the prompter scripts only the move
    // prompts.
    p.UpdateUrl = "http://127.0.0.1:9/feed.json";
    return true;
  };
  Prompter.ExpectAsk("The storage root has changed.", IPrompter::Yes);
  Prompter.ExpectInform("Files moved successfully.");
  ASSERT_TRUE(Controller().RunSettings());
  EXPECT_EQ(SettingsDialog.Shown.StorageRoot, path("store/"));
  EXPECT_EQ(SettingsDialog.Shown.DBMode, ctLocal);
  TSettings s;
  EXPECT_EQ(s.StorageRoot(), path("moved/"));
  EXPECT_TRUE(s.DarkCharts());
  EXPECT_EQ(s.UpdateUrl(), "http://127.0.0.1:9/feed.json");
  EXPECT_TRUE(J.has("dark charts"));
  // After the move, the controller's root, its error log and the crash reporter's log all point
  // under the new folder.
  EXPECT_EQ(Controller().StorageRoot(), path("moved/"));
  EXPECT_EQ(Controller().LogFile(), path("moved/Log/error.log"));
  EXPECT_EQ(Controller().CrashReporter()->LogFile(), path("moved/Log/crash.log"));
  EXPECT_TRUE(QFileInfo(path("moved/Projects/a.txt")).isFile());
  EXPECT_FALSE(QFileInfo::exists(path("store/Projects/a.txt")));
}

TEST_F(SettingsCommand, AFailedMoveKeepsTheOldStorageRoot) {
  StartLocal();
  writeStore("store/Projects/a.txt", "a");
  SettingsDialog.Edit = [this](TSettingsPaths &p) {
    // The new root lies inside the old one, so the move is refused. RunSettings still returns
    // true, but the old root stays in the settings, in the controller and in the crash log path.
    p.StorageRoot = path("store/Projects/inner/");
    return true;
  };
  Prompter.ExpectError("one storage folder lies inside the other");
  ASSERT_TRUE(Controller().RunSettings());
  EXPECT_EQ(TSettings().StorageRoot(), path("store/"));
  EXPECT_EQ(Controller().StorageRoot(), path("store/"));
  EXPECT_EQ(Controller().CrashReporter()->LogFile(), path("store/Log/crash.log"));
}

TEST_F(SettingsCommand, CancelledDialogChangesNothing) {
  StartLocal();
  SettingsDialog.Edit = [this](TSettingsPaths &p) {
    p.StorageRoot = path("elsewhere/");
    // Returning false acts as Cancel: RunSettings returns false, and the stored root stays as it
    // was.
    return false;
  };
  EXPECT_FALSE(Controller().RunSettings());
  EXPECT_EQ(TSettings().StorageRoot(), path("store/"));
}

}  // namespace
