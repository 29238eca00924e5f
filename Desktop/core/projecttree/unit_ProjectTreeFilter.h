#pragma once
// The project tree's text filter over TProjectTreeVM. A project stays when
// its title or description contains the text (ignoring case) or one of its
// folders' does; a folder stays when its project matches, when it matches,
// or when a folder below it matches (so a nested match keeps its path).
// User branches, the favourites branch and favourites always stay.
#include <QSortFilterProxyModel>

class TProjectTreeFilter : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit TProjectTreeFilter(QObject *Parent = nullptr);

  const QString &FilterText() const { return FFilterText; }
  void SetFilterText(const QString &Text);

 protected:
  bool filterAcceptsRow(int SourceRow, const QModelIndex &SourceParent) const override;

 private:
  bool matches(const QModelIndex &SourceIndex) const;
  bool subtreeMatches(const QModelIndex &SourceIndex) const;

  QString FFilterText;
};
