#pragma once
// Shared by the object manager's sources only: the per-class SQL layout, the
// mapping lookups several parts need and the transaction wrapper.
#include <QStringList>
#include <memory>
#include <vector>

#include "orm/ObjectManager.h"
#include "unit_DataLog.h"

struct TObjectManager::ClassSql {
  const qor::orm::ClassDef *cls = nullptr;
  const qor::orm::TableDef *table = nullptr;
  int tableId = -1;  // of the identity map
  QStringList columns;           // select / insert order: the table's columns
  std::vector<int> fieldColumn;  // per field: index in columns, -1 when none
  int keyColumn = -1, discriminatorColumn = -1;
  std::vector<qor::db::ValueType> columnTypes;
  QStringList discriminators;  // of this class and its subclasses
  // The INSERT of a row, built and prepared on first use, then reused for
  // every row of the class (per row it was most of an import's time).
  QString insertSql;
  std::vector<int> insertFields;  // per inserted column: field index, -1 the discriminator
  std::vector<int> insertColumns;
  std::unique_ptr<qor::db::Statement> insert;
  quint64 insertGeneration = 0;  // of the connection it was prepared on (a reconnect voids it)
};

namespace qor::orm::internal {

// Discriminator values of the class and of its subclasses.
void collectDiscriminators(const ClassDef &c, QStringList &out);
// The class of a row by its discriminator value; nullptr when none matches.
const ClassDef *classForDiscriminator(const ClassDef &root, const QString &value);
// A member of the class or of one of its subclasses (single-table queries).
const FieldDef *findMember(const ClassDef &c, const QString &member);
// The member of a list's element class that joins it to the list's owner.
const FieldDef *childJoinField(const FieldDef &list);

}  // namespace qor::orm::internal

// Runs work in a transaction of its own, or inside the caller's one (a unit
// of work's). A failed COMMIT is a failed write: rolled back, the
// transaction ended.
template <class F>
void TObjectManager::inTransaction(F &&work) {
  if (FWorkDepth > 0 && FWorkFailed)
    throw qor::db::EDatabaseError(QStringLiteral("An earlier write of this change failed; nothing of it is stored"));
  if (FConn->inTransaction()) {
    work();
    return;
  }
  // The unit's transaction ended under it (a lost connection): what follows
  // must not be stored apart from what came before.
  if (FWorkDepth > 0 && FWorkOwnsTransaction)
    throw qor::db::EDatabaseError(
        QStringLiteral("The transaction of this change ended early; nothing of it was stored"));
  FConn->begin();
  try {
    work();
    FConn->commit();
  } catch (...) {
    try {
      FConn->rollback();
    } catch (...) {
      qor::log::Caught(lcData, QStringLiteral("Rolling back"));
    }
    throw;
  }
}
