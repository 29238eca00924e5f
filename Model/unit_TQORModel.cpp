/*
 * Shows a list of entities as a read-only Qt table. Open sets the rows at once, while OpenOnDemand
 * keeps a loader that the first Rows call runs, for example when a view asks for rowCount. Open,
 * OpenOnDemand and Close each bracket their change in a model reset, so bound views read
 * everything again. TQORModel owns one such data set built over its manager and class.
 */
#include "unit_TQORModel.h"

using namespace qor;
using namespace qor::orm;

namespace {

// An empty TDateTime, and any variant alternative not handled here, give an invalid QVariant,
// which views show as blank.
QVariant toVariant(const db::Value &v) {
  if (auto p = std::get_if<qint64>(&v)) return QVariant::fromValue(*p);
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<QString>(&v)) return *p;
  if (auto p = std::get_if<QByteArray>(&v)) return *p;
  if (auto p = std::get_if<TDateTime>(&v)) return p->IsEmpty() ? QVariant() : QVariant(p->ToQDateTime());
  return {};
}

}  // namespace

TEntityDataSet::TEntityDataSet(TObjectManager &manager, const ClassDef &cls, QObject *parent)
    : QAbstractTableModel(parent), FManager(manager), FClass(cls) {
  // The kept fields, in class order, are the table's columns. Join fields are left out.
  for (const FieldDef &f : cls.fields)
    if (f.isColumn() && f.kind != FieldKind::Join) FColumns.push_back(&f);
}

void TEntityDataSet::Open(std::vector<TEntityPtr> rows) {
  beginResetModel();
  FLoad = nullptr;
  FRows = std::move(rows);
  FOpen = true;
  endResetModel();
}

void TEntityDataSet::OpenOnDemand(std::function<std::vector<TEntityPtr>()> Load) {
  beginResetModel();
  FRows.clear();
  FLoad = std::move(Load);
  FOpen = true;
  endResetModel();
}

void TEntityDataSet::Close() {
  beginResetModel();
  FLoad = nullptr;
  FRows.clear();
  FOpen = false;
  endResetModel();
}

// The loader is moved out and cleared before it runs. A Rows call made from inside Load therefore
// finds no loader and returns the rows as they were, and the load never runs twice.
const std::vector<TEntityPtr> &TEntityDataSet::Rows() const {
  if (FLoad) {
    auto load = std::move(FLoad);
    FLoad = nullptr;
    FRows = load();
  }
  return FRows;
}

TEntityPtr TEntityDataSet::Entity(int row) const {
  const auto &rows = Rows();
  // A row outside the list yields null, so data returns an empty value for it.
  return (row >= 0 && size_t(row) < rows.size()) ? rows[size_t(row)] : nullptr;
}

int TEntityDataSet::ColumnOf(const QString &member) const {
  for (size_t i = 0; i < FColumns.size(); ++i)
    if (FColumns[i]->member == member) return int(i);
  return -1;
}

int TEntityDataSet::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(Rows().size()); }
int TEntityDataSet::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(FColumns.size()); }

QVariant TEntityDataSet::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  const TEntityPtr e = Entity(index.row());
  if (!e || index.column() >= int(FColumns.size())) return {};
  const FieldDef &f = *FColumns[size_t(index.column())];
  // A Bool field is shown as true or false: any nonzero integer is true.
  if (f.kind == FieldKind::Bool) return db::toInt(f.get(*e)) != 0;
  return toVariant(f.get(*e));
}

QVariant TEntityDataSet::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= int(FColumns.size())) return {};
  return FColumns[size_t(section)]->member;
}

bool TEntityDataSet::setData(const QModelIndex &, const QVariant &, int) { return false; }

Qt::ItemFlags TEntityDataSet::flags(const QModelIndex &index) const {
  // Selectable and enabled, never editable.
  return QAbstractTableModel::flags(index) & ~Qt::ItemIsEditable;
}

TQORModel::TQORModel(TObjectManager &manager, const ClassDef &cls)
    : FManager(manager), FDataSet(std::make_unique<TEntityDataSet>(manager, cls)) {}

TQORModel::~TQORModel() = default;

TEntityDataSet &TQORModel::DataSet() { return *FDataSet; }
