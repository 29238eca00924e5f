/*
 * Stages a new file's bytes: they land under an incoming name, Name moves them to the row's final
 * name inside the unit of work, and Committed keeps them. Otherwise Undo, which the destructor
 * also calls, removes what this call wrote, or hands it to the debts list. Each store step goes
 * through FRun. Calls come in the order Landed, Name, then Committed or Undo; FDone lets Undo act
 * at most once.
 */
#include "unit_NewFileBytes.h"

#include "ConnectionModule.h"
#include "db/Connection.h"
#include "unit_DataLog.h"
#include "unit_OwedBytes.h"

TNewFileBytes::TNewFileBytes(IFileStore &Store, TStoreDebts Debts)
    : TNewFileBytes(
          Store.Layout(),
          [&Store](const QString &, bool, const std::function<void(IFileStore &)> &Step) {
            // Runs the step at once and always reports that it ran; Store is held by reference, so
            // it must outlive this object.
            Step(Store);
            return true;
          },
          std::move(Debts)) {}

TNewFileBytes::TNewFileBytes(TStoreLayout Layout, TRunStep Run, TStoreDebts Debts)
    : FLayout(Layout), FRun(std::move(Run)), FDebts(std::move(Debts)), FIncomingName(NewFileName(NewBytesTag())) {}

TNewFileBytes::~TNewFileBytes() {
  // Every exception is caught here, because one escaping a destructor ends the program.
  try {
    Undo();
  } catch (...) {
    qor::log::Caught(lcData, QStringLiteral("Removing the bytes of a file that was not added"));
  }
}

bool TNewFileBytes::CommitAnswerLost(const std::exception &E) {
  // True only for an EDatabaseError whose statement is COMMIT (case and spaces ignored) and that
  // the connection module classes as a lost connection.
  const auto *error = dynamic_cast<const qor::db::EDatabaseError *>(&E);
  return error && error->sql().trimmed().compare(QLatin1String("COMMIT"), Qt::CaseInsensitive) == 0 &&
         TConnectionModule::IsConnectionLostError(E);
}

void TNewFileBytes::Landed(const QString &Path, const QString &Md5) {
  // FAt equal to FIncoming marks bytes that have not taken the row's name yet.
  FIncoming = FAt = Path;
  FMd5 = Md5;
}

bool TNewFileBytes::run(const QString &Text, bool Undoing, const std::function<void(IFileStore &)> &Step) const {
  // False without a runner; Name ignores this result, so a step that did not run leaves named
  // false and throws.
  return FRun && FRun(Text, Undoing, Step);
}

void TNewFileBytes::Name(const QString &Final, qint32 FileId) {
  if (FIncoming.isEmpty()) throw EStoreStepFailed("no bytes were stored for the file");
  FFileId = FileId;
  bool named = false;
  run(QStringLiteral("Storing \"%1\"...").arg(FTitle), false, [&](IFileStore &Store) {
    // A move the store did not confirm may have been made all the same: then
    // nothing is left at the first name. Where the store cannot tell, the
    // bytes are taken for not moved (the row's name may hold another's).
    named = Store.MoveFile(FIncoming, Final) || (Store.Absent(FIncoming) && Store.Exists(Final));
  });
  if (!named) throw EStoreStepFailed(QStringLiteral("The stored bytes could not take the name %1").arg(Final).toStdString());
  // FAt moves only on success, which is how Undo tells whether the bytes hold the final name.
  FAt = Final;
}

void TNewFileBytes::drop(IFileStore &Store, const QString &Path) const {
  const bool gone = FDebts.Drop ? FDebts.Drop(Store, Path) : Store.RemoveFile(Path);
  // With a Drop, a false result means the path stays on the debts list, so only a failure without
  // one is logged here.
  if (!gone && !FDebts.Drop)
    qCWarning(lcData).noquote() << QStringLiteral("The stored bytes at %1 belong to no file and could not be removed").arg(Path);
}

void TNewFileBytes::Undo(bool CommitUnknown) {
  if (FDone || FIncoming.isEmpty()) return;
  // Set before the step runs, so a step that throws is not run again from the destructor.
  FDone = true;
  run(QStringLiteral("Removing \"%1\"...").arg(FTitle), true, [&](IFileStore &Store) {
    if (FAt != FIncoming) {
      const auto waitForTheRow = [&] {
        if (FDebts.TakeBack)
          FDebts.TakeBack(FAt, FMd5, FFileId);
        else
          qCWarning(lcData).noquote() << QStringLiteral(
                                             "The stored bytes at %1 stay: the file's row may or may not have been "
                                             "written")
                                             .arg(FAt);
      };
      // With an unknown commit, the bytes under the final name are never touched here.
      if (CommitUnknown) return waitForTheRow();
      // Under this call's own name first: the row's name may be another row's later.
      if (Store.MoveFile(FAt, FIncoming)) return drop(Store, FIncoming);
      // The move back failed; a direct removal is tried, and only if that also fails does the path
      // wait for the row.
      if (!Store.RemoveFile(FAt)) waitForTheRow();
      return;
    }
    // The bytes never took the final name, so only the incoming name goes.
    drop(Store, FIncoming);
  });
}
