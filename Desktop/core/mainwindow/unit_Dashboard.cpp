/*
 * Loads the dashboard's four lists and turns double clicks on their rows into navigation signals.
 * LoadData rebuilds the user filter for supervisors and administrators. ApplyFilters then turns
 * the chosen indexes into a user id and a start date, and LoadLists queries statistics, recent
 * items, in-review protocols and the audit log and hands the rows to the list models. The source
 * is fetched anew for each load and each activation. Project counts are not read at load: the
 * projects list gets a filler that counts only the block of rows a view asks for.
 */
#include "mainwindow/unit_Dashboard.h"

#include <QLocale>

#include "models/unit_AuditLogModel.h"
#include "unit_Counted.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_ProtocolStatusModel.h"
#include "models/unit_UserModel.h"
#include "settings/unit_Settings.h"
#include "mainwindow/unit_StatusMessages.h"
#include "mainwindow/unit_UserLook.h"
#include "db/Connection.h"
#include "orm/ObjectManager.h"
#include "shared/unit_DesktopLog.h"

namespace {

// Accents of recent items by age of their last change.
const QColor kGreen{0x40, 0xB0, 0x40}, kBlue{0x3A, 0x80, 0xB0}, kGrey{0xA0, 0xA0, 0xA0};
const QColor kInReview{0x20, 0x70, 0xC0};
// Accents of activity entries by audit operation.
const QColor kCreate{0x40, 0xB0, 0x40}, kUpdate{0x20, 0x80, 0xC0}, kDelete{0xD0, 0x20, 0x20}, kOtherOp{0x80, 0x80, 0x80};
// Project rows take these accents by their position in the statistics, so the seventh project
// repeats the first one's colour.
const QColor kPalette[6] = {QColor(0x3A, 0x80, 0xB0), QColor(0x40, 0x90, 0x80), QColor(0xD0, 0x80, 0x00),
                            QColor(0x70, 0x60, 0x99), QColor(0x20, 0x70, 0xC0), QColor(0x4F, 0x4F, 0x2F)};
// Days back for each entry of TimeRangeEntries, in the same order; 0 is All Time and leaves the
// start date empty.
constexpr int kRangeDays[] = {7, 30, 90, 180, 365, 0};

// A project's counts, read for the rows shown: a notebook of many projects
// and items costs what the list shows.
void fillProjectCounts(const TDashboard::TSourceFn &Source, qint32 UserId, TDateTime From, std::vector<TDashboardRow> &Rows,
                       size_t First, size_t Last) {
  // Only rows still pending in [First, Last) are counted; rows already filled keep their detail.
  std::vector<qint32> ids;
  for (size_t i = First; i < Last; ++i)
    if (Rows[i].Pending) ids.push_back(Rows[i].ProjectId);
  if (ids.empty()) return;
  std::map<qint32, std::pair<int, int>> counts;
  try {
    // The source is fetched when the filler runs, not when the lists were loaded; with an invalid
    // source the rows keep an empty detail.
    const TDashboardSource s = Source ? Source() : TDashboardSource{};
    if (!s.Valid()) return;
    counts = s.Projects->CountItems(ids, UserId, From);
  } catch (const std::exception &) {
    // Drawn without counts; the next refresh reads them again.
    qor::log::Caught(lcDesktop, QStringLiteral("Counting the items of the dashboard's projects"));
    return;
  }
  for (size_t i = First; i < Last; ++i) {
    TDashboardRow &r = Rows[i];
    if (!r.Pending) continue;
    const auto c = counts.find(r.ProjectId);
    // A project missing from the result counts as zero procedures and zero sub-items.
    const int procs = c != counts.end() ? c->second.first : 0, others = c != counts.end() ? c->second.second : 0;
    r.Detail = Counted(procs, QStringLiteral("procedure")) + QStringLiteral(" · ") + Counted(others, QStringLiteral("sub-item"));
    const int sum = procs + others;
    // The bar is the share of procedures: 3 procedures and 1 sub-item give 0.75, and -1 marks a
    // project with no items at all.
    r.BarFraction = sum > 0 ? double(procs) / sum : -1;
  }
}

// A cached name, or else the prefix plus the id, e.g. "User #12" for an id not in the cache.
QString nameOr(const std::map<qint32, QString> &cache, qint32 id, const QString &prefix) {
  const auto it = cache.find(id);
  return it != cache.end() ? it->second : prefix + QString::number(id);
}

}  // namespace

