#pragma once
// The logged-in user's last selection (one UsersHistory row per user).
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TUserHistoryModel : public TManagerModel {
 public:
  explicit TUserHistoryModel(TObjectManager &Manager);

  // The user's stored row becomes current; without one the model's own new
  // row takes the user's id.
  void LoadHistory(qint32 Id);
  // Inserts or updates the current row and flushes.
  void SaveHistory();
  TUsersHistory &Current() const { return *FCurrent; }

 private:
  std::shared_ptr<TUsersHistory> FCurrent;
  TUsersHistoryDictionary Dic;
};
