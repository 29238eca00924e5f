/*
 * Implements the user editor on top of the shared master-data logic: grid and form fields, role
 * display, bcrypt password setting, archiving in place of deletion, and a batch CSV import. Two
 * members carry state between calls. FNewPasswordHash is filled by SetPassword(0, ...), read by
 * Validate and Apply, and cleared once Insert succeeds. FRoleChange is set by Apply and read back
 * by AuditChange for the same save. The import runs in three steps, in this order: PlanImport
 * chooses names and passwords, HashPasswords does the bcrypt work, and Commit writes every account
 * in one unit of work. ImportCSV chains them, and ImportCSVRow refuses per-row import.
 */
#include "masterdata/unit_UserEditorLogic.h"

#include <QSaveFile>
#include <QtConcurrent/QtConcurrentMap>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Bcrypt.h"
#include "db/Connection.h"
#include "entities/Entities.h"
#include "models/unit_UserModel.h"
#include "templates/FileText.h"
#include "orm/ObjectManager.h"
#include "templates/unit_ServiceImporter.h"
#include "unit_DataModel.h"
#include "shared/unit_Prompter.h"
#include "shared/unit_DesktopLog.h"

namespace {

// Role names in order from dbGuest to dbAdmin, built once on first call through a function-local
// static. They serve as the Role field's choices.
const QStringList &roleNames() {
  static const QStringList names = [] {
    QStringList n;
    for (int r = dbGuest; r <= dbAdmin; ++r) n << RoleName(TDBRole(r));
    return n;
  }();
  return names;
}

// QChar::isLetterOrNumber also accepts non-ASCII letters. The code-point test keeps generated
// usernames to A-Z, a-z and 0-9, so "é" is dropped.
bool isAsciiAlnum(QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); }

}  // namespace

// Reads 64 random bytes at a time and keeps only bytes below the limit, mapping each to alphabet[b
// % 62]. For example, byte 65 gives index 3, which is 'D', while byte 250 is thrown away. It
// refills until Length characters exist, and a Length of 0 or less returns an empty string.
QString GeneratePassword(int Length) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int n = 62;
  // 248 is 4 * 62, so every character is reached by exactly four accepted byte values.
  constexpr int limit = 256 - 256 % n;  // bytes from 248 on would favour the first characters
  QString out;
  unsigned char buf[64];
  while (out.size() < Length) {
    // RAND_bytes returns 1 only on success, and any other result stops generation, not a weaker
    // password.
    if (RAND_bytes(buf, sizeof buf) != 1) throw std::runtime_error("The system's random source failed.");
    for (unsigned char b : buf)
      if (b < limit && out.size() < Length) out += QLatin1Char(alphabet[b % n]);
  }
  return out;
}

QStringList CredentialsText(const QStringList &Lines) {
  return QStringList{QStringLiteral("Username\tPassword"), QStringLiteral("--------\t--------")} + Lines;
}

// QSaveFile writes to a temporary file and puts it in place only on commit, so every failure path
// leaves an existing file at Path unchanged. Error is optional.
bool SaveCredentials(const QString &Path, const QStringList &Lines, QString *Error) {
  QSaveFile f(Path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) {
    if (Error) *Error = f.errorString();
    return false;
  }
  // Owner-only before the first byte, whatever an earlier file of that name allowed.
  if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    // Discards the temporary file so nothing is written with looser permissions.
    f.cancelWriting();
    if (Error) *Error = QStringLiteral("Cannot restrict the file to its owner.");
    return false;
  }
  // A failed write makes commit() fail, so it is reported through the same Error path.
  f.write(CredentialsText(Lines).join(QLatin1Char('\n')).toUtf8() + '\n');
  if (!f.commit()) {
    if (Error) *Error = f.errorString();
    return false;
  }
  return true;
}

TUserEditorLogic::TUserEditorLogic(TDataModel &DataModel, IPrompter &Prompter, bool ShowArchived)
    : TMasterDataLogic(DataModel, Prompter), FShowArchived(ShowArchived) {}

// Query sets ShowArchived on the data model's shared user model, so it is reset here for the
// model's other users once the editor is gone.
TUserEditorLogic::~TUserEditorLogic() { FDataModel.Users().ShowArchived = false; }

QList<TGridColumn> TUserEditorLogic::Columns() const {
  return {{"Username", "Username"}, {"FirstName", "First Name"}, {"LastName", "Last Name"},      {"Email", "Email"},
          {"Role", "Role"},         {"IsArchived", "Archived"},  {"CreatedDate", "Created Date"}};
}

