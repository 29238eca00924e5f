/*
 * Forwards each IFileStore call to a wrapped store it owns, so a test can subclass it and override
 * only the calls it changes. CopyFile, Put, Fetch and FetchFirst pass their result through told.
 * told copies the wrapped store's failure, bytes left after a put, and fetch-missing state into
 * FFailure, FPutLeft and FMissing. The other calls leave those fields as the last such call set
 * them.
 */
#pragma once
// A store over another: every call goes through to it, and what it says of
// its last failure is said here too. Tests override the calls they change.
#include <memory>

#include "unit_FileStore.h"

namespace qortest {

class TStoreOver : public IFileStore {
 public:
  explicit TStoreOver(std::unique_ptr<IFileStore> Inner) : FInner(std::move(Inner)) {}
  TStoreLayout Layout() const override { return FInner->Layout(); }
  bool RemoveFile(const QString &Path) override { return FInner->RemoveFile(Path); }
  bool MoveFile(const QString &From, const QString &To) override { return FInner->MoveFile(From, To); }
  bool CopyFile(const QString &From, const QString &To) override { return told(FInner->CopyFile(From, To)); }
  bool Exists(const QString &Path) override { return FInner->Exists(Path); }
  bool Absent(const QString &Path) override { return FInner->Absent(Path); }
  std::optional<QString> Md5Hex(const QString &Path) override { return FInner->Md5Hex(Path); }
  std::optional<QStringList> List(const QString &Folder) override { return FInner->List(Folder); }
  bool RemoveEmptyFolder(const QString &Folder) override { return FInner->RemoveEmptyFolder(Folder); }
  QString Put(const QString &Source, const QString &Path) override { return told(FInner->Put(Source, Path)); }
  QString Fetch(const QString &Path, const QString &Target) override { return told(FInner->Fetch(Path, Target)); }
  QString FetchFirst(const QString &Path, const QString &Target, qint64 MaxBytes, bool &Truncated) override {
    return told(FInner->FetchFirst(Path, Target, MaxBytes, Truncated));
  }
  void SetStopCheck(std::function<bool()> Check) override { FInner->SetStopCheck(std::move(Check)); }
  void SetProgress(std::function<void(qint64, qint64)> Progress) override { FInner->SetProgress(std::move(Progress)); }

 protected:
  // Reads the wrapped store's state right after the call whose result it takes, so an override
  // that calls the inner store should wrap its result in told too.
  template <class T>
  T told(T Result) {
    FFailure = FInner->Failure();
    FPutLeft = FInner->PutLeftBytes();
    FMissing = FInner->FetchMissing();
    return Result;
  }

 private:
  std::unique_ptr<IFileStore> FInner;
};

}  // namespace qortest
