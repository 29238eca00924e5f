/*
 * Holds one UsersHistory row as the current one: LoadHistory picks the user's stored row or
 * prepares a new one, Current() lets callers edit it, and SaveHistory writes it.
 */
#include "models/unit_UserHistoryModel.h"

using namespace qor::orm;

TUserHistoryModel::TUserHistoryModel(TObjectManager &Manager)
    : TManagerModel(Manager), FCurrent(std::make_shared<TUsersHistory>()) {}

void TUserHistoryModel::LoadHistory(qint32 Id) {
  auto rows = FManager.Query<TUsersHistory>().Where(Eq(Dic.UserID(), Id)).OrderBy(Dic.Id()).Take(1).List();
  if (!rows.empty()) {
    FCurrent = rows.front();
  } else {
    // A stored row is replaced rather than given another user's id.
    if (FCurrent->Id != 0) FCurrent = std::make_shared<TUsersHistory>();
    FCurrent->UserID = Id;
  }
}

void TUserHistoryModel::SaveHistory() {
  if (FCurrent->Id == 0) FManager.Save(FCurrent);
  FManager.Flush();
}
