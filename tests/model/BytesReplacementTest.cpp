// Replacing the bytes of a stored file: whatever step the store stops at (a
// server gone away, a program that ended there), what the store still owes
// brings it, once the store answers, in a later session too, to the file's
// row as it then stands: the row's bytes at the row's path and nothing of
// the replacement beside them.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "RowFixture.h"
#include "unit_BytesReplacement.h"

using namespace qortest;

namespace {

QString md5(const QByteArray &b) { return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex()); }

// The storage folder, until it has done Steps writes (puts, moves, removals):
// from then on it does nothing more. A put cut there lands its bytes but its
// answer never comes.
class TStoppingStore : public TLocalFileStore {
 public:
  TStoppingStore(const QString &Root, int Steps) : TLocalFileStore(Root), FLeft(Steps) {}
  bool RemoveFile(const QString &Path) override { return step() && TLocalFileStore::RemoveFile(Path); }
  bool MoveFile(const QString &From, const QString &To) override { return step() && TLocalFileStore::MoveFile(From, To); }
  QString Put(const QString &Source, const QString &Path) override {
    if (step()) return TLocalFileStore::Put(Source, Path);
    TLocalFileStore::Put(Source, Path);
    FPutLeft = true;
    return fail(QStringLiteral("no answer from the store"));
  }

 private:
  bool step() { return FLeft-- > 0; }
  int FLeft;
};

class BytesReplacement : public NotebookOnBothBackends {
 protected:
  void SetUp() override {
    NotebookOnBothBackends::SetUp();
    if (!nb) return;
    nb->user(1, "ann", dbUser);
    nb->project(1, "Alloys", 1);
    nb->item({.id = 1, .project = 1, .title = "Run"});
    nb->fileType(1, ".txt", "Text");
    nb->file(1, 1, 1, "scan");
    root = QString::fromStdString(dir.path().string()) + "/store";
    local = QString::fromStdString(dir.path().string()) + "/new.txt";
    write(local, "new bytes");
  }
  void write(const QString &Path, const QByteArray &Bytes) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Bytes);
  }
  QByteArray stored() {
    QFile f(root + '/' + kPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<nothing>");
  }
  QStringList beside() {
    QStringList names = QDir(QFileInfo(root + '/' + kPath).absolutePath()).entryList(QDir::Files);
    names.removeAll(QFileInfo(kPath).fileName());
    return names;
  }
  void rowHolds(const QByteArray &Bytes) { nb->exec("UPDATE Files SET Hash = ? WHERE Id = 1", {md5(Bytes)}); }

  const QString kPath = "Projects/[00001]Alloys/[0001]Run/[0001]scan.txt";
  TempDir dir;
  QString root, local;
};

}  // namespace

TEST_P(BytesReplacement, WhereverTheStoreStoppedTheNextSessionLeavesTheRowsBytes) {
  // Begin: the put, the former bytes aside, the new ones in place; then the
  // former go (commit), or the new ones out and the former back (take-back).
  for (const bool took : {true, false}) {
    for (int steps = 0; steps <= 6; ++steps) {
      SCOPED_TRACE(QString("%1, the store stops after %2 step(s)").arg(took ? "the row takes them" : "it does not").arg(steps).toStdString());
      write(root + '/' + kPath, "old bytes");
      rowHolds("old bytes");
      const QString kept = QString::fromStdString(dir.path().string()) + QString("/state/owed-%1-%2.json").arg(took).arg(steps);
      bool begun = false;
      {
        TOwedBytes owed(kept);
        TStoppingStore store(root, steps);
        TBytesReplacement replacement(owed, 1, kPath);
        begun = replacement.Begin(store, local);
        if (begun && took) {
          rowHolds("new bytes");
          replacement.Commit(store);
        } else if (begun) {
          replacement.TakeBack(store);
        } else {
          EXPECT_FALSE(replacement.Failure().isEmpty());
        }
        EXPECT_FALSE(stored().isEmpty()) << "the row's path holds no bytes";
      }
      const bool newBytes = begun && took;
      TOwedBytes later(kept);
      TLocalFileStore store(root);
      EXPECT_TRUE(later.Settle(store, later.Review(*nb->module().GetManager(), 1, TStoreLayout::Local)));
      EXPECT_EQ(stored(), newBytes ? "new bytes" : "old bytes");
      EXPECT_EQ(beside(), QStringList());
      EXPECT_TRUE(later.Empty());
    }
  }
}

