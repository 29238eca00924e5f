/*
 * Reads audit entries in two ways. GetLogs goes through the ORM query builder and returns
 * entities. The paging, query and reader methods build SQL text with bound parameters and read
 * plain rows through readRows. selectRows fixes the column order that readRows reads by index,
 * readPage pages on the (Timestamp, Id) key, and readableEntries supplies a condition that both
 * readPage and QueryLogs append when a reader is given. Parameters must be pushed in the same
 * order as their placeholders appear in the SQL, with the LIMIT value always last.
 */
#include "models/unit_AuditLogModel.h"

#include <algorithm>

using namespace qor::orm;
namespace db = qor::db;

namespace {

// [start of From's day, start of the day after To's day): an entry at
// midnight belongs to the day it starts.
std::pair<TDateTime, TDateTime> dayRange(TDateTime From, TDateTime To) {
  // From on day 10 at 15:00 and To on day 12 at 08:00 give [day 10 00:00, day 13 00:00), so all of
  // To's day is inside and its time of day plays no part.
  return {TDateTime(From.DayPart() * TDateTime::MsPerDay), TDateTime((To.DayPart() + 1) * TDateTime::MsPerDay)};
}

}  // namespace

std::vector<std::shared_ptr<TAuditLog>> TAuditLogModel::GetLogs(TDateTime DateFrom, TDateTime DateTo, int EntityType,
                                                                int Operation, qint32 UserId) {
  // The upper bound is DateTo's exact time plus one full day, compared inclusively. DateTo's time
  // of day is not cut to midnight here, unlike dayRange used by the paged reads.
  auto q = FManager.Query<TAuditLog>().Where(Ge(Dic.Timestamp(), DateFrom) &&
                                             Le(Dic.Timestamp(), TDateTime(DateTo.Ms + TDateTime::MsPerDay)));
  // A negative EntityType or Operation, or a UserId of 0 or below, adds no condition.
  if (EntityType >= 0) q.Where(Eq(Dic.EntityType(), EntityType));
  if (Operation >= 0) q.Where(Eq(Dic.Operation(), Operation));
  if (UserId > 0) q.Where(Eq(Dic.UserId(), UserId));
  // Id descending orders entries that share a Timestamp, so the order is the same on every read.
  return q.OrderBy(Dic.Timestamp(), false).OrderBy(Dic.Id(), false).List();
}

// The column order must match indices 0 to 6 in readRows.
QString TAuditLogModel::selectRows() const {
  auto &c = FManager.Connection();
  auto q = [&](const char *name) { return c.quote(QString::fromLatin1(name)); };
  return "SELECT " + q("Id") + ", " + q("EntityType") + ", " + q("EntityId") + ", " + q("Operation") + ", " + q("UserId") + ", " +
         q("Timestamp") + ", " + q("Description") + " FROM " + q("AuditLog");
}

