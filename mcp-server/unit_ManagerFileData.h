/*
 * Adapts a TDataModel, held by reference and so required to outlive this object, to the interface
 * through which the file tools read attached files and file types.
 */
#pragma once
// The file tools' rows over the data model.
#include "unit_FileToolData.h"

class TDataModel;

namespace qormcp {

class TManagerFileData : public IFileToolData {
 public:
  explicit TManagerFileData(TDataModel &dataModel) : FDataModel(dataModel) {}

  std::optional<std::vector<TAttachedFileRow>> ItemFiles(std::int64_t itemId) override;
  std::vector<TFileTypeRow> FileTypes() override;
  std::optional<TAttachedFileRow> File(std::int64_t fileId) override;
  std::string FilePathDAV(std::int64_t fileId) override;

 private:
  TDataModel &FDataModel;
};

}  // namespace qormcp
