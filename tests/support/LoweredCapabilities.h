#pragma once
// While the guard lives the calling thread has no capability that reads or
// writes past file modes, so a test running as root meets read-only and
// unreadable files as an ordinary user does. Capabilities belong to the
// thread: work that must see the modes runs on the thread that holds the guard.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class TLoweredCapabilities {
 public:
  TLoweredCapabilities() {
    FHeader.version = _LINUX_CAPABILITY_VERSION_3;
    FHeader.pid = 0;
    if (syscall(SYS_capget, &FHeader, FSaved) != 0) return;
    __user_cap_data_struct lowered[2] = {FSaved[0], FSaved[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    FLowered = syscall(SYS_capset, &FHeader, lowered) == 0;
  }
  ~TLoweredCapabilities() {
    if (FLowered) syscall(SYS_capset, &FHeader, FSaved);
  }
  TLoweredCapabilities(const TLoweredCapabilities &) = delete;
  TLoweredCapabilities &operator=(const TLoweredCapabilities &) = delete;

 private:
  __user_cap_header_struct FHeader{};
  __user_cap_data_struct FSaved[2]{};
  bool FLowered = false;
};
