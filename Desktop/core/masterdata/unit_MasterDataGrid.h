#pragma once
// The read-only table a master-data editor shows: one row per record of its
// logic, one column per grid column; text filtering through a proxy.
#include <QAbstractTableModel>

class TMasterDataLogic;

class TMasterDataGrid : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Roles { IdRole = Qt::UserRole + 1, MemberRole };

  explicit TMasterDataGrid(TMasterDataLogic &Logic, QObject *Parent = nullptr);
  ~TMasterDataGrid() override;

  int rowCount(const QModelIndex &Parent = {}) const override;
  int columnCount(const QModelIndex &Parent = {}) const override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  TMasterDataLogic &FLogic;
};
