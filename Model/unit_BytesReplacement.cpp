#include "unit_BytesReplacement.h"

#include "unit_DataLog.h"

TBytesReplacement::TBytesReplacement(TOwedBytes &Owed, qint32 FileId, QString Path, QString Former) : FOwed(Owed) {
  FEntry.Kind = TOwedBytes::TKind::Replacement;
  FEntry.FileId = FileId;
  FEntry.Path = std::move(Path);
  if (Former != FEntry.Path) FEntry.Former = std::move(Former);
}

TBytesReplacement::~TBytesReplacement() {
  FOwed.Release(FEntry);
  if (!FSettled && !FDecided)
    qCInfo(lcData).noquote() << QStringLiteral("The replacement of %1 is settled as its row stands once the store can be reached")
                                    .arg(FEntry.Path);
}

bool TBytesReplacement::Begin(IFileStore &Store, const QString &Local) {
  FFailure.clear();
  FBegun = FSetAside = FDecided = false;
  FEntry.Tag = NewBytesTag();
  FEntry.Md5.clear();
  // Owed before the store is asked: a crash or an outage from here on leaves nothing unnamed.
  FOwed.Hold(FEntry);
  if (!FOwed.Owe(FEntry)) {
    FOwed.Release(FEntry);
    FFailure = QStringLiteral("What the store still owes cannot be kept in %1").arg(FOwed.File());
    return false;
  }
  FSettled = false;
  const QString incoming = IncomingName(FEntry.Path, FEntry.Tag);
  const QString md5 = Store.Put(Local, incoming);
  if (md5.isEmpty()) {
    FFailure = Store.Failure();
    // What the put wrote and could not remove (the server went away as the
    // bytes landed) goes once the store answers.
    FSettled = !Store.PutLeftBytes();
    if (FSettled) FOwed.Settled(FEntry);
    FOwed.Release(FEntry);
    if (!FSettled)
      qCWarning(lcData).noquote() << QStringLiteral("%1 stays in the store until it can be removed").arg(incoming);
    return false;
  }
  FEntry.Md5 = md5.toLower();
  FOwed.Owe(FEntry);
  const QString aside = ReplacedName(FEntry.Path, FEntry.Tag);
  QString why;
  FSetAside = !Store.Absent(FEntry.Path);
  if (FSetAside && !Store.MoveFile(FEntry.Path, aside))
    why = QStringLiteral("The stored file %1 could not be moved aside").arg(FEntry.Path);
  else if (!Store.MoveFile(incoming, FEntry.Path))
    why = QStringLiteral("The new bytes could not take the place of %1").arg(FEntry.Path);
  FBegun = why.isEmpty();
  if (FBegun) return true;
  FFailure = why;
  // A move the store did not confirm may have been made all the same: sorted
  // out as a replacement no row took, now or later.
  TakeBack(Store);
  return false;
}

void TBytesReplacement::Commit(IFileStore &Store) {
  if (FSettled) return;
  TOwedBytes::TRow row{true, FEntry.Md5, FEntry.Path};
  FSettled = FOwed.SettleOne(Store, FEntry, row);
  // From here on what is left is the list's to settle.
  FOwed.Release(FEntry);
  FDecided = true;
  if (!FSettled)
    qCWarning(lcData).noquote() << QStringLiteral("The set-aside bytes %1 could not be removed from the store; they are tried again later")
                                       .arg(FSetAside ? ReplacedName(FEntry.Path, FEntry.Tag) : FEntry.Former);
}

bool TBytesReplacement::TakeBack(IFileStore &Store) {
  if (FSettled) return true;
  // As seen by a row that holds other bytes than these.
  TOwedBytes::TRow row{true, QString(), FEntry.Former.isEmpty() ? FEntry.Path : FEntry.Former};
  FSettled = FOwed.SettleOne(Store, FEntry, row);
  FOwed.Release(FEntry);
  FDecided = true;
  if (!FSettled)
    qCWarning(lcData).noquote() << QStringLiteral("Cannot take the replacement of %1 back now: %2")
                                       .arg(FEntry.Path, Store.Failure().isEmpty() ? QStringLiteral("the store did not let it")
                                                                                   : Store.Failure());
  return FSettled;
}

QString TBytesReplacement::NotBack() const {
  if (FSettled) return QString();
  if (FEntry.Md5.isEmpty())
    return QStringLiteral("What was uploaded stays at %1 for now and is removed once the store can be reached.")
        .arg(IncomingName(FEntry.Path, FEntry.Tag));
  const QString former = !FEntry.Former.isEmpty() ? FEntry.Former : FSetAside ? ReplacedName(FEntry.Path, FEntry.Tag) : QString();
  if (former.isEmpty())
    return QStringLiteral(
               "The store could not be set back either: the new content stays at %1 for now and is removed once "
               "the store can be reached.")
        .arg(FEntry.Path);
  return QStringLiteral(
             "The store could not be set back either: the new content stays at %1 for now, and the former "
             "content is kept at %2; it returns once the store can be reached.")
      .arg(FEntry.Path, former);
}
