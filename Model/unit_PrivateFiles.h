#pragma once
// What the program makes for a notebook (the database file, the storage root,
// every folder and file below it) belongs to its user alone: folders 0700,
// files 0600, whatever the umask allows. What exists already keeps its mode.
#include <QByteArray>
#include <QString>

#include <functional>

// Creates Folder and each missing folder above it, the new ones 0700. True
// when Folder is a folder afterwards.
bool MakePrivateFolder(const QString &Folder);
// Creates an empty file of mode 0600 when nothing is at File; True when
// this call created it.
bool CreatePrivateFile(const QString &File);
// Restricts a file the program has just written to its owner (0600).
bool MakePrivateFile(const QString &File);
// Copies From to To (nothing may be there yet; its folder must exist) as a
// private file. Error receives the reason of a failure.
bool CopyPrivateFile(const QString &From, const QString &To, QString *Error = nullptr);
// The same block by block, for work that shows its progress or may be
// stopped: Step sees each block read, the bytes read so far and the whole
// size, and stops the copy by returning false. What was written goes again
// when the copy does not complete.
bool CopyPrivateFileInBlocks(const QString &From, const QString &To,
                             const std::function<bool(const QByteArray &Block, qint64 Done, qint64 Total)> &Step,
                             QString *Error = nullptr);
// Copies From to a new file To that gets the mode every new file of its user
// gets, not the source's: what leaves the store for a place the user chose
// is an ordinary file of theirs. False when To exists or cannot be written.
bool CopyAsNewFile(const QString &From, const QString &To);
