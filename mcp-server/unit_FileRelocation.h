#pragma once
// Moving stored files in the WebDAV store when their path changes (a file
// renamed, items moved to another project), undoable as a whole: a tool moves
// the objects first, then flushes the database, and puts every object back
// when any move or the flush fails, so store and rows keep agreeing.
#include <QString>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TObjectManager;
class TWebDAVClient;
class TItem;

namespace qormcp {

class TFileRelocation {
 public:
  explicit TFileRelocation(TWebDAVClient *dav);

  // Moves one object (collections of the new path created first). When the
  // move fails, every object this relocation moved goes back and EToolError
  // is thrown with failMessage + the old path.
  void Move(const QString &oldPath, const QString &newPath, const std::string &failMessage);
  // Moves back what was moved, newest first; best effort.
  void Undo();
  std::size_t Count() const { return FMoved.size(); }

  // Runs the database step; when it throws, undoes the moves and rethrows.
  template <class F>
  void Commit(F &&step) {
    try {
      step();
    } catch (...) {
      Undo();
      throw;
    }
  }

 private:
  TWebDAVClient *FDAV;
  std::vector<std::pair<QString, QString>> FMoved;
};

// The stored path of a file: "files/Projects/<project folder>/<item folder>/<file name>".
QString StoredFilePath(const QString &projectFolder, const TItem &item, const QString &fileName);

// Every file of the items, from below the source project folder to below the
// target project folder.
void RelocateFiles(TFileRelocation &relocation, const QString &sourceProjectFolder, const QString &targetProjectFolder,
                   const std::vector<std::shared_ptr<TItem>> &items);

}  // namespace qormcp
