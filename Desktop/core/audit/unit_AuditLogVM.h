#pragma once
// The audit log dialog's list: the entries matching a filter, newest first,
// read one page at a time as the view scrolls, so that a long range opens
// with its first page only. The rows held are a stretch of the whole range:
// older pages come in below it (canFetchMore / fetchMore), newer ones above
// it (FetchNewer), and either end of the range is read directly (ShowOldest,
// ShowNewest), so its oldest entry is one page away. Read-only.
#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QStringList>

#include <optional>
#include <vector>

#include "models/unit_AuditLogModel.h"

class TAuditLogVM : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Columns { colTimestamp, colEntityType, colEntityId, colOperation, colUser, colDescription, colCount };
  enum Roles {
    EntryIdRole = Qt::UserRole + 1,
    TimestampRole,   // QDateTime
    EntityTypeRole,  // TAuditEntityType ordinal
    EntityIdRole,
    OperationRole,  // TAuditOperation ordinal
    UserIdRole,
    DescriptionRole,
  };

  struct TUserChoice {
    qint32 Id = 0;
    QString Name;
  };

  // Users: every user in the user model's order, for names and the user box.
  // Reader: whose access rule the entries follow (unset: every entry).
  TAuditLogVM(TAuditLogModel &Model, std::vector<TUserChoice> Users, std::optional<TAccessUser> Reader = std::nullopt,
              QObject *Parent = nullptr);

  static const QStringList &EntityTypeNames();  // "Project" ... "Signature"
  static const QStringList &OperationNames();   // "Create", "Update", "Delete"
  static QStringList HeaderTitles();
  // The three filter boxes: "(All)" then the names.
  static QStringList EntityTypeChoices();
  static QStringList OperationChoices();
  QStringList UserChoices() const;
  // The user id behind an entry of the user box; 0 for "(All)" or none.
  qint32 UserIdAt(int Index) const;
  // Name shown for a user id: the display name, or "User #" and the id.
  QString UserName(qint32 UserId) const;

  // The filter from the dialog's controls: box indexes as the user sees them
  // ("(All)" at 0).
  TAuditLogFilter FilterFor(QDate From, QDate To, int EntityTypeIndex, int OperationIndex, int UserIndex) const;
  // Clears the list and reads the first page.
  void Load(const TAuditLogFilter &Filter);
  const TAuditLogFilter &Filter() const { return FFilter; }

  int PageSize() const { return FPageSize; }
  void SetPageSize(int Rows) { FPageSize = qMax(1, Rows); }

  int rowCount(const QModelIndex &Parent = {}) const override;
  int columnCount(const QModelIndex &Parent = {}) const override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;
  bool canFetchMore(const QModelIndex &Parent) const override;
  // A database error while scrolling ends the list there and is reported
  // through FetchFailed (the view calls this from its event handling).
  void fetchMore(const QModelIndex &Parent) override;

  // Newer entries than the first row exist (the list was moved to the end).
  bool CanFetchNewer() const { return FLoaded && !FAtStart; }
  // Inserts the page just newer than the first row at the top; the number of
  // rows inserted (0 at the start, or after a database error, reported
  // through FetchFailed).
  int FetchNewer();
  // The oldest page of the range in place of the rows held, unless they
  // reach it already; database errors are raised and leave the list as it was.
  void ShowOldest();
  // The newest page, unless the rows held start with it.
  void ShowNewest();

 signals:
  void FetchFailed(const QString &Message);

 private:
  std::vector<TAuditLogRow> readPage() const;
  void replaceRows(std::vector<TAuditLogRow> Rows, bool AtStart, bool AtEnd);

  TAuditLogModel &FModel;
  std::vector<TUserChoice> FUsers;
  std::optional<TAccessUser> FReader;
  QHash<qint32, QString> FUserNames;
  TAuditLogFilter FFilter;
  bool FLoaded = false;
  bool FAtEnd = true;
  bool FAtStart = true;
  bool FChanging = false;
  int FPageSize = 200;
  std::vector<TAuditLogRow> FRows;
};
