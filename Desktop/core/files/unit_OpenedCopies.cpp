/*
 * Lays out the private folders that hold copies of stored files for the connected notebook:
 * per-file viewing folders, folders for copies handed to other programs, and read-only folders. A
 * handed-out copy sits in a folder keyed by user, file and row hash prefix, beside a compact JSON
 * note recording file, user, name and both hashes. Note writes the note, NoteOf reads it back only
 * for the copy it names, and Found scans every handed-out folder for the user's noted copies.
 * Remove and ForgetNote end a copy's tracking.
 */
#include "files/unit_OpenedCopies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "ConnectionModule.h"
#include "unit_PrivateFiles.h"
#include "util/unit_TempFolder.h"

namespace {

// usableName refuses this name, so a copy can never overwrite its own note.
const QString kNote = QStringLiteral(".opened");

// Empty when Folder is empty or cannot be made private, so callers check only for an empty result.
QString made(const QString &Folder) { return !Folder.isEmpty() && MakePrivateFolder(Folder) ? Folder : QString(); }

QString openedRoot() {
  const QString nb = NotebookCopiesFolder();
  return nb.isEmpty() ? QString() : nb + QStringLiteral("/opened");
}

// Name must be a single path component: "..", "." and anything containing '/' are refused.
bool usableName(const QString &Name) {
  return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..") && !Name.contains(QLatin1Char('/')) &&
         Name != kNote;
}

}  // namespace

QString NotebookCopiesFolder() {
  // Without a connection module or notebook key, copies fall back to the private temporary folder
  // itself.
  const QString key = ConnectionModule ? ConnectionModule->NotebookKey() : QString();
  return key.isEmpty() ? PrivateTempFolder() : PrivateTempSubFolder(QStringLiteral("notebook-") + key);
}

QString FileCopiesFolder(qint32 FileId) {
  const QString nb = NotebookCopiesFolder();
  return FileId > 0 && !nb.isEmpty() ? made(nb + QLatin1Char('/') + QString::number(FileId)) : QString();
}

QString TOpenedCopies::PathFor(qint32 UserId, qint32 FileId, const QString &RowHash, const QString &Name) {
  const QString root = openedRoot();
  if (FileId <= 0 || root.isEmpty() || !usableName(Name)) return {};
  // Twelve lowercased hash characters; for user 7, file 42 and a hash starting "ABCDEF012345…",
  // the folder is "u7-42-abcdef012345".
  const QString base = RowHash.isEmpty() ? QStringLiteral("unhashed") : RowHash.left(12).toLower();
  const QString folder = made(QStringLiteral("%1/u%2-%3-%4").arg(root).arg(UserId).arg(FileId).arg(base));
  return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + Name;
}

QString TOpenedCopies::ReadOnlyFolder(qint32 FileId) {
  const QString nb = NotebookCopiesFolder();
  return FileId > 0 && !nb.isEmpty() ? made(QStringLiteral("%1/read-only/%2").arg(nb).arg(FileId)) : QString();
}

bool TOpenedCopies::Note(const TOpenedCopy &Copy) {
  const QString note = QFileInfo(Copy.Path).absolutePath() + QLatin1Char('/') + kNote;
  // QSaveFile replaces the note only on commit, so a reader sees the old note or the new one,
  // never half of one.
  QSaveFile f(note);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(QJsonDocument(QJsonObject{{QStringLiteral("file"), Copy.FileId},
                                    {QStringLiteral("user"), Copy.UserId},
                                    {QStringLiteral("name"), QFileInfo(Copy.Path).fileName()},
                                    {QStringLiteral("row"), Copy.RowHash},
                                    {QStringLiteral("copy"), Copy.CopyHash}})
              .toJson(QJsonDocument::Compact));
  return f.commit() && MakePrivateFile(note);
}

std::optional<TOpenedCopy> TOpenedCopies::NoteOf(const QString &CopyPath) {
  QFile f(QFileInfo(CopyPath).absolutePath() + QLatin1Char('/') + kNote);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  TOpenedCopy c;
  c.FileId = o.value(QStringLiteral("file")).toInt();
  c.UserId = o.value(QStringLiteral("user")).toInt();
  const QString name = o.value(QStringLiteral("name")).toString();
  c.RowHash = o.value(QStringLiteral("row")).toString();
  c.CopyHash = o.value(QStringLiteral("copy")).toString();
  // A note naming another file, or with no positive file id, does not describe this copy.
  if (c.FileId <= 0 || name != QFileInfo(CopyPath).fileName()) return std::nullopt;
  c.Path = CopyPath;
  return c;
}

std::vector<TOpenedCopy> TOpenedCopies::Found(qint32 UserId) {
  std::vector<TOpenedCopy> found;
  const QString root = openedRoot();
  if (root.isEmpty()) return found;
  // Folders without a readable note, or whose named copy no longer exists, are skipped.
  for (const QFileInfo &folder : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    QFile f(folder.absoluteFilePath() + QLatin1Char('/') + kNote);
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QString name = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("name")).toString();
    if (!usableName(name)) continue;
    const QString copy = folder.absoluteFilePath() + QLatin1Char('/') + name;
    if (!QFileInfo(copy).isFile()) continue;
    if (const auto c = NoteOf(copy); c && c->UserId == UserId) found.push_back(*c);
  }
  return found;
}

void TOpenedCopies::Remove(const QString &CopyPath) {
  const QString folder = QFileInfo(CopyPath).absolutePath();
  QFile::remove(CopyPath);
  QFile::remove(folder + QLatin1Char('/') + kNote);
  // rmdir removes only an empty folder, so any other file left there keeps it.
  QDir().rmdir(folder);
}

void TOpenedCopies::ForgetNote(const QString &CopyPath) {
  // Only a note that matches this copy is removed; the copy itself stays.
  if (NoteOf(CopyPath)) QFile::remove(QFileInfo(CopyPath).absolutePath() + QLatin1Char('/') + kNote);
}
