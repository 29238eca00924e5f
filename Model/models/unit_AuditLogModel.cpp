#include "models/unit_AuditLogModel.h"

using namespace qor::orm;

std::vector<std::shared_ptr<TAuditLog>> TAuditLogModel::GetLogs(TDateTime DateFrom, TDateTime DateTo, int EntityType,
                                                                int Operation, qint32 UserId) {
  auto q = FManager.Query<TAuditLog>().Where(Ge(Dic.Timestamp(), DateFrom) &&
                                             Le(Dic.Timestamp(), TDateTime(DateTo.Ms + TDateTime::MsPerDay)));
  if (EntityType >= 0) q.Where(Eq(Dic.EntityType(), EntityType));
  if (Operation >= 0) q.Where(Eq(Dic.Operation(), Operation));
  if (UserId > 0) q.Where(Eq(Dic.UserId(), UserId));
  return q.OrderBy(Dic.Timestamp(), false).OrderBy(Dic.Id(), false).List();
}
