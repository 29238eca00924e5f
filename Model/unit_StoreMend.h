#pragma once
// Finding stored files that lie where a row no longer points: under an item
// folder named by an earlier title of the item, or named with an earlier
// extension of the file's type. The bytes are found by the keys at the start
// of the stored names ("[0007]...", "[0042]..."), which never change.
#include <QString>
#include <QStringList>

#include <vector>

class IFileStore;

namespace qor::db {
class Connection;
}

struct TStoreMendMove {
  qint64 FileId = 0;
  QString From, To;  // store-relative paths
};

struct TStoreMendPlan {
  int Checked = 0;                   // file rows looked at
  std::vector<TStoreMendMove> Moves;  // bytes found elsewhere, to be moved where the row points
  QStringList Missing;               // "file #42: <path>": no bytes anywhere for the row
  QStringList Ambiguous;             // "file #42: <path>": several candidates, none moved
};

// Reads the file rows and looks into the store; changes nothing.
TStoreMendPlan PlanStoreMend(qor::db::Connection &Connection, IFileStore &Store);
