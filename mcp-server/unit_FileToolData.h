#pragma once
// What the file tools need from the database, as plain rows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qormcp {

struct TAttachedFileRow {
  std::int64_t Id = 0;
  std::int64_t ItemId = 0;  // 0: attached to no item
  std::string Title;
  std::string Extension;            // the file type's Ext with its dot; empty without file type
  std::string FileTypeDescription;  // empty without file type
  std::string Hash;
  std::int64_t CreatedDate = 0, ModifiedDate = 0;  // stored values, 0 = none
};

struct TFileTypeRow {
  std::int64_t Id = 0;
  std::string Extension, Description;
};

class IFileToolData {
 public:
  virtual ~IFileToolData() = default;
  // The item's files in association order; nullopt when there is no such
  // item (soft-deleted items are found).
  virtual std::optional<std::vector<TAttachedFileRow>> ItemFiles(std::int64_t itemId) = 0;
  virtual std::vector<TFileTypeRow> FileTypes() = 0;
  virtual std::optional<TAttachedFileRow> File(std::int64_t fileId) = 0;
  // "files/Projects/<project>/<item>/<file>"; empty when the file, its item or
  // the item's project does not exist.
  virtual std::string FilePathDAV(std::int64_t fileId) = 0;
};

}  // namespace qormcp
