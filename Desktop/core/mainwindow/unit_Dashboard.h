#pragma once
// The dashboard's data and behaviour without widgets: the welcome line, the
// user and time filters of supervisors and administrators, the display scale
// and the four lists, loaded with a fixed number of queries. What the lists
// show of projects follows the project access rule: the statistics list the
// projects the user may read, and the protocols and the activity feed only
// those of such projects.
#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <memory>

#include "db/TDateTime.h"
#include "entities/unit_Types.h"
#include "mainwindow/unit_DashboardModel.h"

class TObjectManager;
class TAuditLogModel;
class TItemModel;
class TProtocolStatusModel;
class TProjectsModel;
class TUserModel;
class TSettings;

// Where the dashboard reads from: the models of one object manager and the
// logged-in user. Null models: not connected, nothing is loaded.
struct TDashboardSource {
  TObjectManager *Manager = nullptr;
  TItemModel *Items = nullptr;
  TProtocolStatusModel *Protocols = nullptr;
  TProjectsModel *Projects = nullptr;
  TUserModel *Users = nullptr;
  TAuditLogModel *AuditLog = nullptr;
  qint32 UserId = 0;
  QString DisplayName;
  bool FirstVisit = false;  // the user has not worked in this notebook before
  bool Valid() const { return Manager && Items && Protocols && Projects && Users && AuditLog; }
};

class TDashboard : public QObject {
  Q_OBJECT
 public:
  using TSourceFn = std::function<TDashboardSource()>;
  using TClock = std::function<QDateTime()>;

  static constexpr int RecentCount = 20;
  static constexpr int ActivityLimit = 50;

  // Settings: where "DashboardScale" is kept (may be null: 100). ScreenDpi
  // scales the sizes as the scale does (96 = 1).
  TDashboard(TSourceFn Source, TSettings *Settings, double ScreenDpi = 96.0, TClock Clock = {}, QObject *Parent = nullptr);
  ~TDashboard() override;

  // Reloads everything for the role (at binding, the Dashboard command and "Refresh").
  void LoadData(TDBRole Role);
  TDBRole UserRole() const { return FUserRole; }

  bool FiltersVisible() const { return FUserRole == dbSuper || FUserRole == dbAdmin; }
  bool ProtocolsVisible() const { return FUserRole != dbGuest; }
  bool ActivityVisible() const { return FUserRole != dbGuest; }

  // "All Users" and the display names of the active users who are neither
  // supervisors nor administrators.
  const QStringList &UserFilterEntries() const { return FUserFilterEntries; }
  int UserFilterIndex() const { return FUserFilterIndex; }
  static QStringList TimeRangeEntries();
  int TimeRangeIndex() const { return FTimeRangeIndex; }
  // Changing a filter reloads the lists.
  void SetUserFilterIndex(int Index);
  void SetTimeRangeIndex(int Index);
  qint32 FilterUserId() const { return FFilterUserId; }
  TDateTime FilterDateFrom() const { return FFilterDateFrom; }

  static QStringList ScaleEntries();
  // The entry of the stored scale; "100%" when it is not in the list.
  int ScaleIndex() const;
  // Text without its last character as a number (100 when it is none); stored.
  void SetScaleText(const QString &Text);
  int Scale() const { return FScale; }
  // Scale x screen pixels per inch / 96.
  int ScalePct() const { return FScalePct; }
  int Scaled(int Size) const { return Size * FScalePct / 100; }

  QString Greeting() const { return FGreeting; }
  QString RoleDate() const { return FRoleDate; }
  QString Initials() const { return FInitials; }
  QColor AvatarColor() const { return FAvatarColor; }

  TDashboardListModel *List(TDashboardList Which) const { return FLists[size_t(Which)]; }

  // A double click on a row of the recent items or the protocols.
  void Activate(TDashboardList Which, int Row);
  // Where an activity entry leads: the item (or project, folder) its record
  // belongs to; or nothing, with what the user is told instead.
  struct TActivityTarget {
    qint32 ProjectId = 0, ItemId = 0, FolderId = -1;
    QString Notice;
  };
  static TActivityTarget ActivityTarget(const TDashboardSource &Source, int EntityType, qint32 EntityId);

  // "just now", "45m ago", "3h ago", "yesterday", "4d ago", "1w ago", "Jan 5".
  static QString RelativeTime(const QDateTime &When, const QDateTime &Now);

 signals:
  void NavigateItem(qint32 ProjectId, qint32 ItemId, qint32 FolderId);
  void Loaded();
  void ScaleChanged();

 private:
  void LoadLists();
  QDateTime Now() const { return FClock ? FClock() : QDateTime::currentDateTime(); }
  void ApplyFilters();

  TSourceFn FSource;
  TSettings *FSettings;
  double FDpi;
  TClock FClock;
  TDBRole FUserRole = dbGuest;
  QStringList FUserFilterEntries;
  std::vector<qint32> FFilterUserIds;
  int FUserFilterIndex = 0;
  int FTimeRangeIndex = -1;
  qint32 FFilterUserId = -1;
  TDateTime FFilterDateFrom;
  int FScale = 100;
  int FScalePct = 100;
  QString FGreeting, FRoleDate, FInitials;
  QColor FAvatarColor;
  std::map<qint32, QString> FUserNameCache;
  std::map<qint32, QString> FProjectNameCache;
  std::array<TDashboardListModel *, 4> FLists{};
};
