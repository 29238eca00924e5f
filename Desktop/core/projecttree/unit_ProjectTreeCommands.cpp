/*
 * Runs the project tree's commands. Run asks the view model whether the command is allowed at
 * Index, then dispatches to a handler. Each handler prompts through the dialogs or the prompter
 * and calls the view model. Its result tells the caller whether to refill the tree. report turns a
 * failed view-model call into a warning carrying its refusal text. edit repeats its dialog after
 * an optimistic-lock or conflict error, merging the user's edits over the stored values.
 */
#include "projecttree/unit_ProjectTreeCommands.h"

#include "projecttree/unit_ProjectPermissionsLogic.h"
#include "db/Connection.h"
#include "entities/Entities.h"
#include "models/unit_ProjectsModel.h"
#include "orm/ObjectManager.h"
#include "shared/unit_DesktopLog.h"
#include "shared/unit_Prompter.h"

namespace {

QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

}  // namespace

// Always true. A warning appears only when the call failed and the view model left a refusal.
bool TProjectTreeCommands::report(bool Done) {
  if (!Done && !FVM.LastRefusal().isEmpty()) FPrompter.Warn(FVM.LastRefusal());
  return true;  // refilled either way: a conflict may have changed what is shown
}

bool TProjectTreeCommands::Run(TTreeCommand Command, const QModelIndex &Index) {
  if (const TRuleAnswer rule = FVM.Check(Command, Index); !rule) {
    // Reached by a key while the entry is greyed out: the user learns what to do.
    if (Command == TTreeCommand::NewProject && !rule.Reason.isEmpty()) FPrompter.Warn(rule.Reason);
    return false;
  }
  switch (Command) {
    case TTreeCommand::NewProject:
      return newProject(Index);
    case TTreeCommand::NewFolder:
      return newFolder(Index);
    case TTreeCommand::Edit:
      return edit(Index);
    case TTreeCommand::Delete:
      return remove(Index);
    case TTreeCommand::MoveUp:
      return moveUp(Index);
    case TTreeCommand::Archive:
      return report(FVM.ToggleArchive(FVM.IdOf(Index)));
    case TTreeCommand::Share:
      return share(Index);
    case TTreeCommand::Refresh:
      FVM.EvictCache();
      return true;
    case TTreeCommand::ShowArchived:
      FVM.SetShowArchived(!FVM.ShowArchived());
      return true;
    case TTreeCommand::CopyMcpLink:
      if (OnCopyText) OnCopyText(FVM.McpLink(Index));
      // Copying a link and opening the data-quality view change nothing in the tree, so they ask
      // for no refill.
      return false;
    case TTreeCommand::ToggleFavorite:
      return toggleFavorite(Index);
    case TTreeCommand::RemoveFavorite:
      FVM.RemoveFavorite(FVM.IdOf(Index));
      return true;
    case TTreeCommand::DataQuality:
      if (OnDataQuality) {
        const bool folder = FVM.KindOf(Index) == TTreeNodeKind::Folder;
        OnDataQuality(FVM.ProjectIdOf(Index), folder ? FVM.IdOf(Index) : 0);
      }
      return false;
  }
  return false;
}

bool TProjectTreeCommands::newProject(const QModelIndex &Index) {
  TProjectDialogValues v;
  if (!FDialogs.ProjectDialog(dmNew, QStringLiteral("project"), v, false)) return false;
  const qint32 owner = FVM.BranchUserIdOf(Index);
  // A positive branch user id makes the new project that user's. Otherwise the current user owns
  // it.
  return report(FVM.AddProject(v.Title, v.Description, owner > 0 ? owner : FVM.UserId()) != nullptr);
}