// A DPI of 0 or less falls back to 96, so ScalePct equals the scale. The list models are created
// with this object as parent, so they are deleted with it.
TDashboard::TDashboard(TSourceFn Source, TSettings *Settings, double ScreenDpi, TClock Clock, QObject *Parent)
    : QObject(Parent),
      FSource(std::move(Source)),
      FSettings(Settings),
      FDpi(ScreenDpi > 0 ? ScreenDpi : 96.0),
      FClock(std::move(Clock)),
      FAvatarColor(kDefaultAvatar) {
  for (TDashboardList kind :
       {TDashboardList::RecentItems, TDashboardList::Protocols, TDashboardList::Projects, TDashboardList::Activity})
    FLists[size_t(kind)] = new TDashboardListModel(kind, this);
  FScale = FSettings ? FSettings->DashboardScale() : 100;
  // E.g. a scale of 120 on a 144 dpi screen gives 120 * 144 / 96 = 180.
  FScalePct = int(FScale * FDpi / 96.0);
}

TDashboard::~TDashboard() = default;

QStringList TDashboard::TimeRangeEntries() {
  return {QStringLiteral("1 Week"),   QStringLiteral("1 Month"), QStringLiteral("3 Months"),
          QStringLiteral("6 Months"), QStringLiteral("1 Year"),  QStringLiteral("All Time")};
}

QStringList TDashboard::ScaleEntries() {
  return {QStringLiteral("80%"), QStringLiteral("100%"), QStringLiteral("120%"), QStringLiteral("150%")};
}

int TDashboard::ScaleIndex() const {
  // Matches the stored scale as text, e.g. 150 becomes "150%", which is index 3. Any value not in
  // the list selects index 1.
  const int i = int(ScaleEntries().indexOf(QString::number(FScale) + QLatin1Char('%')));
  return i >= 0 ? i : 1;
}

void TDashboard::SetScaleText(const QString &Text) {
  bool ok = false;
  // Drops the last character, the percent sign, so "120%" becomes 120. Empty or non-numeric text
  // sets 100.
  const int v = Text.left(Text.size() - 1).toInt(&ok);
  FScale = ok ? v : 100;
  FScalePct = int(FScale * FDpi / 96.0);
  // Stored at once, so a dashboard constructed later starts from it.
  if (FSettings) FSettings->SetDashboardScale(FScale);
  emit ScaleChanged();
}

void TDashboard::LoadData(TDBRole Role) {
  FUserRole = Role;
  // The user filter is rebuilt on each load and returns to All Users, while the time range index
  // is kept across loads.
  FUserFilterEntries.clear();
  FFilterUserIds.clear();
  FUserFilterIndex = 0;
  if (FiltersVisible()) {
    FUserFilterEntries << QStringLiteral("All Users");
    const TDashboardSource s = FSource ? FSource() : TDashboardSource{};
    if (s.Valid())
      // The list the project tree and the activity feed read too.
      for (const auto &u : s.Users->List())
        if (!u->IsArchived && u->Role != dbSuper && u->Role != dbAdmin) {
          FUserFilterEntries << u->DisplayName();
          FFilterUserIds.push_back(u->Id);
        }
    // The first load with filters starts at "1 Week".
    if (FTimeRangeIndex < 0) FTimeRangeIndex = 0;
  }
  // Must run before LoadLists, which reads FFilterUserId and FFilterDateFrom.
  ApplyFilters();
  LoadLists();
}

void TDashboard::SetUserFilterIndex(int Index) {
  // Out-of-range indexes are ignored and do not reload.
  if (Index < 0 || Index >= FUserFilterEntries.size()) return;
  FUserFilterIndex = Index;
  ApplyFilters();
  LoadLists();
}

void TDashboard::SetTimeRangeIndex(int Index) {
  if (Index < 0 || Index >= TimeRangeEntries().size()) return;
  FTimeRangeIndex = Index;
  ApplyFilters();
  LoadLists();
}

