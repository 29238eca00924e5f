#pragma once
// Reading the audit trail.
#include "entities/Entities.h"
#include "models/unit_ProjectAccess.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

// One audit entry as plain values (no entity in the object manager), for
// lists that may page through millions of entries.
struct TAuditLogRow {
  qint32 Id = 0;
  TAuditEntityType EntityType = aetProject;
  qint32 EntityId = 0;
  TAuditOperation Operation = aoCreate;
  qint32 UserId = 0;
  TDateTime Timestamp;
  QString Description;
};

// Dates are days (their time of day is ignored); DateTo includes its whole
// day. EntityType and Operation below 0 and UserId 0 mean "any".
struct TAuditLogFilter {
  TDateTime DateFrom, DateTo;
  int EntityType = -1;
  int Operation = -1;
  qint32 UserId = 0;
  // Only the entries this reader may see (GetReadableLogs); unset: all.
  std::optional<TAccessUser> Reader;
};

// Conditions on entries; unset members mean "any". Times are exact and
// inclusive.
struct TAuditLogQuery {
  std::optional<TDateTime> From, To;
  std::optional<int> EntityType, Operation;
  std::optional<qint32> EntityId, UserId;
};

class TAuditLogModel : public TQORModel {
 public:
  explicit TAuditLogModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TAuditLog>()) {}
  void OpenDataSet() override {}

  // Entries from DateFrom up to DateTo plus one day (inclusive), newest first.
  // EntityType and Operation below 0 and UserId 0 mean "any".
  std::vector<std::shared_ptr<TAuditLog>> GetLogs(TDateTime DateFrom, TDateTime DateTo, int EntityType, int Operation,
                                                  qint32 UserId);

  // The same entries one page at a time: at most Limit entries that come
  // after After (the last entry of the previous page; null for the first
  // page). Keyed on (Timestamp, Id), so a page costs the same at the end of
  // the list as at its start.
  std::vector<TAuditLogRow> GetLogsPage(const TAuditLogFilter &Filter, const TAuditLogRow *After, int Limit);
  // The other way: the Limit entries just newer than Before, or with a null
  // Before the Limit oldest ones (the end of the list, read directly);
  // newest first like every page.
  std::vector<TAuditLogRow> GetLogsPageBefore(const TAuditLogFilter &Filter, const TAuditLogRow *Before, int Limit);

  // The newest Limit entries with Timestamp from From up to To (both exact
  // times, inclusive), of UserId when it is above 0, that Reader may see by
  // the project access rule: entries about a project the reader may read or
  // about anything in one (folder, item, file, protocol, note, value,
  // signature). An entry about a record that no longer exists belongs to no
  // project any more; the reader sees it only when it is his own. A reader
  // who reaches every project sees every entry.
  std::vector<TAuditLogRow> GetReadableLogs(TDateTime From, TDateTime To, qint32 UserId, const TAccessUser &Reader, int Limit);
  // The newest Limit entries matching Query, newest first; with a Reader
  // only those GetReadableLogs would give that reader, without one all.
  std::vector<TAuditLogRow> QueryLogs(const TAuditLogQuery &Query, const std::optional<TAccessUser> &Reader, int Limit);

 private:
  std::vector<TAuditLogRow> readRows(const QString &Sql, const qor::db::Params &Params, int Limit);
  std::vector<TAuditLogRow> readPage(const TAuditLogFilter &Filter, const TAuditLogRow *From, int Limit, bool Older);
  QString selectRows() const;
  // The condition on AuditLog rows for Reader (see GetReadableLogs).
  TSqlCondition readableEntries(const TAccessUser &Reader);

  TAuditLogDictionary Dic;
};
