#include "projecttree/unit_ProjectTreeCommands.h"

#include "projecttree/unit_ProjectPermissionsLogic.h"
#include "shared/unit_Prompter.h"

namespace {

QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

}  // namespace

bool TProjectTreeCommands::report(bool Done) {
  if (!Done && !FVM.LastRefusal().isEmpty()) FPrompter.Warn(FVM.LastRefusal());
  return true;  // refilled either way: a conflict may have changed what is shown
}

bool TProjectTreeCommands::Run(TTreeCommand Command, const QModelIndex &Index) {
  if (!FVM.Check(Command, Index)) return false;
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
  return report(FVM.AddProject(v.Title, v.Description, owner > 0 ? owner : FVM.UserId()) != nullptr);
}

bool TProjectTreeCommands::newFolder(const QModelIndex &Index) {
  TProjectDialogValues v;
  if (!FDialogs.ProjectDialog(dmNew, QStringLiteral("folder"), v, false)) return false;
  const bool folder = FVM.KindOf(Index) == TTreeNodeKind::Folder;
  return report(FVM.AddFolder(v.Title, v.Description, folder ? FVM.IdOf(Index) : 0, FVM.ProjectIdOf(Index)) != nullptr);
}

bool TProjectTreeCommands::edit(const QModelIndex &Index) {
  TProjectDialogValues v;
  v.Title = Index.data(TProjectTreeVM::TitleRole).toString();
  v.Description = Index.data(TProjectTreeVM::DescriptionRole).toString();
  if (FVM.KindOf(Index) == TTreeNodeKind::Project) {
    v.Archived = Index.data(TProjectTreeVM::ArchivedRole).toBool();
    if (!FDialogs.ProjectDialog(dmEdit, QStringLiteral("project"), v, true)) return false;
    return report(FVM.UpdateProject(FVM.IdOf(Index), v.Title, v.Archived, v.Description));
  }
  if (!FDialogs.ProjectDialog(dmEdit, QStringLiteral("folder"), v, false)) return false;
  return report(FVM.UpdateFolder(FVM.IdOf(Index), v.Title, v.Description));
}

bool TProjectTreeCommands::remove(const QModelIndex &Index) {
  const QString title = Index.data(TProjectTreeVM::TitleRole).toString();
  const qint32 id = FVM.IdOf(Index);
  if (FVM.KindOf(Index) == TTreeNodeKind::Project) {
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
  return FDialogs.ShareDialog(logic) || logic.Changed();
}

bool TProjectTreeCommands::toggleFavorite(const QModelIndex &Index) {
  const QString title = Index.data(TProjectTreeVM::TitleRole).toString();
  if (FVM.KindOf(Index) == TTreeNodeKind::Project)
    FVM.ToggleFavorite(ftProject, FVM.IdOf(Index), title, 0);
  else
    FVM.ToggleFavorite(ftFolder, FVM.ProjectIdOf(Index), title, FVM.IdOf(Index));
  return true;
}

bool TProjectTreeCommands::Drop(const TDragSource &Source, const QModelIndex &Target, TDropPosition Position) {
  const TProjectTreeVM::TDropOutcome out = FVM.Drop(Source, Target, Position);
  if (!out.Changed && !out.Refusal.isEmpty()) FPrompter.Warn(out.Refusal);
  if (out.PublishAfter) FVM.Publish(*out.PublishAfter);
  return out.Changed || out.Refusal.isEmpty();
}