QList<TEditorField> TUserEditorLogic::Fields() const {
  return {{"Username", "Username", {}},
          {"Email", "Email", {}},
          {"FirstName", "First Name", {}},
          {"LastName", "Last Name", {}},
          {"Role", "Role", roleNames()}};
}

QString TUserEditorLogic::CellText(const TEntity &Row, const QString &Member) const {
  const auto &u = static_cast<const TUser &>(Row);
  if (Member == QLatin1String("Role")) {
    const int r = int(u.Role);
    // A role value outside the name list is shown as its number, not dropped.
    return r >= 0 && r < roleNames().size() ? roleNames()[r] : QString::number(r);
  }
  if (Member == QLatin1String("IsArchived")) return u.IsArchived ? QStringLiteral("Yes") : QString();
  // The hash stays in the database.
  if (Member == QLatin1String("Password")) return {};
  return TMasterDataLogic::CellText(Row, Member);
}

TEditorRecord TUserEditorLogic::Read(qint32 Id) const {
  TEditorRecord r = TMasterDataLogic::Read(Id);
  const auto u = std::static_pointer_cast<TUser>(Find(Id));
  // The Role field holds the role's index as text, which Apply parses back. A missing row, such as
  // a new record, defaults to dbUser.
  r[QStringLiteral("Role")] = QString::number(u ? int(u->Role) : int(dbUser));
  return r;
}

std::vector<TEntityPtr> TUserEditorLogic::Query() {
  TUserModel &m = FDataModel.Users();
  // Must be set before DataSet() is read so the rows follow this editor's archived setting.
  m.ShowArchived = FShowArchived;
  return m.DataSet().Rows();
}

TEntityPtr TUserEditorLogic::NewEntity() const { return std::make_shared<TUser>(); }

QString TUserEditorLogic::CanDelete(qint32) {
  // Audit rows, projects and signatures name their users: accounts are archived.
  return QStringLiteral("Users cannot be deleted; archive the account instead.");
}

QString TUserEditorLogic::Validate(const TEditorRecord &Record) const {
  QString t = TMasterDataLogic::Validate(Record);
  if (!t.isEmpty()) return t;
  // Applies only when the record carries a Password key. Such a record is refused when that key is
  // blank and no hash is held from SetPassword(0, ...). A typed password or a held hash is enough.
  if (Record.contains(QStringLiteral("Password")) && Record.value(QStringLiteral("Password")).trimmed().isEmpty() &&
      FNewPasswordHash.isEmpty())
    return QStringLiteral("Please set a password before saving.");
  return {};
}

void TUserEditorLogic::Apply(TEntity &Row, const TEditorRecord &Record) {
  auto &u = static_cast<TUser &>(Row);
  const QString name = Record.value(QStringLiteral("Username")).trimmed();
  // The duplicate check runs before the base Apply changes the row, so a clash throws with the
  // entity untouched. It compares case-folded names, so "Alice" clashes with "alice". Renaming a
  // user to another case of its own name skips the scan.
  if (Record.contains(QStringLiteral("Username")) && u.Username.toCaseFolded() != name.toCaseFolded()) {
    for (const auto &other : FDataModel.Users().List())
      if (other.get() != &u && other->Username.toCaseFolded() == name.toCaseFolded()) throw EDuplicateUser(name);
  }
  TMasterDataLogic::Apply(Row, Record);
  bool ok = false;
  const int role = Record.value(QStringLiteral("Role")).toInt(&ok);
  // Cleared on every Apply so an earlier save's role text never reaches this save's audit row.
  FRoleChange.clear();
  // A role that does not parse or is out of range leaves the current role as it is.
  if (ok && role >= 0 && role < roleNames().size()) {
    // Only saved rows (Id non-zero) report a change, because a new account has no earlier role.
    if (u.Id && u.Role != TDBRole(role))
      FRoleChange = QStringLiteral(", role changed from %1 to %2").arg(RoleName(u.Role), RoleName(TDBRole(role)));
    u.Role = TDBRole(role);
  }
  if (!Record.contains(QStringLiteral("Password"))) return;
  const QString typed = Record.value(QStringLiteral("Password"));
  // Blank input takes the held hash, which may be empty, and Insert refuses that. Non-blank input
  // is hashed as typed, untrimmed.
  u.Password = typed.trimmed().isEmpty() ? FNewPasswordHash : TBCrypt::HashPassword(typed);
}

