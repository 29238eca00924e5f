#pragma once
// Moving stored files when their path changes (a file renamed, items moved
// to another project), undoable as a whole: the objects move first, then the
// database step runs, and every object goes back when a later move or that
// step fails, so that store and rows keep agreeing.
#include <QString>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

class IFileStore;
class TItem;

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
  // Without a store every move fails.
  explicit TFileRelocation(IFileStore *Store) : FStore(Store) {}

  // Moves one object; nothing when both paths are the same. When the move
  // fails, every object this relocation moved goes back and EFileMoveFailed
  // is thrown.
  void Move(const QString &From, const QString &To);
  // Every file of the items, from below the source project folder to below
  // the target one (item folders and file names stay).
  void MoveItemFiles(const std::vector<std::shared_ptr<TItem>> &Items, const QString &SourceProjectFolder,
                     const QString &TargetProjectFolder);
  // Moves back what was moved, newest first; best effort.
  void Undo();
  std::size_t Count() const { return FMoved.size(); }

  // Runs the database step and returns what it returns; when it throws, the
  // moves are undone and the exception goes on.
  template <class F>
  auto Commit(F &&Step) -> decltype(Step()) {
    try {
      return Step();
    } catch (...) {
      Undo();
      throw;
    }
  }

 private:
  IFileStore *FStore;
  std::vector<std::pair<QString, QString>> FMoved;
};
