/*
 * Moves the storage root's files to a new folder by copying them and then deleting the originals.
 * PlanStorageMove works on canonical paths and decides one of three cases: nothing to move, a
 * refusal (nested folders or an open notebook file inside the old root), or a question. After a
 * Yes, MoveStorageRoot runs CopyStorageTree and then RemoveMovedTree on a progress worker.
 * CopyStorageTree records the size and modification time of each verified copy. RemoveMovedTree
 * deletes only sources still matching that record, and only when the copy had no errors. The
 * outcome and up to five errors go to the prompter.
 */
#include "admin/unit_StorageMove.h"

#include <QDir>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "shared/unit_SharedRoutines.h"
#include "shared/unit_DesktopLog.h"
#include "unit_PrivateFiles.h"

namespace {

// Hidden and system files count too, so a folder holding only such files is still moved and not
// left behind.
constexpr QDir::Filters kFiles = QDir::Files | QDir::Hidden | QDir::System;

// Relative paths of every file below Root, sorted.
QStringList filesBelow(const QString &Root) {
  QStringList out;
  const QDir root(Root);
  QDirIterator it(Root, kFiles, QDirIterator::Subdirectories);
  while (it.hasNext()) out << root.relativeFilePath(it.next());
  out.sort();
  return out;
}

// Empty folders are listed as well, so the copy recreates them and the removal can delete them.
QStringList foldersBelow(const QString &Root) {
  QStringList out;
  const QDir root(Root);
  QDirIterator it(Root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) out << root.relativeFilePath(it.next());
  out.sort();
  return out;
}

bool sameBytes(const QString &A, const QString &B) {
  const QFileInfo a(A), b(B);
  // Sizes are compared first, so files of different lengths are never hashed; an empty hash never
  // counts as a match.
  if (!a.isFile() || !b.isFile() || a.size() != b.size()) return false;
  const QString ha = FileMD5Hex(A);
  return !ha.isEmpty() && ha == FileMD5Hex(B);
}

QString native(const QString &p) { return QDir::toNativeSeparators(p); }

}  // namespace

QString CanonicalFolder(const QString &Path) {
  // A relative path is resolved against the process's current folder.
  QString p = QDir::cleanPath(QDir::isAbsolutePath(Path) ? Path : QDir::current().absoluteFilePath(Path));
  // Walk up to the deepest part that exists; the rest is appended as written.
  QStringList rest;
  QFileInfo fi(p);
  // Example: for /data/a/b where only /data exists, rest becomes [a, b] and p becomes /data.
  while (!fi.exists() && !fi.isRoot() && !p.isEmpty()) {
    rest.prepend(fi.fileName());
    p = fi.absolutePath();
    fi = QFileInfo(p);
  }
  // Canonicalising the existing part resolves links, so two spellings of one folder compare equal;
  // if nothing exists, the cleaned path is used as is.
  QString base = fi.exists() ? fi.canonicalFilePath() : p;
  // Continuing the example, /data gives /data/a/b; a root such as "/" already ends with a slash,
  // so no slash is doubled.
  for (const QString &part : rest) base = base.endsWith(QLatin1Char('/')) ? base + part : base + QLatin1Char('/') + part;
  return QDir::cleanPath(base);
}

bool FolderIsInside(const QString &Inner, const QString &Outer) {
  // A folder never counts as inside itself; equal folders are handled separately by
  // PlanStorageMove.
  if (Inner == Outer) return false;
  // Every other folder lies inside the filesystem root; appending "/" to it would give "//" and
  // match nothing.
  if (Outer == QLatin1String("/")) return true;
  // The appended "/" keeps /data/store2 from counting as inside /data/store.
  return Inner.startsWith(Outer + QLatin1Char('/'));
}

