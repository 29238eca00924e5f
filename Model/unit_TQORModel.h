#pragma once
// Base of the models bound to a data set. The data set is a read-only Qt
// table model over a list of entities of one class, one column per mapped
// column member. Changes go through the models, which apply their rules (a
// signed item stays frozen); a view bound to the data set shows rows but
// never writes into an entity.
#include <QAbstractTableModel>
#include <functional>
#include <memory>
#include <vector>

#include "orm/Mapping.h"
#include "orm/ObjectManager.h"

class TEntityDataSet : public QAbstractTableModel {
 public:
  TEntityDataSet(TObjectManager &manager, const qor::orm::ClassDef &cls, QObject *parent = nullptr);

  // Replaces the rows.
  void Open(std::vector<TEntityPtr> rows);
  // Opens with rows read by Load when first asked for: a data set over a
  // whole table costs nothing until something reads it.
  void OpenOnDemand(std::function<std::vector<TEntityPtr>()> Load);
  void Close();
  bool IsOpen() const { return FOpen; }
  TEntityPtr Entity(int row) const;
  const std::vector<TEntityPtr> &Rows() const;
  int ColumnOf(const QString &member) const;  // -1 when the class has no such member
  const qor::orm::ClassDef &Class() const { return FClass; }

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
  // Refused: edits reach entities only through the models.
  bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

 private:
  TObjectManager &FManager;
  const qor::orm::ClassDef &FClass;
  std::vector<const qor::orm::FieldDef *> FColumns;
  mutable std::vector<TEntityPtr> FRows;
  mutable std::function<std::vector<TEntityPtr>()> FLoad;  // set until the rows are read
  bool FOpen = false;
};

class TQORModel {
 public:
  TQORModel(TObjectManager &manager, const qor::orm::ClassDef &cls);
  virtual ~TQORModel();
  TQORModel(const TQORModel &) = delete;
  TQORModel &operator=(const TQORModel &) = delete;

  // The data set as it is; models that re-query on every read override this.
  virtual TEntityDataSet &DataSet();
  // Fills the data set with the model's standard query.
  virtual void OpenDataSet() = 0;
  TObjectManager &Manager() const { return FManager; }

 protected:
  TObjectManager &FManager;
  std::unique_ptr<TEntityDataSet> FDataSet;
};

// Base of the models without a data set: they keep the shared manager.
class TManagerModel {
 public:
  explicit TManagerModel(TObjectManager &manager) : FManager(manager) {}
  virtual ~TManagerModel() = default;
  TObjectManager &Manager() const { return FManager; }

 protected:
  TObjectManager &FManager;
};
