/*
 * Buffers stream output in 8192 bytes and writes it to a raw descriptor when the buffer is full,
 * on flush and on destruction, all through Drain, whose failure overflow and sync report to the
 * stream.
 */
#include "FdOutputStream.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace qormcp {

FdStreamBuf::FdStreamBuf(int fd) : FFd(fd) { setp(FBuffer, FBuffer + sizeof FBuffer); }

FdStreamBuf::~FdStreamBuf() { Drain(); }

bool FdStreamBuf::Drain() {
  const char *p = pbase();
  while (p < pptr()) {
    // Short writes advance p and loop; EINTR retries.
    const ssize_t n = ::write(FFd, p, static_cast<size_t>(pptr() - p));
    if (n < 0) {
      if (errno == EINTR) continue;
      // On error the unsent bytes are dropped, leaving the buffer empty.
      setp(FBuffer, FBuffer + sizeof FBuffer);
      return false;
    }
    p += n;
  }
  setp(FBuffer, FBuffer + sizeof FBuffer);
  return true;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type ch) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

int FdStreamBuf::sync() { return Drain() ? 0 : -1; }

int ReserveStdoutForProtocol() {
  const int protocolFd = ::dup(STDOUT_FILENO);
  if (protocolFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
    throw std::runtime_error(std::string("Cannot set up standard output: ") + std::strerror(errno));
  return protocolFd;
}

}  // namespace qormcp
