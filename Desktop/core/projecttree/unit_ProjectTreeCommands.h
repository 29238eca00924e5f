#pragma once
#include <optional>
// The project tree's commands as the user runs them: the rule is asked
// first, dialogs and questions come through ports, the view model makes the
// change. The frame only forwards its actions here and refills when told.
#include <QModelIndex>
#include <QString>

#include <functional>

#include "shared/unit_DlgConstants.h"
#include "projecttree/unit_ProjectTreeVM.h"

class IPrompter;
class TProjectPermissionsLogic;

// What the project dialog edits.
struct TProjectDialogValues {
  QString Title;
  QString Description;
  bool Archived = false;
};

class IProjectTreeDialogs {
 public:
  virtual ~IProjectTreeDialogs() = default;
  // Noun "project" or "folder"; WithArchived offers the archived box (edit mode).
  virtual bool ProjectDialog(TDlgMode Mode, const QString &Noun, TProjectDialogValues &Values, bool WithArchived) = 0;
  // True when a permission was granted or revoked.
  virtual bool ShareDialog(TProjectPermissionsLogic &Logic) = 0;
};

class TProjectTreeCommands {
 public:
  TProjectTreeCommands(TProjectTreeVM &VM, IPrompter &Prompter, IProjectTreeDialogs &Dialogs)
      : FVM(VM), FPrompter(Prompter), FDialogs(Dialogs) {}

  // The data-quality report for a project and folder (folder 0: the whole
  // project); the command is offered only when one is set.
  std::function<void(qint32 ProjectId, qint32 FolderId)> OnDataQuality;
  // Puts text on the clipboard.
  std::function<void(const QString &)> OnCopyText;

  // Runs the command for the node (an index of the view model, or invalid).
  // True when the tree is to be refilled and its selection restored.
  bool Run(TTreeCommand Command, const QModelIndex &Index);
  // A drop as the frame reports it; True when the tree is to be refilled.
  bool Drop(const TDragSource &Source, const QModelIndex &Target, TDropPosition Position);

 private:
  // The project's or folder's dialog values as stored now; nullopt when it is gone.
  std::optional<TProjectDialogValues> storedValues(bool Project, qint32 Id);
  bool newProject(const QModelIndex &Index);
  bool newFolder(const QModelIndex &Index);
  bool edit(const QModelIndex &Index);
  bool remove(const QModelIndex &Index);
  bool moveUp(const QModelIndex &Index);
  bool share(const QModelIndex &Index);
  bool toggleFavorite(const QModelIndex &Index);
  // Shows why an operation the rules allowed was refused after all.
  bool report(bool Done);

  TProjectTreeVM &FVM;
  IPrompter &FPrompter;
  IProjectTreeDialogs &FDialogs;
};
