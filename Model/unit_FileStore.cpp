/*
 * Implements a file store on local disk and the names and paths that stored files get. Each
 * TLocalFileStore operation turns a store-relative path into an absolute one through inside, which
 * cleans the path and refuses any result outside the root. Moves and copies go through transfer,
 * which checks both ends and makes the target folder. A second check, below, compares folders with
 * links resolved against the resolved root. Put, Fetch and CopyFile report failures through fail,
 * whose text Failure() returns. The free functions build bracketed-key names and the
 * store-relative paths of files and previews for each layout.
 */
#include "unit_FileStore.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_DataLog.h"
#include "unit_PrivateFiles.h"
#include "unit_StorePaths.h"

namespace {
// "[%.*d]" of a key: at least `digits` digits, longer keys in full.
QString bracketKey(qint64 id, int digits) {
  // The magnitude is padded, so the minus sign goes ahead of the zeros: bracketKey(-7, 4) gives
  // "[-0007]", bracketKey(42, 4) gives "[0042]", and bracketKey(123456, 5) gives "[123456]".
  const QString n = QString::number(id < 0 ? -id : id).rightJustified(digits, QLatin1Char('0'));
  return QLatin1Char('[') + (id < 0 ? QStringLiteral("-") : QString()) + n + QLatin1Char(']');
}

// True when the folder, as it is on disk, lies below the root.
bool below(const QString &root, const QString &folder) {
  // An empty root never contains anything, and a folder that does not exist has an empty canonical
  // path, so it never passes. The trailing "/" stops a sibling such as "<root>2/x" from counting
  // as below "<root>".
  return !root.isEmpty() && QFileInfo(folder).canonicalFilePath().startsWith(root + QLatin1Char('/'));
}
}  // namespace

QString TLocalFileStore::inside(const QString &RelativePath) const {
  const QString root = QDir(FRoot).absolutePath();
  // cleanPath folds "..", so "a/../../x" resolves outside and is refused. An absolute argument
  // stays absolute and is judged the same way. The root itself fails too, because it lacks the
  // trailing "/"; the check is purely on the text, and links are left to below.
  const QString path = QDir::cleanPath(QDir(FRoot).absoluteFilePath(RelativePath));
  return path.startsWith(root + QLatin1Char('/')) ? path : QString();
}

bool TLocalFileStore::RemoveFile(const QString &RelativePath) {
  // Unlike the other operations, this builds the path with filePath and not through inside; the
  // guard is the below check on the resolved parent folder.
  const QString path = QDir(FRoot).filePath(RelativePath);
  // Never outside the root, whatever the relative path holds.
  const QString root = QDir(FRoot).canonicalPath();
  const QFileInfo info(path);
  // Nothing at the path, not even a dangling link (exists() is false for one), counts as removed.
  if (!info.exists() && !info.isSymLink()) return true;
  // Only the folder holding the entry is resolved, not the entry itself.
  if (!below(root, info.absolutePath())) return false;
  return QFile::remove(path);
}

// Both paths inside the root, a file at From, nothing at To, and To's folder
// made: the absolute paths, or empty ones when a transfer may not happen.
std::pair<QString, QString> TLocalFileStore::transfer(const QString &From, const QString &To) const {
  const QString from = inside(From), to = inside(To);
  if (from.isEmpty() || to.isEmpty()) return {};
  const QFileInfo source(from), target(to);
  // isFile follows a link to its target. The target is refused when anything exists there or a
  // dangling link sits there, so nothing is overwritten.
  if (!source.isFile() || target.exists() || target.isSymLink()) return {};
  const QString root = QDir(FRoot).canonicalPath();
  // The source folder is checked first. The target folder is checked only after MakePrivateFolder
  // has made it, because a missing folder has no canonical path to compare.
  if (!below(root, source.absolutePath()) || !MakePrivateFolder(target.absolutePath()) || !below(root, target.absolutePath()))
    return {};
  return {from, to};
}

bool TLocalFileStore::MoveFile(const QString &From, const QString &To) {
  const auto [from, to] = transfer(From, To);
  return !from.isEmpty() && QFile::rename(from, to);
}

bool TLocalFileStore::CopyFile(const QString &From, const QString &To) {
  // Cleared first so that Failure() is empty after a copy that succeeds.
  FFailure.clear();
  const auto [from, to] = transfer(From, To);
  if (!from.isEmpty() && CopyPrivateFile(from, to)) return true;
  // The message names the relative paths the caller gave.
  fail(QStringLiteral("Cannot copy %1 to %2").arg(From, To));
  return false;
}

bool TLocalFileStore::Exists(const QString &RelativePath) {
  const QString path = inside(RelativePath);
  // A folder at the path does not count as a stored file.
  return !path.isEmpty() && QFileInfo(path).isFile();
}

