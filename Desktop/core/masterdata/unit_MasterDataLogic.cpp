/*
 * Implements the shared part of every master-data editor. Subclasses supply the query, the new
 * entity, the columns, the fields and the delete and audit rules. This code keeps the loaded rows,
 * turns text records into entity fields and back, and writes changes. Every write first passes
 * WriteRefusal, which applies the opening command's role rule, and then runs inside a TUnitOfWork
 * together with its audit row. Results are shown through the prompter as well as returned, and
 * Refresh reloads the grid afterwards.
 */
#include "masterdata/unit_MasterDataLogic.h"


#include "db/TDateTime.h"
#include "orm/Mapping.h"
#include "orm/ObjectManager.h"
#include "templates/FileText.h"
#include "unit_AuditWriter.h"
#include "templates/unit_ServiceImporter.h"
#include "unit_DataModel.h"
#include "mainwindow/unit_MainMenu.h"
#include "shared/unit_Prompter.h"
#include "mainwindow/unit_RoleGates.h"
#include "shared/unit_DesktopLog.h"

using namespace qor;

QString TCsvImportSummary::Text() const {
  QString t = QStringLiteral("Imported %1 rows.").arg(Imported);
  if (Skipped || Failed) t += QStringLiteral(" Skipped %1, failed %2.").arg(Skipped).arg(Failed);
  if (!Header.isEmpty()) t += QStringLiteral("\nFirst line read as column titles: ") + Header.join(QStringLiteral("; "));
  // A long list would bury the message; the first causes are enough to act on.
  const int shown = std::min<int>(int(Errors.size()), 10);
  for (int i = 0; i < shown; ++i) t += QLatin1Char('\n') + Errors[i];
  // For example, 14 errors print 10 lines followed by "... and 4 more".
  if (Errors.size() > shown) t += QStringLiteral("\n... and %1 more").arg(Errors.size() - shown);
  return t;
}

