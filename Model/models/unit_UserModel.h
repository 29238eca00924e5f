#pragma once
// User accounts: login by name and password, the logged-in user, creation,
// profile and password changes, ordering.
#include <stdexcept>

#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

// AddUser refuses a name that exists already (compared without regard to case).
class EDuplicateUser : public std::runtime_error {
 public:
  explicit EDuplicateUser(const QString &name);
};

class TUserModel : public TQORModel {
 public:
  explicit TUserModel(TObjectManager &Manager);

  // Re-queries on every read.
  TEntityDataSet &DataSet() override;
  void OpenDataSet() override;

  // False for an unknown or archived user, a wrong password, and a stored
  // hash that cannot be checked (logged as a warning).
  bool Login(const QString &UserName, const QString &Password);
  bool HasUsers();
  std::shared_ptr<TUser> AddUser(const QString &UserName, const QString &First, const QString &Last, const QString &Password,
                                 TDBRole Role);
  std::shared_ptr<TUser> GetUser(qint32 ID);
  void SaveCurrentProfile(const QString &AFirstName, const QString &ALastName, const QString &AEmail);
  bool ChangePassword(const QString &ACurrentPassword, const QString &ANewPassword);
  void ReorderUsers(const std::vector<qint32> &OrderedIds);

  std::shared_ptr<TUser> CurrentUser() const { return FCurrentUser; }
  qint32 UserID() const { return FCurrentUser ? FCurrentUser->Id : -1; }
  TDBRole Role() const { return FCurrentUser ? FCurrentUser->Role : dbGuest; }
  QString DisplayName() const;
  // New lists ordered by SortOrder, then key; the entities stay the manager's.
  std::vector<std::shared_ptr<TUser>> List();
  std::vector<std::shared_ptr<TUser>> ActiveList();

  bool ShowArchived = false;

 private:
  std::shared_ptr<TUser> FCurrentUser;
  TUserDictionary Dic;
};
