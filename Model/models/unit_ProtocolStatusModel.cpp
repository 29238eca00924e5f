/*
 * Runs the review workflow of protocols. Static rules decide which status may follow which for a
 * role. ChangeStatus writes the protocol's new status, a history row and an audit row inside one
 * unit of work; RecordStatusChange opens its own unit of work within it. Listing by status runs in
 * two steps: raw SQL over entries joined to items collects the keys, then byStatus reloads them in
 * batches through the manager, and the merged result is sorted by creation time.
 */
#include "models/unit_ProtocolStatusModel.h"

#include <algorithm>
#include <iterator>

#include "unit_AuditWriter.h"
#include "unit_KeyBatches.h"

using namespace qor::orm;
namespace db = qor::db;

// For an item in review, any role other than power user, super and admin gets an empty list, so
// CanTransition refuses it every move out of review.
std::vector<TValidationStatus> TProtocolStatusModel::GetAllowedTransitions(TValidationStatus CurrentStatus, TDBRole UserRole) {
  switch (CurrentStatus) {
    case vsDraft:
      return {vsInReview};
    case vsInReview:
      if (UserRole == dbPowerUser || UserRole == dbSuper || UserRole == dbAdmin) return {vsApproved, vsRejected};
      return {};
    case vsRejected:
      return {vsDraft};
    case vsApproved:
      return {};
  }
  // Reached only for a status outside the four cases, which then allows nothing.
  return {};
}

bool TProtocolStatusModel::CanTransition(TValidationStatus CurrentStatus, TValidationStatus NewStatus, TDBRole UserRole) {
  const auto allowed = GetAllowedTransitions(CurrentStatus, UserRole);
  // Example: (vsInReview, vsApproved, dbAdmin) finds vsApproved in {vsApproved, vsRejected} and
  // gives true; the same call with any other role searches an empty list and gives false.
  return std::find(allowed.begin(), allowed.end(), NewStatus) != allowed.end();
}

void TProtocolStatusModel::RecordStatusChange(qint32 ProtocolId, TValidationStatus OldStatus, TValidationStatus NewStatus,
                                              qint32 UserId, const QString &Comment) {
  auto row = std::make_shared<TProtocolStatusChange>();
  row->ProtocolId = ProtocolId;
  row->OldStatus = OldStatus;
  row->NewStatus = NewStatus;
  row->ChangedBy = UserId;
  row->ChangedDate = TDateTime::Now();
  // Only the comment's first 500 characters are stored.
  row->Comment = Comment.left(500);
  // The history row and the status it records commit together.
  TUnitOfWork work(FManager);
  FManager.Save(row);
  FManager.Flush();
  work.Commit();
}

void TProtocolStatusModel::ChangeStatus(const std::shared_ptr<TProtocol> &Protocol, TValidationStatus NewStatus,
                                        qint32 UserId, const QString &Comment) {
  if (!Protocol) return;
  TUnitOfWork work(FManager);
  // Taken before the overwrite, so the history row and the audit text name the previous status.
  const TValidationStatus old = Protocol->ValidationStatus;
  Protocol->ValidationStatus = NewStatus;
  Protocol->ModifiedDate = TDateTime::Now();
  Protocol->ModifiedBy = UserId;
  FManager.SaveOrUpdate(Protocol);
  RecordStatusChange(Protocol->Id, old, NewStatus, UserId, Comment);
  QString text = QStringLiteral("Changed the status of protocol \"%1\" from %2 to %3")
                     .arg(Protocol->Title, ValidationStatusName(old), ValidationStatusName(NewStatus));
  // A comment of only whitespace adds nothing to the audit text; any other is appended trimmed.
  if (!Comment.trimmed().isEmpty()) text += QStringLiteral(": ") + Comment.trimmed();
  WriteAuditLog(FManager, aetProtocol, Protocol->Id, aoUpdate, UserId, text);
  work.Commit();
}

std::vector<std::shared_ptr<TProtocolStatusChange>> TProtocolStatusModel::GetStatusHistory(qint32 ProtocolId) {
  // Ordering by Id after ChangedDate gives changes with the same timestamp a fixed order.
  return FManager.Query<TProtocolStatusChange>()
      .Where(Eq(Dic.ProtocolId(), ProtocolId))
      .OrderBy(Dic.ChangedDate())
      .OrderBy(Dic.Id())
      .List();
}

