#pragma once
#include <QString>

#include <stdexcept>

// Failure of the store itself (file cannot be written, write to a read-only
// store). Missing or malformed values are not errors: they read as defaults.
class ESettings : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads and writes named values of one settings store. Every call goes to the
// store: nothing is cached, so several workers on one store see each other.
class ISettingsWorker {
 public:
  virtual ~ISettingsWorker() = default;
  virtual void WriteValue(const QString &Name, int Value) = 0;
  virtual void WriteValue(const QString &Name, const QString &Value) = 0;
  virtual int ReadValue(const QString &Name, int Default) = 0;
  virtual QString ReadValue(const QString &Name, const QString &Default) = 0;
  // Writes only when the stored text differs (case-sensitive); an absent
  // value that would become empty is not written.
  virtual void UpdateValue(const QString &Name, const QString &Value) = 0;
  virtual bool ValueExists(const QString &Name) = 0;

  // Keep string literals from picking the int overload's neighbour (bool).
  QString ReadValue(const QString &Name, const char *Default) { return ReadValue(Name, QString::fromUtf8(Default)); }
  void WriteValue(const QString &Name, const char *Value) { WriteValue(Name, QString::fromUtf8(Value)); }
};
