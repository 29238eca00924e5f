/*
 * Serves audit log rows to views as a read-only table, holding an unbroken stretch of the filtered
 * range in FRows and growing it from either end. Load, ShowOldest and ShowNewest replace the whole
 * stretch through replaceRows. fetchMore appends older pages, using the last row as the cursor,
 * and FetchNewer prepends newer pages, using the first row. FAtStart and FAtEnd record whether the
 * stretch reaches either end of the range, and a page shorter than FPageSize is what sets them.
 * FChanging is raised around every reset or insert, so a view asking for rows in the middle of a
 * change gets nothing.
 */
#include "audit/unit_AuditLogVM.h"
#include "shared/unit_DesktopLog.h"

TAuditLogVM::TAuditLogVM(TAuditLogModel &Model, std::vector<TUserChoice> Users, std::optional<TAccessUser> Reader,
                         QObject *Parent)
    : QAbstractTableModel(Parent), FModel(Model), FUsers(std::move(Users)), FReader(std::move(Reader)) {
  // QHash::insert replaces an existing key, so when two users share an id, the name of the later
  // one is shown.
  for (const auto &u : FUsers) FUserNames.insert(u.Id, u.Name);
}

const QStringList &TAuditLogVM::EntityTypeNames() {
  // Built once, on the first call; C++ initialises this local static only once, even with
  // concurrent callers.
  static const QStringList names = [] {
    QStringList n;
    for (const char *name : AuditEntityTypeNames) n << QString::fromLatin1(name);
    return n;
  }();
  return names;
}

const QStringList &TAuditLogVM::OperationNames() {
  static const QStringList names{"Create", "Update", "Delete"};
  return names;
}

QStringList TAuditLogVM::HeaderTitles() { return {"Timestamp", "Entity Type", "Entity ID", "Operation", "User", "Description"}; }

QStringList TAuditLogVM::EntityTypeChoices() { return QStringList{"(All)"} + EntityTypeNames(); }
QStringList TAuditLogVM::OperationChoices() { return QStringList{"(All)"} + OperationNames(); }

QStringList TAuditLogVM::UserChoices() const {
  QStringList out{"(All)"};
  for (const auto &u : FUsers) out << u.Name;
  return out;
}

qint32 TAuditLogVM::UserIdAt(int Index) const {
  // Index 0 is the "(All)" entry, so box index N maps to FUsers[N-1]; with users {7, 9}, index 2
  // gives 9, while 0 or 3 gives 0.
  return Index >= 1 && size_t(Index) <= FUsers.size() ? FUsers[size_t(Index - 1)].Id : 0;
}

QString TAuditLogVM::UserName(qint32 UserId) const {
  auto it = FUserNames.constFind(UserId);
  // An id missing from the table falls back to a generated label, e.g. 42 gives "User #42".
  return it != FUserNames.cend() ? *it : QStringLiteral("User #%1").arg(UserId);
}

TAuditLogFilter TAuditLogVM::FilterFor(QDate From, QDate To, int EntityTypeIndex, int OperationIndex, int UserIndex) const {
  TAuditLogFilter f;
  f.DateFrom = TDateTime::FromParts(From.year(), From.month(), From.day());
  f.DateTo = TDateTime::FromParts(To.year(), To.month(), To.day());
  // Shifts past "(All)": box index 1 becomes 0, the first name, and "(All)" at index 0 becomes -1.
  f.EntityType = EntityTypeIndex - 1;
  f.Operation = OperationIndex - 1;
  f.UserId = UserIdAt(UserIndex);
  return f;
}

std::vector<TAuditLogRow> TAuditLogVM::readPage() const {
  // The last row held is the cursor for the next page; with no rows held, the first page is read.
  return FModel.GetLogsPage(FFilter, FRows.empty() ? nullptr : &FRows.back(), FPageSize);
}

void TAuditLogVM::Load(const TAuditLogFilter &Filter) {
  // Read before resetting: a database error leaves the list as it was.
  const TAuditLogFilter previous = FFilter;
  FFilter = Filter;
  // The reader always comes from the constructor, replacing whatever reader the passed filter
  // carried.
  FFilter.Reader = FReader;
  std::vector<TAuditLogRow> first;
  try {
    first = FModel.GetLogsPage(FFilter, nullptr, FPageSize);
  } catch (...) {
    FFilter = previous;
    throw;
  }
  // A short first page means the whole range is held; with 200 rows per page, 150 rows leave
  // canFetchMore false.
  const bool atEnd = int(first.size()) < FPageSize;
  replaceRows(std::move(first), true, atEnd);
}

void TAuditLogVM::replaceRows(std::vector<TAuditLogRow> Rows, bool AtStart, bool AtEnd) {
  // Views may call back while a reset is reported, so FChanging makes fetchMore and FetchNewer
  // return until the reset is complete.
  FChanging = true;
  beginResetModel();
  FRows = std::move(Rows);
  FAtStart = AtStart;
  FAtEnd = AtEnd;
  FLoaded = true;
  endResetModel();
  FChanging = false;
}