// Limit only sizes the reservation; the row cap itself is the LIMIT inside Sql.
std::vector<TAuditLogRow> TAuditLogModel::readRows(const QString &Sql, const db::Params &Params, int Limit) {
  auto st = FManager.Connection().prepare(Sql);
  st->bindAll(Params);
  st->execute();
  std::vector<TAuditLogRow> rows;
  // The reservation is capped at 1024 so that a huge Limit does not preallocate; both callers
  // return before this when Limit is 0 or below.
  rows.reserve(size_t(std::min(Limit, 1024)));
  while (st->next()) {
    TAuditLogRow r;
    r.Id = qint32(db::toInt(st->value(0, db::ValueType::Integer)));
    r.EntityType = TAuditEntityType(db::toInt(st->value(1, db::ValueType::Integer)));
    r.EntityId = qint32(db::toInt(st->value(2, db::ValueType::Integer)));
    r.Operation = TAuditOperation(db::toInt(st->value(3, db::ValueType::Integer)));
    r.UserId = qint32(db::toInt(st->value(4, db::ValueType::Integer)));
    const db::Value ts = st->value(5, db::ValueType::DateTime);
    // Timestamp is set only when the value holds a TDateTime; any other value leaves the default.
    if (const auto *t = std::get_if<TDateTime>(&ts)) r.Timestamp = *t;
    r.Description = db::toText(st->value(6, db::ValueType::Text));
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<TAuditLogRow> TAuditLogModel::GetLogsPage(const TAuditLogFilter &Filter, const TAuditLogRow *After, int Limit) {
  return readPage(Filter, After, Limit, true);
}

std::vector<TAuditLogRow> TAuditLogModel::GetLogsPageBefore(const TAuditLogFilter &Filter, const TAuditLogRow *Before,
                                                            int Limit) {
  return readPage(Filter, Before, Limit, false);
}

std::vector<TAuditLogRow> TAuditLogModel::readPage(const TAuditLogFilter &Filter, const TAuditLogRow *From, int Limit,
                                                   bool Older) {
  // A Limit of 0 or below returns an empty page without touching the database.
  if (Limit <= 0) return {};
  auto &c = FManager.Connection();
  auto q = [&](const char *name) { return c.quote(QString::fromLatin1(name)); };
  const auto [from, to] = dayRange(Filter.DateFrom, Filter.DateTo);
  const QString ts = q("Timestamp");
  QString sql = selectRows() + " WHERE ";
  db::Params params;
  // One bound on Timestamp at the end the index is read from: the planner
  // takes only one there for its range, and after a page it must be the
  // page's own end (already inside the range), or every page scans again
  // from the end of the list.
  if (Older) {
    // Older pages run downward, so the range start is the fixed bound and the cursor sets the top.
    sql += ts + " >= ?";
    params.push_back(from);
    if (From) {
      // With a cursor (Timestamp 100, Id 7), a row passes if its Timestamp is below 100, or if it
      // equals 100 with an Id below 7, so the cursor row itself never repeats.
      sql += " AND " + ts + " <= ? AND (" + ts + " < ? OR " + q("Id") + " < ?)";
      // These three values follow the placeholders in order: Timestamp <=, Timestamp <, then Id <.
      params.insert(params.end(), {From->Timestamp, From->Timestamp, qint64(From->Id)});
    } else {
      // Without a cursor the page starts at the newest entry in the range; to is exclusive.
      sql += " AND " + ts + " < ?";
      params.push_back(to);
    }
  } else {
    // Newer pages run upward from the cursor, with the range end as the fixed bound.
    sql += ts + " < ?";
    params.push_back(to);
    if (From) {
      // This mirrors the Older case: the row passes if its Timestamp is greater than the cursor's,
      // or if it is equal and its Id is greater.
      sql += " AND " + ts + " >= ? AND (" + ts + " > ? OR " + q("Id") + " > ?)";
      params.insert(params.end(), {From->Timestamp, From->Timestamp, qint64(From->Id)});
    } else {
      // Without a cursor the page starts at the oldest entry in the range, which is the end of the
      // list.
      sql += " AND " + ts + " >= ?";
      params.push_back(from);
    }
  }
  if (Filter.EntityType >= 0) {
    sql += " AND " + q("EntityType") + " = ?";
    params.push_back(qint64(Filter.EntityType));
  }
  if (Filter.Operation >= 0) {
    sql += " AND " + q("Operation") + " = ?";
    params.push_back(qint64(Filter.Operation));
  }
  if (Filter.UserId > 0) {
    sql += " AND " + q("UserId") + " = ?";
    params.push_back(qint64(Filter.UserId));
  }
  // The reader condition is built from ORs, so it is parenthesised. Its parameters go after the
  // filter values and before the LIMIT, matching their placeholders.
  if (Filter.Reader) {
    const TSqlCondition scope = readableEntries(*Filter.Reader);
    sql += " AND (" + scope.Sql + ")";
    params.insert(params.end(), scope.Params.begin(), scope.Params.end());
  }
  const QString direction = Older ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
  // Both keys are sorted in the same direction as the cursor comparisons, so the next page starts
  // right where this one ended.
  sql += " ORDER BY " + ts + direction + ", " + q("Id") + direction + " LIMIT ?";
  params.push_back(qint64(Limit));
  auto rows = readRows(sql, params, Limit);
  // Newest first, as the list shows them.
  if (!Older) std::reverse(rows.begin(), rows.end());
  return rows;
}

TSqlCondition TAuditLogModel::readableEntries(const TAccessUser &Reader) {
  // A user for whom UserActs is false matches no entry; one who reaches every project matches all,
  // with no parameters either way.
  if (!UserActs(Reader)) return {QStringLiteral("1 = 0"), {}};
  if (ReachesEveryProject(Reader)) return {QStringLiteral("1 = 1"), {}};
  TProjectAccessReader access(FManager);
  auto &c = FManager.Connection();
  const auto &schema = FManager.Schema();
  auto table = [&](const ClassDef &cls) { return c.quote(cls.table->name); };
  auto key = [&](const ClassDef &cls) { return c.quote(cls.key().column); };
  auto column = [&](const ClassDef &cls, const char *member) { return c.quote(cls.field(QString::fromLatin1(member))->column); };
  const ClassDef &projects = schema.of<TProject>(), &folders = schema.of<TFolder>(), &items = schema.of<TItem>();
  // Items and every record under an item find their project through this items column.
  const QString itemProject = "i." + column(items, "ProjectID");

  // What each kind of entry names, and how that record reaches its project.
  struct TKind {
    std::vector<TAuditEntityType> types;
    const ClassDef &cls;
    QString keys;           // keys of such records, joined as "x" or the project column's alias
    QString projectColumn;  // the project column in Keys, tested by the rule
  };
  // Records under an item reach their project through it.
  auto underItem = [&](const ClassDef &cls, const char *itemMember) -> TKind {
    // Types are left empty and filled in per kind just below.
    return {{}, cls,
            "SELECT x." + key(cls) + " FROM " + table(cls) + " x INNER JOIN " + table(items) + " i ON i." + key(items) + " = x." +
                column(cls, itemMember),
            itemProject};
  };
  TKind file = underItem(schema.of<TFile>(), "Item"), entry = underItem(schema.of<TLabEntry>(), "ItemID"),
        value = underItem(schema.of<TValue>(), "ItemID");
  file.types = {aetFile};
  entry.types = {aetProtocol, aetNote};
  value.types = {aetValue};
  // A project is tested on its own key and a folder on its ProjectID. Items, and records joined
  // through an item, are tested on itemProject.
  const TKind kinds[] = {
      {{aetProject}, projects, "SELECT p." + key(projects) + " FROM " + table(projects) + " p", "p." + key(projects)},
      {{aetFolder}, folders, "SELECT f." + key(folders) + " FROM " + table(folders) + " f", "f." + column(folders, "ProjectID")},
      // A signature's entry names the signed item.
      {{aetItem, aetSignature}, items, "SELECT i." + key(items) + " FROM " + table(items) + " i", itemProject},
      file,
      entry,
      value,
  };

  const QString entityId = c.quote("EntityId");
  TSqlCondition out;
  QStringList readable, gone;
  for (const TKind &k : kinds) {
    QStringList ordinals;
    // The enum ordinals are written into the SQL as numbers, so they add no parameters.
    for (TAuditEntityType t : k.types) ordinals << QString::number(int(t));
    const QString isKind = c.quote("EntityType") + " IN (" + ordinals.join(", ") + ")";
    const TSqlCondition rule = access.ReadableProjects(k.projectColumn, Reader);
    readable << "(" + isKind + " AND " + entityId + " IN (" + k.keys + " WHERE " + rule.Sql + "))";
    // Each rule's parameters are appended in loop order, which is the order of its placeholders in
    // the joined readable list.
    out.Params.insert(out.Params.end(), rule.Params.begin(), rule.Params.end());
    // Matches an entry whose EntityId no longer exists in its kind's table.
    gone << "(" + isKind + " AND " + entityId + " NOT IN (SELECT " + key(k.cls) + " FROM " + table(k.cls) + "))";
  }
  // The UserId placeholder comes after every rule's placeholders, so Reader.Id is pushed last. The
  // top-level ORs mean callers must wrap the result in parentheses, as both callers do.
  out.Sql = readable.join(" OR ") + " OR (" + c.quote("UserId") + " = ? AND (" + gone.join(" OR ") + "))";
  out.Params.push_back(qint64(Reader.Id));
  return out;
}

std::vector<TAuditLogRow> TAuditLogModel::GetReadableLogs(TDateTime From, TDateTime To, qint32 UserId, const TAccessUser &Reader,
                                                          int Limit) {
  TAuditLogQuery q;
  q.From = From;
  q.To = To;
  // A UserId of 0 or below leaves it unset, meaning any user.
  if (UserId > 0) q.UserId = UserId;
  return QueryLogs(q, Reader, Limit);
}

std::vector<TAuditLogRow> TAuditLogModel::QueryLogs(const TAuditLogQuery &Query, const std::optional<TAccessUser> &Reader,
                                                    int Limit) {
  // A Limit of 0 or below returns empty without a query.
  if (Limit <= 0) return {};
  auto &c = FManager.Connection();
  const QString ts = c.quote("Timestamp");
  // Seeding with "1 = 1" keeps the WHERE clause valid when no condition is set.
  QStringList where{QStringLiteral("1 = 1")};
  db::Params params;
  // Each call appends a placeholder and its value together, which keeps the two aligned.
  auto require = [&](const char *column, const char *op, db::Value value) {
    where << c.quote(QString::fromLatin1(column)) + " " + QLatin1String(op) + " ?";
    params.push_back(std::move(value));
  };
  if (Query.From) require("Timestamp", ">=", *Query.From);
  // To is an exact, inclusive time here, unlike the whole-day bounds of the paged reads.
  if (Query.To) require("Timestamp", "<=", *Query.To);
  if (Query.EntityType) require("EntityType", "=", qint64(*Query.EntityType));
  if (Query.EntityId) require("EntityId", "=", qint64(*Query.EntityId));
  if (Query.Operation) require("Operation", "=", qint64(*Query.Operation));
  if (Query.UserId) require("UserId", "=", qint64(*Query.UserId));
  if (Reader) {
    const TSqlCondition scope = readableEntries(*Reader);
    where << "(" + scope.Sql + ")";
    params.insert(params.end(), scope.Params.begin(), scope.Params.end());
  }
  // Id descending breaks Timestamp ties, as in the paged reads.
  const QString sql = selectRows() + " WHERE " + where.join(" AND ") + " ORDER BY " + ts + " DESC, " + c.quote("Id") +
                      " DESC LIMIT ?";
  params.push_back(qint64(Limit));
  return readRows(sql, params, Limit);
}
