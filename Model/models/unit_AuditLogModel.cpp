#include "models/unit_AuditLogModel.h"

using namespace qor::orm;
namespace db = qor::db;

namespace {

// [start of From's day, start of the day after To's day): an entry at
// midnight belongs to the day it starts.
std::pair<TDateTime, TDateTime> dayRange(TDateTime From, TDateTime To) {
  return {TDateTime(From.DayPart() * TDateTime::MsPerDay), TDateTime((To.DayPart() + 1) * TDateTime::MsPerDay)};
}

}  // namespace

std::vector<std::shared_ptr<TAuditLog>> TAuditLogModel::GetLogs(TDateTime DateFrom, TDateTime DateTo, int EntityType,
                                                                int Operation, qint32 UserId) {
  auto q = FManager.Query<TAuditLog>().Where(Ge(Dic.Timestamp(), DateFrom) &&
                                             Le(Dic.Timestamp(), TDateTime(DateTo.Ms + TDateTime::MsPerDay)));
  if (EntityType >= 0) q.Where(Eq(Dic.EntityType(), EntityType));
  if (Operation >= 0) q.Where(Eq(Dic.Operation(), Operation));
  if (UserId > 0) q.Where(Eq(Dic.UserId(), UserId));
  return q.OrderBy(Dic.Timestamp(), false).OrderBy(Dic.Id(), false).List();
}

std::vector<TAuditLogRow> TAuditLogModel::GetLogsPage(const TAuditLogFilter &Filter, const TAuditLogRow *After, int Limit) {
  std::vector<TAuditLogRow> rows;
  if (Limit <= 0) return rows;
  auto &c = FManager.Connection();
  auto q = [&](const char *name) { return c.quote(QString::fromLatin1(name)); };
  const auto [from, to] = dayRange(Filter.DateFrom, Filter.DateTo);
  const QString ts = q("Timestamp");
  QString sql = "SELECT " + q("Id") + ", " + q("EntityType") + ", " + q("EntityId") + ", " + q("Operation") + ", " + q("UserId") +
                ", " + ts + ", " + q("Description") + " FROM " + q("AuditLog") + " WHERE " + ts + " >= ?";
  db::Params params{from};
  // One upper bound on Timestamp: the planner takes only one for its index
  // range, and after a page it must be the page's end (already inside the
  // range), or every page scans again from the newest entry.
  if (After) {
    sql += " AND " + ts + " <= ? AND (" + ts + " < ? OR " + q("Id") + " < ?)";
    params.insert(params.end(), {After->Timestamp, After->Timestamp, qint64(After->Id)});
  } else {
    sql += " AND " + ts + " < ?";
    params.push_back(to);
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
  sql += " ORDER BY " + q("Timestamp") + " DESC, " + q("Id") + " DESC LIMIT ?";
  params.push_back(qint64(Limit));
  auto st = c.prepare(sql);
  st->bindAll(params);
  st->execute();
  rows.reserve(size_t(Limit));
  while (st->next()) {
    TAuditLogRow r;
    r.Id = qint32(db::toInt(st->value(0, db::ValueType::Integer)));
    r.EntityType = TAuditEntityType(db::toInt(st->value(1, db::ValueType::Integer)));
    r.EntityId = qint32(db::toInt(st->value(2, db::ValueType::Integer)));
    r.Operation = TAuditOperation(db::toInt(st->value(3, db::ValueType::Integer)));
    r.UserId = qint32(db::toInt(st->value(4, db::ValueType::Integer)));
    const db::Value ts = st->value(5, db::ValueType::DateTime);
    if (const auto *t = std::get_if<TDateTime>(&ts)) r.Timestamp = *t;
    r.Description = db::toText(st->value(6, db::ValueType::Text));
    rows.push_back(std::move(r));
  }
  return rows;
}
