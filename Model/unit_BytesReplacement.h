#pragma once
// Replaces the bytes of a stored file the way a save file replaces a file's
// content, and the way a unit of work changes rows: Begin lands the new
// bytes beside the stored ones and puts them in their place, the former set
// aside; Commit, once the file's row took the new bytes, lets the former go;
// TakeBack, when the row did not, puts the former back. One that goes
// without either is taken back by what the store still owes (TOwedBytes),
// which holds every name it makes before the name is made: whatever the
// store cannot do now is done once it answers, also after a quit.
//
//   TBytesReplacement r(Owed, FileId, Path);
//   if (!r.Begin(Store, Local)) return fail(r.Failure());  // on a worker
//   if (recordRow(r.Md5())) r.Commit(Store); else r.TakeBack(Store);
//
// The store steps run on workers; between them the row is written on the
// notebook's thread. One object per replacement; not shared between threads
// at once.
#include <QString>

#include "unit_OwedBytes.h"

class TBytesReplacement {
 public:
  // Path: where the file's row names its bytes once it took the new ones;
  // Former: where it named them before, when that differs (a new extension).
  TBytesReplacement(TOwedBytes &Owed, qint32 FileId, QString Path, QString Former = QString());
  // Neither committed nor taken back: it stays owed, and is taken back as
  // the row then stands (no store work here).
  ~TBytesReplacement();
  TBytesReplacement(const TBytesReplacement &) = delete;
  TBytesReplacement &operator=(const TBytesReplacement &) = delete;

  // The bytes of the file Local land and take the place of what is stored at
  // Path (nothing is overwritten on the way). False when they did not: the
  // store holds what it held, Failure() says why, and bytes of this call the
  // store would not remove are owed.
  bool Begin(IFileStore &Store, const QString &Local);
  bool Begun() const { return FBegun; }
  // The MD5 of what landed (lower-case hex), once begun.
  const QString &Md5() const { return FEntry.Md5; }
  const QString &Failure() const { return FFailure; }
  const QString &Path() const { return FEntry.Path; }

  // The row took the new bytes: the former go (and the former path's, when
  // it differs); what the store does not let go now is owed.
  void Commit(IFileStore &Store);
  // The row did not take them: the former bytes come back (or, with none,
  // the new ones go); the row's path never empties on the way. False when
  // the store did not let it finish: it is owed, and NotBack() tells the
  // user what is kept where.
  bool TakeBack(IFileStore &Store);
  // Whether the store still owes any of this replacement.
  bool Settled() const { return FSettled; }
  QString NotBack() const;

 private:
  TOwedBytes &FOwed;
  TOwedBytes::TEntry FEntry;
  QString FFailure;
  bool FSettled = true;  // nothing owed before Begin
  bool FBegun = false;
  bool FDecided = false;  // committed or taken back (what is left is owed as such)
  bool FSetAside = false;  // bytes were stored at Path before and were moved aside
};
