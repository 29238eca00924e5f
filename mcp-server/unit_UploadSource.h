#pragma once
// The local file an upload reads: opened once, and judged by what was opened,
// not by a name that may lead elsewhere a moment later. Where it may be read
// from are the folders the client shares (its roots), or, while it declares
// none, the user's home folder outside hidden folders; an empty list of roots
// shares nothing. From the shared folder down, no step may be a symbolic
// link (the folder itself may be reached through one), the file must be a
// regular file with no other name (a hard link would let a file from
// anywhere be read through a shared folder), and the settings, their key and
// the remembered login are never read. The hash and the upload read through
// the one handle this gives.
#include <QFile>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace qormcp {

class TUploadSource {
 public:
  // Opens the absolute LocalPath for reading under the rule above; a refusal
  // throws EToolError with its reason ("File not found: %s" when nothing is
  // there).
  TUploadSource(const std::optional<std::vector<std::string>> &Roots, const std::string &LocalPath);
  ~TUploadSource();
  TUploadSource(const TUploadSource &) = delete;
  TUploadSource &operator=(const TUploadSource &) = delete;

  // The opened file, named by the path given.
  QFile &File() { return FFile; }
  // Where the opened file lies, read through its handle.
  const QString &RealPath() const { return FRealPath; }

 private:
  int FFd = -1;
  QFile FFile;
  QString FRealPath;
};

}  // namespace qormcp
