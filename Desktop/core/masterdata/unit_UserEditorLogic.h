#pragma once
// The user editor: accounts of the user model (never a password or its hash
// on screen), password setting, archiving, and the CSV import that creates
// accounts with generated names and passwords.
#include <QSet>

#include "shared/unit_Background.h"
#include "masterdata/unit_MasterDataLogic.h"

class TUser;

// 8 characters, each uniform over A-Z, a-z, 0-9, from the system's
// cryptographic random source.
QString GeneratePassword(int Length = 8);

// Writes the credential lines to Path as a file only its owner may read
// (mode 0600 before the first byte is written); false and Error on failure.
bool SaveCredentials(const QString &Path, const QStringList &Lines, QString *Error = nullptr);
// "Username\tPassword", "--------\t--------", then the lines.
QStringList CredentialsText(const QStringList &Lines);

struct TUserImportRow {
  int Line = 0;
  QString Username, FirstName, LastName, Email, Password, Hash;
  TDBRole Role = dbUser;
};

struct TUserImportPlan {
  std::vector<TUserImportRow> Rows;  // accounts to create
  TCsvImportSummary Summary;         // skipped rows counted here
};

struct TUserImportResult {
  TCsvImportSummary Summary;
  QStringList Credentials;  // "name\tpassword" of every account created
};

class TUserEditorLogic : public TMasterDataLogic {
 public:
  TUserEditorLogic(TDataModel &DataModel, IPrompter &Prompter, bool ShowArchived);
  ~TUserEditorLogic() override;

  QString Caption() const override { return QStringLiteral("Users"); }
  QString Command() const override { return QStringLiteral("actEdUsers"); }
  QList<TGridColumn> Columns() const override;
  QList<TEditorField> Fields() const override;
  QString CellText(const TEntity &Row, const QString &Member) const override;
  TEditorRecord Read(qint32 Id) const override;

  // A new account needs the record's "Password" (hashed here, never kept)
  // or one set before with SetPassword(0, ...).
  // Sets the password of a saved account, or (Id 0) holds its hash for the
  // new account until it is saved or another record is shown;
  // "Password cannot be empty." for blanks.
  bool SetPassword(qint32 Id, const QString &Password);
  bool NewPasswordSet() const { return !FNewPasswordHash.isEmpty(); }
  void ForgetNewPassword() { FNewPasswordHash.clear(); }
  // "You cannot archive your own account." for the logged-in user.
  bool ToggleArchived(qint32 Id);
  std::shared_ptr<TUser> UserById(qint32 Id) const;

  // Splits the rows into accounts to create (names and passwords chosen)
  // and skipped rows; reads the database, writes nothing.
  TUserImportPlan PlanImport(const QString &CsvText);
  // The bcrypt work, spread over the machine's cores; Work (may be null)
  // hears how many are hashed, and a stopped Work leaves the rest unhashed.
  static void HashPasswords(TUserImportPlan &Plan, TWork *Work = nullptr);
  // Creates every planned account in one transaction: all or none.
  TUserImportResult Commit(const TUserImportPlan &Plan);

  // The whole "Load CSV": plan, hash on a worker with progress, commit, then
  // the summary and, when accounts were created, ShowCredentials.
  TCsvImportSummary ImportCSV(const QString &Path) override;
  TRowOutcome ImportCSVRow(const QStringList &Values, const QStringList &FieldNames) override;

  IProgress *Progress = nullptr;  // null: the hashing runs in place
  std::function<void(const QStringList &Credentials)> ShowCredentials;

 protected:
  std::vector<TEntityPtr> Query() override;
  TEntityPtr NewEntity() const override;
  QString CanDelete(qint32 Id) override;
  void Apply(TEntity &Row, const TEditorRecord &Record) override;
  QString Validate(const TEditorRecord &Record) const override;
  void Insert(const TEntityPtr &Row) override;
  TAuditEntityType AuditKind() const override { return aetUser; }
  QString AuditName(const TEntity &Row) const override;
  QString AuditChange(const TEntity &Row) const override;

 private:
  bool FShowArchived;
  QString FRoleChange;  // set by Apply when the role changed
  QString FNewPasswordHash;
};