void TUserEditorLogic::Insert(const TEntityPtr &Row) {
  auto &u = static_cast<TUser &>(*Row);
  // Covers a blank typed password with no held hash.
  if (u.Password.isEmpty()) throw std::runtime_error("Please set a password before saving.");
  u.IsArchived = false;
  u.SortOrder = 0;
  TMasterDataLogic::Insert(Row);
  // Cleared only after the base Insert returns, so a failed insert keeps the hash for another try.
  FNewPasswordHash.clear();
}

bool TUserEditorLogic::SetPassword(qint32 Id, const QString &Password) {
  if (Password.trimmed().isEmpty()) {
    FPrompter.Warn(QStringLiteral("Password cannot be empty."));
    return false;
  }
  // Id 0 stands for the unsaved new account: the hash is only held, and nothing is written.
  if (!Id) {
    FNewPasswordHash = TBCrypt::HashPassword(Password);
    return true;
  }
  const auto u = std::static_pointer_cast<TUser>(Find(Id));
  if (!u) return false;
  // The refusal is checked before hashing so a refused write does not pay for the bcrypt work.
  if (const QString refusal = WriteRefusal(); !refusal.isEmpty()) {
    FPrompter.Warn(refusal);
    return false;
  }
  // The hash is computed outside the write so the slow step does not run inside it.
  const QString hash = TBCrypt::HashPassword(Password);
  const QString refusal = Write(QStringLiteral("Saving a user"), [&] {
    u->Password = hash;
    u->ModifiedDate = TDateTime::Now();
    u->ModifiedBy = ActingUserId();
    FDataModel.Manager().Flush(u);
    Audit(*u, aoUpdate, QStringLiteral("Set the password of ") + AuditName(*u));
  });
  // On refusal the entity already holds the new hash, so it is reloaded from the database if the
  // object manager still tracks it.
  if (!refusal.isEmpty() && FDataModel.Manager().IsAttached(*u)) FDataModel.Manager().Refresh(u);
  return refusal.isEmpty();
}

QString TUserEditorLogic::AuditName(const TEntity &Row) const {
  const auto &u = static_cast<const TUser &>(Row);
  return QStringLiteral("user \"%1\" (%2)").arg(u.Username, RoleName(u.Role));
}

// Returns what the last Apply recorded, and an empty string when the role stayed the same.
QString TUserEditorLogic::AuditChange(const TEntity &) const { return FRoleChange; }

// Looks the user up in the user model, not in this editor's rows, so archived users that are
// hidden from the grid are still found.
std::shared_ptr<TUser> TUserEditorLogic::UserById(qint32 Id) const { return DataModel().Users().GetUser(Id); }

bool TUserEditorLogic::ToggleArchived(qint32 Id) {
  // A user archived while archived users are hidden has left the rows, yet
  // the editor still offers to unarchive it.
  auto u = std::static_pointer_cast<TUser>(Find(Id));
  if (!u) u = UserById(Id);
  if (!u) return false;
  // Compared by Id against the logged-in user, so an account can never archive itself, whatever
  // its role.
  if (u->Id == ActingUserId()) {
    FPrompter.Warn(QStringLiteral("You cannot archive your own account."));
    return false;
  }
  const QString refusal = Write(QStringLiteral("Saving a user"), [&] {
    u->IsArchived = !u->IsArchived;
    u->ModifiedDate = TDateTime::Now();
    u->ModifiedBy = ActingUserId();
    FDataModel.Manager().Flush(u);
    Audit(*u, aoUpdate, (u->IsArchived ? QStringLiteral("Archived ") : QStringLiteral("Unarchived ")) + AuditName(*u));
  });
  if (!refusal.isEmpty()) {
    // A refused write leaves IsArchived flipped in memory, and the refresh restores the stored
    // value.
    if (FDataModel.Manager().IsAttached(*u)) FDataModel.Manager().Refresh(u);
    return false;
  }
  // Reloads the rows so a newly archived user leaves the grid when archived users are hidden.
  Refresh();
  return true;
}

TRowOutcome TUserEditorLogic::ImportCSVRow(const QStringList &, const QStringList &) {
  // Accounts are made by PlanImport and Commit, all in one transaction.
  throw std::logic_error("user rows are imported as a batch");
}

