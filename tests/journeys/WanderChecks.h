#pragma once
// The rules a wandering journey holds the notebook to after every step,
// read through a connection of its own (never the program's) and from the
// store on disk: what the program did is committed and seen by others, each
// file row has its bytes, no value is stored twice, the item tree shows the
// rows, each change is audited in the acting user's name and allowed to
// them, signed items stay as they were signed, the database is sound, no
// question is left open and the program answers.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "db/Connection.h"

namespace journey {

class TJourney;

// Who acted in a step.
struct TWanderActor {
  qint64 Id = 0;
  int Role = 0;  // TDBRole
  QString Name;
};

class TWanderChecks {
 public:
  explicit TWanderChecks(TJourney &J);
  ~TWanderChecks();
  TWanderChecks(const TWanderChecks &) = delete;
  TWanderChecks &operator=(const TWanderChecks &) = delete;

  // Queries on the checks' own connection.
  QList<QStringList> Rows(const QString &Sql, const qor::db::Params &Params = {});
  QString Text(const QString &Sql, const qor::db::Params &Params = {});
  qint64 Int(const QString &Sql, const qor::db::Params &Params = {});
  // The MD5 (hex, lower case) of a file's bytes in the store; empty when absent.
  QByteArray StoredMd5(qint64 FileId);

  // The notebook as it stands is where the rules start from: its rows, the
  // values it already holds twice, its signed items.
  void Start();
  // Every rule after a step by Actor; a broken one fails the test with what
  // broke. The next step is measured against the state seen now.
  void After(const TWanderActor &Actor);
  // Values the program adds when a file is only looked at are left aside
  // (while that fault is being mended elsewhere).
  void SetLookExtractsTolerated(bool On) { FLookExtracts = On; }
  // File rows a package import declared to have come without their contents.
  void AllowWithoutContents(const std::set<qint64> &FileIds) { FWithoutContents.insert(FileIds.begin(), FileIds.end()); }
  bool DeclaredWithoutContents(qint64 FileId) const { return FWithoutContents.count(FileId) > 0; }

 private:
  struct TRowState {
    QString Content;  // the columns a user's change touches, joined
    qint64 Item = 0;  // the item it belongs to (an item: itself)
    qint64 Parent = 0;  // an item's parent
    qint64 Project = 0;
  };
  using TKey = std::pair<QString, qint64>;  // table, key
  using TRowMap = std::map<TKey, TRowState>;

  TRowMap readRows();
  QString digest(qor::db::Connection &Connection);
  QString signedState(qint64 ItemId);
  std::set<QString> doubledValues();
  QString storedPathOf(const QStringList &FileRow) const;
  QByteArray md5Of(const QString &Path);

  void checkCommitted();
  void checkDatabase();
  void checkFiles();
  void checkValues();
  void checkChanges(const TWanderActor &Actor, const TRowMap &Now);
  void checkSigned();
  void checkItemTree();
  void checkWindow();

  TJourney &J;
  std::unique_ptr<qor::db::Connection> FDb;
  TRowMap FRows;
  qint64 FAuditSeen = 0;
  qint64 FStatusSeen = 0;  // protocol status history: a review's record of who decided
  std::set<QString> FDoubledAtStart;
  std::map<qint64, QString> FSigned;  // signed item, its state when first seen signed
  std::set<qint64> FWithoutContents;
  bool FLookExtracts = false;
  struct TMd5 {
    qint64 Size = -1, Modified = 0;
    QByteArray Md5;
  };
  QHash<QString, TMd5> FMd5s;
};

}  // namespace journey