void TDashboard::ApplyFilters() {
  const QDateTime now = Now();
  // Without filters the user id is -1 and the start is seven days back. Of the lists, only the
  // activity feed reads these values then.
  if (!FiltersVisible()) {
    FFilterUserId = -1;
    FFilterDateFrom = TDateTime::FromQDateTime(now.addDays(-7));
    return;
  }
  // Index 0 is All Users, shown as -1.
  FFilterUserId = FUserFilterIndex > 0 ? FFilterUserIds[size_t(FUserFilterIndex - 1)] : -1;
  // qBound keeps the initial -1 or an index past the end within the table. E.g. index 2 gives 90
  // days, while index 5 gives 0 and an empty start date.
  const int days = kRangeDays[qBound(0, FTimeRangeIndex, 5)];
  FFilterDateFrom = days > 0 ? TDateTime::FromQDateTime(now.addDays(-days)) : TDateTime();
}

void TDashboard::LoadLists() {
  // With an invalid source no query runs; the lists are set empty and the greeting is still built
  // from the empty source.
  const TDashboardSource s = FSource ? FSource() : TDashboardSource{};
  const QDateTime now = Now();
  const QLocale locale;
  // Name caches are cleared so names from an earlier load do not carry over.
  FUserNameCache.clear();
  FProjectNameCache.clear();
  std::vector<TDashboardRow> recent, protocols, projects, activity;
  TDashboardListModel::TRowFiller projectCounts;

  if (s.Valid()) {
    const bool wide = FiltersVisible();
    // The user as the project access rule sees him, with the session's role.
    const TAccessUser reader = TProjectAccessReader(*s.Manager).User(s.UserId, FUserRole);
    // Statistics first: they name the projects the other lists refer to.
    const qint32 statsUser = wide ? FFilterUserId : -1;
    const TDateTime statsFrom = wide ? FFilterDateFrom : TDateTime();
    const auto stats = s.Projects->GetProjectStats(statsUser, statsFrom, false);
    // The filler copies the source function and this load's statistics filters, so counts read
    // later use the same filters as the project rows.
    projectCounts = [source = FSource, statsUser, statsFrom](std::vector<TDashboardRow> &Rows, size_t First, size_t Last) {
      fillProjectCounts(source, statsUser, statsFrom, Rows, First, Last);
    };
    for (size_t i = 0; i < stats.size(); ++i) {
      const TProjectStats &st = stats[i];
      if (!st.Project) continue;
      FProjectNameCache[st.Project->Id] = st.Project->Title;
      TDashboardRow r;
      r.Id = r.ProjectId = st.Project->Id;
      r.Title = st.Project->Title;
      r.Archived = st.Project->IsArchived;
      r.Accent = kPalette[i % 6];
      // Pending marks the counts as not yet read; the filler fills them block by block.
      r.Pending = true;
      projects.push_back(r);
    }

    // Supervisors and administrators see the recent items of the filtered user and period; others
    // see only their own newest RecentCount items.
    const auto items = wide ? s.Items->GetRecentItems(FFilterUserId, FFilterDateFrom, RecentCount)
                            : s.Items->GetRecentItems(s.UserId, RecentCount);
    for (const auto &item : items) {
      TDashboardRow r;
      r.Id = r.ItemId = item->Id;
      r.ProjectId = item->ProjectID;
      r.FolderId = item->FolderID;
      r.Title = item->Title;
      // Projects absent from the statistics are looked up one at a time and cached; a project that
      // is not found shows as "Project #id".
      if (!FProjectNameCache.count(item->ProjectID))
        if (const auto project = s.Projects->GetProject(item->ProjectID)) FProjectNameCache[project->Id] = project->Title;
      r.Detail = nameOr(FProjectNameCache, item->ProjectID, QStringLiteral("Project #"));
      r.Accent = kGrey;
      if (item->ModifiedDate && !item->ModifiedDate->IsEmpty()) {
        const QDateTime changed = item->ModifiedDate->ToQDateTime();
        // Whole days, truncated. A change 23 hours ago is 0 days and green, 6 days 23 hours is 6
        // and blue, and 7 days is grey. A change in the future gives a negative count and green.
        const qint64 days = changed.msecsTo(now) / TDateTime::MsPerDay;
        r.Accent = days <= 0 ? kGreen : days <= 6 ? kBlue : kGrey;
        r.TimeText = RelativeTime(changed, now);
      }
      recent.push_back(r);
    }

    if (ProtocolsVisible()) {
      const qint32 uid = wide ? FFilterUserId : -1;
      // Awaiting review: drafts are still their authors' work.
      for (const auto &p : s.Protocols->GetProtocolsByStatus(vsInReview, uid, reader)) {
        TDashboardRow r;
        r.Id = p->Id;
        r.Title = p->Title;
        r.StatusText = QStringLiteral("IN REVIEW");
        r.StatusColor = r.Accent = kInReview;
        r.Detail = locale.toString(p->CreatedDate.Date(), QStringLiteral("MMM d, yyyy"));
        protocols.push_back(r);
      }
    }

    if (ActivityVisible()) {
      // Only the newest entries are shown, so only they are read.
      const TDateTime from = FFilterDateFrom.IsEmpty() ? TDateTime::FromParts(2000, 1, 1) : FFilterDateFrom;
      const TDateTime to(TDateTime::FromQDateTime(now).Ms + TDateTime::MsPerDay);
      const auto logs = s.AuditLog->GetReadableLogs(from, to, FFilterUserId, reader, ActivityLimit);
      // All users are read once, and only when there are entries, so each entry's name is a cache
      // lookup; an id not in the list shows as "User #id".
      if (!logs.empty())
        for (const auto &u : s.Users->List()) FUserNameCache[u->Id] = u->DisplayName();
      for (const auto &log : logs) {
        TDashboardRow r;
        r.Id = log.Id;
        r.EntityType = int(log.EntityType);
        r.EntityId = log.EntityId;
        r.Title = log.Description;
        r.Accent = log.Operation == aoCreate   ? kCreate
                   : log.Operation == aoUpdate ? kUpdate
                   : log.Operation == aoDelete ? kDelete
                                               : kOtherOp;
        r.Detail = nameOr(FUserNameCache, log.UserId, QStringLiteral("User #")) + QStringLiteral(" · ") +
                   RelativeTime(log.Timestamp.ToQDateTime(), now);
        activity.push_back(r);
      }
    }
  }

  // Built even without a valid source, in which case the name part is empty.
  FGreeting = (s.FirstVisit ? QStringLiteral("Welcome, ") : QStringLiteral("Welcome back, ")) + s.DisplayName;
  // The date as the user's language writes it in full ("Dienstag, 15. Dezember 2026").
  FRoleDate = RoleName(FUserRole) + QStringLiteral(" · ") + locale.toString(now.date(), QLocale::LongFormat);
  FInitials = UserInitials(s.DisplayName).toUpper();
  FAvatarColor = DashboardAvatarColor(FUserRole);

  // The guest flag is set before the rows so that each list's EmptyText matches the role.
  for (TDashboardListModel *list : FLists) list->SetGuest(FUserRole == dbGuest);
  List(TDashboardList::RecentItems)->SetRows(std::move(recent));
  List(TDashboardList::Protocols)->SetRows(std::move(protocols));
  // Only the projects list gets a filler; SetRows marks the other lists' rows as filled.
  List(TDashboardList::Projects)->SetRows(std::move(projects), std::move(projectCounts));
  List(TDashboardList::Activity)->SetRows(std::move(activity));
  emit Loaded();
}

