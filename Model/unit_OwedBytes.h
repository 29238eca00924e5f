#pragma once
// What the store of attached files still owes the program: bytes it put
// there that no row will take, and replacements to finish or take back,
// once the store answers. The program gives such bytes names of its own
// beside the stored file, with a tag of the one call that made them:
//   "<stored path>.incoming-<tag>"    new bytes landing, not yet in place
//   "<stored path>.replaced-<tag>"    the former bytes, set aside
//   "<stored path>.taken-back-<tag>"  new bytes on their way out again
//   "<item or project folder>/[new].incoming-<tag>"  a new file's bytes
//                                     before its row is written
// An entry is written before the store is asked to make its names, in a
// private file of the user (one per notebook and user), so a quit or a crash
// loses none; what is done for it is decided by what the store holds under
// those names and what the file's row holds then. Entries are read back
// only in the form the program writes, and obeyed only under a project the
// user may write: anything else is dropped, with a log line.
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "unit_FileStore.h"
#include "unit_NewFileBytes.h"

class TObjectManager;

// A tag no other call uses (12 hex digits).
QString NewBytesTag();
QString IncomingName(const QString &Path, const QString &Tag);
QString ReplacedName(const QString &Path, const QString &Tag);
QString TakenBackName(const QString &Path, const QString &Tag);
// The name a new file's bytes land under in its item's (or project's) folder.
QString NewFileName(const QString &Tag);

class TOwedBytes {
 public:
  enum class TKind {
    // New bytes for Path under Tag: landing at IncomingName, then in place
    // with the former ones at ReplacedName; they stay only while the row of
    // FileId holds Md5. Former: the file's path before (another extension),
    // whose bytes go once the row took the new ones.
    Replacement,
    // Bytes a call wrote at Path for the file FileId that its row may not
    // have taken: they go unless the row holds Md5 at Path by then.
    Written,
    // Bytes of a new file that got no row, at Path (NewFileName(Tag) in an
    // item's or a project's folder): no row ever names them, they go.
    NewFile,
  };
  struct TEntry {
    TKind Kind = TKind::Replacement;
    QString Path, Tag, Md5, Former;
    qint32 FileId = 0;
    bool operator==(const TEntry &) const = default;
  };
  // What the notebook says of a file when an entry is worked off.
  struct TRow {
    bool Exists = false;
    QString Hash, Path;  // the stored path the row names now
  };
  struct TPlanned {
    TEntry Entry;
    std::optional<TRow> Row;  // nullopt: the notebook could not be read; a take-back waits
  };

  // File: where the entries are kept (created private); empty: in memory only.
  explicit TOwedBytes(QString File = QString());
  TOwedBytes(const TOwedBytes &) = delete;
  TOwedBytes &operator=(const TOwedBytes &) = delete;
  const QString &File() const { return FFile; }

  // Adds the entry, or updates the one of its tag (Written, NewFile: of its path).
  // False when it could not be kept (the file cannot be written): then the
  // caller must not make the names it stands for.
  bool Owe(const TEntry &Entry);
  // The entry of that tag (Written, NewFile: that path) is done.
  void Settled(const TEntry &Entry);
  std::vector<TEntry> Entries() const;
  bool Empty() const;
  // An entry whose call is still under way in this program is held: Review
  // leaves it to that call until it is released.
  void Hold(const TEntry &Entry);
  void Release(const TEntry &Entry);

  // On the notebook's thread: every entry kept, checked (the program's form,
  // a stored path of Layout carrying the file's key, under a project the
  // user may write; others are dropped and logged) and paired with its file's
  // row as it is now.
  std::vector<TPlanned> Review(TObjectManager &Manager, qint32 UserId, TStoreLayout Layout);
  // On a worker: works each planned entry off, in order, until one cannot
  // be (the store is likely away: the rest wait too) or Stopped says so.
  // True when all of them were.
  bool Settle(IFileStore &Store, const std::vector<TPlanned> &Plan, const std::function<bool()> &Stopped = {});
  // One entry against the store, as its row stands (Row: see TPlanned);
  // true when nothing is left of it, and then it is settled.
  bool SettleOne(IFileStore &Store, const TEntry &Entry, const std::optional<TRow> &Row);

  // Whether an entry has the program's form for Layout (not whether the
  // user may act on it).
  static bool WellFormed(const TEntry &Entry, TStoreLayout Layout);

 private:
  std::vector<TEntry> load() const;
  bool save(const std::vector<TEntry> &Entries) const;
  template <class F>
  bool change(F &&Step);

  QString FFile;
  mutable std::mutex FLock;
  std::vector<TEntry> FMemory;  // without a file
  QSet<QString> FHeld;
};

// The hooks through which a new file's bytes that got no row reach Owed
// (none without it).
TStoreDebts StoreDebtsOf(const std::shared_ptr<TOwedBytes> &Owed);
