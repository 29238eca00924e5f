#include "unit_ManagerFileData.h"

#include <limits>

#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_DataModel.h"

namespace qormcp {

using namespace qor::orm;

namespace {

// Keys are 32-bit in the tables; a larger id names no row.
std::optional<qint32> Key(std::int64_t id) {
  if (id < std::numeric_limits<qint32>::min() || id > std::numeric_limits<qint32>::max()) return std::nullopt;
  return static_cast<qint32>(id);
}

TAttachedFileRow FileRow(const TFile &f) {
  TAttachedFileRow r;
  r.Id = f.Id;
  r.Title = f.Title.toStdString();
  if (auto t = f.FileType.Get()) {
    r.Extension = t->Ext.toStdString();
    r.FileTypeDescription = t->Description.toStdString();
  }
  r.Hash = f.Hash.toStdString();
  r.CreatedDate = f.CreatedDate.Ms;
  r.ModifiedDate = f.ModifiedDate ? f.ModifiedDate->Ms : 0;
  return r;
}

}  // namespace

std::optional<std::vector<TAttachedFileRow>> TManagerFileData::ItemFiles(std::int64_t itemId) {
  auto key = Key(itemId);
  auto item = key ? FDataModel.Manager().Find<TItem>(*key) : nullptr;
  if (!item) return std::nullopt;
  std::vector<TAttachedFileRow> out;
  for (const auto &f : item->Files.Items()) out.push_back(FileRow(*f));
  return out;
}

std::vector<TFileTypeRow> TManagerFileData::FileTypes() {
  std::vector<TFileTypeRow> out;
  for (const auto &t : FDataModel.Manager().Query<TFileType>().List())
    out.push_back(TFileTypeRow{t->Id, t->Ext.toStdString(), t->Description.toStdString()});
  return out;
}

std::optional<TAttachedFileRow> TManagerFileData::File(std::int64_t fileId) {
  auto key = Key(fileId);
  auto f = key ? FDataModel.Manager().Find<TFile>(*key) : nullptr;
  if (!f) return std::nullopt;
  return FileRow(*f);
}

std::string TManagerFileData::FilePathDAV(std::int64_t fileId) {
  auto key = Key(fileId);
  return key ? FDataModel.GetFilePathDAV(*key).toStdString() : std::string();
}

}  // namespace qormcp
