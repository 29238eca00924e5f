/*
 * Answers the file tools from the ORM: an item's attached files, one file, the list of file types
 * and a file's WebDAV path. Each id is first narrowed with TableKey, and an id it rejects counts
 * as not found (nullopt or an empty path) without any look-up.
 */
#include "unit_ManagerFileData.h"

#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_DataModel.h"
#include "unit_ToolData.h"

namespace qormcp {

using namespace qor::orm;

namespace {

std::optional<qint32> Key(std::int64_t id) { return TableKey(id); }

TAttachedFileRow FileRow(const TFile &f) {
  TAttachedFileRow r;
  r.Id = f.Id;
  // An unset item reference gives 0.
  r.ItemId = f.Item.Id().value_or(0);
  r.Title = f.Title.toStdString();
  // A file without a file type leaves its extension and description empty.
  if (auto t = f.FileType.Get()) {
    r.Extension = t->Ext.toStdString();
    r.FileTypeDescription = t->Description.toStdString();
  }
  r.Hash = f.Hash.toStdString();
  r.CreatedDate = f.CreatedDate->Ms;
  // A missing modified date becomes 0.
  r.ModifiedDate = f.ModifiedDate ? f.ModifiedDate->Ms : 0;
  return r;
}

}  // namespace

std::optional<std::vector<TAttachedFileRow>> TManagerFileData::ItemFiles(std::int64_t itemId) {
  auto key = Key(itemId);
  auto item = key ? FDataModel.Manager().Find<TItem>(*key) : nullptr;
  // An unknown item gives nullopt, while an item without files gives an empty list.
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
