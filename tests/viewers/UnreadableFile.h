#pragma once
// Makes a file unreadable for the test, also when the tests run as root:
// mode 000, and while the guard lives the calling thread has no capability
// that reads past file modes.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

class TUnreadableFile {
 public:
  explicit TUnreadableFile(std::filesystem::path path) : FPath(std::move(path)) {
    std::filesystem::permissions(FPath, std::filesystem::perms::none);
    FHeader.version = _LINUX_CAPABILITY_VERSION_3;
    FHeader.pid = 0;
    if (syscall(SYS_capget, &FHeader, FSaved) != 0) return;
    __user_cap_data_struct lowered[2] = {FSaved[0], FSaved[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    FLowered = syscall(SYS_capset, &FHeader, lowered) == 0;
  }
  ~TUnreadableFile() {
    if (FLowered) syscall(SYS_capset, &FHeader, FSaved);
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  TUnreadableFile(const TUnreadableFile&) = delete;
  TUnreadableFile& operator=(const TUnreadableFile&) = delete;

 private:
  std::filesystem::path FPath;
  __user_cap_header_struct FHeader{};
  __user_cap_data_struct FSaved[2]{};
  bool FLowered = false;
};
