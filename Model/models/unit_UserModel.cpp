/*
 * Manages user accounts through the object manager: listing, adding with a bcrypt hash, logging
 * in, and changes made by the logged-in user. Login sets FCurrentUser, which SaveCurrentProfile,
 * ChangePassword and DisplayName then rely on, and each change is written by a Flush. Archived
 * users are hidden from the data set unless ShowArchived is set, cannot log in, and are left out
 * of HasUsers and ActiveList.
 */
#include "models/unit_UserModel.h"

#include <QtGlobal>

#include "Bcrypt.h"
#include "unit_DataLog.h"

using namespace qor::orm;

EDuplicateUser::EDuplicateUser(const QString &name)
    : std::runtime_error(QStringLiteral("A user named \"%1\" already exists.").arg(name).toStdString()) {}

TUserModel::TUserModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TUser>()) {}

TEntityDataSet &TUserModel::DataSet() {
  // Queries again on every call, so the data set follows the current ShowArchived and any saved
  // changes.
  OpenDataSet();
  return *FDataSet;
}

void TUserModel::OpenDataSet() {
  auto q = FManager.Query<TUser>();
  if (!ShowArchived) q.Where(Eq(Dic.IsArchived(), false));
  std::vector<TEntityPtr> rows;
  for (auto &u : q.List()) rows.push_back(u);
  FDataSet->Open(std::move(rows));
}

bool TUserModel::Login(const QString &UserName, const QString &Password) {
  // Cleared first, so a failed attempt leaves no one logged in.
  FCurrentUser.reset();
  auto user = FManager.Query<TUser>().Where(Eq(Dic.Username(), UserName)).UniqueResult();
  if (!user || user->IsArchived) return false;
  bool match = false;
  try {
    match = TBCrypt::CheckPassword(Password, user->Password);
  } catch (const std::exception &e) {
    // A stored string the hash library cannot check fails like a wrong
    // password; the log tells the administrator why, never the string itself.
    QString why = TBCrypt::HashProblem(user->Password);
    if (why.isEmpty()) why = QString::fromUtf8(e.what());
    qCWarning(lcData, "Login of user id %d refused: the stored password hash cannot be verified (%s)", int(user->Id),
              qUtf8Printable(why));
    return false;
  }
  if (!match) return false;
  FCurrentUser = user;
  return true;
}

// Take(1) stops at the first active user; when only archived accounts exist, this counts as no
// users.
bool TUserModel::HasUsers() { return !FManager.Query<TUser>().Where(Eq(Dic.IsArchived(), false)).Take(1).List().empty(); }

std::shared_ptr<TUser> TUserModel::AddUser(const QString &UserName, const QString &First, const QString &Last,
                                           const QString &Password, TDBRole Role) {
  // Logins compare names exactly on SQLite and by collation on MariaDB; a
  // second account that differs only in case would make one of them unusable.
  const QString folded = UserName.toCaseFolded();
  // Archived accounts are compared too, so their names stay taken.
  for (const auto &u : FManager.Query<TUser>().List())
    if (u->Username.toCaseFolded() == folded) throw EDuplicateUser(UserName);
  auto user = std::make_shared<TUser>();
  user->Username = UserName;
  user->FirstName = First;
  user->LastName = Last;
  user->Role = Role;
  user->Password = TBCrypt::HashPassword(Password);
  user->CreatedDate = TDateTime::Now();
  user->CreatedBy = 0;
  FManager.Save(user);
  return user;
}

std::shared_ptr<TUser> TUserModel::GetUser(qint32 ID) { return FManager.Find<TUser>(ID); }

void TUserModel::SaveCurrentProfile(const QString &AFirstName, const QString &ALastName, const QString &AEmail) {
  if (!FCurrentUser) return;
  FCurrentUser->FirstName = AFirstName;
  FCurrentUser->LastName = ALastName;
  FCurrentUser->Email = AEmail;
  FCurrentUser->ModifiedDate = TDateTime::Now();
  FCurrentUser->ModifiedBy = FCurrentUser->Id;
  FManager.Flush();
}

bool TUserModel::ChangePassword(const QString &ACurrentPassword, const QString &ANewPassword) {
  // A missing login and a wrong current password both return false without changing anything.
  if (!FCurrentUser || !TBCrypt::CheckPassword(ACurrentPassword, FCurrentUser->Password)) return false;
  FCurrentUser->Password = TBCrypt::HashPassword(ANewPassword);
  FCurrentUser->ModifiedDate = TDateTime::Now();
  FCurrentUser->ModifiedBy = FCurrentUser->Id;
  FManager.Flush();
  return true;
}

void TUserModel::ReorderUsers(const std::vector<qint32> &OrderedIds) {
  // Positions become SortOrder counted from 1: ids {7, 3} give user 7 order 1 and user 3 order 2.
  // An id that is not found is skipped, and its number stays unused.
  for (size_t i = 0; i < OrderedIds.size(); ++i)
    if (auto u = FManager.Find<TUser>(OrderedIds[i])) u->SortOrder = qint32(i + 1);
  FManager.Flush();
}

QString TUserModel::DisplayName() const {
  return FCurrentUser ? FCurrentUser->FirstName + QLatin1Char(' ') + FCurrentUser->LastName : QStringLiteral("nobody");
}

std::vector<std::shared_ptr<TUser>> TUserModel::List() {
  // Archived users are included; ties in SortOrder are broken by id.
  return FManager.Query<TUser>().OrderBy("SortOrder").OrderBy(Dic.Id()).List();
}

std::vector<std::shared_ptr<TUser>> TUserModel::ActiveList() {
  return FManager.Query<TUser>().Where(Eq(Dic.IsArchived(), false)).OrderBy("SortOrder").OrderBy(Dic.Id()).List();
}
