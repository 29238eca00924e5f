#pragma once
#include <QString>
#include <QStringList>

#include "unit_SettingsWorker.h"

// A settings worker over one section of an INI file. Each call reads the file
// afresh; each write rewrites it atomically, keeping every other line as it
// was. Names compare without regard to case.
//
// Values are written as they are, unless they would not survive that (leading
// or trailing blanks, a leading double quote, line breaks or other control
// characters); those are written in double quotes with backslash escapes.
// A value read in double quotes loses them and has its escapes resolved, so a
// hand-written `Name="text"` reads as text.
class TIniWorker : public ISettingsWorker {
 public:
  enum TAccess { ReadWrite, ReadOnly };
  // PrivateFile: a file this worker creates gets mode 0600.
  TIniWorker(const QString &FileName, const QString &Section, TAccess Access = ReadWrite, bool PrivateFile = false);

  using ISettingsWorker::ReadValue;
  using ISettingsWorker::WriteValue;
  void WriteValue(const QString &Name, int Value) override;
  void WriteValue(const QString &Name, const QString &Value) override;
  int ReadValue(const QString &Name, int Default) override;
  QString ReadValue(const QString &Name, const QString &Default) override;
  void UpdateValue(const QString &Name, const QString &Value) override;
  bool ValueExists(const QString &Name) override;

  // Removes the value; nothing happens when it is absent.
  void DeleteValue(const QString &Name);

  const QString &FileName() const { return FFileName; }
  bool FileExists() const;

  // The text form of one value and back; exposed for tests.
  static QString EncodeValue(const QString &Value);
  static QString DecodeValue(const QString &Raw);

 private:
  QStringList ReadLines() const;
  void WriteLines(const QStringList &Lines);
  // The raw text of Name in the section, or a null QString when absent.
  QString ReadRaw(const QString &Name) const;
  void Store(const QString &Name, const QString *Value);

  QString FFileName;
  QString FSection;
  TAccess FAccess;
  bool FPrivateFile;
};
