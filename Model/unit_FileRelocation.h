#pragma once
#include <functional>
// Moving stored files when their path changes (a file renamed, items moved
// to another project), undoable as a whole: the objects move first, then the
// database step runs, and every object goes back when a later move or that
// step fails, so that store and rows keep agreeing.
#include <QString>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

class IFileStore;
class TItem;
enum class TStoreLayout;
namespace qor::db {
class Connection;
}

// One stored file's move, and the file row it belongs to.
struct TFileMove {
  QString From, To;
  qint32 FileId = 0;
  qint64 Version = 0;  // of the row as read
};

// Every file of the items, from below the source project folder to below
// the target one (item folders and file names stay); the items' Files loaded.
std::vector<TFileMove> ItemFileMoves(const std::vector<std::shared_ptr<TItem>> &Items, TStoreLayout Layout,
                                     const QString &SourceProjectFolder, const QString &TargetProjectFolder);

// Where the file's row says its bytes lie, read now (not what a manager
// holds); empty when the row, its item or its project is gone.
QString StoredPathNow(qor::db::Connection &Rows, qint64 FileId, TStoreLayout Layout);
// A delete has set the bytes at Path aside (its row goes next).
bool SetAsideForDelete(IFileStore &Store, const QString &Path);
// A move of a file that failed was another writer's doing: its row is gone
// or says its bytes lie elsewhere now, or a delete has set them aside.
// False when the row still names the missing (or unmovable) bytes.
bool MoveLostToAnotherWriter(qor::db::Connection &Rows, IFileStore &Store, const TFileMove &Failed);
// The same for a move that found no bytes at its source while another
// writer's change may have moved them and not yet stored its row (its bytes
// move first): looked at again after short pauses for up to about two
// seconds. Lost: that writer's change is stored; Back: the bytes are at the
// source again (that change did not go through), move them now; Missing:
// the row still names them and they are not there.
enum class TMoveLost { Lost, Back, Missing };
TMoveLost WaitForAnotherWriter(qor::db::Connection &Rows, IFileStore &Store, const TFileMove &Failed,
                               const std::function<void(int)> &Pause);
// The keys among FileIds whose rows are gone, read now.
std::vector<qint32> GoneFileRows(qor::db::Connection &Rows, const std::vector<qint32> &FileIds);

// A stored file could not be moved (missing, or its new path taken). The
// relocation has moved back what it had moved before.
class EFileMoveFailed : public std::runtime_error {
 public:
  EFileMoveFailed(const QString &From, const QString &To);
  const QString &From() const { return FFrom; }
  const QString &To() const { return FTo; }

 private:
  QString FFrom, FTo;
};

class TFileRelocation {
 public:
  // Without a store every move fails. With Rows, a file that another writer
  // deleted or moved meanwhile is told as that writer's conflict
  // (EOptimisticLock), and the bytes of a file whose row was deleted while
  // they moved are removed once the move is stored.
  explicit TFileRelocation(IFileStore *Store, qor::db::Connection *Rows = nullptr) : FStore(Store), FRows(Rows) {}

  // Moves one object; nothing when both paths are the same. When the move
  // fails, every object this relocation moved goes back and EFileMoveFailed
  // is thrown.
  void Move(const QString &From, const QString &To);
  // Moves a file's bytes as Move does. With Rows they go back to where the
  // file's row names them then: another writer's change stored meanwhile
  // (its item renamed or moved) may have given them another place.
  void Move(const TFileMove &File);
  // The files of ItemFileMoves. A file whose move fails raises
  // EFileMoveFailed, or EOptimisticLock when MoveLostToAnotherWriter (with
  // Rows); what was moved has gone back then.
  void MoveItemFiles(const std::vector<std::shared_ptr<TItem>> &Items, const QString &SourceProjectFolder,
                     const QString &TargetProjectFolder);
  // Moves back what was moved, newest first; best effort.
  void Undo();
  std::size_t Count() const { return FMoved.size(); }

  // Runs the database step and returns what it returns; when it throws (or
  // gives false), the moves are undone and the exception goes on.
  template <class F>
  auto Commit(F &&Step) -> decltype(Step()) {
    try {
      if constexpr (std::is_void_v<decltype(Step())>) {
        Step();
        dropOrphans();
      } else {
        auto out = Step();
        if constexpr (std::is_same_v<decltype(out), bool>)
          if (!out) {
            Undo();
            return out;
          }
        dropOrphans();
        return out;
      }
    } catch (...) {
      Undo();
      throw;
    }
  }

 private:
  // Removes the moved bytes of files whose rows another writer deleted meanwhile.
  void dropOrphans() noexcept;
  // Where a moved file's bytes go back to.
  QString backTo(const TFileMove &Moved) const noexcept;

  IFileStore *FStore;
  qor::db::Connection *FRows;
  std::vector<TFileMove> FMoved;      // FileId 0: an object of no file row
  std::vector<TFileMove> FFileMoves;  // the moved files of MoveItemFiles
};
