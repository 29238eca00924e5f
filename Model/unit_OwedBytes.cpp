/*
 * Keeps a list of entries for bytes the file store holds under the program's own names, and works
 * them off against the store. The list lives as a JSON array in a file, or in memory when no file
 * is given. Owe and Settled change it through change, which reads the whole list, applies one step
 * and writes it back, all under a mutex and a lock file. Review drops malformed or unwritable
 * entries, skips held ones, and pairs the rest with their file's row as it is now. Settle hands
 * each planned entry to SettleOne, which settles it only when the store keeps nothing of it.
 * StoreDebtsOf turns an instance into hooks that record such bytes.
 */
#include "unit_OwedBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>
#include <map>

#include "entities/Entities.h"
#include "models/unit_ProjectAccess.h"
#include "orm/ObjectManager.h"
#include "unit_DataLog.h"
#include "unit_PrivateFiles.h"
#include "unit_StorePaths.h"

namespace {

// kNewFile is also the prefix that Drop checks and strips to recover a tag, so it must stay the
// exact prefix NewFileName writes.
const QString kIncoming = QStringLiteral(".incoming-"), kReplaced = QStringLiteral(".replaced-"),
              kTakenBack = QStringLiteral(".taken-back-"), kNewFile = QStringLiteral("[new].incoming-");

// Only lowercase is accepted, matching what NewBytesTag yields; isMd5 takes either case because
// hashes are compared case-insensitively.
bool isTag(const QString &Tag) {
  static const QRegularExpression form(QStringLiteral("^[0-9a-f]{12}$"));
  return form.match(Tag).hasMatch();
}

bool isMd5(const QString &Hash) {
  static const QRegularExpression form(QStringLiteral("^[0-9a-fA-F]{32}$"));
  return form.match(Hash).hasMatch();
}

// The parts of a stored file's path: "<root>/<project>/<item>/<file>", where
// root is "Projects" (local) or "files/Projects" (WebDAV); none may climb.
// A new file's bytes may also lie in a project's own folder (no item part).
struct TStoredParts {
  QString Project, Item, File;
};
// Example, local layout: "Projects/P/I/f.txt" gives below = 3, so Project "P", Item "I" and File
// "f.txt"; "Projects/P/[new].incoming-<tag>" gives below = 2 and passes only with InProject,
// leaving Item empty. A part that is empty, as from a doubled slash, or that StorePathPart would
// change, rejects the path.
std::optional<TStoredParts> storedParts(const QString &Path, TStoreLayout Layout, bool InProject = false) {
  const QStringList parts = Path.split(QLatin1Char('/'));
  const QStringList root = Layout == TStoreLayout::WebDAV ? QStringList{QStringLiteral("files"), QStringLiteral("Projects")}
                                                          : QStringList{QStringLiteral("Projects")};
  const qsizetype below = parts.size() - root.size();
  if ((below != 3 && !(InProject && below == 2)) || parts.mid(0, root.size()) != root) return std::nullopt;
  for (const QString &p : parts.mid(root.size()))
    if (p.isEmpty() || p != StorePathPart(p)) return std::nullopt;
  return TStoredParts{parts[root.size()], below == 3 ? parts[root.size() + 1] : QString(), parts.last()};
}

// These names are the "kind" values in the stored JSON and the prefix of keyOf, so changing one
// makes entries already kept unreadable. A value outside the enum falls through to "replacement".
const char *kindName(TOwedBytes::TKind Kind) {
  switch (Kind) {
    case TOwedBytes::TKind::Written:
      return "written";
    case TOwedBytes::TKind::NewFile:
      return "new-file";
    case TOwedBytes::TKind::Replacement:
      break;
  }
  return "replacement";
}

QJsonObject toJson(const TOwedBytes::TEntry &E) {
  return QJsonObject{{QStringLiteral("kind"), QLatin1String(kindName(E.Kind))},
                     {QStringLiteral("path"), E.Path},
                     {QStringLiteral("tag"), E.Tag},
                     {QStringLiteral("file"), E.FileId},
                     {QStringLiteral("md5"), E.Md5},
                     {QStringLiteral("former"), E.Former}};
}

// Each known name is tried in turn; when none matches, e.Kind stays Replacement, whose name
// differs from the read string, so an unknown or missing kind rejects the entry. Absent or
// mistyped fields become empty strings or 0, which WellFormed later refuses.
std::optional<TOwedBytes::TEntry> fromJson(const QJsonValue &V) {
  if (!V.isObject()) return std::nullopt;
  const QJsonObject o = V.toObject();
  const QString kind = o.value(QStringLiteral("kind")).toString();
  TOwedBytes::TEntry e;
  for (const auto k : {TOwedBytes::TKind::Replacement, TOwedBytes::TKind::Written, TOwedBytes::TKind::NewFile})
    if (kind == QLatin1String(kindName(k))) e.Kind = k;
  if (kind != QLatin1String(kindName(e.Kind))) return std::nullopt;
  e.Path = o.value(QStringLiteral("path")).toString();
  e.Tag = o.value(QStringLiteral("tag")).toString();
  e.FileId = o.value(QStringLiteral("file")).toInt();
  e.Md5 = o.value(QStringLiteral("md5")).toString();
  e.Former = o.value(QStringLiteral("former")).toString();
  return e;
}

// An entry's identity: a Replacement by its tag, the others by their path, e.g.
// "written:Projects/P/I/f". Owe therefore replaces rather than duplicates, and Hold and Release
// match an entry even when its Md5 differs.
QString keyOf(const TOwedBytes::TEntry &E) {
  return QLatin1String(kindName(E.Kind)) + QLatin1Char(':') + (E.Kind == TOwedBytes::TKind::Replacement ? E.Tag : E.Path);
}

bool sameEntry(const TOwedBytes::TEntry &A, const TOwedBytes::TEntry &B) { return keyOf(A) == keyOf(B); }

QString describe(const TOwedBytes::TEntry &E) {
  switch (E.Kind) {
    case TOwedBytes::TKind::Written:
      return QStringLiteral("%1 (written for file %2)").arg(E.Path).arg(E.FileId);
    case TOwedBytes::TKind::NewFile:
      return QStringLiteral("%1 (a new file's bytes)").arg(E.Path);
    case TOwedBytes::TKind::Replacement:
      break;
  }
  return QStringLiteral("%1 (replacement %2 of file %3)").arg(E.Path, E.Tag).arg(E.FileId);
}

// Gone from the store (also when it never was); false while the store
// cannot say or will not remove it.
bool gone(IFileStore &Store, const QString &Path) { return Store.Absent(Path) || Store.RemoveFile(Path); }

}  // namespace

