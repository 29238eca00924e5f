#pragma once
// An output stream over a raw file descriptor. The server keeps a duplicate of
// the real standard output for protocol replies and points descriptor 1 at
// standard error, so whatever a library or plug-in prints cannot corrupt the
// protocol stream.
#include <ostream>
#include <streambuf>

namespace qormcp {

class FdStreamBuf : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd);
  ~FdStreamBuf() override;

 protected:
  int_type overflow(int_type ch) override;
  int sync() override;

 private:
  bool Drain();
  int FFd;
  char FBuffer[8192];
};

class FdOutputStream : public std::ostream {
 public:
  explicit FdOutputStream(int fd) : std::ostream(nullptr), FBuf(fd) { rdbuf(&FBuf); }

 private:
  FdStreamBuf FBuf;
};

// Duplicates descriptor 1 and points descriptor 1 at standard error. Returns
// the duplicate (the protocol channel); throws std::runtime_error on failure.
int ReserveStdoutForProtocol();

}  // namespace qormcp