std::optional<QString> TLocalFileStore::Md5Hex(const QString &RelativePath) {
  const QString path = inside(RelativePath);
  if (path.isEmpty()) return std::nullopt;
  QFile file(path);
  QCryptographicHash md5(QCryptographicHash::Md5);
  if (!file.open(QIODevice::ReadOnly) || !md5.addData(&file)) return std::nullopt;
  return QString::fromLatin1(md5.result().toHex());
}

std::optional<QStringList> TLocalFileStore::List(const QString &Folder) {
  const QString path = inside(Folder);
  if (path.isEmpty()) return std::nullopt;
  const QDir dir(path);
  // A folder inside the root that does not exist lists as empty; a path outside the root gives
  // nullopt.
  if (!dir.exists()) return QStringList();
  QStringList out;
  // Hidden entries are included and "." and ".." are left out, sorted by name.
  for (const QFileInfo &e : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
    out << (e.isDir() ? e.fileName() + QLatin1Char('/') : e.fileName());
  return out;
}

bool TLocalFileStore::RemoveEmptyFolder(const QString &Folder) {
  const QString path = inside(Folder);
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  // Nothing there already counts as removed.
  if (!info.exists()) return true;
  // Only below the root, and never a link; rmdir refuses a folder that holds anything.
  if (!info.isDir() || info.isSymLink() || !below(QDir(FRoot).canonicalPath(), info.canonicalFilePath())) return false;
  return QDir().rmdir(path);
}

namespace {
// The MD5 of a file read whole; empty when it cannot be read.
QString md5Of(const QString &File) {
  QFile in(File);
  QCryptographicHash hash(QCryptographicHash::Md5);
  // An empty result never equals a 32-digit hash, so in Put an unreadable copy or source counts as
  // a mismatch.
  if (!in.open(QIODevice::ReadOnly) || !hash.addData(&in)) return QString();
  return QString::fromLatin1(hash.result().toHex());
}
}  // namespace

QString TLocalFileStore::Put(const QString &Source, const QString &Path) {
  // Both are reset so that Failure() and PutLeftBytes() describe only this call.
  FFailure.clear();
  FPutLeft = false;
  const QString target = inside(Path);
  if (target.isEmpty()) return fail(QStringLiteral("%1 lies outside the storage folder").arg(Path));
  const QFileInfo at(target);
  if (at.exists() || at.isSymLink()) return fail(QStringLiteral("%1 is already stored").arg(Path));
  // The folder is made first and only then resolved; a link in it that leads outside the root
  // fails here.
  if (!MakePrivateFolder(at.absolutePath()) || !below(QDir(FRoot).canonicalPath(), at.absolutePath()))
    return fail(QStringLiteral("Cannot create the folder %1").arg(at.absolutePath()));
  // Hashes the blocks as they are read from Source, which is what the two later checks compare
  // against.
  QCryptographicHash read(QCryptographicHash::Md5);
  QString error;
  // The copy is created where nothing was (a file that appeared meanwhile
  // stays untouched), and removed again when it does not complete.
  const bool copied = CopyPrivateFileInBlocks(
      Source, target,
      [&](const QByteArray &Block, qint64 Done, qint64 Total) {
        // A stop check that answers true ends the copy as failed.
        if (FStop && FStop()) return false;
        read.addData(Block);
        if (FProgress) FProgress(Done, Total);
        return true;
      },
      &error);
  // Told by what the user chose and where the notebook keeps it; the name the
  // store gives the copy means nothing to the user (the log has it).
  if (!copied) {
    // True only when something still lies at the target after the failed copy.
    FPutLeft = QFileInfo::exists(target);
    qCWarning(lcData).noquote() << QStringLiteral("Copying %1 to %2 failed: %3").arg(Source, target, error);
    return fail(QStringLiteral("Cannot store %1 in the storage folder %2: %3").arg(Source, QDir(FRoot).absolutePath(), error));
  }
  const QString hash = QString::fromLatin1(read.result().toHex());
  // Reading the copy back catches bytes that landed differently. Hashing Source again catches a
  // Source that changed while it was copied, because its whole content then hashes differently.
  if (md5Of(target) != hash)
    error = QStringLiteral("The copy at %1 differs from what was read").arg(target);
  else if (md5Of(Source) != hash)
    error = QStringLiteral("%1 changed while it was copied").arg(Source);
  else
    return hash;
  // True only when the removal failed and the file is still there; a file that is already gone
  // leaves it false.
  FPutLeft = !QFile::remove(target) && QFileInfo::exists(target);
  return fail(error);
}

QString TLocalFileStore::Fetch(const QString &Path, const QString &Target) {
  bool truncated = false;
  // A MaxBytes of -1 makes wanted equal the whole size.
  return fetch(Path, Target, -1, truncated);
}

QString TLocalFileStore::FetchFirst(const QString &Path, const QString &Target, qint64 MaxBytes, bool &Truncated) {
  return fetch(Path, Target, MaxBytes, Truncated);
}

QString TLocalFileStore::fetch(const QString &Path, const QString &Target, qint64 MaxBytes, bool &Truncated) {
  FFailure.clear();
  Truncated = false;
  const QString from = inside(Path);
  QFile in(from);
  // Reports missing only when the path lies inside the root and nothing exists there. A path
  // outside the root, a folder, or a file that cannot be opened fails without reporting missing.
  FMissing = !from.isEmpty() && !QFileInfo::exists(from);
  if (from.isEmpty() || !QFileInfo(from).isFile() || !in.open(QIODevice::ReadOnly))
    return fail(QStringLiteral("%1 is not stored").arg(Path));
  // With an empty Target the bytes are only read and hashed, and out is never opened. Otherwise
  // Target changes only at commit, and every earlier return discards the unfinished write.
  QSaveFile out(Target);
  if (!Target.isEmpty() && (!MakePrivateFolder(QFileInfo(Target).absolutePath()) || !out.open(QIODevice::WriteOnly)))
    return fail(QStringLiteral("Cannot write %1: %2").arg(Target, out.errorString()));
  QCryptographicHash read(QCryptographicHash::Md5);
  const qint64 total = in.size();
  // Zero or negative MaxBytes means the whole file. With MaxBytes 100, a 40-byte file gives wanted
  // 40 and Truncated false; a 500-byte file gives wanted 100 and Truncated true.
  const qint64 wanted = MaxBytes > 0 ? std::min(MaxBytes, total) : total;
  qint64 done = 0;
  while (done < wanted) {
    if (FStop && FStop()) return fail(QStringLiteral("Stopped"));
    // Reads in blocks of at most 1 MiB.
    const QByteArray block = in.read(std::min<qint64>(1 << 20, wanted - done));
    // An empty read with no error means the file ended before its reported size; the loop stops,
    // and done < total then sets Truncated.
    if (block.isEmpty()) {
      if (in.error() != QFileDevice::NoError) return fail(QStringLiteral("Cannot read %1: %2").arg(Path, in.errorString()));
      break;
    }
    read.addData(block);
    done += block.size();
    // Progress counts against wanted, not against the whole size.
    if (FProgress) FProgress(done, wanted);
    if (!Target.isEmpty() && out.write(block) != block.size())
      return fail(QStringLiteral("Cannot write %1: %2").arg(Target, out.errorString()));
  }
  // MakePrivateFile runs after commit, so the rights apply to the final file.
  if (!Target.isEmpty() && (!out.commit() || !MakePrivateFile(Target)))
    return fail(QStringLiteral("Cannot write %1: %2").arg(Target, out.errorString()));
  Truncated = done < total;
  return QString::fromLatin1(read.result().toHex());
}

// Projects get 5 digits; items and files get 4.
QString ProjectFolderName(qint64 ProjectId, const QString &Title) { return bracketKey(ProjectId, 5) + Title; }

QString ItemFolderName(qint64 ItemId, const QString &Title) { return bracketKey(ItemId, 4) + Title; }

QString StoredFileName(qint64 FileId, const QString &Title, const QString &Ext) { return bracketKey(FileId, 4) + Title + Ext; }

QString StoredFilePath(TStoreLayout Layout, const QString &ProjectFolder, const QString &ItemFolder, const QString &FileName) {
  // Each part goes through StorePathPart; the WebDAV layout adds a leading "files/".
  return (Layout == TStoreLayout::WebDAV ? QStringLiteral("files/Projects/%1/%2/%3") : QStringLiteral("Projects/%1/%2/%3"))
      .arg(StorePathPart(ProjectFolder), StorePathPart(ItemFolder), StorePathPart(FileName));
}

QString StoredProjectPath(TStoreLayout Layout, const QString &ProjectFolder, const QString &Name) {
  return (Layout == TStoreLayout::WebDAV ? QStringLiteral("files/Projects/%1/%2") : QStringLiteral("Projects/%1/%2"))
      .arg(StorePathPart(ProjectFolder), StorePathPart(Name));
}

QString StoredPreviewPath(TStoreLayout Layout, qint64 ItemId, qint64 FileId) {
  // Both keys are zero-padded to at least 5 digits: item 7 with file 42 gives
  // "Previews/[1000]/00007_00042.png" locally.
  return (Layout == TStoreLayout::WebDAV ? QStringLiteral("previews/[1000]/%1_%2.png")
                                         : QStringLiteral("Previews/[1000]/%1_%2.png"))
      .arg(ItemId, 5, 10, QLatin1Char('0'))
      .arg(FileId, 5, 10, QLatin1Char('0'));
}

QStringList StoredPathsOfItem(TObjectManager &Manager, TItem &Item, TStoreLayout Layout) {
  QStringList out;
  // The project is looked up once. Without it, only preview paths are listed, each in the order of
  // Item.Files, with a file's path ahead of its preview.
  auto project = Manager.Find<TProject>(Item.ProjectID);
  for (const auto &f : Item.Files.Items()) {
    if (project) out << StoredFilePath(Layout, project->FileFolder, Item.FolderName(), f->FullName());
    out << StoredPreviewPath(Layout, Item.Id, f->Id);
  }
  return out;
}
