#pragma once
// Navigation to an item from the dashboard, the search, the data-quality
// report and the project tree's audit entries: the project tree selects the
// project or folder, then the item tree selects the item. The trees
// implement these interfaces when they are placed into the main window.
#include <QtGlobal>

#include <functional>

// The one shape of a navigation callback, in NavigateToItem's order: the
// dialogs that jump to an item (search, data-quality report) all take it.
using TNavigateProc = std::function<void(qint32 ProjectId, qint32 ItemId, qint32 FolderId)>;

class IProjectTreeNavigation {
 public:
  virtual ~IProjectTreeNavigation() = default;
  virtual void SelectProject(qint32 ProjectId) = 0;
  virtual void SelectFolder(qint32 FolderId) = 0;
};

class IItemTreeNavigation {
 public:
  virtual ~IItemTreeNavigation() = default;
  virtual void SelectItem(qint32 ItemId) = 0;
};

// A folder id of 0 or less selects the project, else the folder; then the
// item. A missing tree is skipped.
inline void NavigateToItem(IProjectTreeNavigation *Projects, IItemTreeNavigation *Items, qint32 ProjectId, qint32 ItemId,
                           qint32 FolderId) {
  if (Projects) {
    if (FolderId <= 0)
      Projects->SelectProject(ProjectId);
    else
      Projects->SelectFolder(FolderId);
  }
  if (Items) Items->SelectItem(ItemId);
}