void TDashboard::Activate(TDashboardList Which, int Row) {
  TDashboardListModel *list = List(Which);
  // Rows outside the list are ignored.
  if (Row < 0 || Row >= list->rowCount()) return;
  const TDashboardRow &r = list->Row(Row);
  if (Which == TDashboardList::RecentItems) {
    emit NavigateItem(r.ProjectId, r.ItemId, r.FolderId);
  } else if (Which == TDashboardList::Projects) {
    // A project row opens the project itself: no item, and folder -1.
    emit NavigateItem(r.ProjectId, 0, -1);
  } else if (Which == TDashboardList::Protocols) {
    // A protocol row's Id is the protocol's id; nothing happens when no item holds it.
    const TDashboardSource s = FSource ? FSource() : TDashboardSource{};
    if (!s.Valid()) return;
    if (const auto item = s.Items->GetItemForEntry(r.Id)) emit NavigateItem(item->ProjectID, item->Id, item->FolderID);
  } else if (Which == TDashboardList::Activity) {
    const TDashboardSource s = FSource ? FSource() : TDashboardSource{};
    if (!s.Valid()) return;
    const TActivityTarget t = ActivityTarget(s, r.EntityType, r.EntityId);
    // The notice is published even when there is also a place to navigate to.
    if (!t.Notice.isEmpty()) TStatusMessages::Publish(t.Notice);
    if (t.ProjectId > 0) emit NavigateItem(t.ProjectId, t.ItemId, t.FolderId);
  }
}