// Id128 gives 32 hex digits without braces or dashes; the first 12 are kept, which is the form
// isTag checks.
QString NewBytesTag() { return QUuid::createUuid().toString(QUuid::Id128).left(12); }
QString IncomingName(const QString &Path, const QString &Tag) { return Path + kIncoming + Tag; }
QString ReplacedName(const QString &Path, const QString &Tag) { return Path + kReplaced + Tag; }
QString TakenBackName(const QString &Path, const QString &Tag) { return Path + kTakenBack + Tag; }
QString NewFileName(const QString &Tag) { return kNewFile + Tag; }

TOwedBytes::TOwedBytes(QString File) : FFile(std::move(File)) {}

// A missing file means no entries. An unreadable or non-array file also yields an empty list, and
// the next change then overwrites it. Malformed entries are skipped one by one and disappear at
// the next save.
std::vector<TOwedBytes::TEntry> TOwedBytes::load() const {
  std::vector<TEntry> out;
  if (FFile.isEmpty()) return FMemory;
  QFile f(FFile);
  if (!f.exists()) return out;
  if (!f.open(QIODevice::ReadOnly)) {
    qCWarning(lcData).noquote() << QStringLiteral("Cannot read %1: %2").arg(FFile, f.errorString());
    return out;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
  if (!doc.isArray()) {
    qCWarning(lcData).noquote() << QStringLiteral("%1 is not in the program's form: nothing in it is obeyed").arg(FFile);
    return out;
  }
  for (const QJsonValue &v : doc.array()) {
    if (const auto e = fromJson(v))
      out.push_back(*e);
    else
      qCWarning(lcData).noquote() << QStringLiteral("An entry of %1 is not in the program's form: dropped").arg(FFile);
  }
  return out;
}

// QSaveFile replaces the old content only at commit, so another reader never sees a half-written
// list. The folder is made private first and the file restricted after the commit.
bool TOwedBytes::save(const std::vector<TEntry> &Entries) const {
  QJsonArray a;
  for (const TEntry &e : Entries) a.append(toJson(e));
  if (!MakePrivateFolder(QFileInfo(FFile).absolutePath())) return false;
  QSaveFile f(FFile);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(QJsonDocument(a).toJson(QJsonDocument::Compact));
  return f.commit() && MakePrivateFile(FFile);
}

// The mutex orders this program's threads and the lock file orders other programs. Both are held
// from load to save, so no update made between the read and the write is lost. A lock left 30 s by
// a crashed holder is taken over; after 10 s of waiting the change fails and the list is
// untouched.
template <class F>
bool TOwedBytes::change(F &&Step) {
  std::lock_guard<std::mutex> guard(FLock);
  if (FFile.isEmpty()) {
    Step(FMemory);
    return true;
  }
  // Another program of the user (the MCP server) may keep entries in the same file.
  MakePrivateFolder(QFileInfo(FFile).absolutePath());
  QLockFile lock(FFile + QStringLiteral(".lock"));
  lock.setStaleLockTime(30000);
  if (!lock.tryLock(10000)) {
    qCWarning(lcData).noquote() << QStringLiteral("Cannot lock %1").arg(FFile);
    return false;
  }
  std::vector<TEntry> entries = load();
  Step(entries);
  if (save(entries)) return true;
  qCWarning(lcData).noquote() << QStringLiteral("Cannot write %1").arg(FFile);
  return false;
}

// False means the entry was not kept, as change could not lock or write.
bool TOwedBytes::Owe(const TEntry &Entry) {
  return change([&](std::vector<TEntry> &Entries) {
    const auto it = std::find_if(Entries.begin(), Entries.end(), [&](const TEntry &e) { return sameEntry(e, Entry); });
    if (it != Entries.end())
      *it = Entry;
    else
      Entries.push_back(Entry);
  });
}

// A failure is not reported: the entry stays kept and comes back in a later Review.
void TOwedBytes::Settled(const TEntry &Entry) {
  change([&](std::vector<TEntry> &Entries) {
    std::erase_if(Entries, [&](const TEntry &e) { return sameEntry(e, Entry); });
  });
}

std::vector<TOwedBytes::TEntry> TOwedBytes::Entries() const {
  std::lock_guard<std::mutex> guard(FLock);
  return load();
}

// Reads the file, so entries kept by another program count too.
bool TOwedBytes::Empty() const { return Entries().empty(); }

// Held keys live only in this object, so another program or a restart does not see them.
void TOwedBytes::Hold(const TEntry &Entry) {
  std::lock_guard<std::mutex> guard(FLock);
  FHeld.insert(keyOf(Entry));
}

void TOwedBytes::Release(const TEntry &Entry) {
  std::lock_guard<std::mutex> guard(FLock);
  FHeld.remove(keyOf(Entry));
}

// A NewFile entry needs the exact name NewFileName(Tag) and no id, hash or former path. Other
// kinds need a file name beginning with StoredFileName of their id. Written also needs an Md5 and
// no tag or former path, and Replacement needs a tag, with Md5 optional.
bool TOwedBytes::WellFormed(const TEntry &E, TStoreLayout Layout) {
  if (E.Kind == TKind::NewFile) {
    const auto parts = storedParts(E.Path, Layout, true);
    return parts && isTag(E.Tag) && parts->File == NewFileName(E.Tag) && E.FileId == 0 && E.Md5.isEmpty() && E.Former.isEmpty();
  }
  const auto parts = storedParts(E.Path, Layout);
  if (!parts || E.FileId <= 0 || !parts->File.startsWith(StoredFileName(E.FileId, QString(), QString()))) return false;
  if (!E.Md5.isEmpty() && !isMd5(E.Md5)) return false;
  if (E.Kind == TKind::Written) return E.Tag.isEmpty() && E.Former.isEmpty() && !E.Md5.isEmpty();
  if (!isTag(E.Tag)) return false;
  if (E.Former.isEmpty()) return true;
  // The file's own former name, in the same item's folder.
  const auto former = storedParts(E.Former, Layout);
  // Item folders are compared only on their text before the first ']' (the whole name when there
  // is none), so the rest may differ.
  return former && former->Project == parts->Project && former->Item.section(QLatin1Char(']'), 0, 0) ==
                                                            parts->Item.section(QLatin1Char(']'), 0, 0) &&
         former->File.startsWith(StoredFileName(E.FileId, QString(), QString()));
}

// Entries are read once. Dropped entries are settled at once, and held entries are neither dropped
// nor planned.
std::vector<TOwedBytes::TPlanned> TOwedBytes::Review(TObjectManager &Manager, qint32 UserId, TStoreLayout Layout) {
  std::vector<TPlanned> plan;
  const std::vector<TEntry> entries = Entries();
  if (entries.empty()) return plan;
  TProjectAccessReader access(Manager);
  const TAccessUser user = access.User(UserId);
  // Project folders as the store names them, with the user's right to write there.
  std::map<QString, bool> writable;
  // Keyed by StorePathPart of each project's folder so it matches the project part of a stored
  // path; a project missing from the map counts as not writable.
  for (const auto &p : Manager.Query<TProject>().List())
    writable[StorePathPart(p->FileFolder)] = CanWriteProject(access.Access(user, p->Id));
  for (const TEntry &e : entries) {
    {
      std::lock_guard<std::mutex> guard(FLock);
      if (FHeld.contains(keyOf(e))) continue;
    }
    // parts is dereferenced only after WellFormed passed, which splits the same path with the same
    // InProject choice, so it is set there.
    const auto parts = storedParts(e.Path, Layout, e.Kind == TKind::NewFile);
    QString why;
    if (!WellFormed(e, Layout))
      why = QStringLiteral("it is not in the program's form");
    else if (const auto w = writable.find(parts->Project); w == writable.end() || !w->second)
      why = QStringLiteral("it lies in a project the user may not write");
    if (!why.isEmpty()) {
      qCWarning(lcData).noquote() << QStringLiteral("Not obeyed, and dropped: %1, as %2").arg(describe(e), why);
      Settled(e);
      continue;
    }
    TPlanned p{e, std::nullopt};
    // A new file has no row to read, so it gets an empty one.
    if (e.Kind == TKind::NewFile) {
      p.Row = TRow{};
      plan.push_back(std::move(p));
      continue;
    }
    try {
      TRow row;
      if (const auto file = Manager.Find<TFile>(e.FileId)) {
        row.Exists = true;
        row.Hash = file->Hash;
        const auto item = file->Item.Get();
        const auto project = item ? Manager.Find<TProject>(item->ProjectID) : nullptr;
        // Path stays empty when the file has no item or project, so it never equals an entry's
        // path.
        if (project) row.Path = StoredFilePath(Layout, project->FileFolder, item->FolderName(), file->FullName());
      }
      p.Row = row;
    } catch (const std::exception &) {
      qor::log::Caught(lcData, QStringLiteral("Reading file %1 for what the store still owes").arg(e.FileId));
    }
    plan.push_back(std::move(p));
  }
  return plan;
}

// Stops at the first entry that cannot be settled, leaving it and the rest for a later pass.
// Stopped is asked only between entries.
bool TOwedBytes::Settle(IFileStore &Store, const std::vector<TPlanned> &Plan, const std::function<bool()> &Stopped) {
  for (const TPlanned &p : Plan) {
    if (Stopped && Stopped()) return false;
    if (!SettleOne(Store, p.Entry, p.Row)) return false;
  }
  return true;
}

bool TOwedBytes::SettleOne(IFileStore &Store, const TEntry &E, const std::optional<TRow> &Row) {
  const auto done = [&] {
    Settled(E);
    return true;
  };
  if (E.Kind == TKind::NewFile) {
    if (Store.Absent(E.Path)) return done();
    if (!Store.RemoveFile(E.Path)) return false;
    qCInfo(lcData).noquote() << QStringLiteral("Bytes no row took were removed from the store: %1").arg(E.Path);
    return done();
  }
  if (E.Kind == TKind::Written) {
    if (Store.Absent(E.Path)) return done();
    if (!Row) return false;
    if (Row->Exists && Row->Path == E.Path && Row->Hash.compare(E.Md5, Qt::CaseInsensitive) == 0) return done();
    // The result is compared as the stored bytes' hash; empty is taken as no answer from the
    // store.
    const QString there = Store.Fetch(E.Path, QString());
    if (there.isEmpty()) return false;
    // Other bytes than these are not this call's.
    if (there.compare(E.Md5, Qt::CaseInsensitive) != 0 || Store.RemoveFile(E.Path)) {
      qCInfo(lcData).noquote() << QStringLiteral("Bytes no row took were removed from the store: %1").arg(E.Path);
      return done();
    }
    return false;
  }
  const QString aside = ReplacedName(E.Path, E.Tag), taken = TakenBackName(E.Path, E.Tag);
  // New bytes that never took their place are no row's.
  if (!gone(Store, IncomingName(E.Path, E.Tag))) return false;
  // With no Md5 the entry settles once its incoming name is gone; the aside and taken-back names
  // are not looked at.
  if (E.Md5.isEmpty()) return done();
  const QString there = Store.Fetch(E.Path, QString());
  // The row's path is not compared here: a row that moved on still counts as having taken them.
  const bool took = Row && Row->Exists && Row->Hash.compare(E.Md5, Qt::CaseInsensitive) == 0;
  if (there.isEmpty()) {
    // A path that is not known to be absent means the store did not answer, and without a row
    // nothing can be chosen.
    if (!Store.Absent(E.Path) || !Row) return false;
    // Taken and moved on since (a rename): nothing of it stays here.
    if (took) return gone(Store, aside) && gone(Store, taken) && done();
    // The row's path is empty (a move cut short): the former bytes come back.
    if (!Store.Absent(aside) && !Store.MoveFile(aside, E.Path)) return false;
    return gone(Store, taken) && done();
  }
  if (there.compare(E.Md5, Qt::CaseInsensitive) != 0) {
    // The former bytes are back, or someone stored others since: what was set aside is no row's.
    return gone(Store, aside) && gone(Store, taken) && done();
  }
  if (!Row) return false;
  // The new bytes stay at Path; only the names beside them go. Example: Former "x.jpg", Path
  // "x.png", row naming "x.png": "x.jpg" moves to "x.jpg.replaced-<tag>", then that is removed.
  if (took) {
    if (!gone(Store, aside) || !gone(Store, taken)) return false;
    const QString formerAside = E.Former.isEmpty() ? QString() : ReplacedName(E.Former, E.Tag);
    // The former name goes once the row names another: under a name of this call first, as a
    // row may name the former path again later.
    if (!E.Former.isEmpty() && E.Former != E.Path && Row->Path != E.Former && !Store.Absent(E.Former) &&
        !Store.MoveFile(E.Former, formerAside))
      return false;
    return (formerAside.isEmpty() || gone(Store, formerAside)) && done();
  }
  // Not taken: the former bytes come back, and the row's path never empties on the way.
  if (Store.Absent(aside)) return Store.RemoveFile(E.Path) && gone(Store, taken) && done();
  if (!Store.MoveFile(E.Path, taken)) return false;
  // If the former bytes cannot come back, the new ones are moved back so Path is not left empty;
  // the entry stays for a later pass either way.
  if (!Store.MoveFile(aside, E.Path)) {
    if (!Store.MoveFile(taken, E.Path))
      qCWarning(lcData).noquote() << QStringLiteral("%1 is empty for now: its bytes are at %2 and the new ones at %3")
                                         .arg(E.Path, aside, taken);
    return false;
  }
  return gone(Store, taken) && done();
}

// Without Owed, the hooks are left default-constructed.
TStoreDebts StoreDebtsOf(const std::shared_ptr<TOwedBytes> &Owed) {
  if (!Owed) return {};
  TStoreDebts debts;
  // Returns true only when nothing is left at Path. Otherwise a new file's name is recorded as a
  // NewFile entry for a later pass; the tag is the rest of the name after the prefix, e.g.
  // "[new].incoming-0123456789ab" gives "0123456789ab".
  debts.Drop = [Owed](IFileStore &Store, const QString &Path) {
    if (Store.RemoveFile(Path) || Store.Absent(Path)) return true;
    const QString name = Path.section(QLatin1Char('/'), -1);
    const TOwedBytes::TEntry e{TOwedBytes::TKind::NewFile, Path, name.mid(kNewFile.size()), QString(), QString(), 0};
    if (!name.startsWith(kNewFile) || !TOwedBytes::WellFormed(e, Store.Layout()) || !Owed->Owe(e)) {
      qCWarning(lcData).noquote() << QStringLiteral("The stored bytes at %1 belong to no file and could not be removed").arg(Path);
      return false;
    }
    qCWarning(lcData).noquote() << QStringLiteral("The stored bytes at %1 belong to no file; they are removed once the store can be reached")
                                       .arg(Path);
    return false;
  };
  // Records a Written entry, so a later pass removes the bytes unless the row then holds Md5 at
  // Path; a failure to record is only logged.
  debts.TakeBack = [Owed](const QString &Path, const QString &Md5, qint32 FileId) {
    const TOwedBytes::TEntry e{TOwedBytes::TKind::Written, Path, QString(), Md5, QString(), FileId};
    if (!Owed->Owe(e))
      qCWarning(lcData).noquote() << QStringLiteral("The stored bytes at %1 stay: the file's row may or may not have been written")
                                         .arg(Path);
  };
  return debts;
}
