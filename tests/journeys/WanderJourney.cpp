// The wandering journey in CI: a fixed set of seeds on the local demo
// notebook and one on MariaDB + WebDAV. A replay of a failure and the long
// campaign (tools/wander) run the disabled tests below.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "Journey.h"
#include "JourneySteps.h"
#include "Wander.h"
#include "WanderWriters.h"

using journey::TJourney;
using journey::TWanderPlan;

namespace {

void wanderLocal(const TWanderPlan &Plan) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] { journey::Wander(J, Plan); });
  EXPECT_EQ(code, 0);
}

// The test environment names other servers while it lives (restored after).
class TServicesNamed {
 public:
  explicit TServicesNamed(const std::vector<std::pair<const char *, QByteArray>> &Values) {
    for (const auto &[name, value] : Values) {
      FSaved.emplace_back(name, qgetenv(name));
      qputenv(name, value);
    }
  }
  ~TServicesNamed() {
    for (const auto &[name, value] : FSaved)
      if (value.isNull())
        qunsetenv(name);
      else
        qputenv(name, value);
  }

 private:
  std::vector<std::pair<const char *, QByteArray>> FSaved;
};

// The remote journey in its variants: with outages on servers of its own
// (the WebDAV server behind a relay that can stall), on a cluster with the
// second writer on another node, or on the test services.
void wanderRemote(TWanderPlan Plan) {
  Plan.Remote = true;
  if (Plan.SecondSeat && (Plan.SecondWriter || Plan.Outages || Plan.Cluster)) {
    // The second seat is the second writer, on the test services.
    std::fprintf(stderr, "wander: the second seat runs without the MCP writer, outages or the cluster\n");
    Plan.SecondWriter = Plan.Outages = Plan.Cluster = false;
  }
  const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
  TJourney J;
  std::unique_ptr<journey::wandering::TOutages> outages;
  std::unique_ptr<TServicesNamed> cluster;
  if (Plan.Outages) {
    if (qEnvironmentVariableIsEmpty("QOR_TEST_WEBDAV_URL")) {
      if (ci) FAIL() << "WebDAV test service not started";
      GTEST_SKIP() << "WebDAV test service not started";
    }
    outages = std::make_unique<journey::wandering::TOutages>(J);
    ASSERT_TRUE(outages->StartServices()) << "the outage variant's own servers do not start";
  }
  if (Plan.Cluster) {
    if (qEnvironmentVariableIsEmpty("QOR_TEST_GALERA_PORT1")) {
      if (ci) FAIL() << "Galera test cluster not started";
      GTEST_SKIP() << "Galera test cluster not started (tools/services/galera-start)";
    }
    // The program and the checks on the first node; the second writer on the second.
    cluster = std::make_unique<TServicesNamed>(std::vector<std::pair<const char *, QByteArray>>{
        {"QOR_TEST_MARIADB_HOST", qgetenv("QOR_TEST_GALERA_HOST")},
        {"QOR_TEST_MARIADB_PORT", qgetenv("QOR_TEST_GALERA_PORT1")},
        {"QOR_TEST_MARIADB_USER", qgetenv("QOR_TEST_GALERA_USER")},
        {"QOR_TEST_MARIADB_PASSWORD", qgetenv("QOR_TEST_GALERA_PASSWORD")},
        {"QOR_TEST_MARIADB_CA", QByteArray()}});
    Plan.SecondWriter = true;
    Plan.SecondWriterAt = qEnvironmentVariable("QOR_TEST_GALERA_HOST") + QLatin1Char(':') + qEnvironmentVariable("QOR_TEST_GALERA_PORT2");
  }
  QOR_REMOTE_NOTEBOOK_OR_SKIP(made);
  journey::TRemoteNotebook notebook = *made;
  if (outages) outages->Relay(notebook);
  const int code = J.RunRemoteDemoNotebook(notebook, [&] { journey::Wander(J, Plan, outages.get()); });
  EXPECT_EQ(code, 0);
}

class WanderSeeds : public ::testing::TestWithParam<quint64> {};

// Roads of faults being mended elsewhere (WanderSteps.h names them); each goes
// from this list once its mend is in.
const QStringList kPendingRoads = {};

constexpr int kCiSteps = 30;

// ---- The campaign: each plan in a process of its own

struct TRunOutcome {
  bool Failed = false;
  bool NotStarted = false;  // the program is gone (rebuilt meanwhile): no run can tell anything
  int Step = -1;        // the step that broke a rule
  QString Signature;    // where the first failure was reported, or how the process ended
  QString Log;
};