TStorageMovePlan PlanStorageMove(const QString &OldRoot, const QString &NewRoot, const QStringList &OpenFiles) {
  TStorageMovePlan plan;
  const QString oldC = CanonicalFolder(OldRoot), newC = CanonicalFolder(NewRoot);
  // There is nothing to move when both roots are the same folder after canonicalisation, or when
  // the old root is not a folder.
  if (oldC == newC || !QFileInfo(oldC).isDir()) return plan;
  const QStringList files = filesBelow(oldC);
  // An old root holding only folders also needs no move.
  if (files.isEmpty()) return plan;
  plan.FileCount = int(files.size());

  // Nesting in either direction is refused before the user is asked anything.
  if (FolderIsInside(newC, oldC) || FolderIsInside(oldC, newC)) {
    plan.Kind = TStorageMovePlan::Refuse;
    plan.Message = QStringLiteral(
                       "The files cannot be moved: one storage folder lies inside the other.\r\n\r\n  %1\r\n  %2\r\n\r\n"
                       "The storage root stays %1.")
                       .arg(native(OldRoot), native(NewRoot));
    return plan;
  }
  for (const QString &open : OpenFiles) {
    if (open.isEmpty()) continue;
    const QString openC = CanonicalFolder(open);
    // Only an open file inside the old root blocks the move; open files elsewhere do not.
    if (FolderIsInside(openC, oldC)) {
      plan.Kind = TStorageMovePlan::Refuse;
      plan.Message = QStringLiteral(
                         "The files cannot be moved while the program uses the notebook file in the storage folder:\r\n"
                         "  %1\r\n\r\nThe storage root stays %2.")
                         .arg(native(open), native(OldRoot));
      return plan;
    }
  }
  plan.Kind = TStorageMovePlan::Ask;
  plan.Question = QStringLiteral("The storage root has changed.\r\n\r\nMove existing files from:\r\n  ") + OldRoot +
                  QStringLiteral("\r\n") + QStringLiteral("To:") + QStringLiteral("\r\n") + QStringLiteral("  ") + NewRoot +
                  QStringLiteral("\r\n\r\n") +
                  QStringLiteral("Files will be copied to the new location and the old folder deleted.");
  return plan;
}

// Copies every file below the old root and deletes nothing. Progress counts from 0 up to the
// number of files.
TStorageMoveResult CopyStorageTree(const QString &OldRoot, const QString &NewRoot, TWork *Work) {
  TStorageMoveResult r;
  const QDir from(CanonicalFolder(OldRoot)), to(CanonicalFolder(NewRoot));
  const QStringList files = filesBelow(from.path());
  int done = 0;
  if (Work) Work->Progress(done, files.size());

  // If the new root cannot be created, the copy stops at once with a single error and copies
  // nothing.
  if (!MakePrivateFolder(to.path())) {
    r.CopyErrors << QStringLiteral("Cannot create the folder %1").arg(native(to.path()));
    return r;
  }
  // A folder that cannot be created is recorded as an error, but the file loop still runs.
  for (const QString &folder : foldersBelow(from.path()))
    if (!MakePrivateFolder(to.filePath(folder)))
      r.CopyErrors << QStringLiteral("Cannot create the folder %1").arg(native(to.filePath(folder)));

  for (const QString &rel : files) {
    const QString source = from.filePath(rel), target = to.filePath(rel);
    const QFileInfo before(source);
    // Size and modification time are taken before copying; RemoveMovedTree later deletes the
    // source only if both still match.
    const TStorageMoveResult::TCopied copied{rel, before.size(), before.lastModified().toMSecsSinceEpoch()};
    if (QFileInfo::exists(target)) {
      // A copy left by an earlier attempt counts; other bytes are never overwritten.
      if (sameBytes(source, target))
        r.Copied.push_back(copied);
      else
        r.CopyErrors << QStringLiteral("A different file already exists at %1").arg(native(target));
    } else {
      QString why;
      // A new copy counts as done only after its size and MD5 match the source.
      if (!CopyPrivateFile(source, target, &why))
        r.CopyErrors << QStringLiteral("Cannot copy %1: %2").arg(native(source), why);
      else if (!sameBytes(source, target))
        r.CopyErrors << QStringLiteral("The copy of %1 differs from the original").arg(native(source));
      else
        r.Copied.push_back(copied);
    }
    if (Work) Work->Progress(++done, files.size());
  }
  return r;
}

