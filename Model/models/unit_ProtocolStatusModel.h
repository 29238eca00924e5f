#pragma once
// The review workflow of protocols: which status may follow which for which
// role, the read-only rule, the history of changes and protocols by status.
#include "entities/Entities.h"
#include "models/unit_ProjectAccess.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TProtocolStatusModel : public TQORModel {
 public:
  explicit TProtocolStatusModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TProtocolStatusChange>()) {}
  void OpenDataSet() override {}

  // Draft -> in review (anyone); in review -> approved, rejected (power
  // user and above); rejected -> draft (anyone); approved is final.
  static std::vector<TValidationStatus> GetAllowedTransitions(TValidationStatus CurrentStatus, TDBRole UserRole);
  static bool CanTransition(TValidationStatus CurrentStatus, TValidationStatus NewStatus, TDBRole UserRole);
  static bool IsProtocolReadOnly(TValidationStatus Status) { return Status == vsApproved; }

  // Adds a history row (ChangedDate now) and flushes the manager, which also
  // writes the protocol's new status set by the caller: one unit of work.
  void RecordStatusChange(qint32 ProtocolId, TValidationStatus OldStatus, TValidationStatus NewStatus, qint32 UserId,
                          const QString &Comment);
  // A decision of the workflow: the protocol's new status, its history row
  // and the protocol's audit row (in UserId's name), as one unit of work;
  // nothing of it stays when any part fails. The transition rule is the
  // caller's to check.
  void ChangeStatus(const std::shared_ptr<TProtocol> &Protocol, TValidationStatus NewStatus, qint32 UserId,
                    const QString &Comment);
  // Oldest change first.
  std::vector<std::shared_ptr<TProtocolStatusChange>> GetStatusHistory(qint32 ProtocolId);
  // Protocols (never notes) with that status, oldest first; only those
  // created by UserId when it is above 0. Protocols of items in the recycle
  // bin are left out.
  std::vector<std::shared_ptr<TProtocol>> GetProtocolsByStatus(TValidationStatus Status, qint32 UserId);
  // The same, only those on items of projects Reader may read by the
  // project access rule.
  std::vector<std::shared_ptr<TProtocol>> GetProtocolsByStatus(TValidationStatus Status, qint32 UserId,
                                                               const TAccessUser &Reader);

 private:
  TCriteria<TProtocol> byStatus(TValidationStatus Status, qint32 UserId);
  // Without a reader: every project.
  std::vector<std::shared_ptr<TProtocol>> listed(TValidationStatus Status, qint32 UserId, const TAccessUser *Reader);

  TProtocolStatusChangeDictionary Dic;
  TProtocolDictionary ProtocolDic;
};
