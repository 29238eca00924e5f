/*
 * Adapts a TMasterDataLogic to Qt's table model. Counts and cell text are read from the logic on
 * every call and nothing is cached here. Each Refresh of the logic becomes a full model reset
 * through the two callbacks the constructor installs.
 */
#include "masterdata/unit_MasterDataGrid.h"

#include "masterdata/unit_MasterDataLogic.h"

TMasterDataGrid::TMasterDataGrid(TMasterDataLogic &Logic, QObject *Parent) : QAbstractTableModel(Parent), FLogic(Logic) {
  FLogic.OnRowsAboutToChange = [this] { beginResetModel(); };
  FLogic.OnRowsChanged = [this] { endResetModel(); };
}

TMasterDataGrid::~TMasterDataGrid() {
  // The callbacks capture this, so they are cleared here and a later Refresh of the logic does not
  // call into a destroyed grid.
  FLogic.OnRowsAboutToChange = {};
  FLogic.OnRowsChanged = {};
}

int TMasterDataGrid::rowCount(const QModelIndex &Parent) const { return Parent.isValid() ? 0 : int(FLogic.Rows().size()); }

int TMasterDataGrid::columnCount(const QModelIndex &Parent) const { return Parent.isValid() ? 0 : int(FLogic.Columns().size()); }

QVariant TMasterDataGrid::data(const QModelIndex &Index, int Role) const {
  // Invalid and child indexes are rejected here, which keeps the row and column subscripts below
  // in range.
  if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const auto columns = FLogic.Columns();
  const QString member = columns[Index.column()].Member;
  switch (Role) {
    case Qt::DisplayRole:
      return FLogic.CellText(*FLogic.Rows()[size_t(Index.row())], member);
    case IdRole:
      return FLogic.IdAt(Index.row());
    case MemberRole:
      return member;
    default:
      return {};
  }
}

QVariant TMasterDataGrid::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role != Qt::DisplayRole || Orientation != Qt::Horizontal) return {};
  const auto columns = FLogic.Columns();
  // Out-of-range sections give an empty header instead of indexing past the column list.
  return Section >= 0 && Section < columns.size() ? QVariant(columns[Section].Title) : QVariant();
}

QHash<int, QByteArray> TMasterDataGrid::roleNames() const {
  auto names = QAbstractTableModel::roleNames();
  names.insert(IdRole, "id");
  names.insert(MemberRole, "member");
  return names;
}
