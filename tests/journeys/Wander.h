#pragma once
// The wandering journey: the real program driven through a random sequence
// of a user's work, each step chosen among what the window offers at that
// moment, with the notebook and the store held to their rules after every
// step (WanderChecks.h). A seed names the sequence; a failure prints the seed
// and the steps, and the same seed (with steps left out) replays it.
#include <QString>
#include <QStringList>

#include <set>

namespace journey {

class TJourney;

struct TWanderPlan {
  quint64 Seed = 1;
  int Steps = 30;
  // Steps left out (a shorter sequence that may still fail).
  std::set<int> Skip;
  bool Remote = false;
  // Roads of faults being mended elsewhere, left aside meanwhile (names in WanderSteps.h).
  QStringList Avoid;
  // Remote variants: the MCP server works on the same projects as another
  // user meanwhile (on the database server at SecondWriterAt, "host:port",
  // when it is another node of a cluster), or a second desktop seat does
  // (SecondSeat); the database and WebDAV servers go away and come back
  // (Wander's Outages).
  bool SecondWriter = false;
  QString SecondWriterAt;
  bool SecondSeat = false;
  bool Outages = false;
  // The remote journey on a cluster: the program on one node, the second writer on another.
  bool Cluster = false;
};

// The plan with what the environment sets: QOR_WANDER_SEED, QOR_WANDER_STEPS,
// QOR_WANDER_SKIP ("3,7-9"), QOR_WANDER_AVOID ("import-files,edit-opened"),
// QOR_WANDER_VARIANTS ("second-writer,second-seat,outages,cluster").
TWanderPlan WanderPlanFromEnvironment(TWanderPlan Plan);
// The environment that replays a plan ("QOR_WANDER_SEED=7 ...").
QString WanderReplayEnvironment(const TWanderPlan &Plan);
// The variants of a plan as QOR_WANDER_VARIANTS names them.
QStringList WanderVariants(const TWanderPlan &Plan);
// "3,7-9" from a set of steps and back.
QString StepListText(const std::set<int> &Steps);
std::set<int> StepListFromText(const QString &Text);

// Runs the plan in the program J runs on a demo notebook (local or remote,
// the demo administrator logged in) and returns the steps done; it stops at
// the first broken rule, which is a test failure.
// Outages: the journey's own servers (WanderWriters.h), set up before the
// program started on them; null without outages.
namespace wandering {
class TOutages;
}
QStringList Wander(TJourney &J, const TWanderPlan &Plan, wandering::TOutages *Outages = nullptr);

}  // namespace journey
