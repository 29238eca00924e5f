/*
 * Moves the stored bytes of one attached file within a disk folder or a WebDAV store, and builds
 * the store path of such a file. TStoredFileRelocation sends each move to its store and remembers
 * every move that succeeded. At the first failure it moves them all back, newest first.
 */
#include "unit_StoredFiles.h"

#include <QDir>
#include <QFileInfo>

#include "unit_DataModel.h"
#include "unit_WebDAVClient.h"

bool TLocalStoredFiles::Move(const QString &OldPath, const QString &NewPath) {
  const QDir root(FRoot);
  const QString from = root.filePath(OldPath), to = root.filePath(NewPath);
  // A source that does not exist counts as moved, so files that were never stored do not stop a
  // relocation.
  if (!QFileInfo::exists(from)) return true;
  // Never overwrite: another file at the target is someone's data.
  if (QFileInfo::exists(to)) return false;
  if (!QDir().mkpath(QFileInfo(to).absolutePath())) return false;
  return QDir().rename(from, to);
}

bool TWebDAVStoredFiles::Move(const QString &OldPath, const QString &NewPath) {
  // The target's collections are made first, since a WebDAV move into a missing collection is
  // refused.
  FClient.EnsureCollections(NewPath);
  if (FClient.MoveResource(OldPath, NewPath)) return true;
  // A file that was never stored has nothing to move; any other failure stands.
  return FClient.Head(OldPath).Status == 404;
}

QString StoredFilePath(TStoreLayout Layout, const QString &ProjectFolder, const QString &ItemFolder, const QString &FileName) {
  if (Layout == TStoreLayout::WebDAV) return FilePathDAV(ProjectFolder, ItemFolder, FileName);
  return QStringLiteral("Projects/%1/%2/%3").arg(StorePathPart(ProjectFolder), StorePathPart(ItemFolder), StorePathPart(FileName));
}

bool TStoredFileRelocation::Move(const QString &OldPath, const QString &NewPath) {
  if (!FStore || OldPath == NewPath) return true;
  if (!FStore->Move(OldPath, NewPath)) {
    FFailedPath = OldPath;
    Undo();
    return false;
  }
  FMoved.emplace_back(OldPath, NewPath);
  return true;
}

void TStoredFileRelocation::Undo() {
  // Newest first, so chained moves such as A to B, then B to C, come back as C to B, then B to A;
  // the results of the moves back are ignored.
  for (auto it = FMoved.rbegin(); it != FMoved.rend(); ++it) FStore->Move(it->second, it->first);
  FMoved.clear();
}
