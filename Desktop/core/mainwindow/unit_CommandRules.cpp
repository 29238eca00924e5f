/*
 * Decides whether main-window commands may run, giving a rule whose reason is shown to the user.
 * The import rule checks, in this order, that a project is chosen, exists, is not archived, is
 * writable by the user and owns the folder, and it stops at the first failure.
 */
#include "mainwindow/unit_CommandRules.h"

#include "entities/Entities.h"
#include "models/unit_ProjectAccess.h"
#include "orm/ObjectManager.h"

TCommandRule NeedsProject(qint32 LastProjectId) {
  if (LastProjectId <= 0) return TCommandRule::No(QStringLiteral("Please select a project first."));
  return TCommandRule::Yes();
}

TCommandRule ImportPackageRule(TObjectManager &Manager, qint32 UserId, TDBRole Role, qint32 ProjectId, qint32 FolderId) {
  // Reuses the project check, so a project id of 0 or less gets the same "select a project"
  // reason.
  if (const TCommandRule r = NeedsProject(ProjectId); !r.Allowed) return r;
  const auto project = Manager.Find<TProject>(ProjectId);
  if (!project) return TCommandRule::No(QStringLiteral("The selected project no longer exists."));
  if (project->IsArchived)
    return TCommandRule::No(QStringLiteral("The selected project is archived; nothing can be imported into it."));
  TProjectAccessReader access(Manager);
  if (!CanWriteProject(access.Access(access.User(UserId, Role), ProjectId)))
    return TCommandRule::No(QStringLiteral("You have no write access to the selected project."));
  // A folder id of 0 or less means the top level and needs no folder lookup.
  if (FolderId > 0) {
    if (!project->GetFolder(FolderId))
      return TCommandRule::No(QStringLiteral("The selected folder does not belong to the selected project."));
  }
  return TCommandRule::Yes();
}
