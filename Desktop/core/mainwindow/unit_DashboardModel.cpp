/*
 * Holds the rows of one dashboard list and exposes them through named roles. Rows can arrive
 * pending. Reading a row's detail, tooltip or bar fraction, or fetching it with Row, fills the
 * whole block of kBlock rows around it through the filler given with the rows. This way a long
 * list is counted in pieces as it is shown. Title, header colour, empty text and row height depend
 * only on the list kind.
 */
#include "mainwindow/unit_DashboardModel.h"

#include <algorithm>

TDashboardListModel::TDashboardListModel(TDashboardList Kind, QObject *Parent) : QAbstractListModel(Parent), FKind(Kind) {}

// A flat list: any valid parent has no children.
int TDashboardListModel::rowCount(const QModelIndex &Parent) const { return Parent.isValid() ? 0 : int(FRows.size()); }

QVariant TDashboardListModel::data(const QModelIndex &Index, int Role) const {
  // Invalid indexes, and indexes with a parent, give an empty variant.
  if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const TDashboardRow &r = FRows[size_t(Index.row())];
  // Only these roles need the filled counts. r refers into FRows, so the switch returns the values
  // Fill just wrote.
  if (r.Pending && (Role == Qt::ToolTipRole || Role == DetailRole || Role == BarFractionRole)) Fill(size_t(Index.row()));
  switch (Role) {
    case Qt::DisplayRole:
    case TitleRole:
      return r.Title;
    case Qt::ToolTipRole:
    case DetailRole:
      return r.Detail;
    case TimeTextRole:
      return r.TimeText;
    case AccentColorRole:
      return r.Accent;
    case StatusTextRole:
      return r.StatusText;
    case StatusColorRole:
      return r.StatusColor;
    case ArchivedRole:
      return r.Archived;
    case BarFractionRole:
      return r.BarFraction;
    case EntityIdRole:
      return r.Id;
    case ProjectIdRole:
      return r.ProjectId;
    case ItemIdRole:
      return r.ItemId;
    case FolderIdRole:
      return r.FolderId;
    default:
      return {};
  }
}

QHash<int, QByteArray> TDashboardListModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  // Adds the custom roles to Qt's default role names.
  names.insert({{TitleRole, "title"},
                {DetailRole, "detail"},
                {TimeTextRole, "timeText"},
                {AccentColorRole, "accentColor"},
                {StatusTextRole, "statusText"},
                {StatusColorRole, "statusColor"},
                {ArchivedRole, "archived"},
                {BarFractionRole, "barFraction"},
                {EntityIdRole, "entityId"},
                {ProjectIdRole, "projectId"},
                {ItemIdRole, "itemId"},
                {FolderIdRole, "folderId"}});
  return names;
}

void TDashboardListModel::SetRows(std::vector<TDashboardRow> Rows, TRowFiller Filler) {
  beginResetModel();
  FRows = std::move(Rows);
  FFiller = std::move(Filler);
  // Without a filler nothing can fill the rows, so all are marked filled at once.
  if (!FFiller)
    for (TDashboardRow &r : FRows) r.Pending = false;
  endResetModel();
}

const TDashboardRow &TDashboardListModel::Row(int I) const {
  // at() throws for an index outside the rows; Activate checks the range before calling.
  const TDashboardRow &r = FRows.at(size_t(I));
  if (r.Pending) Fill(size_t(I));
  return r;
}

void TDashboardListModel::Fill(size_t I) const {
  const size_t first = I / kBlock * kBlock;
  const size_t last = std::min(FRows.size(), first + kBlock);
  if (FFiller) FFiller(FRows, first, last);
  // The block is marked filled even when the filler found nothing or failed, so each block is read
  // at most once per SetRows.
  for (size_t i = first; i < last; ++i) FRows[i].Pending = false;
}

QString TDashboardListModel::Title() const {
  switch (FKind) {
    case TDashboardList::RecentItems:
      return QStringLiteral("Recent Items");
    case TDashboardList::Protocols:
      return QStringLiteral("Protocols Awaiting Review");
    case TDashboardList::Projects:
      return QStringLiteral("Project Statistics");
    case TDashboardList::Activity:
      return QStringLiteral("Activity Feed");
  }
  // Reached only for a value outside the enumeration.
  return {};
}

QColor TDashboardListModel::HeaderColor() const {
  switch (FKind) {
    case TDashboardList::RecentItems:
      return QColor(0x3A, 0x80, 0xB0);
    case TDashboardList::Protocols:
      return QColor(0xD0, 0x80, 0x00);
    case TDashboardList::Projects:
      return QColor(0x40, 0x90, 0x80);
    case TDashboardList::Activity:
      return QColor(0x70, 0x60, 0x99);
  }
  return {};
}

QString TDashboardListModel::EmptyText() const {
  // Guests get their own texts for the recent items and projects lists only.
  if (FGuest && FKind == TDashboardList::RecentItems)
    return QStringLiteral("As a guest you read the projects shared with you: pick one in the project tree");
  if (FGuest && FKind == TDashboardList::Projects)
    return QStringLiteral("No project is shared with you yet — ask a project's owner to share it with you (guests read only)");
  switch (FKind) {
    case TDashboardList::RecentItems:
      return QStringLiteral("No recent items — start by creating a new experiment");
    case TDashboardList::Protocols:
      return QStringLiteral("All caught up! No protocols awaiting review");
    case TDashboardList::Projects:
      return QStringLiteral("No projects yet");
    case TDashboardList::Activity:
      return QStringLiteral("No recent activity");
  }
  return {};
}

int TDashboardListModel::BaseRowHeight() const {
  switch (FKind) {
    case TDashboardList::RecentItems:
    case TDashboardList::Protocols:
      return 52;
    case TDashboardList::Projects:
      return 48;
    case TDashboardList::Activity:
      return 40;
  }
  return 40;
}

QString TDashboardListModel::CountText() const {
  const int n = int(FRows.size());
  // The singular is used only for exactly one, so an empty list reads "0 items".
  return QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}