TRunOutcome runPlan(const TWanderPlan &Plan, const QString &LogPath) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QOR_WANDER_SEED"), QString::number(Plan.Seed));
  env.insert(QStringLiteral("QOR_WANDER_STEPS"), QString::number(Plan.Steps));
  env.insert(QStringLiteral("QOR_WANDER_SKIP"), journey::StepListText(Plan.Skip));
  env.insert(QStringLiteral("QOR_WANDER_AVOID"), Plan.Avoid.join(QLatin1Char(',')));
  env.insert(QStringLiteral("QOR_WANDER_VARIANTS"), journey::WanderVariants(Plan).join(QLatin1Char(',')));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"),
               QStringLiteral("--gtest_filter=WanderJourney.DISABLED_%1Replay").arg(Plan.Remote ? "Remote" : "")});
  TRunOutcome out;
  if (!child.waitForStarted(60 * 1000)) {
    out.Failed = out.NotStarted = true;
    out.Signature = QStringLiteral("not started: %1").arg(child.errorString());
    return out;
  }
  // A run of sixty steps takes a minute or two on a loaded machine; a stuck
  // window is reported long before a full campaign is lost on it.
  if (!child.waitForFinished(6 * 60 * 1000)) {
    child.kill();
    child.waitForFinished();
    out.Signature = QStringLiteral("hang");
  }
  out.Log = QString::fromUtf8(child.readAll());
  QFile f(LogPath);
  if (f.open(QIODevice::WriteOnly)) f.write(out.Log.toUtf8());
  out.Failed = child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || out.Signature == QLatin1String("hang");
  if (!out.Failed) return out;
  const auto broke = QRegularExpression(QStringLiteral("seed \\d+ broke a rule at step (-?\\d+)")).match(out.Log);
  if (broke.hasMatch()) out.Step = broke.captured(1).toInt();
  if (out.Signature.isEmpty()) {
    const auto first = QRegularExpression(QStringLiteral("^(\\S+:\\d+): Failure$"), QRegularExpression::MultilineOption).match(out.Log);
    out.Signature = first.hasMatch() ? first.captured(1)
                    : child.exitStatus() != QProcess::NormalExit ? QStringLiteral("crash")
                                                                 : QStringLiteral("exit %1").arg(child.exitCode());
  }
  if (out.Step < 0) {
    // A crash or hang: the last step begun.
    const auto steps = QRegularExpression(QStringLiteral("^wander \\d+ #(-?\\d+) "), QRegularExpression::MultilineOption).globalMatch(out.Log);
    for (auto it = steps; it.hasNext();) out.Step = it.next().captured(1).toInt();
  }
  return out;
}

// Leaves out steps before the failing one while the same failure stays
// (halves, then smaller pieces), within a budget of runs.
TWanderPlan shrink(TWanderPlan Plan, TRunOutcome Failure, const QString &Folder, int Budget) {
  std::vector<int> kept;
  for (int i = 0; i < Failure.Step; ++i)
    if (!Plan.Skip.count(i)) kept.push_back(i);
  Plan.Steps = Failure.Step + 1;
  int runs = 0;
  for (size_t pieces = 2; !kept.empty() && runs < Budget;) {
    const size_t size = (kept.size() + pieces - 1) / pieces;
    bool smaller = false;
    for (size_t start = 0; start < kept.size() && runs < Budget; start += size) {
      TWanderPlan trial = Plan;
      for (size_t i = start; i < std::min(kept.size(), start + size); ++i) trial.Skip.insert(kept[i]);
      ++runs;
      const TRunOutcome o = runPlan(trial, QStringLiteral("%1/shrink-%2.log").arg(Folder).arg(runs));
      if (o.NotStarted) return Plan;
      std::fprintf(stderr, "wander: shrinking seed %llu, run %d without %s: %s\n", static_cast<unsigned long long>(Plan.Seed), runs,
                   qPrintable(journey::StepListText(std::set<int>(kept.begin() + long(start),
                                                                  kept.begin() + long(std::min(kept.size(), start + size))))),
                   o.Failed && o.Signature == Failure.Signature ? "still fails" : "passes or fails otherwise");
      if (o.Failed && o.Signature == Failure.Signature && o.Step >= 0) {
        Plan = trial;
        Plan.Steps = o.Step + 1;
        kept.clear();
        for (int i = 0; i < o.Step; ++i)
          if (!Plan.Skip.count(i)) kept.push_back(i);
        smaller = true;
        break;
      }
    }
    if (!smaller) {
      if (size == 1) break;
      pieces = std::min(kept.size(), pieces * 2);
    } else {
      pieces = std::max<size_t>(2, pieces - 1);
    }
  }
  return Plan;
}

}  // namespace

