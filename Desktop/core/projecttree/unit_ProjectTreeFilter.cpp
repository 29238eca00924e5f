/*
 * Implements the text filter as a proxy over the tree's source model, reading kind, title and
 * description through the view model's roles. A project or folder is kept by searching its subtree
 * depth first for a match, and a folder also looks up through its ancestors to its project. Other
 * kinds of row are kept whatever the text.
 */
#include "projecttree/unit_ProjectTreeFilter.h"

#include "projecttree/unit_ProjectTreeVM.h"

// Dynamic filtering is off, so rows are not filtered again as source data changes; SetFilterText
// runs the filter again through invalidateFilter.
TProjectTreeFilter::TProjectTreeFilter(QObject *Parent) : QSortFilterProxyModel(Parent) { setDynamicSortFilter(false); }

void TProjectTreeFilter::SetFilterText(const QString &Text) {
  // Setting the same text again does not run the filter again.
  if (Text == FFilterText) return;
  FFilterText = Text;
  invalidateFilter();
}

bool TProjectTreeFilter::matches(const QModelIndex &SourceIndex) const {
  const QAbstractItemModel *m = sourceModel();
  return m->data(SourceIndex, TProjectTreeVM::TitleRole).toString().contains(FFilterText, Qt::CaseInsensitive) ||
         m->data(SourceIndex, TProjectTreeVM::DescriptionRole).toString().contains(FFilterText, Qt::CaseInsensitive);
}

bool TProjectTreeFilter::subtreeMatches(const QModelIndex &SourceIndex) const {
  const QAbstractItemModel *m = sourceModel();
  std::vector<QModelIndex> pending{SourceIndex};
  while (!pending.empty()) {
    const QModelIndex i = pending.back();
    pending.pop_back();
    if (matches(i)) return true;
    // This is a depth-first search over the source model. The first matching node ends it, so a
    // project whose own text matches stops before its folders are read.
    for (int r = 0, n = m->rowCount(i); r < n; ++r) pending.push_back(m->index(r, 0, i));
  }
  return false;
}

bool TProjectTreeFilter::filterAcceptsRow(int SourceRow, const QModelIndex &SourceParent) const {
  // Empty text keeps every row.
  if (FFilterText.isEmpty()) return true;
  const QAbstractItemModel *m = sourceModel();
  const QModelIndex i = m->index(SourceRow, 0, SourceParent);
  switch (TTreeNodeKind(m->data(i, TProjectTreeVM::KindRole).toInt())) {
    case TTreeNodeKind::Project:
      return subtreeMatches(i);
    case TTreeNodeKind::Folder: {
      // Walks up from the folder's parent to its project node, so a sub-folder at any depth is
      // kept when the project's own text matches.
      QModelIndex project = SourceParent;
      while (project.isValid() && TTreeNodeKind(m->data(project, TProjectTreeVM::KindRole).toInt()) != TTreeNodeKind::Project)
        project = project.parent();
      return (project.isValid() && matches(project)) || subtreeMatches(i);
    }
    default:
      return true;
  }
}