TUserImportPlan TUserEditorLogic::PlanImport(const QString &CsvText) {
  TUserImportPlan plan;
  QSet<QString> taken;
  // Every existing name is reserved in case-folded form, so a planned name never matches an
  // existing one in another case.
  for (const auto &u : FDataModel.Users().List()) taken.insert(u->Username.toCaseFolded());
  auto skip = [&plan](int line, const QString &why) {
    ++plan.Summary.Skipped;
    if (!why.isEmpty()) plan.Summary.Errors << QStringLiteral("Row %1 skipped: %2").arg(line).arg(why);
  };
  // Counts the header line too, so error messages number rows as they appear in the file.
  int line = 0;
  std::vector<QStringList> rows = TServiceImporter::ParseCsv(CsvText, false);
  for (QStringList &v : rows)
    for (QString &s : v) s = s.trimmed();
  // Every line of a list of people starts with a letter, so the first line
  // is taken as column titles only when, besides the general rule (a second
  // line follows, the first value is not empty and starts with no digit), no
  // value of it is an e-mail address.
  if (rows.size() >= 2) {
    const QStringList &first = rows.front();
    const QString lead = first.value(0);
    const bool titles = !lead.isEmpty() && !(lead[0] >= QLatin1Char('0') && lead[0] <= QLatin1Char('9')) &&
                        std::none_of(first.begin(), first.end(), [](const QString &s) { return s.contains(QLatin1Char('@')); });
    if (titles) {
      plan.Summary.Header = first;
      rows.erase(rows.begin());
      ++line;
    }
  }
  for (QStringList v : rows) {
    ++line;
    // A repeated title row is dropped without being counted as skipped.
    if (IndexOfName({QStringLiteral("FirstName"), QStringLiteral("First Name"), QStringLiteral("Column1"),
                     QStringLiteral("Username"), QStringLiteral("User Name")},
                    v.value(0)) >= 0)
      continue;
    if (v.size() < 2) {
      skip(line, QStringLiteral("fewer than two values"));
      continue;
    }
    TUserImportRow r;
    r.Line = line;
    QString given;
    // With five or more values the first is the username. Removing it lines the rest up as
    // FirstName, LastName, Email, Role, just as a four-value row is.
    if (v.size() >= 5) given = v.takeFirst();
    r.FirstName = v.value(0);
    r.LastName = v.value(1);
    r.Email = v.value(2);
    const QString role = v.value(3);
    if (r.FirstName.isEmpty() && r.LastName.isEmpty()) {
      skip(line, QStringLiteral("neither first nor last name"));
      continue;
    }
    if (!given.isEmpty()) {
      // A given name is lowercased, so "JSmith" becomes "jsmith" before the clash check.
      r.Username = given.toLower();
      if (taken.contains(r.Username.toCaseFolded())) {
        skip(line, QStringLiteral("a user named \"%1\" already exists").arg(r.Username));
        continue;
      }
    } else {
      QString base;
      // A generated name is the first initial plus the ASCII letters and digits of the last name.
      // "Anna" and "O'Brien" give "aobrien", and "aobrien1", "aobrien2" and so on while those are
      // taken.
      if (!r.FirstName.isEmpty() && isAsciiAlnum(r.FirstName[0])) base += r.FirstName[0];
      for (QChar c : r.LastName)
        if (isAsciiAlnum(c)) base += c;
      base = base.toLower();
      if (base.isEmpty()) base = QStringLiteral("user");
      r.Username = base;
      for (int n = 1; taken.contains(r.Username.toCaseFolded()); ++n) r.Username = base + QString::number(n);
    }
    // A role the list names but this notebook does not know is no reason to
    // give the person another one.
    if (!role.isEmpty()) {
      const auto known = RoleFromText(role);
      if (!known) {
        skip(line, QStringLiteral("unknown role \"%1\" (Guest, User, Power User, Supervisor or Admin)").arg(role));
        continue;
      }
      // An empty role cell keeps the row's default role, dbUser.
      r.Role = *known;
    }
    // Reserving the name here keeps two rows of the same file from getting the same account.
    taken.insert(r.Username.toCaseFolded());
    // The plain password stays in the row so Commit can list it in the credentials.
    r.Password = GeneratePassword(8);
    plan.Rows.push_back(std::move(r));
  }
  return plan;
}

