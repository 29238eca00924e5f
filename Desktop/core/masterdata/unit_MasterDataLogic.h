#pragma once
// The logic behind the master-data grid editors: rows of one reference-data
// model, a detail record per row, add, change and delete through the model's
// rules, and the "Load CSV" import. Widgets only show what this holds.
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "entities/unit_Types.h"
#include "orm/Entity.h"

class IPrompter;
class TDataModel;
class TSession;

struct TGridColumn {
  QString Member;
  QString Title;
};

// One edit of the detail area; Choices empty: free text, else a drop-down
// whose index is stored as text in the record.
struct TEditorField {
  QString Member;
  QString Label;
  QStringList Choices;
};

// Member name -> text (drop-downs: the chosen index).
using TEditorRecord = QMap<QString, QString>;

struct TCsvImportSummary {
  int Imported = 0;
  int Skipped = 0;
  int Failed = 0;
  QStringList Errors;  // "Line 4: ..." per failed or refused row
  QStringList Header;  // the first line's values when it was read as column titles
  // "Imported 3 rows." or with the skipped and failed counts beside it.
  QString Text() const;
};

// What ImportCSVRow did with one row; a failure is raised.
enum class TRowOutcome { Imported, Skipped };

// A row refused on purpose (reported, counted as skipped).
class ERowSkipped : public std::runtime_error {
 public:
  explicit ERowSkipped(const QString &Why) : std::runtime_error(Why.toStdString()) {}
};

class TMasterDataLogic {
 public:
  TMasterDataLogic(TDataModel &DataModel, IPrompter &Prompter);
  virtual ~TMasterDataLogic();
  TMasterDataLogic(const TMasterDataLogic &) = delete;
  TMasterDataLogic &operator=(const TMasterDataLogic &) = delete;

  virtual QString Caption() const = 0;
  // The window's command that opens this editor ("actEdValueTypes"): its
  // role rule guards every write of the editor, wherever it comes from.
  virtual QString Command() const = 0;
  // Empty when the acting user may change these rows, else the refusal.
  QString WriteRefusal() const;
  static QString NotAllowedText() { return QStringLiteral("You are not allowed to edit this data."); }
  virtual QList<TGridColumn> Columns() const = 0;
  virtual QList<TEditorField> Fields() const = 0;

  // The rows as the grid shows them, read again from the database.
  void Refresh();
  const std::vector<TEntityPtr> &Rows() const { return FRows; }
  qint32 IdAt(int Row) const;
  int RowOf(qint32 Id) const;
  virtual QString CellText(const TEntity &Row, const QString &Member) const;

  // The detail record of a row (Id 0: the defaults of a new row).
  virtual TEditorRecord Read(qint32 Id) const;
  // Adds (Id 0) or changes a row through the model; the refusal or the
  // database's error is shown and returned, empty on success.
  QString Save(qint32 Id, const TEditorRecord &Record, qint32 *SavedId = nullptr);
  // Asks the model's CanDelete first; its explanation is shown and returned.
  QString Delete(qint32 Id);

  // The grid's field names for CSV columns by position, without the key and
  // the record stamps.
  QStringList CsvFieldNames() const;
  // Reads and imports a file and shows the summary.
  virtual TCsvImportSummary ImportCSV(const QString &Path);
  TCsvImportSummary ImportCSVText(const QString &Text);
  // One data row; base: the values by position into the named text fields.
  virtual TRowOutcome ImportCSVRow(const QStringList &Values, const QStringList &FieldNames);

  // Called around every change of Rows (the grid resets itself).
  std::function<void()> OnRowsAboutToChange;
  std::function<void()> OnRowsChanged;

  TDataModel &DataModel() const { return FDataModel; }
  IPrompter &Prompter() const { return FPrompter; }

 protected:
  virtual std::vector<TEntityPtr> Query() = 0;
  virtual TEntityPtr NewEntity() const = 0;
  virtual QString CanDelete(qint32 Id) = 0;
  // Copies the record into the entity; base: the text fields by member.
  virtual void Apply(TEntity &Row, const TEditorRecord &Record);
  // A refusal before anything is written; base: required text fields.
  virtual QString Validate(const TEditorRecord &Record) const;
  // A text field of a NOT NULL column that may still be left empty.
  virtual bool MayBeEmpty(const QString &) const { return false; }
  // A refusal of a change to a saved row (what other rows depend on); base: none.
  virtual QString ValidateChange(const TEntity &Row, const TEditorRecord &Record);
  // Inserts a new row (base: the manager's Save with the stamps).
  virtual void Insert(const TEntityPtr &Row);
  TEntityPtr Find(qint32 Id) const;
  qint32 ActingUserId() const;
  // Every editor's rows are audited: the kind, the row as the audit text
  // shows it ("value type \"Length\"") and, for a change, what changed
  // beside the fields (base: nothing).
  virtual TAuditEntityType AuditKind() const = 0;
  virtual QString AuditName(const TEntity &Row) const = 0;
  virtual QString AuditChange(const TEntity &) const { return {}; }
  // One audit row by the acting user, in the unit of work of the change.
  void Audit(const TEntity &Row, TAuditOperation Operation, const QString &Description);
  void Audit(qint32 Key, TAuditOperation Operation, const QString &Description);
  // Runs Change, which writes rows and their audit rows, as one unit of
  // work: stored whole or not at all. The refusal of the role rule or the
  // database's error is shown and returned, empty on success.
  QString Write(const QString &What, const std::function<void()> &Change);
  int FieldIndex(const QString &Member) const;

  TDataModel &FDataModel;
  IPrompter &FPrompter;
  std::vector<TEntityPtr> FRows;
};

// Role rule for opening an editor command ("actEdFileTypes", ...): the
// command's own gate and its menu's.
bool EditorAllowed(const QString &Command, TDBRole Role);

// Case-insensitive position of Name in Names, or -1.
int IndexOfName(const QStringList &Names, const QString &Name);