// Resolves an audit entry to a place to open. The ProjectId stays 0 unless a place is found, so
// callers navigate only when it is above 0; otherwise Notice says why.
TDashboard::TActivityTarget TDashboard::ActivityTarget(const TDashboardSource &Source, int EntityType, qint32 EntityId) {
  TObjectManager &m = *Source.Manager;
  TActivityTarget t;
  const QString gone = QStringLiteral("What this entry names is no longer in the notebook.");
  // A missing item reports it as gone, a deleted one points to the recycle bin, and only a live
  // item sets the target.
  const auto toItem = [&](const std::shared_ptr<TItem> &Item) {
    if (!Item) {
      t.Notice = gone;
    } else if (Item->IsDeleted) {
      t.Notice = QStringLiteral("\"%1\" is in the recycle bin (Tools > Recycle Bin).").arg(Item->Title);
    } else {
      t.ProjectId = Item->ProjectID;
      t.ItemId = Item->Id;
      t.FolderId = Item->FolderID;
    }
  };
  // One key column of the record the entry names; nullopt when it is gone.
  const auto keyOf = [&](const char *Table, const char *Column) -> std::optional<qint64> {
    auto &c = m.Connection();
    auto st = c.prepare("SELECT " + c.quote(QString::fromLatin1(Column)) + " FROM " + c.quote(QString::fromLatin1(Table)) +
                        " WHERE " + c.quote(QStringLiteral("Id")) + " = ?");
    st->bind(1, qint64(EntityId));
    st->execute();
    if (!st->next()) return std::nullopt;
    return qor::db::toInt(st->value(0, qor::db::ValueType::Integer));
  };
  // File and value records name their item through ItemID, which then goes through the same checks
  // as an item entry.
  const auto ownerOf = [&](const char *Table) {
    if (const auto item = keyOf(Table, "ItemID"))
      toItem(Source.Items->GetItem(qint32(*item)));
    else
      t.Notice = gone;
  };
  switch (TAuditEntityType(EntityType)) {
    case aetProject:
      // A project entry only needs its row to still exist.
      if (keyOf("Projects", "Id")) {
        t.ProjectId = EntityId;
        t.FolderId = -1;
      } else {
        t.Notice = gone;
      }
      break;
    case aetFolder:
      // A folder entry leads to the folder inside the project its row names.
      if (const auto project = keyOf("Folders", "ProjectID")) {
        t.ProjectId = qint32(*project);
        t.FolderId = EntityId;
      } else {
        t.Notice = gone;
      }
      break;
    case aetItem:
    case aetSignature:  // a signature's entry names the signed item
      // An id of 0 or less is not looked up and counts as gone.
      toItem(EntityId > 0 ? Source.Items->GetItem(EntityId) : nullptr);
      break;
    case aetFile:
      ownerOf("Files");
      break;
    case aetValue:
      ownerOf("DataValues");
      break;
    case aetProtocol:
    // Protocol and note entries name an entry; GetItemForEntry gives the item that holds it.
    case aetNote:
      toItem(Source.Items->GetItemForEntry(EntityId));
      break;
    default:
      t.Notice = QStringLiteral("This entry names no project, folder or item to open.");
      break;
  }
  return t;
}

// Each unit is truncated, so 90 minutes is "1h ago" and 36 hours is "yesterday".
QString TDashboard::RelativeTime(const QDateTime &When, const QDateTime &Now) {
  const qint64 ms = When.msecsTo(Now);
  const qint64 minutes = ms / 60000, hours = ms / 3600000, days = ms / TDateTime::MsPerDay;
  // Times under a minute ago, or in the future, read "just now".
  if (minutes <= 0) return QStringLiteral("just now");
  if (minutes < 60) return QString::number(minutes) + QStringLiteral("m ago");
  // Up to 23 hours 59 minutes is still counted in hours.
  if (hours <= 23) return QString::number(hours) + QStringLiteral("h ago");
  if (days == 1) return QStringLiteral("yesterday");
  if (days <= 6) return QString::number(days) + QStringLiteral("d ago");
  // From 30 days on, the date is shown without a year, in the locale's month names.
  if (days >= 30) return QLocale().toString(When.date(), QStringLiteral("MMM d"));
  // Seven to 29 days become whole weeks: 13 days is "1w ago" and 29 days is "4w ago".
  return QString::number(days / 7) + QStringLiteral("w ago");
}
