/*
 * Moves stored files one at a time and records each successful move, so that a failed move, or a
 * failed Commit step, moves them all back newest first. RelocateFiles feeds it every file of the
 * items, changing only the project folder of each path.
 */
#include "unit_FileRelocation.h"

#include "entities/Entities.h"
#include "unit_DataModel.h"
#include "unit_MCPTools.h"
#include "unit_WebDAVClient.h"

namespace qormcp {

TFileRelocation::TFileRelocation(TWebDAVClient *dav) : FDAV(dav) {}

void TFileRelocation::Move(const QString &oldPath, const QString &newPath, const std::string &failMessage) {
  // Equal paths are skipped and not recorded.
  if (oldPath == newPath) return;
  bool moved = false;
  if (FDAV) {
    FDAV->EnsureCollections(newPath);
    moved = FDAV->MoveResource(oldPath, newPath);
  }
  if (!moved) {
    Undo();
    throw EToolError(failMessage + oldPath.toStdString());
  }
  FMoved.emplace_back(oldPath, newPath);
}

void TFileRelocation::Undo() {
  // Results are ignored; a failed move back leaves that object where it is.
  for (auto it = FMoved.rbegin(); it != FMoved.rend(); ++it) FDAV->MoveResource(it->second, it->first);
  FMoved.clear();
}

QString StoredFilePath(const QString &projectFolder, const TItem &item, const QString &fileName) {
  return FilePathDAV(projectFolder, item.FolderName(), fileName);
}

void RelocateFiles(TFileRelocation &relocation, const QString &sourceProjectFolder, const QString &targetProjectFolder,
                   const std::vector<std::shared_ptr<TItem>> &items) {
  for (const auto &item : items)
    for (const auto &file : item->Files.Items()) {
      const QString name = file->FullName();
      relocation.Move(StoredFilePath(sourceProjectFolder, *item, name), StoredFilePath(targetProjectFolder, *item, name),
                      "WebDAV move failed for: ");
    }
}

}  // namespace qormcp