TEST_P(WanderSeeds, Walks) {
  TWanderPlan plan;
  plan.Seed = GetParam();
  plan.Steps = kCiSteps;
  plan.Avoid = kPendingRoads;
  wanderLocal(plan);
}

namespace {
std::string seedName(const ::testing::TestParamInfo<quint64> &Info) { return "Seed" + std::to_string(Info.param); }
}  // namespace

// Half the seeds walk in the journeys' run under a decimal-comma locale (the
// journeys' CMake filters keep each half to its run).
INSTANTIATE_TEST_SUITE_P(CI, WanderSeeds, ::testing::Values(1, 4, 8), seedName);
INSTANTIATE_TEST_SUITE_P(CIDecimalComma, WanderSeeds, ::testing::Values(10, 11, 12), seedName);

TEST(WanderJourney, RemoteWalk) {
  TWanderPlan plan;
  plan.Seed = 7;
  plan.Steps = kCiSteps;
  plan.Avoid = kPendingRoads;
  wanderRemote(plan);
}

// The remote variants, one seed each: the MCP server writes on the same
// projects meanwhile as another user; the servers go away and come back
// between and during steps; the program on one node of a cluster and the
// second writer on another.
TEST(WanderJourney, RemoteSecondWriterWalk) {
  TWanderPlan plan;
  plan.Seed = 21;
  plan.Steps = kCiSteps;
  plan.Avoid = kPendingRoads;
  plan.SecondWriter = true;
  wanderRemote(plan);
}

// Off in the suite until the reconnect after a restarted database server is
// mended: a query on the connection of before the restart fails once more
// after the reconnect, and the recovery offer for it ends in std::bad_alloc
// and the crash reporter (seed 31, step 5). tools/wander runs the variant.
TEST(WanderJourney, DISABLED_RemoteOutageWalk) {
  TWanderPlan plan;
  plan.Seed = 31;
  plan.Steps = kCiSteps;
  plan.Avoid = kPendingRoads;
  plan.Outages = true;
  wanderRemote(plan);
}

// A second desktop seat (the real program in a process of its own, driven
// by input events) renames, adds, moves and deletes on the same projects as
// another user, between and during the steps.
TEST(WanderJourney, RemoteSecondSeatWalk) {
  TWanderPlan plan;
  plan.Seed = 51;
  plan.Steps = kCiSteps;
  plan.Avoid = kPendingRoads;
  plan.SecondSeat = true;
  wanderRemote(plan);
}

TEST(WanderJourney, RemoteClusterWalk) {
  TWanderPlan plan;
  plan.Seed = 41;
  plan.Steps = kCiSteps;
  plan.Avoid = kPendingRoads;
  plan.Cluster = true;
  wanderRemote(plan);
}

// The second seat's process (started by the second-seat variant, which names its folder).
TEST(WanderJourney, DISABLED_SecondSeat) {
  const QString folder = qEnvironmentVariable("QOR_WANDER_SEAT");
  if (folder.isEmpty()) GTEST_SKIP() << "started only by the second-seat variant (QOR_WANDER_SEAT)";
  journey::wandering::RunSecondSeat(folder);
}

// One plan from the environment (QOR_WANDER_SEED, QOR_WANDER_STEPS, QOR_WANDER_SKIP, QOR_WANDER_VARIANTS).
TEST(WanderJourney, DISABLED_Replay) { wanderLocal(journey::WanderPlanFromEnvironment({})); }
TEST(WanderJourney, DISABLED_RemoteReplay) { wanderRemote(journey::WanderPlanFromEnvironment({})); }

