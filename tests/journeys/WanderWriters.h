#pragma once
// What works on the notebook besides the wandering user, in the remote
// variants: a second writer (the MCP server, or a second desktop seat: each
// a process of its own acting as another user on the same projects) and
// outages (the database server and the WebDAV server stopped and started,
// the WebDAV server stalled behind a relay), between steps and during them.
#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

#include "WanderChecks.h"

class TStallingProxy;

namespace journey {
class TJourney;
struct TRemoteNotebook;
}  // namespace journey

namespace journey::wandering {

class TChance;

// Another user working on the same projects meanwhile.
class TSecondWriter {
 public:
  virtual ~TSecondWriter() = default;
  // Starts it; false (with a failure) when it does not answer.
  virtual bool Start() = 0;
  // Asks for one piece of work chosen now; what came of it is read by Finish.
  virtual void Begin(TChance &C) = 0;
  virtual bool Pending() const = 0;
  // Waits for the outcome and holds it to the rules: what it says done is
  // stored, a refusal is one the access rule or a conflict calls for (any
  // failure said while Outage). A line for the journey's log.
  virtual QString Finish(bool Outage) = 0;
  virtual const TWanderActor &Actor() const = 0;
};

// The MCP server acting as Username on the notebook (its database server at
// Host:Port, which may be another node of a cluster than the program's).
class TMcpWriter : public TSecondWriter {
 public:
  TMcpWriter(TJourney &J, TWanderChecks &Checks, const TRemoteNotebook &Notebook, const QString &Host, const QString &Port,
             const TWanderActor &Actor);
  ~TMcpWriter() override;
  bool Start() override;
  // Sends one call chosen now; its answer is read by Finish.
  void Begin(TChance &C) override;
  bool Pending() const override { return FPendingId > 0; }
  QString Finish(bool Outage) override;
  const TWanderActor &Actor() const override { return FActor; }

 private:
  QJsonObject call(const QString &Method, const QJsonObject &Params, int TimeoutMs);
  void send(const QJsonObject &Message);
  std::optional<QJsonObject> reply(qint64 Id, int TimeoutMs);
  QString settingsHome() const;

  TJourney &J;
  TWanderChecks &FChecks;
  const TRemoteNotebook &FNotebook;
  QString FHost, FPort;
  TWanderActor FActor;
  QProcess FServer;
  QByteArray FOut;
  qint64 FNextId = 1, FPendingId = 0;
  QString FTool;
  QJsonObject FArgs;
  // What the call is to have done: a check on the notebook.
  std::function<void()> FDone;
};

// A second desktop seat: this test program once more, as a process of its
// own (its own home and settings) running the real program on the same
// notebook as Actor, driven by input events. Each Begin hands it one piece
// of work (renaming an item, adding a value, a folder or a file, moving an
// item, putting one in the recycle bin) chosen by the seat from what its
// window shows; Finish reads what it did and what it was told from its log.
class TSeatWriter : public TSecondWriter {
 public:
  TSeatWriter(TJourney &J, TWanderChecks &Checks, const TRemoteNotebook &Notebook, const TWanderActor &Actor, const QString &Password,
              quint64 Seed);
  ~TSeatWriter() override;
  bool Start() override;
  void Begin(TChance &C) override;
  bool Pending() const override { return FPending > 0; }
  QString Finish(bool Outage) override;
  const TWanderActor &Actor() const override { return FActor; }

 private:
  std::optional<QJsonObject> result(int Number, int TimeoutMs);
  QString output() const;

  TJourney &J;
  TWanderChecks &FChecks;
  const TRemoteNotebook &FNotebook;
  TWanderActor FActor;
  QString FPassword, FFolder;
  quint64 FSeed;
  QProcess FSeat;
  int FNext = 1, FPending = 0;
  qint64 FRead = 0;  // of the seat's log
  std::map<int, QJsonObject> FResults;
};

// The seat's side (the test program started by TSeatWriter, the folder
// QOR_WANDER_SEAT names): joins the notebook and does the work it is handed
// until told to stop.
void RunSecondSeat(const QString &Folder);

// Outages of the remote variant: the database server and the WebDAV server
// of the journey's own, stopped and started again; the WebDAV server behind
// a relay that can stall.
class TOutages {
 public:
  explicit TOutages(TJourney &J);
  ~TOutages();
  // Starts the journey's own servers and sets the test environment to name them; false when they cannot start.
  bool StartServices();
  // The notebook to run on: the WebDAV address the relay's.
  void Relay(TRemoteNotebook &Notebook);
  // Before a step: maybe an outage now or a timer for one during the step. A line for the log; empty: none.
  QString Before(TChance &C);
  // After the step settled: everything back, the program reconnected. True when an outage was in the step.
  bool After();
  bool DatabaseDown() const { return FDbDown; }
  // The database server comes back within the step (a user waits for it at the connection check).
  void StartDatabaseNow();
  // The last After started the database server again: the program's connection of before is gone.
  bool DatabaseRestarted() const { return FDbRestarted; }

 private:
  bool script(const QString &Name, bool Keep);
  // Servers of outage walks whose process is gone (killed, crashed): stopped, their folders removed.
  void stopLeftovers();
  // A process of its own that stops this walk's servers once this process is gone, however it ends.
  void watchOwner();
  void stopDatabase();
  void stopWebDAV();

  TJourney &J;
  QString FFolder;
  int FDbPort = 0, FDavPort = 0;
  std::unique_ptr<TStallingProxy> FProxy;
  std::vector<std::pair<const char *, QByteArray>> FSaved;
  bool FDbDown = false, FDavDown = false, FStalled = false, FInStep = false, FDbRestarted = false;
  std::unique_ptr<QObject> FTimer;
  qint64 FWatcher = 0;
};

}  // namespace journey::wandering
