#pragma once
// The rules a wandering journey holds the notebook to after every step,
// read through a connection of its own (never the program's) and from the
// store on disk: what the program did is committed and seen by others, each
// file row has its bytes and no bytes lie in the store without a row, no row
// points at a row that is not there, no value is stored twice, the item tree
// shows the rows as they are, each added, changed or removed row has an audit
// row of its own in the name of someone who acted and was allowed to, rows
// leave only through the roads that remove them, earlier audit rows stay as
// they were written, signed items stay as they were signed, a warning is a
// refusal the rules call for, the database is sound, no question is left
// open and the program answers.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "shared/unit_Prompter.h"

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

  // Queries on the checks' own connection. While the database server is away
  // (Reachable says so) nothing is asked: the answer is empty and the checks
  // are blind until ClearBlind; a query that fails otherwise is a test
  // failure (never an exception into the program's event handling).
  QList<QStringList> Rows(const QString &Sql, const qor::db::Params &Params = {});
  QString Text(const QString &Sql, const qor::db::Params &Params = {});
  qint64 Int(const QString &Sql, const qor::db::Params &Params = {});
  // The MD5 (hex, lower case) of a file's bytes in the store; empty when absent.
  QByteArray StoredMd5(qint64 FileId);

  void SetReachable(std::function<bool()> Reachable) { FReachable = std::move(Reachable); }
  bool Blind() const { return FBlind; }
  void ClearBlind() { FBlind = false; }

  // The notebook as it stands is where the rules start from: its rows, the
  // values it already holds twice, its signed items, its audit trail.
  void Start();
  // Every rule after a step by Actor (and by those acting meanwhile, as a
  // second writer); a broken one fails the test with what broke. The next
  // step is measured against the state seen now.
  void After(const TWanderActor &Actor) { After(std::vector<TWanderActor>{Actor}); }
  void After(const std::vector<TWanderActor> &Actors);
  // What the program told the user in the step: a warning or an error must
  // be a refusal of the access rule or a conflict (or, in an outage, a
  // failure said), never anything else.
  void Told(IPrompter::Kind Kind, const QString &Text) { FTold.emplace_back(Kind, Text); }
  // A refusal the step's road found called for by what it did (a rule of
  // the tree it checked itself): accepted in this step only.
  void CalledFor(const QString &Text) { FCalledFor << Text; }
  // The step met an outage of the database or the file server: failures
  // said are accepted (what was stored is still held to every rule).
  void SetOutage(bool On) { FOutage = On; }
  // Values the program adds when a file is only looked at are left aside
  // (while that fault is being mended elsewhere).
  void SetLookExtractsTolerated(bool On) { FLookExtracts = On; }
  // File rows a package import declared to have come without their contents.
  void AllowWithoutContents(const std::set<qint64> &FileIds) { FWithoutContents.insert(FileIds.begin(), FileIds.end()); }
  bool DeclaredWithoutContents(qint64 FileId) const { return FWithoutContents.count(FileId) > 0; }
  // The reasons a refusal may give, as the program words them; a warning
  // none of these names fails the step.
  static bool RefusalCalledFor(const QString &Text);
  static bool ConflictSaid(const QString &Text);

  struct TRowState {
    QString Content;  // the columns a user's change touches, joined
    std::map<QString, qint64> Refs;  // item, project, parent, folder, author, ... (by role name)
    qint64 Ref(const char *Name) const {
      const auto it = Refs.find(QLatin1String(Name));
      return it == Refs.end() ? 0 : it->second;
    }
  };
  using TKey = std::pair<QString, qint64>;  // table, key
  using TRowMap = std::map<TKey, TRowState>;

 private:
  TRowMap readRows();
  QString digest(qor::db::Connection &Connection);
  QString signedState(qint64 ItemId);
  std::set<QString> doubledValues();
  std::set<QString> danglingRows();
  std::set<QString> orphanBytes();
  QString storedPathOf(const QStringList &FileRow) const;
  QString storedRelativePathOf(const QStringList &FileRow) const;
  QByteArray md5Of(const QString &Path);
  // Every audit and status-history row by key ("A<id>", "S<id>"): on a
  // cluster a row of a lower key can commit after a higher one.
  std::map<QString, QString> auditRows();

  void checkCommitted();
  void checkDatabase();
  void checkFiles();
  void checkValues();
  void checkChanges(const std::vector<TWanderActor> &Actors, const TRowMap &Now);
  // An item comes back from the recycle bin as it went there: its fields,
  // values, files, notes and protocols, tags and children (what was removed
  // for good meanwhile, a purged child or a deleted tag, aside).
  void checkRestored(const TRowMap &Now);
  // Each item of the tree under Item (itself included), by key: its parent
  // and what it holds, as Rows say.
  static std::map<qint64, QString> binnedShape(const TRowMap &Rows, qint64 Item);
  void checkAppendOnly();
  void checkSigned();
  void checkItemTree();
  void checkWindow();
  void checkTold();

  TJourney &J;
  std::unique_ptr<qor::db::Connection> FDb;
  TRowMap FRows;
  qint64 FAuditSeen = 0;
  std::map<QString, QString> FAuditRows;  // every audit and status-history row seen so far
  qint64 FStatusSeen = 0;  // protocol status history: a review's record of who decided
  std::set<QString> FDoubledAtStart, FDanglingAtStart, FOrphansAtStart;
  std::map<qint64, QString> FSigned;  // signed item, its state when first seen signed
  std::map<qint64, std::map<qint64, QString>> FBinned;  // item in the recycle bin, its tree when it went there
  std::set<qint64> FWithoutContents;
  std::vector<std::pair<IPrompter::Kind, QString>> FTold;
  QStringList FCalledFor;
  bool FOutage = false;
  std::function<bool()> FReachable;
  bool FBlind = false;
  bool FLookExtracts = false;
  struct TMd5 {
    qint64 Size = -1, Modified = 0;
    QByteArray Md5;
  };
  QHash<QString, TMd5> FMd5s;
};

}  // namespace journey
