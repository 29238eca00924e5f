/*
 * Builds the audit dialogs' objects from a session. Each factory first reads the session's data
 * model and returns null when there is none or nobody is logged in; otherwise the result acts for
 * that model's user. Project access is read anew through TProjectAccessReader on each call, with
 * the session's current role, so a share that has ended since the user's last visit is refused.
 * DataQualityRule only proposes a target, and RunDataQuality checks the project's existence and
 * access again before the audit runs.
 */
#include "audit/unit_AuditSession.h"

#include "entities/Entities.h"
#include "models/unit_AuditLogModel.h"
#include "models/unit_AuditModel.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "audit/unit_AuditLogVM.h"
#include "audit/unit_AuditReportVM.h"
#include "audit/unit_AuditRuleLogic.h"
#include "unit_DataModel.h"
#include "startup/unit_Session.h"

std::unique_ptr<TAuditLogVM> MakeAuditLogVM(TSession &Session, QObject *Parent) {
  TDataModel *dm = Session.DataModel();
  if (!dm || !dm->User()) return nullptr;
  std::vector<TAuditLogVM::TUserChoice> users;
  // The choices list every user the user model holds, as id and display name.
  for (const auto &u : dm->Users().List()) users.push_back({u->Id, u->DisplayName()});
  // Entries follow the project access rule of the session's user and role.
  TProjectAccessReader reader(dm->Manager());
  return std::make_unique<TAuditLogVM>(dm->AuditLog(), std::move(users), reader.User(dm->User()->Id, Session.Role()), Parent);
}

std::unique_ptr<TAuditRuleLogic> MakeAuditRuleLogic(TSession &Session, IPrompter &Prompter) {
  TDataModel *dm = Session.DataModel();
  if (!dm || !dm->User()) return nullptr;
  return std::make_unique<TAuditRuleLogic>(dm->Manager(), dm->AuditRules(), Prompter, dm->User()->Id);
}

namespace {

// The report names every item of its project: only for a project the user
// may read now (the last place may be from a session before a share ended).
bool mayRead(TSession &Session, TDataModel &Dm, qint32 ProjectId) {
  TProjectAccessReader reader(Dm.Manager());
  return Dm.User() && CanReadProject(reader.Access(reader.User(Dm.User()->Id, Session.Role()), ProjectId));
}

}  // namespace

TCommandRule DataQualityRule(TSession &Session, TAuditTarget &Target) {
  TDataModel *dm = Session.DataModel();
  // Cleared first, so the caller gets zeros when there is no user, no last project or no read
  // access.
  Target = {};
  if (dm && dm->User()) {
    const auto &h = dm->History().Current();
    if (h.LastProject > 0 && mayRead(Session, *dm, h.LastProject)) {
      Target.ProjectId = h.LastProject;
      // A last folder of 0 or below becomes 0, the whole project: LastFolder -1 gives FolderId 0.
      Target.FolderId = h.LastFolder > 0 ? h.LastFolder : 0;
    }
  }
  // The rule depends on the project id alone, which is 0 when nothing qualified.
  return NeedsProject(Target.ProjectId);
}

std::unique_ptr<TAuditReportVM> RunDataQuality(TSession &Session, qint32 ProjectId, qint32 FolderId, QObject *Parent) {
  TDataModel *dm = Session.DataModel();
  // An unknown project id gives null before any access is read.
  if (!dm || !dm->User() || ProjectId <= 0 || !dm->Manager().Find<TProject>(ProjectId)) return nullptr;
  if (!mayRead(Session, *dm, ProjectId)) return nullptr;
  // A folder id of 0 or below audits the whole project.
  return std::make_unique<TAuditReportVM>(dm->AuditRules().RunAudit(ProjectId, FolderId > 0 ? FolderId : 0), Parent);
}