int IndexOfName(const QStringList &Names, const QString &Name) {
  for (int i = 0; i < Names.size(); ++i)
    if (Names[i].compare(Name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

bool EditorAllowed(const QString &Command, TDBRole Role) {
  const QString menu = MenuOf(Command);
  // An empty menu means the command is not inside a menu, so only its own gate counts.
  return CommandShownFor(Command, Role) && (menu.isEmpty() || CommandShownFor(menu, Role));
}

TMasterDataLogic::TMasterDataLogic(TDataModel &DataModel, IPrompter &Prompter) : FDataModel(DataModel), FPrompter(Prompter) {}

TMasterDataLogic::~TMasterDataLogic() = default;

void TMasterDataLogic::Refresh() {
  if (OnRowsAboutToChange) OnRowsAboutToChange();
  FRows = Query();
  if (OnRowsChanged) OnRowsChanged();
}

// A row out of range gives key 0, the same value Save treats as a new row.
qint32 TMasterDataLogic::IdAt(int Row) const { return Row >= 0 && Row < int(FRows.size()) ? orm::keyOf(*FRows[size_t(Row)]) : 0; }

int TMasterDataLogic::RowOf(qint32 Id) const {
  for (size_t i = 0; i < FRows.size(); ++i)
    if (orm::keyOf(*FRows[i]) == Id) return int(i);
  return -1;
}

TEntityPtr TMasterDataLogic::Find(qint32 Id) const {
  const int r = RowOf(Id);
  return r < 0 ? nullptr : FRows[size_t(r)];
}

QString TMasterDataLogic::CellText(const TEntity &Row, const QString &Member) const {
  const orm::FieldDef *f = orm::classOf(Row).field(Member);
  if (!f || !f->get) return {};
  const db::Value v = f->get(Row);
  // Dates are shown to the minute in a fixed format; every other value goes through db::toText.
  if (const auto *d = std::get_if<TDateTime>(&v)) return d->ToQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  return db::toText(v);
}

TEditorRecord TMasterDataLogic::Read(qint32 Id) const {
  TEditorRecord r;
  const TEntityPtr e = Find(Id);
  // Drop-down fields, and every field of an Id not among the loaded rows (0 included), read as
  // empty text.
  for (const TEditorField &f : Fields()) r[f.Member] = e && f.Choices.isEmpty() ? CellText(*e, f.Member) : QString();
  return r;
}

int TMasterDataLogic::FieldIndex(const QString &Member) const {
  const auto fields = Fields();
  for (int i = 0; i < fields.size(); ++i)
    if (fields[i].Member == Member) return i;
  return -1;
}

QString TMasterDataLogic::Validate(const TEditorRecord &Record) const {
  const orm::ClassDef &cls = orm::classOf(*NewEntity());
  for (const TEditorField &f : Fields()) {
    const orm::FieldDef *d = cls.field(f.Member);
    // Only free-text fields of NOT NULL text columns that MayBeEmpty does not exempt are required.
    // The first one that is empty or only blanks ends the check with its label.
    if (d && d->kind == orm::FieldKind::Text && d->notNull() && f.Choices.isEmpty() && !MayBeEmpty(f.Member) &&
        Record.value(f.Member).trimmed().isEmpty())
      return QStringLiteral("%1 is required.").arg(f.Label);
  }
  return {};
}

QString TMasterDataLogic::ValidateChange(const TEntity &, const TEditorRecord &) { return {}; }

void TMasterDataLogic::Apply(TEntity &Row, const TEditorRecord &Record) {
  const orm::ClassDef &cls = orm::classOf(Row);
  for (const TEditorField &f : Fields()) {
    // Members missing from the record are left alone, which lets the CSV import set only the
    // columns it read; drop-down indexes are not copied here.
    if (!f.Choices.isEmpty() || !Record.contains(f.Member)) continue;
    const orm::FieldDef *d = cls.field(f.Member);
    if (d && d->set && d->valueType() == db::ValueType::Text) d->set(Row, db::Value(Record.value(f.Member).trimmed()));
  }
}

qint32 TMasterDataLogic::ActingUserId() const { return FDataModel.User() ? FDataModel.User()->Id : 0; }

void TMasterDataLogic::Insert(const TEntityPtr &Row) {
  const orm::ClassDef &cls = orm::classOf(*Row);
  if (const auto *f = cls.field(QStringLiteral("CreatedDate"))) f->set(*Row, db::Value(TDateTime::Now()));
  if (const auto *f = cls.field(QStringLiteral("CreatedBy"))) f->set(*Row, db::Value(qint64(ActingUserId())));
  FDataModel.Manager().Save(Row);
  Audit(*Row, aoCreate, QStringLiteral("Created ") + AuditName(*Row));
}

void TMasterDataLogic::Audit(const TEntity &Row, TAuditOperation Operation, const QString &Description) {
  Audit(qint32(orm::keyOf(Row)), Operation, Description);
}

void TMasterDataLogic::Audit(qint32 Key, TAuditOperation Operation, const QString &Description) {
  WriteAuditLog(FDataModel.Manager(), AuditKind(), Key, Operation, ActingUserId(), Description);
}

QString TMasterDataLogic::WriteRefusal() const {
  const auto user = FDataModel.User();
  // With no logged-in user, every write is refused.
  return user && EditorAllowed(Command(), user->Role) ? QString() : NotAllowedText();
}

QString TMasterDataLogic::Write(const QString &What, const std::function<void()> &Change) {
  QString refusal = WriteRefusal();
  if (!refusal.isEmpty()) {
    FPrompter.Warn(refusal);
    return refusal;
  }
  try {
    // If Change throws, Commit is never reached, so its writes are not stored as a unit.
    TUnitOfWork work(FDataModel.Manager());
    Change();
    work.Commit();
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, What);
    refusal = QString::fromUtf8(e.what());
    FPrompter.Error(refusal);
  }
  return refusal;
}

QString TMasterDataLogic::Save(qint32 Id, const TEditorRecord &Record, qint32 *SavedId) {
  QString refusal = WriteRefusal();
  if (refusal.isEmpty()) refusal = Validate(Record);
  TObjectManager &m = FDataModel.Manager();
  // A nonzero Id is looked up among the loaded rows so that ValidateChange can see the stored
  // entity; an Id that is no longer there is refused on the next line.
  TEntityPtr row = Id ? Find(Id) : NewEntity();
  if (refusal.isEmpty() && !row) refusal = QStringLiteral("The record no longer exists.");
  // ValidateChange runs only for existing rows, and only after the role rule and Validate have
  // passed.
  if (refusal.isEmpty() && Id) refusal = ValidateChange(*row, Record);
  if (!refusal.isEmpty()) {
    FPrompter.Warn(refusal);
    return refusal;
  }
  try {
    // Apply changes the held entity before the unit of work opens, which is why a failure below
    // refreshes it from the database.
    Apply(*row, Record);
    // The row and its audit row are stored together or not at all.
    TUnitOfWork work(m);
    if (!Id) {
      Insert(row);
    } else {
      const orm::ClassDef &cls = orm::classOf(*row);
      if (const auto *f = cls.field(QStringLiteral("ModifiedDate"))) f->set(*row, db::Value(TDateTime::Now()));
      if (const auto *f = cls.field(QStringLiteral("ModifiedBy"))) f->set(*row, db::Value(qint64(ActingUserId())));
      m.Flush(row);
      Audit(*row, aoUpdate, QStringLiteral("Updated ") + AuditName(*row) + AuditChange(*row));
    }
    work.Commit();
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Saving a master-data row"));
    // The held entity must not keep values the database refused.
    if (Id && m.IsAttached(*row)) m.Refresh(row);
    refusal = QString::fromUtf8(e.what());
    FPrompter.Error(refusal);
    // Refresh runs on failure too, so the grid shows the rows as the database holds them after the
    // refused write.
    Refresh();
    return refusal;
  }
  if (SavedId) *SavedId = orm::keyOf(*row);
  Refresh();
  return {};
}

QString TMasterDataLogic::Delete(qint32 Id) {
  const TEntityPtr row = Find(Id);
  // An Id missing from the loaded rows returns quietly: nothing is shown and nothing is refreshed.
  if (!row) return {};
  QString refusal = WriteRefusal();
  if (refusal.isEmpty()) refusal = CanDelete(Id);
  if (!refusal.isEmpty()) {
    FPrompter.Warn(refusal);
    Refresh();
    return refusal;
  }
  // The name and key are read before Write so the audit text is built from values taken before
  // Remove runs.
  const QString name = AuditName(*row);
  const qint32 key = orm::keyOf(*row);
  refusal = Write(QStringLiteral("Deleting a master-data row"), [&] {
    FDataModel.Manager().Remove(row);
    Audit(key, aoDelete, QStringLiteral("Deleted ") + name);
  });
  Refresh();
  return refusal;
}

QStringList TMasterDataLogic::CsvFieldNames() const {
  // Stamp columns are skipped without regard to case so CSV fields line up with the editable grid
  // columns: columns Id, Name, Code give the CSV fields Name, Code.
  static const QStringList stamps{QStringLiteral("Id"), QStringLiteral("CreatedDate"), QStringLiteral("ModifiedDate"),
                                  QStringLiteral("CreatedBy"), QStringLiteral("ModifiedBy")};
  QStringList names;
  for (const TGridColumn &c : Columns())
    if (IndexOfName(stamps, c.Member) < 0) names << c.Member;
  return names;
}

TCsvImportSummary TMasterDataLogic::ImportCSV(const QString &Path) {
  TCsvImportSummary s;
  // A refused import shows its warning and returns an all-zero summary without reading the file.
  if (const QString refusal = WriteRefusal(); !refusal.isEmpty()) {
    FPrompter.Warn(refusal);
    return s;
  }
  QString text;
  try {
    text = qor::files::ReadCsvText(Path);
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Reading the CSV file ") + Path);
    FPrompter.Error(QString::fromUtf8(e.what()));
    return s;
  }
  if (text.trimmed().isEmpty()) {
    FPrompter.Warn(QStringLiteral("CSV file is empty."));
    return s;
  }
  s = ImportCSVText(text);
  // Any failed row turns the summary into a warning; skipped rows alone still only inform.
  if (s.Failed)
    FPrompter.Warn(s.Text());
  else
    FPrompter.Inform(s.Text());
  return s;
}

TCsvImportSummary TMasterDataLogic::ImportCSVText(const QString &Text) {
  TCsvImportSummary s;
  const QStringList names = CsvFieldNames();
  // Line numbers for the report: the parser drops the header and blank lines.
  const auto rows = TServiceImporter::ParseCsv(Text);
  // n counts parsed rows from 1, so the third data row is reported as row 3 whatever header or
  // blank lines came before it.
  int n = 0;
  for (const QStringList &values : rows) {
    ++n;
    try {
      // Each row with its audit row, or nothing of it.
      TUnitOfWork work(FDataModel.Manager());
      const TRowOutcome outcome = ImportCSVRow(values, names);
      work.Commit();
      if (outcome == TRowOutcome::Imported)
        ++s.Imported;
      else
        ++s.Skipped;
    } catch (const ERowSkipped &e) {
      qor::log::Caught(lcDesktop, QStringLiteral("Importing row %1").arg(n));
      ++s.Skipped;
      s.Errors << QStringLiteral("Row %1 skipped: %2").arg(n).arg(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
      qor::log::Caught(lcDesktop, QStringLiteral("Importing row %1").arg(n));
      // One bad row does not lose the others; each is counted and named.
      ++s.Failed;
      s.Errors << QStringLiteral("Row %1 failed: %2").arg(n).arg(QString::fromUtf8(e.what()));
    }
  }
  Refresh();
  return s;
}

TRowOutcome TMasterDataLogic::ImportCSVRow(const QStringList &Values, const QStringList &FieldNames) {
  TEditorRecord r;
  // Values past the last field name, and names past the last value, are ignored; an empty name or
  // value leaves that member out of the record.
  for (int i = 0; i < std::min(Values.size(), FieldNames.size()); ++i)
    if (!FieldNames[i].isEmpty() && !Values[i].isEmpty()) r[FieldNames[i]] = Values[i];
  const QString refusal = Validate(r);
  // A validation refusal is thrown as a plain runtime_error, so ImportCSVText counts the row as
  // failed, not skipped.
  if (!refusal.isEmpty()) throw std::runtime_error(refusal.toStdString());
  TEntityPtr row = NewEntity();
  Apply(*row, r);
  // Insert also writes the audit row, inside the unit of work ImportCSVText opened for this row.
  Insert(row);
  return TRowOutcome::Imported;
}