// Nothing is owed where nothing is left; a call whose list cannot be kept
// makes no name at all.
TEST_P(BytesReplacement, OnlyWhatTheStoreKeptIsOwed) {
  write(root + '/' + kPath, "old bytes");
  TOwedBytes owed;
  {
    // A put the store refused at once (it answered): nothing landed, nothing owed.
    class TRefusing : public TLocalFileStore {
     public:
      using TLocalFileStore::TLocalFileStore;
      QString Put(const QString &, const QString &) override { return fail(QStringLiteral("HTTP 507 Insufficient Storage")); }
    } store(root);
    TBytesReplacement replacement(owed, 1, kPath);
    EXPECT_FALSE(replacement.Begin(store, local));
    EXPECT_EQ(replacement.Failure(), "HTTP 507 Insufficient Storage");
    EXPECT_TRUE(owed.Empty());
  }
  // The list's file cannot be written: nothing is sent to the store.
  const QString blocked = QString::fromStdString(dir.path().string()) + "/not-a-folder";
  write(blocked, "a file where the list's folder would be");
  TOwedBytes unkept(blocked + "/owed.json");
  TLocalFileStore store(root);
  TBytesReplacement replacement(unkept, 1, kPath);
  EXPECT_FALSE(replacement.Begin(store, local));
  EXPECT_EQ(stored(), "old bytes");
  EXPECT_EQ(beside(), QStringList());
}

// A new file's bytes that got no row (Add File, "keep as new file", package
// import) go when the store lets them, else once it answers, also in a later
// session: in an item's folder and in a project's. Bytes that took a row's
// name before the unit's answer was lost stay exactly when the row holds them.
TEST_P(BytesReplacement, ANewFilesBytesNoRowTookGoOnceTheStoreAnswers) {
  const QString item = "Projects/[00001]Alloys/[0001]Run/", project = "Projects/[00001]Alloys/";
  const struct {
    const char *name;
    QString path;
    bool takeBack;      // the unit's answer was lost after the bytes took the row's name
    bool rowHoldsThem;  // the row was written after all
  } cases[] = {
      {"in an item's folder", item + NewFileName("0123456789ab"), false, false},
      {"in a project's folder", project + NewFileName("0123456789ac"), false, false},
      {"a row's name, the row not written", kPath, true, false},
      {"a row's name, the row written", kPath, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write(root + '/' + c.path, "landed bytes");
    rowHolds(c.rowHoldsThem ? "landed bytes" : "old bytes");
    const QString kept = QString::fromStdString(dir.path().string()) + QString("/state/owed-new-%1.json").arg(c.name);
    {
      const auto owed = std::make_shared<TOwedBytes>(kept);
      const TStoreDebts debts = StoreDebtsOf(owed);
      TStoppingStore away(root, 0);
      if (c.takeBack)
        debts.TakeBack(c.path, md5("landed bytes"), 1);
      else
        EXPECT_FALSE(debts.Drop(away, c.path));
      EXPECT_EQ(owed->Entries().size(), 1u);
    }
    EXPECT_TRUE(QFileInfo::exists(root + '/' + c.path));
    TOwedBytes later(kept);
    TLocalFileStore store(root);
    EXPECT_TRUE(later.Settle(store, later.Review(*nb->module().GetManager(), 1, TStoreLayout::Local)));
    EXPECT_EQ(QFileInfo::exists(root + '/' + c.path), c.rowHoldsThem);
    EXPECT_TRUE(later.Empty());
  }
  // A removal the store allows at once owes nothing.
  const QString path = item + NewFileName("0123456789ad");
  write(root + '/' + path, "landed bytes");
  const auto owed = std::make_shared<TOwedBytes>();
  TLocalFileStore store(root);
  EXPECT_TRUE(StoreDebtsOf(owed).Drop(store, path));
  EXPECT_FALSE(QFileInfo::exists(root + '/' + path));
  EXPECT_TRUE(owed->Empty());
}

QOR_BOTH_BACKENDS(BytesReplacement);
