#pragma once
// The bytes of a file row still to be written. They land first, outside any
// unit of work, under a name of this call in the item's folder: a long upload
// holds no lock on the notebook, and nothing half-written ever lies at a name
// a row points to. Inside the unit that writes the row they take the row's
// name (its key is known only then), and unless that unit commits, what this
// call wrote goes again: now, or, while the store cannot be reached, through
// the list of what the store still owes.
#include <QString>

#include <functional>
#include <stdexcept>

#include "unit_FileStore.h"

// What the store still owes, kept by whoever keeps that list (the desktop's
// set-aside bytes). Without it a removal that fails now is only logged.
struct TStoreDebts {
  // Removes Path, a name no row takes, now or once the store answers; false
  // when it stays for now.
  std::function<bool(IFileStore &Store, const QString &Path)> Drop;
  // The bytes Md5 at Path, the name of the file row FileId, go once the
  // store answers, unless that row holds them by then.
  std::function<void(const QString &Path, const QString &Md5, qint32 FileId)> TakeBack;
};

// A step with the store failed; what it says is for the user.
class EStoreStepFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TNewFileBytes {
 public:
  // Runs a step with the store and returns whether it ran; Undoing: a step
  // that tidies up after a failure (nobody waits long for it). The desktop
  // runs steps on a worker while a window waits.
  using TRunStep = std::function<bool(const QString &Text, bool Undoing, const std::function<void(IFileStore &)> &Step)>;

  // Steps run here with Store.
  explicit TNewFileBytes(IFileStore &Store, TStoreDebts Debts = {});
  // Steps run through Run, with a store of the given layout.
  TNewFileBytes(TStoreLayout Layout, TRunStep Run, TStoreDebts Debts = {});
  // Undo, unless Committed.
  ~TNewFileBytes();
  TNewFileBytes(const TNewFileBytes &) = delete;
  TNewFileBytes &operator=(const TNewFileBytes &) = delete;

  TStoreLayout Layout() const { return FLayout; }
  // The name the bytes land under in the item's folder ("[new].incoming-"
  // and a tag no other call uses; it holds no key, so it is never a row's).
  const QString &IncomingName() const { return FIncomingName; }
  // The caller stored the bytes at Path (IncomingName in the item's folder);
  // Md5 of what landed. Put nothing there when the store failed: a failed
  // put leaves nothing.
  void Landed(const QString &Path, const QString &Md5);
  const QString &Md5() const { return FMd5; }
  // Title: the file's, for the texts of the steps.
  void SetTitle(const QString &Title) { FTitle = Title; }

  // Inside the unit of work that writes the row of FileId: the bytes take
  // the row's name Final. EStoreStepFailed when the store refuses.
  void Name(const QString &Final, qint32 FileId);
  // The unit committed: the bytes are the row's.
  void Committed() { FDone = true; }
  // What this call wrote goes. CommitUnknown: the unit's commit may have
  // been taken all the same (its answer was lost), so bytes that took the
  // row's name stay until the row can tell.
  void Undo(bool CommitUnknown = false);
  // E: a COMMIT whose answer the connection lost (the server may have taken it).
  static bool CommitAnswerLost(const std::exception &E);

 private:
  bool run(const QString &Text, bool Undoing, const std::function<void(IFileStore &)> &Step) const;
  void drop(IFileStore &Store, const QString &Path) const;

  TStoreLayout FLayout;
  TRunStep FRun;
  TStoreDebts FDebts;
  QString FIncomingName;
  QString FIncoming;  // where the bytes landed; empty: nothing landed
  QString FAt;        // where they are now
  QString FMd5;
  QString FTitle;
  qint32 FFileId = 0;
  bool FDone = false;
};