// The long campaign (tools/wander): seeds one after another for
// QOR_WANDER_MINUTES on QOR_WANDER_BACKEND ("sqlite", "mariadb" or "both",
// taking turns), QOR_WANDER_STEPS steps each, from QOR_WANDER_FIRST_SEED
// (random when unset); each failure is shrunk (QOR_WANDER_SHRINK_RUNS runs at
// most) and reported with its replay. Logs in QOR_WANDER_LOGS.
TEST(WanderJourney, DISABLED_Campaign) {
  const double minutes = qEnvironmentVariableIsSet("QOR_WANDER_MINUTES") ? qEnvironmentVariable("QOR_WANDER_MINUTES").toDouble() : 30;
  const QString backend = qEnvironmentVariable("QOR_WANDER_BACKEND", QStringLiteral("both"));
  const int steps = qEnvironmentVariableIsSet("QOR_WANDER_STEPS") ? qEnvironmentVariableIntValue("QOR_WANDER_STEPS") : 60;
  const int shrinkRuns = qEnvironmentVariableIsSet("QOR_WANDER_SHRINK_RUNS") ? qEnvironmentVariableIntValue("QOR_WANDER_SHRINK_RUNS") : 24;
  const QString logs = qEnvironmentVariable("QOR_WANDER_LOGS", QDir::currentPath() + QStringLiteral("/wander"));
  QDir().mkpath(logs);
  quint64 seed = qEnvironmentVariableIsSet("QOR_WANDER_FIRST_SEED") ? qEnvironmentVariable("QOR_WANDER_FIRST_SEED").toULongLong()
                                                                     : std::random_device()() % 1000000 + 1000;
  QElapsedTimer clock;
  clock.start();
  int runs = 0, failed = 0;
  QStringList report;
  // "all" or "rotate": the remote runs take every variant in turn (the cluster's when its test service runs).
  const bool everyVariant = qEnvironmentVariable("QOR_WANDER_VARIANTS") == QLatin1String("all") ||
                            qEnvironmentVariable("QOR_WANDER_VARIANTS") == QLatin1String("rotate");
  const bool cluster = !qEnvironmentVariableIsEmpty("QOR_TEST_GALERA_PORT1");
  int remoteRuns = 0;
  for (bool remote = backend == QLatin1String("mariadb"); clock.elapsed() < qint64(minutes * 60000); ++seed) {
    TWanderPlan plan = journey::WanderPlanFromEnvironment({});
    plan.Seed = seed;
    plan.Steps = steps;
    plan.Skip.clear();
    plan.Remote = remote;
    if (remote && everyVariant) {
      const int turn = remoteRuns % (cluster ? 5 : 4);
      plan.SecondWriter = turn == 0 || turn == 2;
      plan.Outages = turn == 1 || turn == 2;
      plan.SecondSeat = turn == 3;
      plan.Cluster = turn == 4;
    }
    if (!remote) plan.SecondWriter = plan.SecondSeat = plan.Outages = plan.Cluster = false;
    if (remote) ++remoteRuns;
    const QStringList variants = journey::WanderVariants(plan);
    const QString name = QStringLiteral("%1-%2%3").arg(remote ? "mariadb" : "sqlite").arg(seed).arg(variants.isEmpty() ? QString() : QLatin1Char('-') + variants.join(QLatin1Char('+')));
    const TRunOutcome o = runPlan(plan, QStringLiteral("%1/%2.log").arg(logs, name));
    if (o.NotStarted) {
      report << QStringLiteral("%1: %2; the campaign stops").arg(name, o.Signature);
      ++failed;
      break;
    }
    ++runs;
    std::fprintf(stderr, "wander: %s %s after %lld s\n", qPrintable(name), o.Failed ? qPrintable(QStringLiteral("FAILED at step %1 (%2)").arg(o.Step).arg(o.Signature)) : "passed",
                 static_cast<long long>(clock.elapsed() / 1000));
    if (o.Failed) {
      ++failed;
      const QString folder = QStringLiteral("%1/%2-shrink").arg(logs, name);
      QDir().mkpath(folder);
      const TWanderPlan shorter = o.Step >= 0 ? shrink(plan, o, folder, shrinkRuns) : plan;
      report << QStringLiteral("%1: %2 at step %3; replay: %4%5").arg(name, o.Signature).arg(o.Step)
                    .arg(journey::WanderReplayEnvironment(shorter), remote ? QStringLiteral(" (remote)") : QString());
    }
    if (backend == QLatin1String("both")) remote = !remote;
  }
  std::fprintf(stderr, "wander: %d runs in %lld s, %d failed\n  %s\n", runs, static_cast<long long>(clock.elapsed() / 1000), failed,
               qPrintable(report.join(QStringLiteral("\n  "))));
  EXPECT_EQ(failed, 0) << report.join(QLatin1Char('\n')).toStdString();
}
