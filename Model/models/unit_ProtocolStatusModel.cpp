#include "models/unit_ProtocolStatusModel.h"

#include <algorithm>

using namespace qor::orm;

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
  return {};
}

bool TProtocolStatusModel::CanTransition(TValidationStatus CurrentStatus, TValidationStatus NewStatus, TDBRole UserRole) {
  const auto allowed = GetAllowedTransitions(CurrentStatus, UserRole);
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
  row->Comment = Comment.left(500);
  FManager.Save(row);
  FManager.Flush();
}

std::vector<std::shared_ptr<TProtocolStatusChange>> TProtocolStatusModel::GetStatusHistory(qint32 ProtocolId) {
  return FManager.Query<TProtocolStatusChange>()
      .Where(Eq(Dic.ProtocolId(), ProtocolId))
      .OrderBy(Dic.ChangedDate())
      .OrderBy(Dic.Id())
      .List();
}

std::vector<std::shared_ptr<TProtocol>> TProtocolStatusModel::GetProtocolsByStatus(TValidationStatus Status, qint32 UserId) {
  // "<>" is never true for a NULL ProtocolType, so untyped entries stay out.
  auto q =
      FManager.Query<TProtocol>().Where(Eq(ProtocolDic.ValidationStatus(), Status) && Ne(ProtocolDic.ProtocolType(), ptNote));
  if (UserId > 0) q.Where(Eq(ProtocolDic.CreatedBy(), UserId));
  return q.OrderBy(ProtocolDic.CreatedDate()).OrderBy(ProtocolDic.Id()).List();
}