// Runs bcrypt for every planned row on Qt's global thread pool and blocks until all are done.
void TUserEditorLogic::HashPasswords(TUserImportPlan &Plan, TWork *Work) {
  // Each hash is independent and costs a quarter second or more: spread over the cores.
  const int cost = TBCrypt::CostOverride > 0 ? TBCrypt::CostOverride : TBCrypt::DefaultCost();
  std::atomic<int> done{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  const int total = int(Plan.Rows.size());
  QtConcurrent::blockingMap(Plan.Rows, [&](TUserImportRow &Row) {
    // Once Work is stopped, the rows still waiting return with an empty Hash and are not counted
    // as done.
    if (Work && Work->Stopped()) return;
    try {
      Row.Hash = TBCrypt::HashPassword(Row.Password, cost);
    } catch (...) {
      std::lock_guard<std::mutex> g(failureLock);
      // Only the first exception is kept, under the mutex. The rest are dropped, and the kept one
      // is rethrown after every row has finished.
      if (!failure) failure = std::current_exception();
    }
    const int d = ++done;
    // Called from pool threads, so reports can arrive out of order. d is a count of finished rows,
    // not a row index.
    if (Work) Work->Progress(d, total);
  });
  if (failure) std::rethrow_exception(failure);
}

TUserImportResult TUserEditorLogic::Commit(const TUserImportPlan &Plan) {
  TUserImportResult res;
  res.Summary = Plan.Summary;
  // A refusal fails every planned row and writes nothing.
  if (const QString refusal = WriteRefusal(); !refusal.isEmpty()) {
    res.Summary.Failed = int(Plan.Rows.size());
    res.Summary.Errors << refusal;
    return res;
  }
  TObjectManager &m = FDataModel.Manager();
  std::vector<std::shared_ptr<TUser>> created;
  // Tracks the row being written so the error names it. It is 0 when the failure comes before the
  // first row.
  const TUserImportRow *current = nullptr;
  try {
    // All accounts and their audit rows, or none.
    TUnitOfWork work(m);
    for (const TUserImportRow &r : Plan.Rows) {
      current = &r;
      // A row left unhashed, for example after a stopped HashPasswords, aborts the whole batch.
      if (r.Hash.isEmpty()) throw std::runtime_error("the password was not hashed");
      auto u = std::make_shared<TUser>();
      u->Username = r.Username;
      u->FirstName = r.FirstName;
      u->LastName = r.LastName;
      u->Email = r.Email;
      u->Role = r.Role;
      u->Password = r.Hash;
      u->IsArchived = false;
      u->SortOrder = 0;
      u->CreatedDate = TDateTime::Now();
      u->CreatedBy = ActingUserId();
      m.Save(u);
      Audit(*u, aoCreate, QStringLiteral("Created ") + AuditName(*u) + QStringLiteral(" by CSV import"));
      created.push_back(u);
    }
    work.Commit();
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Importing users"));
    // Because the unit of work was not committed, every row counts as failed, not only the one
    // named.
    res.Summary.Failed = int(Plan.Rows.size());
    res.Summary.Errors << QStringLiteral("Row %1 failed: %2. No account was created.")
                              .arg(current ? current->Line : 0)
                              .arg(QString::fromUtf8(e.what()));
    return res;
  }
  res.Summary.Imported = int(created.size());
  // After a successful commit every planned row was created, so each gets a credentials line.
  for (const TUserImportRow &r : Plan.Rows) res.Credentials << r.Username + QLatin1Char('\t') + r.Password;
  return res;
}

// Refusal, an unreadable file and empty text all end with a prompt and an empty summary, before
// anything is planned.
TCsvImportSummary TUserEditorLogic::ImportCSV(const QString &Path) {
  if (const QString refusal = WriteRefusal(); !refusal.isEmpty()) {
    FPrompter.Warn(refusal);
    return {};
  }
  QString text;
  try {
    text = qor::files::ReadCsvText(Path);
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Reading the user list ") + Path);
    FPrompter.Error(QString::fromUtf8(e.what()));
    return {};
  }
  if (text.trimmed().isEmpty()) {
    FPrompter.Warn(QStringLiteral("CSV file is empty."));
    return {};
  }
  TUserImportPlan plan = PlanImport(text);
  // With no rows to create, hashing is skipped. Commit still runs, with zero rows, so the summary
  // still reports the skipped rows.
  if (!plan.Rows.empty()) {
    // Nothing is written before every password is hashed: a cancel leaves no account.
    try {
      if (!RunWithProgress(Progress, QStringLiteral("Creating accounts..."), true,
                           [&plan](TWork &Work) { HashPasswords(plan, &Work); }))
        return {};
    } catch (const std::exception &e) {
      qor::log::Caught(lcDesktop, QStringLiteral("Hashing the imported passwords"));
      FPrompter.Error(QString::fromUtf8(e.what()));
      // A hashing failure returns the plan's skip counts, and nothing has been written yet.
      return plan.Summary;
    }
  }
  const TUserImportResult res = Commit(plan);
  Refresh();
  if (res.Summary.Failed)
    FPrompter.Warn(res.Summary.Text());
  else
    FPrompter.Inform(res.Summary.Text());
  // ShowCredentials is optional. Without it the generated passwords are not shown.
  if (!res.Credentials.isEmpty() && ShowCredentials) ShowCredentials(res.Credentials);
  return res.Summary;
}
