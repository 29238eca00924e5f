#pragma once
// Moving the storage root: every file below the old folder is copied to the
// new one and checked (size and MD5) before anything of the old folder is
// deleted; the old files go only when every copy checked out.
#include <QString>
#include <QStringList>

#include <vector>

#include "shared/unit_Background.h"
#include "shared/unit_Prompter.h"

// A folder path with symbolic links, "." and ".." resolved, also when the
// folder (or its parents) does not exist yet; no trailing "/".
QString CanonicalFolder(const QString &Path);
// True when Inner lies below Outer (both canonical); a folder is not inside itself.
bool FolderIsInside(const QString &Inner, const QString &Outer);

struct TStorageMovePlan {
  enum TKind {
    Nothing,  // same folder, or no file to move: nothing is asked or copied
    Ask,      // Question is to be confirmed
    Refuse,   // Message says why the files cannot be moved
  };
  TKind Kind = Nothing;
  QString Question;
  QString Message;
  int FileCount = 0;
};

// OpenFiles: files in use that must not be copied away under the program
// (the open notebook); a move that would take them is refused.
TStorageMovePlan PlanStorageMove(const QString &OldRoot, const QString &NewRoot, const QStringList &OpenFiles = {});

struct TStorageMoveResult {
  struct TCopied {
    QString Path;  // relative to the old root
    qint64 Size = 0;
    qint64 Modified = 0;  // ms since the epoch, as found when copied
  };
  std::vector<TCopied> Copied;
  QStringList CopyErrors;    // empty: every file is in the new folder and checked
  QStringList DeleteErrors;  // after a good copy: what could not be removed
  bool CopyOk() const { return CopyErrors.isEmpty(); }
};

// Copies every file and folder of OldRoot into NewRoot and checks each copy
// against its source. A file already at the target counts as copied when it
// holds the same bytes, and as an error otherwise (nothing is overwritten).
// Runs on any thread; Work (may be null) hears how many files are copied.
TStorageMoveResult CopyStorageTree(const QString &OldRoot, const QString &NewRoot, TWork *Work = nullptr);
// After a good copy: removes the copied files and then the folders of
// OldRoot that are empty. A file that appeared or changed since it was
// copied is kept and reported. Fills Result.DeleteErrors.
void RemoveMovedTree(const QString &OldRoot, TStorageMoveResult &Result);

enum class TStorageMoveOutcome {
  Nothing,       // nothing to move, nothing asked
  Declined,      // the user chose not to move
  Refused,       // the folders do not allow a move; nothing copied
  Moved,         // copied, checked and the old files removed
  CopyFailed,    // nothing deleted
  DeleteFailed,  // copied and checked, but old files remain
};

struct TStorageMovePorts {
  IPrompter *Prompter = nullptr;
  IProgress *Progress = nullptr;  // null: the move runs in place
};

// Asks, copies off the GUI thread, checks, and only then deletes; tells the
// user the outcome. The caller keeps the old root in use when the outcome is
// Refused or CopyFailed.
TStorageMoveOutcome MoveStorageRoot(const QString &OldRoot, const QString &NewRoot, const QStringList &OpenFiles,
                                    const TStorageMovePorts &Ports);