void TAuditLogVM::ShowOldest() {
  if (!FLoaded || FAtEnd) return;
  // With a null cursor the Before query reads the far end of the range; there is no try here, so
  // an error propagates before replaceRows and the rows and flags stay as they were.
  auto last = FModel.GetLogsPageBefore(FFilter, nullptr, FPageSize);
  // A page short of full is the whole range.
  const bool whole = int(last.size()) < FPageSize;
  replaceRows(std::move(last), whole, true);
}

void TAuditLogVM::ShowNewest() {
  if (!FLoaded || FAtStart) return;
  auto first = FModel.GetLogsPage(FFilter, nullptr, FPageSize);
  const bool whole = int(first.size()) < FPageSize;
  replaceRows(std::move(first), true, whole);
}

int TAuditLogVM::FetchNewer() {
  if (FChanging || !CanFetchNewer()) return 0;
  std::vector<TAuditLogRow> page;
  try {
    page = FModel.GetLogsPageBefore(FFilter, FRows.empty() ? nullptr : &FRows.front(), FPageSize);
  } catch (const std::exception &e) {
    FAtStart = true;
    emit FetchFailed(QString::fromUtf8(e.what()));
    return 0;
  }
  // A short page means the newest entries are now held; the error path also sets FAtStart, so the
  // view stops asking.
  FAtStart = int(page.size()) < FPageSize;
  if (page.empty()) return 0;
  FChanging = true;
  // New rows go in at the top, which shifts every existing row down by the page's length.
  beginInsertRows({}, 0, int(page.size()) - 1);
  FRows.insert(FRows.begin(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
  endInsertRows();
  FChanging = false;
  return int(page.size());
}

int TAuditLogVM::rowCount(const QModelIndex &Parent) const { return Parent.isValid() ? 0 : int(FRows.size()); }
int TAuditLogVM::columnCount(const QModelIndex &Parent) const { return Parent.isValid() ? 0 : colCount; }

QVariant TAuditLogVM::data(const QModelIndex &Index, int Role) const {
  // Rejects any index that does not belong to this flat table before FRows is indexed with it.
  if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const TAuditLogRow &r = FRows[size_t(Index.row())];
  switch (Role) {
    case Qt::DisplayRole:
      switch (Index.column()) {
        case colTimestamp:
          return r.Timestamp.ToQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case colEntityType:
          // value() returns an empty string for an ordinal outside the name list instead of
          // reading past its end.
          return EntityTypeNames().value(int(r.EntityType));
        case colEntityId:
          return r.EntityId;
        case colOperation:
          return OperationNames().value(int(r.Operation));
        case colUser:
          return UserName(r.UserId);
        case colDescription:
          return r.Description;
      }
      return {};
    case EntryIdRole:
      return r.Id;
    case TimestampRole:
      return r.Timestamp.ToQDateTime();
    case EntityTypeRole:
      return int(r.EntityType);
    case EntityIdRole:
      return r.EntityId;
    case OperationRole:
      return int(r.Operation);
    case UserIdRole:
      return r.UserId;
    case DescriptionRole:
      return r.Description;
  }
  return {};
}

QVariant TAuditLogVM::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  // value() returns an empty string for a section beyond the last title.
  if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole) return HeaderTitles().value(Section);
  return QAbstractTableModel::headerData(Section, Orientation, Role);
}

QHash<int, QByteArray> TAuditLogVM::roleNames() const {
  // Keeps the base roles and adds the custom ones under names that QML delegates can read.
  auto names = QAbstractTableModel::roleNames();
  names.insert({{EntryIdRole, "entryId"},
                {TimestampRole, "timestamp"},
                {EntityTypeRole, "entityType"},
                {EntityIdRole, "entityId"},
                {OperationRole, "operation"},
                {UserIdRole, "userId"},
                {DescriptionRole, "description"}});
  return names;
}

// FLoaded is false until the first Load, so a view cannot trigger reads before a filter is set.
bool TAuditLogVM::canFetchMore(const QModelIndex &Parent) const { return !Parent.isValid() && FLoaded && !FAtEnd; }

void TAuditLogVM::fetchMore(const QModelIndex &Parent) {
  // Views (and the model tester) may ask for more while the model reports a
  // change; the next page waits until that change is complete.
  if (FChanging || !canFetchMore(Parent)) return;
  std::vector<TAuditLogRow> page;
  try {
    page = readPage();
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Reading the next page of the audit log"));
    // Setting FAtEnd stops the view from retrying the failing read on every scroll.
    FAtEnd = true;
    emit FetchFailed(QString::fromUtf8(e.what()));
    return;
  }
  // With 200 rows per page, a full page keeps fetching possible; the next call may return 0 rows,
  // and then it only sets FAtEnd.
  FAtEnd = int(page.size()) < FPageSize;
  if (page.empty()) return;
  const int first = int(FRows.size());
  FChanging = true;
  // Rows are appended after the current last row; with 200 rows held and 200 read, rows 200 to 399
  // are inserted.
  beginInsertRows({}, first, first + int(page.size()) - 1);
  FRows.insert(FRows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
  endInsertRows();
  FChanging = false;
}
