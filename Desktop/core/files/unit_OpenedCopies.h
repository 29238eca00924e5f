#pragma once
// Where the desktop keeps its copies of stored files: below the user's
// private temporary folder, in a folder of the notebook connected (two
// notebooks of one user never share a path), one folder per file.
//
// A copy handed to another program ("Open") is a file of its own that the
// program never writes into once handed out: it lies in a folder of the
// file and of the content it was opened from, so newer bytes fetched later
// land elsewhere. A note beside it says what it was made from (the file, the
// hash its row held, the copy's own hash then, both moved on by each upload
// of it), so that an edit saved after the program let the copy go (a logout,
// a quit, a crash) is found at the next login and treated like any other.
#include <QString>

#include <optional>
#include <vector>

// The folder of the notebook connected now (made, 0700); the private
// temporary folder itself when no notebook is connected. Empty on failure.
QString NotebookCopiesFolder();
// The folder of one file's copies for viewing (whole and partial).
QString FileCopiesFolder(qint32 FileId);

struct TOpenedCopy {
  qint32 FileId = 0;
  qint32 UserId = 0;  // the notebook's user it was handed to
  QString Path;      // the copy
  QString RowHash;   // what the file's row held when the copy was made (or last stored from it)
  QString CopyHash;  // what the copy held then
};

class TOpenedCopies {
 public:
  // Where a copy of the file named Name, opened by the user while its row
  // held RowHash, is handed out; empty when no such path can be had.
  static QString PathFor(qint32 UserId, qint32 FileId, const QString &RowHash, const QString &Name);
  // Where read-only copies of the file are made.
  static QString ReadOnlyFolder(qint32 FileId);
  // Writes the note of a copy (private); false when it cannot.
  static bool Note(const TOpenedCopy &Copy);
  static std::optional<TOpenedCopy> NoteOf(const QString &CopyPath);
  // Every copy of the notebook connected now handed to the user that has a note.
  static std::vector<TOpenedCopy> Found(qint32 UserId);
  // Removes a copy the user never changed, with its note and folder.
  static void Remove(const QString &CopyPath);
  // The copy no longer stands for its file (kept as a new file, or
  // discarded): it stays, and no later session takes it up.
  static void ForgetNote(const QString &CopyPath);
};
