#pragma once
// Test data and packages are named relative to the folder of the running
// executable (the build's programs folder): an absolute path compiled in
// would differ in every clone and keep the compiler cache from serving the
// object (see qor_test_paths in cmake/QorTesting.cmake).
#include <filesystem>
#include <string>

#include <QString>

namespace qortest {

inline std::string TreePathStd(const char *Relative) {
  static const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return (folder / Relative).lexically_normal().string();
}

inline QString TreePath(const char *Relative) { return QString::fromStdString(TreePathStd(Relative)); }

}  // namespace qortest
