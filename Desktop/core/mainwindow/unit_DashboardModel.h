#pragma once
// One list of the dashboard (recent items, protocols awaiting review,
// project statistics, activity feed) as a list model: each row carries the
// texts and colours the dashboard draws and the ids a double click uses.
#include <QAbstractListModel>
#include <QColor>
#include <QString>

#include <functional>
#include <vector>

enum class TDashboardList { RecentItems, Protocols, Projects, Activity };

struct TDashboardRow {
  qint32 Id = 0;  // item, protocol, project or audit entry
  QString Title;
  QString Detail;      // the second line
  QString TimeText;    // right-aligned relative time (recent items)
  QColor Accent;       // dot or square
  QString StatusText;  // "DRAFT", "IN REVIEW"
  QColor StatusColor;
  bool Archived = false;
  double BarFraction = -1;  // procedures / (procedures + sub-items); -1: no bar
  qint32 ProjectId = 0;
  qint32 ItemId = 0;
  qint32 FolderId = 0;
  int EntityType = -1;  // activity: the audit entry's kind of record (TAuditEntityType) and its key
  qint32 EntityId = 0;
  bool Pending = false;  // Detail and BarFraction are read when the row is first shown
};

class TDashboardListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Roles {
    TitleRole = Qt::UserRole + 1,
    DetailRole,
    TimeTextRole,
    AccentColorRole,
    StatusTextRole,
    StatusColorRole,
    ArchivedRole,
    BarFractionRole,
    EntityIdRole,
    ProjectIdRole,
    ItemIdRole,
    FolderIdRole,
  };

  explicit TDashboardListModel(TDashboardList Kind, QObject *Parent = nullptr);

  int rowCount(const QModelIndex &Parent = {}) const override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Fills the pending rows among [First, Last) and clears their Pending.
  using TRowFiller = std::function<void(std::vector<TDashboardRow> &Rows, size_t First, size_t Last)>;
  // Filler: reads what pending rows lack, a block at a time as they are shown.
  void SetRows(std::vector<TDashboardRow> Rows, TRowFiller Filler = {});
  const TDashboardRow &Row(int I) const;
  TDashboardList Kind() const { return FKind; }

  // The panel's header title, accent colour, empty-list line and base row height.
  QString Title() const;
  QColor HeaderColor() const;
  QString EmptyText() const;
  // A guest's empty lists say what a guest can do, not what he cannot.
  void SetGuest(bool Guest) { FGuest = Guest; }
  int BaseRowHeight() const;
  // "1 item" or "N items", counting the loaded rows.
  QString CountText() const;

 private:
  TDashboardList FKind;
  bool FGuest = false;
  // Rows shown first read their pending part (a block of them at once).
  void Fill(size_t I) const;
  static constexpr size_t kBlock = 32;
  mutable std::vector<TDashboardRow> FRows;
  TRowFiller FFiller;
};
