#pragma once
// What works on the notebook besides the wandering user, in the remote
// variants: a second writer (the MCP server, a process of its own acting as
// another user on the same projects) and outages (the database server and
// the WebDAV server stopped and started, the WebDAV server stalled behind a
// relay), between steps and during them.
#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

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

// The MCP server acting as Username on the notebook (its database server at
// Host:Port, which may be another node of a cluster than the program's).
class TMcpWriter {
 public:
  TMcpWriter(TJourney &J, TWanderChecks &Checks, const TRemoteNotebook &Notebook, const QString &Host, const QString &Port,
             const TWanderActor &Actor);
  ~TMcpWriter();
  // Starts the server; false (with a failure) when it does not answer.
  bool Start();
  // Sends one call chosen now; its answer is read by Finish.
  void Begin(TChance &C);
  bool Pending() const { return FPendingId > 0; }
  // Waits for the answer and holds it to the rules: what it says done is
  // stored, a refusal is one the access rule or a conflict calls for (any
  // failure said while Outage). A line for the journey's log.
  QString Finish(bool Outage);
  const TWanderActor &Actor() const { return FActor; }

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