bool TProjectTreeCommands::newFolder(const QModelIndex &Index) {
  TProjectDialogValues v;
  if (!FDialogs.ProjectDialog(dmNew, QStringLiteral("folder"), v, false)) return false;
  const bool folder = FVM.KindOf(Index) == TTreeNodeKind::Folder;
  // A project index gives parent 0, meaning the project's top level.
  return report(FVM.AddFolder(v.Title, v.Description, folder ? FVM.IdOf(Index) : 0, FVM.ProjectIdOf(Index)) != nullptr);
}

bool TProjectTreeCommands::edit(const QModelIndex &Index) {
  const bool project = FVM.KindOf(Index) == TTreeNodeKind::Project;
  const qint32 id = FVM.IdOf(Index);
  TProjectDialogValues v;
  v.Title = Index.data(TProjectTreeVM::TitleRole).toString();
  v.Description = Index.data(TProjectTreeVM::DescriptionRole).toString();
  if (project) v.Archived = Index.data(TProjectTreeVM::ArchivedRole).toBool();
  // What the dialog opened with: after another user's save, a field the user
  // left as it was shows what is stored now.
  TProjectDialogValues opened = v;
  for (;;) {
    if (!FDialogs.ProjectDialog(dmEdit, project ? QStringLiteral("project") : QStringLiteral("folder"), v, project)) return false;
    try {
      return report(project ? FVM.UpdateProject(id, v.Title, v.Archived, v.Description)
                            : FVM.UpdateFolder(id, v.Title, v.Description));
    } catch (const std::exception &e) {
      const auto *db = dynamic_cast<const qor::db::EDatabaseError *>(&e);
      // Only optimistic-lock errors and database conflicts are retried. Any other exception leaves
      // edit unhandled.
      if (!dynamic_cast<const EOptimisticLock *>(&e) && !(db && db->isConflict())) throw;
      qor::log::Caught(lcDesktop, QStringLiteral("Saving %1 %2").arg(project ? "project" : "folder").arg(quoted(v.Title)));
    }
    // Another user's save came first: the dialog again, with what was typed
    // over the record as stored now.
    const std::optional<TProjectDialogValues> stored = storedValues(project, id);
    if (!stored) {
      FPrompter.Warn(QStringLiteral("This record was deleted by another user while you were editing it.\r\n"
                                    "Your changes cannot be saved."));
      // True so the refill removes the deleted record from the tree.
      return true;
    }
    // A field the user left as opened takes the stored value, and an edited field keeps the edit.
    // For example: opened Title "A", typed "B", stored "C" keeps "B". Opened Description "x",
    // unchanged, stored "y" gives "y".
    const auto pick = [](const auto &Was, const auto &Now, const auto &Theirs) { return Now == Was ? Theirs : Now; };
    v = {pick(opened.Title, v.Title, stored->Title), pick(opened.Description, v.Description, stored->Description),
         pick(opened.Archived, v.Archived, stored->Archived)};
    // The next conflict compares against what this dialog now shows as stored.
    opened = *stored;
    FPrompter.Warn(QStringLiteral("This record was modified by another user while you were editing it.\r\n"
                                  "Your changes are still in the dialog; the fields you did not change show what is "
                                  "stored now. Save again to store your changes, or Cancel."));
  }
}

std::optional<TProjectDialogValues> TProjectTreeCommands::storedValues(bool Project, qint32 Id) {
  TObjectManager &m = FVM.Models().Projects->Manager();
  const auto &cls = Project ? m.Schema().of<TProject>() : m.Schema().of<TFolder>();
  // The held copy is the one the other save overtook: read as stored now.
  if (const auto held = m.FindHeld(cls, qint64(Id))) m.Evict(held);
  if (Project) {
    const auto p = m.Find<TProject>(Id);
    if (!p) return std::nullopt;
    return TProjectDialogValues{p->Title, p->Description, p->IsArchived};
  }
  const auto f = m.Find<TFolder>(Id);
  if (!f) return std::nullopt;
  // Folders have no archived flag, so it is always false for them.
  return TProjectDialogValues{f->Title, f->Description, false};
}

