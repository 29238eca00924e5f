#pragma once
#include <QString>

class QIODevice;

#include <cstddef>
#include <functional>
#include <memory>

// MD5 over data fed in pieces, as lower-case hexadecimal text.
class TMd5 {
 public:
  TMd5();
  ~TMd5();
  TMd5(const TMd5 &) = delete;
  TMd5 &operator=(const TMd5 &) = delete;
  void Reset();
  void Update(const void *Data, size_t Size);
  QString HexDigest();  // ends the run; call Reset to start another

  // MD5 of a whole file read in blocks; empty text when it cannot be read
  // or Stopped says so between blocks.
  static QString FileHex(const QString &Path, const std::function<bool()> &Stopped = {});
  // The same of an open device, read from its start (a pipe: from where it is).
  static QString DeviceHex(QIODevice &Device, const std::function<bool()> &Stopped = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
