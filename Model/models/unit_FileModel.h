#pragma once
// Single file records and their stored names.
#include "entities/Entities.h"
#include "unit_KeyBatches.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TFileModel : public TQORModel {
 public:
  explicit TFileModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TFile>()) {}
  // The data set is never opened.
  void OpenDataSet() override {}

  std::shared_ptr<TFile> GetFile(qint32 ID) { return FManager.Find<TFile>(ID); }
  // Reads the files of these keys in one statement (per BatchKeys keys), so
  // that GetFile of each finds it held.
  void LoadFiles(const std::vector<qint32> &IDs) {
    ForEachKeyBatch(KeyValues(IDs), [&](std::vector<qor::db::Value> Keys) {
      FManager.Query<TFile>().Where(qor::orm::In(Dic.Id(), std::move(Keys))).List();
    });
  }
  // "[0042]scan 1.tif"; empty when there is no such file.
  QString GetFileName(qint32 ID) {
    const auto f = GetFile(ID);
    return f ? f->FullName() : QString();
  }
  void AssignAction(qint32 AActionID) { FActionId = AActionID; }

 private:
  qint32 FActionId = 0;
  TFileDictionary Dic;
};