bool TProjectTreeCommands::remove(const QModelIndex &Index) {
  const QString title = Index.data(TProjectTreeVM::TitleRole).toString();
  const qint32 id = FVM.IdOf(Index);
  if (FVM.KindOf(Index) == TTreeNodeKind::Project) {
    // Any result other than dcOK refuses deletion, and the message changes when the contents are
    // in the recycle bin.
    if (const TDeleteCheck check = FVM.CanDeleteProject(id); check != dcOK) {
      FPrompter.Warn(QStringLiteral("Cannot delete project ") + quoted(title) +
                     QStringLiteral(" because it contains folders or items.\r\n") +
                     (check == dcInRecycleBin ? QStringLiteral("Items of it are in the recycle bin: restore or delete them there first.")
                                              : QStringLiteral("Remove all contents first.")));
      return false;
    }
    if (FPrompter.Ask(QStringLiteral("Are you sure you want to permanently delete project ") + quoted(title) +
                          QStringLiteral("?\r\n\r\nThis action cannot be undone."),
                      IPrompter::Yes | IPrompter::No, IPrompter::No) != IPrompter::Yes)
      return false;
    return report(FVM.DeleteProject(id));
  }
  // For folders, only dcNotEmpty refuses. Any other check result goes on to the question.
  if (FVM.CanDeleteFolder(id) == dcNotEmpty) {
    FPrompter.Warn(QStringLiteral("Cannot delete folder ") + quoted(title) +
                   QStringLiteral(" because it contains items or subfolders."));
    return false;
  }
  if (FPrompter.Ask(QStringLiteral("Delete folder ") + quoted(title) + QStringLiteral("?"), IPrompter::Yes | IPrompter::No,
                    IPrompter::No) != IPrompter::Yes)
    return false;
  return report(FVM.DeleteFolder(id));
}

bool TProjectTreeCommands::moveUp(const QModelIndex &Index) {
  // A folder whose parent is a project is already at the top level.
  if (FVM.KindOf(Index.parent()) != TTreeNodeKind::Folder) {
    FPrompter.Inform(QStringLiteral("This folder is already at the top level."));
    return false;
  }
  return report(FVM.ReparentFolderUp(FVM.IdOf(Index)));
}

bool TProjectTreeCommands::share(const QModelIndex &Index) {
  const TProjectTreeModels &m = FVM.Models();
  if (!m.Permissions || !m.Users) return false;
  TProjectPermissionsLogic logic(*m.Permissions, *m.Users, FVM.IdOf(Index), FVM.CurrentUser());
  if (!logic.IsValid()) return false;
  // Grants and revokes are written at once, so the tree refills even when the dialog is cancelled
  // after changes.
  return FDialogs.ShareDialog(logic) || logic.Changed();
}

bool TProjectTreeCommands::toggleFavorite(const QModelIndex &Index) {
  const QString title = Index.data(TProjectTreeVM::TitleRole).toString();
  // A project favourite stores the project id with folder 0. A folder favourite stores its project
  // id and its own id.
  if (FVM.KindOf(Index) == TTreeNodeKind::Project)
    FVM.ToggleFavorite(ftProject, FVM.IdOf(Index), title, 0);
  else
    FVM.ToggleFavorite(ftFolder, FVM.ProjectIdOf(Index), title, FVM.IdOf(Index));
  return true;
}

bool TProjectTreeCommands::Drop(const TDragSource &Source, const QModelIndex &Target, TDropPosition Position) {
  const TProjectTreeVM::TDropOutcome out = FVM.Drop(Source, Target, Position);
  // Warns only when nothing changed and a refusal was given.
  if (!out.Changed && !out.Refusal.isEmpty()) FPrompter.Warn(out.Refusal);
  if (out.PublishAfter) FVM.Publish(*out.PublishAfter);
  // False only for a refusal that changed nothing.
  return out.Changed || out.Refusal.isEmpty();
}