TCriteria<TProtocol> TProtocolStatusModel::byStatus(TValidationStatus Status, qint32 UserId) {
  // "<>" is never true for a NULL ProtocolType, so untyped entries stay out.
  auto q =
      FManager.Query<TProtocol>().Where(Eq(ProtocolDic.ValidationStatus(), Status) && Ne(ProtocolDic.ProtocolType(), ptNote));
  // A UserId of 0 or below adds no creator filter.
  if (UserId > 0) q.Where(Eq(ProtocolDic.CreatedBy(), UserId));
  return q;
}

std::vector<std::shared_ptr<TProtocol>> TProtocolStatusModel::GetProtocolsByStatus(TValidationStatus Status, qint32 UserId) {
  return listed(Status, UserId, nullptr);
}

std::vector<std::shared_ptr<TProtocol>> TProtocolStatusModel::GetProtocolsByStatus(TValidationStatus Status, qint32 UserId,
                                                                                   const TAccessUser &Reader) {
  // A reader who reaches every project is treated as no reader, so the LEFT JOIN path also keeps
  // entries with no item.
  return listed(Status, UserId, ReachesEveryProject(Reader) ? nullptr : &Reader);
}

std::vector<std::shared_ptr<TProtocol>> TProtocolStatusModel::listed(TValidationStatus Status, qint32 UserId,
                                                                     const TAccessUser *Reader) {
  // The keys of the entries with that status whose item is not in the
  // recycle bin (and, for a reader, lies in a project the rule lets him
  // read: the rule is SQL); the entries are then read by key. An entry of
  // no item is listed only where every project is reached.
  auto &c = FManager.Connection();
  const auto &schema = FManager.Schema();
  const ClassDef &entries = schema.of<TProtocol>(), &items = schema.of<TItem>();
  const QString itemKey = "i." + c.quote(items.key().column);
  // With a reader, the INNER JOIN drops entries whose ItemID matches no item. Without one, the
  // LEFT JOIN keeps them with a NULL item key, which the IS NULL test accepts.
  QString sql = "SELECT l." + c.quote(entries.key().column) + " FROM " + c.quote(entries.table->name) +
                (Reader ? " l INNER JOIN " : " l LEFT JOIN ") + c.quote(items.table->name) + " i ON " + itemKey + " = l." +
                c.quote(entries.field("ItemID")->column) + " WHERE l." + c.quote(entries.field("ValidationStatus")->column) +
                " = ? AND (" + itemKey + " IS NULL OR i." + c.quote(items.field("IsDeleted")->column) + " = 0)";
  db::Params params{qint64(Status)};
  if (Reader) {
    const TSqlCondition readable =
        TProjectAccessReader(FManager).ReadableProjects("i." + c.quote(items.field("ProjectID")->column), *Reader);
    sql += " AND (" + readable.Sql + ")";
    // The rule's parameters follow the status parameter, in the order of their placeholders.
    params.insert(params.end(), readable.Params.begin(), readable.Params.end());
  }
  auto st = c.prepare(sql);
  st->bindAll(params);
  st->execute();
  std::vector<db::Value> keys;
  while (st->next()) keys.push_back(st->value(0, db::ValueType::Integer));

  std::vector<std::shared_ptr<TProtocol>> out;
  // Each batch goes through byStatus again, so the note exclusion and the creator filter still
  // apply; a key that fails them is dropped.
  ForEachKeyBatch(keys, [&](std::vector<db::Value> batch) {
    for (auto &p : byStatus(Status, UserId).Where(In(ProtocolDic.Id(), std::move(batch))).List()) out.push_back(std::move(p));
  });
  // Batches arrive separately, so the merged list is sorted here: oldest creation first, with ties
  // broken by Id.
  std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
    return a->CreatedDate->Ms != b->CreatedDate->Ms ? a->CreatedDate->Ms < b->CreatedDate->Ms : a->Id < b->Id;
  });
  return out;
}