void RemoveMovedTree(const QString &OldRoot, TStorageMoveResult &Result) {
  if (!Result.CopyOk()) return;  // never delete after a failed copy
  const QDir from(CanonicalFolder(OldRoot));
  for (const TStorageMoveResult::TCopied &c : Result.Copied) {
    QFile f(from.filePath(c.Path));
    const QFileInfo now(f.fileName());
    // A source that is already gone is skipped without an error.
    if (!now.exists()) continue;
    // Example: a file recorded at 1200 bytes that now has 1300 is kept and reported.
    if (now.size() != c.Size || now.lastModified().toMSecsSinceEpoch() != c.Modified) {
      Result.DeleteErrors << QStringLiteral("%1 changed after it was copied; it was kept").arg(native(f.fileName()));
      continue;
    }
    if (!f.remove()) Result.DeleteErrors << QStringLiteral("%1: %2").arg(native(f.fileName()), f.errorString());
  }
  // Deepest folders first; a folder that still holds something stays.
  QStringList folders = foldersBelow(from.path());
  // Folders are sorted by slash count, deepest first, so a child folder is removed before its
  // parent; rmdir fails on a non-empty folder and leaves it in place.
  std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.count('/') > b.count('/'); });
  for (const QString &rel : folders) QDir(from.path()).rmdir(rel);
  // A leftover root is reported only when no earlier delete error already accounts for it, either
  // as files that were never in the copy list or as a folder that would not go.
  if (!QDir().rmdir(from.path()) && from.exists() && Result.DeleteErrors.isEmpty()) {
    const QStringList left = filesBelow(from.path());
    Result.DeleteErrors << (left.isEmpty() ? QStringLiteral("%1 could not be removed").arg(native(from.path()))
                                           : QStringLiteral("%1 still holds %2 file(s) that were not copied, among them %3")
                                                 .arg(native(from.path()))
                                                 .arg(left.size())
                                                 .arg(native(left.first())));
  }
}

namespace {

QString listed(const QStringList &errors) {
  constexpr int kShown = 5;
  // At most five errors are shown: eight errors give five lines and then "... and 3 more".
  QStringList lines = errors.mid(0, kShown);
  if (errors.size() > kShown) lines << QStringLiteral("... and %1 more").arg(errors.size() - kShown);
  return lines.join(QStringLiteral("\r\n"));
}

}  // namespace

TStorageMoveOutcome MoveStorageRoot(const QString &OldRoot, const QString &NewRoot, const QStringList &OpenFiles,
                                    const TStorageMovePorts &Ports) {
  // Ports.Prompter is dereferenced without a check, so it must be set.
  IPrompter &prompter = *Ports.Prompter;
  const TStorageMovePlan plan = PlanStorageMove(OldRoot, NewRoot, OpenFiles);
  switch (plan.Kind) {
    case TStorageMovePlan::Nothing:
      return TStorageMoveOutcome::Nothing;
    case TStorageMovePlan::Refuse:
      prompter.Error(plan.Message);
      return TStorageMoveOutcome::Refused;
    case TStorageMovePlan::Ask:
      break;
  }
  if (prompter.Ask(plan.Question, IPrompter::Yes | IPrompter::No, IPrompter::Yes) != IPrompter::Yes)
    return TStorageMoveOutcome::Declined;

  TStorageMoveResult result;
  // Checked before anything is deleted, so it is never stopped half-way.
  try {
    // The third argument, false, gives no way to stop the work: copy and delete run together on
    // the worker.
    RunWithProgress(Ports.Progress, QStringLiteral("Moving files..."), false, [&](TWork &Work) {
      result = CopyStorageTree(OldRoot, NewRoot, &Work);
      RemoveMovedTree(OldRoot, result);
    });
  } catch (const std::exception &e) {
    // An exception is logged and recorded as a copy error, which leads to the CopyFailed outcome.
    qor::log::Caught(lcDesktop, QStringLiteral("Copying the storage root"));
    result.CopyErrors << QString::fromUtf8(e.what());
  }
  // Copy errors are checked first; in that case RemoveMovedTree returned at once without deleting.
  if (!result.CopyOk()) {
    prompter.Error(
        QStringLiteral("Move failed: ") + listed(result.CopyErrors) +
        QStringLiteral("\r\n\r\nNothing was deleted; the storage root stays %1.").arg(QDir::toNativeSeparators(OldRoot)));
    return TStorageMoveOutcome::CopyFailed;
  }
  // Files that were copied but partly left behind give a warning rather than an error.
  if (!result.DeleteErrors.isEmpty()) {
    prompter.Warn(QStringLiteral("Files were copied, but the old folder could not be fully removed:\r\n") +
                  listed(result.DeleteErrors));
    return TStorageMoveOutcome::DeleteFailed;
  }
  prompter.Inform(QStringLiteral("Files moved successfully."));
  return TStorageMoveOutcome::Moved;
}
