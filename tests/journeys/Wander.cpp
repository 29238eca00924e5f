/*
 * Drives a seeded random walk through the desktop program's user interface and holds the notebook
 * to its rules after every step. A plan (seed, step count, skipped steps, avoided roads and
 * variants) is read from the environment, and WanderReplayEnvironment writes the same plan back so
 * a failing walk can be rerun. TWanderer::Run installs a prompt rule and a dialog rule, makes the
 * test users, may start a second writer, then calls step for each index. Each step draws one
 * operation from ops by weight, lets outages and the second writer act around it, waits for idle,
 * and runs its verification through checkStep, which holds it back while an outage is in progress.
 * After each step FChecks checks the notebook for every actor who wrote in that step, and the log
 * gathered on the way is returned.
 */
#include "Wander.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>

#include "Journey.h"
#include "unit_OwedBytes.h"
#include "JourneySteps.h"
#include "QtTestHelpers.h"
#include "WanderChecks.h"
#include "WanderSteps.h"
#include "admin/dlg_ConnectionCheck.h"
#include "entities/Entities.h"
#include "files/frame_ContentViewer.h"
#include "files/unit_PreviewQueue.h"
#include "files/unit_RemoteFileTracker.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "mainwindow/frm_Main.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_UserModel.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "projecttree/unit_ProjectTreeVM.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"
#include "unit_FileOpenWiring.h"

namespace journey {

// ---- Plans

QString StepListText(const std::set<int> &Steps) {
  QStringList parts;
  // Collapses the sorted set into runs: {1,2,3,7,9,10} becomes "1-3,7,9-10". The inner loop moves
  // the iterator past every member of the current run, so the outer loop has no increment of its
  // own.
  for (auto it = Steps.begin(); it != Steps.end();) {
    const int first = *it;
    int last = first;
    // Extends the run while the next element is exactly one more than the last one taken; at a gap
    // the iterator already points at the start of the next run.
    for (++it; it != Steps.end() && *it == last + 1; ++it) last = *it;
    parts << (first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last));
  }
  return parts.join(QLatin1Char(','));
}

// Reads the text StepListText writes: "2,5-7" yields {2,5,6,7}. Empty parts are dropped. A part
// that does not parse gives 0 through toInt, and a range whose end is below its start, such as
// "7-5" or "5-", adds nothing because the loop never runs.
std::set<int> StepListFromText(const QString &Text) {
  std::set<int> out;
  for (const QString &part : Text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QStringList ends = part.split(QLatin1Char('-'));
    // A part without a dash is a range of one, so first and last are equal.
    const int first = ends.value(0).toInt(), last = ends.size() > 1 ? ends[1].toInt() : first;
    for (int i = first; i <= last; ++i) out.insert(i);
  }
  return out;
}

// Only fields whose variables are set are overwritten; the plan passed in supplies the rest. A
// seed or step count that does not parse becomes 0 through Qt's conversions.
TWanderPlan WanderPlanFromEnvironment(TWanderPlan Plan) {
  if (qEnvironmentVariableIsSet("QOR_WANDER_SEED")) Plan.Seed = qEnvironmentVariable("QOR_WANDER_SEED").toULongLong();
  if (qEnvironmentVariableIsSet("QOR_WANDER_STEPS")) Plan.Steps = qEnvironmentVariableIntValue("QOR_WANDER_STEPS");
  if (qEnvironmentVariableIsSet("QOR_WANDER_SKIP")) Plan.Skip = StepListFromText(qEnvironmentVariable("QOR_WANDER_SKIP"));
  if (qEnvironmentVariableIsSet("QOR_WANDER_AVOID"))
    Plan.Avoid = qEnvironmentVariable("QOR_WANDER_AVOID").split(QLatin1Char(','), Qt::SkipEmptyParts);
  // Once QOR_WANDER_VARIANTS is set, each of the four flags is taken from its presence in the
  // list, so a variant left out is switched off even when the plan passed in had it on.
  if (qEnvironmentVariableIsSet("QOR_WANDER_VARIANTS")) {
    const QStringList variants = qEnvironmentVariable("QOR_WANDER_VARIANTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    Plan.SecondWriter = variants.contains(QLatin1String("second-writer"));
    Plan.SecondSeat = variants.contains(QLatin1String("second-seat"));
    Plan.Outages = variants.contains(QLatin1String("outages"));
    Plan.Cluster = variants.contains(QLatin1String("cluster"));
  }
  return Plan;
}

// Seed and steps are always written; the skip list, the avoid list and the variants only when not
// empty. The text, read back by WanderPlanFromEnvironment, gives the same seed, steps, skip list,
// avoid list and variant flags.
QString WanderReplayEnvironment(const TWanderPlan &Plan) {
  QString env = QStringLiteral("QOR_WANDER_SEED=%1 QOR_WANDER_STEPS=%2").arg(Plan.Seed).arg(Plan.Steps);
  // The skip list is written in StepListText's compact form, which StepListFromText reads back to
  // the same set.
  if (!Plan.Skip.empty()) env += QStringLiteral(" QOR_WANDER_SKIP=%1").arg(StepListText(Plan.Skip));
  if (!Plan.Avoid.isEmpty()) env += QStringLiteral(" QOR_WANDER_AVOID=%1").arg(Plan.Avoid.join(QLatin1Char(',')));
  const QStringList variants = WanderVariants(Plan);
  if (!variants.isEmpty()) env += QStringLiteral(" QOR_WANDER_VARIANTS=%1").arg(variants.join(QLatin1Char(',')));
  return env;
}

// The names are spelled as WanderPlanFromEnvironment looks for them, so a replay switches on the
// same variants.
QStringList WanderVariants(const TWanderPlan &Plan) {
  QStringList variants;
  if (Plan.SecondWriter) variants << QStringLiteral("second-writer");
  if (Plan.SecondSeat) variants << QStringLiteral("second-seat");
  if (Plan.Outages) variants << QStringLiteral("outages");
  if (Plan.Cluster) variants << QStringLiteral("cluster");
  return variants;
}

namespace wandering {

// Every entry a popup offers (shown and enabled), as paths through its submenus.
void offeredEntries(const QMenu &Menu, const QStringList &Prefix, QList<QStringList> &Out) {
  // Recurses with the path so far, so a nested entry comes out as {"Add", "File..."}. Separators,
  // hidden and disabled actions are left out, and with a hidden or disabled submenu action
  // everything under it goes too.
  for (QAction *a : Menu.actions()) {
    if (a->isSeparator() || !a->isVisible() || !a->isEnabled()) continue;
    const QStringList path = Prefix + QStringList{plainText(a->text())};
    // A submenu's own action is never added, only its leaves.
    if (a->menu())
      offeredEntries(*a->menu(), path, Out);
    else
      Out << path;
  }
}

void TWanderer::log(const QString &Text) {
  // Each line carries the step number and the current user's name. It goes to FLog, which Run
  // returns and prints when a rule broke, and to stderr with the seed, flushed at once so the line
  // is out even if the program dies next.
  const QString line = QStringLiteral("#%1 %2: %3").arg(FStep).arg(user().Name, Text);
  FLog << line;
  std::fprintf(stderr, "wander %llu %s\n", static_cast<unsigned long long>(FPlan.Seed), qPrintable(line));
  std::fflush(stderr);
}

// The current user as the checks see a writer: id, role as an int, and name.
TWanderActor TWanderer::actor() const { return {user().Id, int(user().Role), user().Name}; }

// Allowances last one step: step clears FAllowed before each operation. The prompt rule answers
// with the first allowance whose kind matches and whose text the prompt contains, and an empty
// Contains matches any text of that kind.
void TWanderer::allow(IPrompter::Kind Kind, const QString &Contains, IPrompter::Button Answer) {
  FAllowed.push_back({Kind, Contains, Answer});
}

// A conflict the dialog rule handled is recorded as a warning with kConflictTold, so this asks the
// same per-step list as any other prompt.
bool TWanderer::conflictTold() const { return prompted(IPrompter::Kind::Warning, QString::fromLatin1(kConflictTold)); }

// Looks only at the current step's prompts, since step clears FStepPrompts, and matches by
// substring of the prompt's text.
bool TWanderer::prompted(IPrompter::Kind Kind, const QString &Contains) const {
  for (const auto &[kind, text] : FStepPrompts)
    if (kind == Kind && text.contains(Contains)) return true;
  return false;
}

void TWanderer::settle() {
  // The step ends when the window is idle; the rules are checked once the
  // pictures and values of files just added or shown are in.
  J.WaitUntilIdle();
}

// ---- Start

void TWanderer::makeUsers() {
  // FUsers[0] is the administrator of the running session with the demo password; the four wander
  // accounts follow in the order of people, which is the order Run's seeded draw and logInAs index
  // into.
  TDataModel &dm = *J.Session().DataModel();
  const auto admin = J.Session().User();
  FUsers.push_back({admin->Username, J.DemoPassword(), TDBRole(admin->Role), admin->Id, QStringLiteral("administrator")});
  // The shared projects: the first three of the notebook, in key order.
  auto projects = dm.Manager().Query<TProject>().OrderBy("Id").List();
  // Shares name projects by position in the Id-ordered list: {2, alReadWrite} is a write share on
  // the third project.
  const struct {
    const char *Name;
    TDBRole Role;
    const char *Label;
    std::vector<std::pair<int, TAccessLevel>> Shares;  // project position, level
  } people[] = {{"wander.power", dbPowerUser, "power user", {{2, alReadWrite}}},
                {"wander.reader", dbUser, "user with a read-only share", {{0, alReadOnly}, {1, alReadWrite}}},
                {"wander.super", dbSuper, "supervisor", {}},
                {"wander.guest", dbGuest, "guest", {{0, alReadOnly}, {2, alReadOnly}}}};
  for (const auto &p : people) {
    // The password is built from the part after the dot: "wander.power" gets "Wander-power-pw!".
    const QString password = QStringLiteral("Wander-%1-pw!").arg(QString::fromLatin1(p.Name).section(QLatin1Char('.'), 1));
    auto u =
        dm.Users().AddUser(QString::fromLatin1(p.Name), QStringLiteral("Wander"), QString::fromLatin1(p.Label), password, p.Role);
    // ASSERT_TRUE returns from makeUsers only; Run then sees HasFatalFailure and stops before the
    // walk.
    ASSERT_TRUE(u) << p.Name;
    FUsers.push_back({u->Username, password, p.Role, u->Id, QString::fromLatin1(p.Label)});
    // A position beyond the projects that exist is passed over, so a notebook with fewer than
    // three projects grants fewer shares.
    for (const auto &[position, level] : p.Shares)
      if (size_t(position) < projects.size())
        dm.ProjectPermissions().GrantAccess(projects[size_t(position)], u, level, admin->Id);
  }
}

// The allowance and J.LoginAs are set up before File > Logout is chosen, so they are in place when
// the logout's question and the following login come.
void TWanderer::logInAs(int User) {
  const TWanderUser &u = FUsers[size_t(User)];
  allow(IPrompter::Kind::Question, QStringLiteral("Keep your credentials?"), IPrompter::No);
  J.LoginAs(u.Name, u.Password);
  J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
  // A copy opened in the session that ends is that session's: the next one does not watch it,
  // and what it kept back was said at the logout.
  FOpenedFile.clear();
  FKeptLocally = false;
  // Waits up to 20 seconds for the session to report the new user. FCurrent is set even if that
  // wait fails; the failure then ends the walk through HasFailure.
  EXPECT_TRUE(J.WaitFor([&] { return J.Session().User() && J.Session().User()->Username == u.Name; }, 20000))
      << "not logged in as " << u.Name.toStdString();
  FCurrent = User;
}

QStringList TWanderer::Run() {
  // Every prompt is recorded for the step and, unless it is the expected kept-back warning,
  // reported to FChecks before an answer is chosen. Answers are tried in this order: the two
  // outage questions, Ok for any other non-question in an outage step, the kept-back warning, then
  // the step's allowances. std::nullopt means the rule gives no answer.
  J.SetPromptRule([this](IPrompter::Kind Kind, const QString &Text, IPrompter::Buttons) -> std::optional<IPrompter::Button> {
    FStepPrompts.append({Kind, Text});
    // Edits of an opened copy the store refused stay in that copy, and the
    // program says so as the session ends (logging out or closing): called
    // for once such a refusal was told in this session, a fault otherwise.
    const bool keptBack =
        Kind == IPrompter::Kind::Warning && FKeptLocally && Text.contains(QLatin1String("are only in the local copies"));
    if (!keptBack) FChecks.Told(Kind, Text);
    // An outage: the reconnect is taken when offered, and failures are said (held to the rules after the step).
    log(QStringLiteral("told: %1")
            .arg(QString(Text).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    if (FOutages && Kind == IPrompter::Kind::Question &&
        Text.contains(QLatin1String("connection to the database server was lost")))
      return IPrompter::Yes;
    // A reconnect that failed is offered again: not now (the server may stay away for the step).
    if (FOutages && Kind == IPrompter::Kind::Question && Text.contains(QLatin1String("Could not reconnect to the server.")))
      return IPrompter::No;
    // In an outage step, or the step of grace after one, every warning, error or information
    // prompt is dismissed with Ok before the allowances are looked at.
    if (FOutageStep && Kind != IPrompter::Kind::Question) return IPrompter::Ok;
    // The kept-back warning is answered only when a refusal was told earlier in this session;
    // otherwise no answer is given.
    if (Text.contains(QLatin1String("are only in the local copies")))
      return keptBack ? std::optional(IPrompter::Ok) : std::nullopt;
    // Refused ("The changes to ...") or its file gone from the notebook ("... its changes were not uploaded").
    FKeptLocally = FKeptLocally || Text.contains(QLatin1String("were not uploaded"));
    for (const TAllowed &a : FAllowed)
      if (a.Kind == Kind && Text.contains(a.Contains)) return a.Answer;
    return std::nullopt;
  });
  // The checks never read while the database server is away.
  FChecks.SetReachable([this] { return !FOutages || !FOutages->DatabaseDown(); });
  makeUsers();
  // The ASSERTs in makeUsers return only from makeUsers, so Run tests for the fatal failure
  // itself.
  if (::testing::Test::HasFatalFailure()) return FLog;
  // A failure in an outage may be said by the crash reporter (with the log); that is the failure said.
  J.SetDialogRule([this](QDialog &D) { return answerAnyTime(D); });
  startSecondWriter();
  if (::testing::Test::HasFatalFailure()) return FLog;
  FChecks.Start();
  // The seed chooses who starts.
  TChance start(FPlan.Seed, -1);
  // A draw of 0 keeps the administrator who is already logged in, and no login happens.
  const int first = start.Below(int(FUsers.size()));
  if (first != 0) {
    log(QStringLiteral("logs in as the %1").arg(FUsers[size_t(first)].Label));
    logInAs(first);
    settle();
    // The first login is itself checked, with the user as the only actor.
    FChecks.After(actor());
  } else {
    log(QStringLiteral("works as the administrator"));
  }
  // The loop stops at the first failure of any kind, so FStep at the end is the step that broke a
  // rule.
  for (int i = 0; i < FPlan.Steps && !::testing::Test::HasFailure(); ++i) {
    // A skipped index still counts toward Steps and the steps after it keep their own indices, so
    // their draws are unchanged.
    if (FPlan.Skip.count(i)) continue;
    // What the journey's own code throws is its failure, never one for the program's crash reporter.
    try {
      step(i);
    } catch (const std::exception &e) {
      ADD_FAILURE() << "the journey's step threw: " << e.what();
    }
  }
  // The dialog rule goes first, then the second writer. A session that kept edits back still says
  // so as it closes, so a rule answering only that warning stays installed.
  J.SetDialogRule({});
  FSecond.reset();
  if (FKeptLocally)
    J.SetPromptRule([](IPrompter::Kind Kind, const QString &Text, IPrompter::Buttons) -> std::optional<IPrompter::Button> {
      if (Kind == IPrompter::Kind::Warning && Text.contains(QLatin1String("are only in the local copies"))) return IPrompter::Ok;
      return std::nullopt;
    });
  else
    J.SetPromptRule({});
  // The replay plan is the same plan cut to end at the failing step (FStep + 1 steps), and the
  // filter picks the remote or the local disabled replay test.
  if (::testing::Test::HasFailure()) {
    std::fprintf(
        stderr,
        "wander: seed %llu broke a rule at step %d.\nSteps:\n  %s\nReplay: %s cmake/qor-xvfb-run build/bin/test_journeys "
        "--gtest_also_run_disabled_tests --gtest_filter='WanderJourney.DISABLED_%sReplay'\n",
        static_cast<unsigned long long>(FPlan.Seed), FStep, qPrintable(FLog.join(QStringLiteral("\n  "))),
        qPrintable(WanderReplayEnvironment([&] {
          TWanderPlan p = FPlan;
          p.Steps = FStep + 1;
          return p;
        }())),
        FPlan.Remote ? "Remote" : "");
    std::fflush(stderr);
  }
  return FLog;
}

// Resets what belongs to one step before anything else, so allowances and prompts of the last step
// never answer or count here.
void TWanderer::step(int Index) {
  FStep = Index;
  FAllowed.clear();
  FStepPrompts.clear();
  // The user's generator depends only on seed and index, so leaving other steps out keeps this
  // step's rolls.
  TChance c(FPlan.Seed, Index);
  // Drawn among all surfaces first, and again among those offered only when
  // that one is not: a replay with other steps left out mostly keeps the choice.
  const auto draw = [&c](const std::vector<TOp> &From) -> const TOp * {
    // A weighted pick: with weights 45, 6 and 5, a roll of 48 passes the first op (48 ≥ 45), then
    // 3 is below 6, so the second op is taken. The fallback returns the last op, and nullptr only
    // for an empty list.
    int total = 0;
    for (const TOp &op : From) total += op.Weight;
    int roll = c.Below(total);
    for (const TOp &op : From) {
      if (roll < op.Weight) return &op;
      roll -= op.Weight;
    }
    return From.empty() ? nullptr : &From.back();
  };
  // ops is rebuilt every step because its Offered tests read the window as it is now.
  const std::vector<TOp> all = ops();
  std::vector<TOp> offered;
  for (const TOp &op : all)
    if (op.Weight > 0 && op.Offered()) offered.push_back(op);
  // With nothing offered the step does nothing more: no outage, no second writer, no check.
  if (offered.empty()) return;
  const TOp *first = draw(all);
  // The first draw stands when an offered op has the same name; otherwise a second draw among the
  // offered ops uses one more roll from c.
  const TOp *chosen =
      first && std::any_of(offered.begin(), offered.end(), [&](const TOp &o) { return qstrcmp(o.Name, first->Name) == 0; })
          ? first
          : draw(offered);
  // The writers draw from a generator of their own: the user's choices stay as they were.
  TChance w(FPlan.Seed ^ 0x5EC0D3A17E5ull, Index);
  // The step after an outage may still meet what it broke (a keep-alive on a
  // connection of before): its failures said are accepted too.
  FOutageStep = FOutageGrace > 0;
  if (FOutageGrace > 0) --FOutageGrace;
  // The crash-report flag and the blind state are per step; they are cleared before anything of
  // this step can set them.
  FOutageNow = FCrashReported = false;
  FChecks.ClearBlind();
  if (FOutages)
    if (const QString o = FOutages->Before(w); !o.isEmpty()) {
      log(o);
      FOutageStep = FOutageNow = true;
    }
  // The second writer's call runs while the user works.
  if (FSecond && w.Chance(0.5)) FSecond->Begin(w);
  log(QString::fromLatin1(chosen->Name));
  // Guest status is read before the op runs, because the op may log in as somebody else.
  const bool asGuest = guest();
  chosen->Do(c);
  settle();
  // After reports that an outage ended. A restarted database means the program must reconnect
  // before the checks read, and the next step gets one step of grace.
  if (FOutages && FOutages->After()) {
    if (FOutages->DatabaseRestarted()) reconnect();
    FOutageGrace = 1;
  }
  // Held-back checks run here, while FOutageNow still tells checkDeferred whether the failure was
  // said inside the outage.
  checkDeferred();
  // Bytes a replacement set aside leave the store on a worker once the row took the new ones, or, after
  // an outage kept them there, at one of the next tries every few seconds.
  if (const auto *wiring = J.Main().findChild<TFileOpenWiring *>(); wiring && wiring->Owed() && !wiring->Owed()->Empty())
    J.WaitFor([wiring] { return !wiring->Owed() || wiring->Owed()->Empty(); }, 60000);
  // From here on checkStep and whenServersBack run their callbacks at once.
  FOutageNow = false;
  std::vector<TWanderActor> actors{actor()};
  // Only when Begin started a call: its result is logged, its actor joins the step's writers, and
  // the tree is refreshed to show what it stored.
  if (FSecond && FSecond->Pending()) {
    log(FSecond->Finish(FOutageStep));
    actors.push_back(FSecond->Actor());
    refreshTree();
  }
  // For an op marked with guest refusals, a guest's prompts must be access refusals only.
  if (asGuest && chosen->GuestRefusals) onlyAccessRefusals();
  // The outage flag is raised only around the rules check after the step.
  FChecks.SetOutage(FOutageStep);
  if (!::testing::Test::HasFailure()) FChecks.After(actors);
  FChecks.SetOutage(false);
  // Recomputed from the grace left, so the prompt and dialog rules treat what follows, such as
  // secondWriterAlone, as the next step will.
  FOutageStep = FOutageGrace > 0;
  // Only with no failure so far, and drawn from w so the user's generator is untouched.
  if (FSecond && !::testing::Test::HasFailure() && w.Chance(0.3)) secondWriterAlone(w);
}

// ---- The second writer and outages

void TWanderer::startSecondWriter() {
  // Without a remote notebook neither variant starts and FSecond stays empty; every later use
  // tests it. When both variants are set, the second seat is the one started.
  const auto &remote = J.RemoteNotebook();
  if ((!FPlan.SecondWriter && !FPlan.SecondSeat) || !remote) return;
  TDataModel &dm = *J.Session().DataModel();
  const auto admin = J.Session().User();
  auto projects = dm.Manager().Query<TProject>().OrderBy("Id").List();
  if (FPlan.SecondSeat) {
    // A power user at a desk of their own, with write shares on two of the
    // projects everyone shares and a read-only share on the third (what they are refused there is the access rule's).
    const QString name = QStringLiteral("wander.seat2"), password = QStringLiteral("Wander-seat2-pw!");
    auto u = dm.Users().AddUser(name, QStringLiteral("Wander"), QStringLiteral("second seat"), password, dbPowerUser);
    ASSERT_TRUE(u) << "the second seat's account";
    // Only the first three projects in Id order are shared, write on the first two and read-only
    // on the third.
    for (size_t i = 0; i < projects.size() && i < 3; ++i)
      dm.ProjectPermissions().GrantAccess(projects[i], u, i < 2 ? alReadWrite : alReadOnly, admin->Id);
    // A demo notebook has only the demo administrator, whose password lasts
    // one start; another seat is asked to make one unless the notebook has its own.
    ASSERT_TRUE(dm.Users().AddUser(QStringLiteral("wander.owner"), QStringLiteral("Wander"), QStringLiteral("administrator"),
                                   QStringLiteral("Wander-owner-pw!"), dbAdmin))
        << "the notebook's own administrator";
    // The seat gets the seed to make its own choices from it.
    FSecond =
        std::make_unique<TSeatWriter>(J, FChecks, *remote, TWanderActor{u->Id, int(dbPowerUser), name}, password, FPlan.Seed);
    // ASSERT_TRUE returns from startSecondWriter; Run tests for the fatal failure next.
    ASSERT_TRUE(FSecond->Start());
    log(QStringLiteral("a second desktop seat works meanwhile as %1").arg(name));
    return;
  }
  const QString name = QStringLiteral("wander.mcp"), password = QStringLiteral("Wander-mcp-pw!");
  auto u = dm.Users().AddUser(name, QStringLiteral("Wander"), QStringLiteral("second writer"), password, dbPowerUser);
  ASSERT_TRUE(u) << "the second writer's account";
  // The writer gets write shares on up to three projects, in Id order.
  for (size_t i = 0; i < projects.size() && i < 3; ++i)
    dm.ProjectPermissions().GrantAccess(projects[i], u, alReadWrite, admin->Id);
  // SecondWriterAt, as host:port, replaces the remote's server for the writer only.
  QString host = remote->Server, port = remote->Port;
  if (!FPlan.SecondWriterAt.isEmpty()) {
    host = FPlan.SecondWriterAt.section(QLatin1Char(':'), 0, 0);
    port = FPlan.SecondWriterAt.section(QLatin1Char(':'), 1, 1);
  }
  FSecond = std::make_unique<TMcpWriter>(J, FChecks, *remote, host, port, TWanderActor{u->Id, int(dbPowerUser), name});
  ASSERT_TRUE(FSecond->Start());
  log(QStringLiteral("the MCP server works meanwhile as %1 on %2:%3").arg(name, host, port));
}

// Returns true only for a dialog it dealt with: a conflict while a second writer runs, the
// connection check while the database is down, or a crash report in an outage step. False leaves
// the dialog to the journey.
bool TWanderer::answerAnyTime(QDialog &D) {
  // A save the other writer's change overtook is the program's conflict message.
  if (FSecond && D.objectName() == QLatin1String("dlgConflict")) {
    log(QStringLiteral("told of a conflict"));
    // As any warning: the step's own check then expects its change not stored.
    FStepPrompts.append({IPrompter::Kind::Warning, QString::fromLatin1(kConflictTold)});
    FChecks.Told(IPrompter::Kind::Warning, QString::fromLatin1(kConflictTold));
    D.accept();
    return true;
  }
  // Logged out while the database server is stopped, the next login rightly
  // meets the connection check: the user waits for the server and retries.
  // With the server up the check is a fault and stays one (no rule answers it).
  if (FOutages && FOutages->DatabaseDown() && D.objectName() == QLatin1String("dlgConnectionCheck")) {
    log(QStringLiteral("the connection check: the database server is stopped; it comes back and the user retries"));
    // The database is started before Retry is clicked, so the retry can reach it.
    FOutages->StartDatabaseNow();
    auto *check = qobject_cast<TdlgConnectionCheck *>(&D);
    // A dialog with that name that is not a TdlgConnectionCheck is left unhandled.
    if (!check) return false;
    // QPointer turns null if the dialog is deleted on closing, so the wait and the report text
    // never touch a destroyed dialog.
    QPointer<TdlgConnectionCheck> shown(check);
    J.Click(check->btnRetry);
    EXPECT_TRUE(J.WaitFor([&] { return !shown || !shown->isVisible(); }, 30000))
        << "the connection check failed with the server back: " << (shown ? shown->ReportText() : QString()).toStdString();
    return true;
  }
  // Only in an outage step or its grace step; elsewhere a crash report is not dealt with here.
  if (FOutageStep && D.objectName() == QLatin1String("dlgCrashReport")) {
    const auto *message = D.findChild<QLabel *>(QStringLiteral("lblMessage"));
    log(QStringLiteral("told by the crash reporter: %1").arg(message ? message->text() : QString()));
    // failureSaid counts this report as the failure being said.
    FCrashReported = true;
    D.accept();
    return true;
  }
  return false;
}

// The second writer works with no user action between; Finish(false) gives it no outage allowance.
void TWanderer::secondWriterAlone(TChance &C) {
  FSecond->Begin(C);
  // Begin may decide on no call this time; then nothing is finished or checked.
  if (!FSecond->Pending()) return;
  log(FSecond->Finish(false));
  refreshTree();
  if (!::testing::Test::HasFailure()) FChecks.After(FSecond->Actor());
}

// Skipped when the item tree shows no model; otherwise F5 may say something, so any information
// prompt is allowed first.
void TWanderer::refreshTree() {
  // What another writer stored is shown once the user asks the tree again.
  if (!J.ItemTree().Model()) return;
  allow(IPrompter::Kind::Information, QString());
  J.Key(&J.ItemView(), Qt::Key_F5);
  settle();
}

void TWanderer::reconnect() {
  // The database server is back. As a user does, the next action that reaches
  // it (a place chosen, its items read again) meets the lost connection, and
  // the program's offer to reconnect is taken (the prompt rule says Yes).
  FOutageStep = true;
  const auto program = J.Database();
  if (!program) return;
  // A changed generation on the program's database object is taken as the sign that it
  // reconnected.
  const quint64 before = program->generation();
  const auto reconnected = [&] { return program->generation() != before; };
  // At most three attempts. Attempt 1 always chooses another place; attempts 0 and 2 refresh the
  // item tree when a project node is current and the tree has a model.
  for (int attempt = 0; attempt < 3 && !reconnected(); ++attempt) {
    const QModelIndex current = J.ProjectView().currentIndex();
    const QList<QModelIndex> places = J.PlaceRows();
    // Without a current node or a model, every attempt takes the place branch.
    if (attempt != 1 && current.isValid() && J.ItemTree().Model()) {
      log(QStringLiteral("refreshes the item tree"));
      J.Key(&J.ItemView(), Qt::Key_F5);
    } else if (!places.isEmpty()) {
      // Another place than the current one: choosing it reads its items.
      QModelIndex place = places.first();
      // Falls back to the first place when the current node is the only one.
      for (const QModelIndex &p : places)
        if (p != current) {
          place = p;
          break;
        }
      log(QStringLiteral("chooses the place %1").arg(place.data().toString()));
      J.RevealRow(J.ProjectView(), place);
      J.ClickRow(J.ProjectView(), place);
    } else {
      log(QStringLiteral("no place to choose"));
      // With no place to choose no further attempt can differ, so the loop ends and the failure
      // below is added.
      break;
    }
    settle();
    // Each attempt waits up to five seconds for the generation to change.
    J.WaitFor(reconnected, 5000);
  }
  if (reconnected())
    log(QStringLiteral("the program is connected again"));
  else
    ADD_FAILURE() << "the program did not reconnect once the database server was back: no action offered the reconnect";
}

// An empty verification is ignored. During an outage it waits in FDeferred, and checkDeferred may
// drop it.
void TWanderer::checkStep(TVerify Verify) {
  if (!Verify) return;
  if (FOutageNow)
    FDeferred.push_back(std::move(Verify));
  else
    Verify();
}

// Unlike checkStep's deferrals, reads queued here are always run by checkDeferred, whatever
// failure was said.
void TWanderer::whenServersBack(TVerify Read) {
  if (FOutageNow)
    FDeferredReads.push_back(std::move(Read));
  else
    Read();
}

// A failure counts as said by a crash report, by this step's warning or error prompts, or by the
// lost-connection question.
bool TWanderer::failureSaid() const {
  return FCrashReported || prompted(IPrompter::Kind::Warning) || prompted(IPrompter::Kind::Error) ||
         prompted(IPrompter::Kind::Question, QStringLiteral("connection to the database server was lost"));
}

void TWanderer::checkDeferred() {
  // What the failed action would have shown next never comes.
  if (FOutageNow && failureSaid())
    if (const QStringList dropped = J.ForgetExpected(); !dropped.isEmpty())
      log(QStringLiteral("not shown after the failure said: %1").arg(dropped.join(QStringLiteral(", "))));
  // Blindness is taken from the outage itself, before the deferred reads run; the clear at the end
  // drops what those reads set.
  const bool blind = FChecks.Blind();
  FChecks.ClearBlind();
  // std::exchange empties the member before any entry runs.
  for (const TVerify &r : std::exchange(FDeferredReads, {})) r();
  std::vector<TVerify> deferred = std::exchange(FDeferred, {});
  if (!deferred.empty()) {
    // A failure said (or checks that could not read meanwhile) leaves the step to the rules that hold after every step.
    if (blind)
      log(QStringLiteral("the step's own check is left out: the checks could not read while the database server was away"));
    else if (failureSaid())
      log(QStringLiteral("the step's own check is left out: a failure was said in the outage"));
    else
      for (const TVerify &v : deferred) v();
  }
  FChecks.ClearBlind();
}

// Each op pairs a logged name and a weight with an Offered test read at the step and an action run
// with the step's generator. A trailing true marks guest refusals as expected, which step then
// holds to onlyAccessRefusals. Weights are relative: the item popup at 45 is drawn far more often
// than the ops of weight 1.
std::vector<TWanderer::TOp> TWanderer::ops() {
  const auto items = [this] { return J.ItemTree().Model() && J.ItemTree().Model()->rowCount() > 0; };
  const auto files = [this] { return !J.ItemRows(TItemNodeKind::File).isEmpty(); };
  const auto writer = [this] { return !guest(); };
  // Builds an Offered test for one named window command.
  const auto offered = [this](const char *Action) { return [this, Action] { return commandOffered(Action); }; };
  // The administration editor is offered when any one of the five commands is.
  const auto anyEditor = [this] {
    for (const char *a : {"actEdEquipment", "actEdValueTypes", "actEdFileTypes", "actEdEquipmentTypes", "actEdActionTypes"})
      if (commandOffered(a)) return true;
    return false;
  };
  // Guests take the trees' roads too: what they are refused is the access rule's.
  return {
      {"opens a popup in the item tree", 45, items, [this](TChance &C) { itemPopup(C); }, true},
      {"uses the item tree's New", 6, [this] { return J.ItemTree().actNew->isEnabled(); }, [this](TChance &C) { newButton(C); }},
      {"opens a popup in the project tree", 5, [this] { return !J.PlaceRows().isEmpty(); },
       [this](TChance &C) { projectPopup(C); }, true},
      {"chooses a place in the project tree", 8, [this] { return !J.PlaceRows().isEmpty(); },
       [this](TChance &C) { choosePlace(C); }},
      {"clicks a node of the item tree", 8, items, [this](TChance &C) { clickNode(C); }},
      {"presses F2", 4, items, [this](TChance &C) { keyF2(C); }, true},
      {"presses Delete", 2, items, [this](TChance &C) { keyDelete(C); }, true},
      {"drags an item", 3, items, [this](TChance &C) { dragItem(C); }, true},
      {"drags a procedure to another place", 2, items, [this](TChance &C) { dragProcedureToPlace(C); }, true},
      {"drags a folder in the project tree", 2, [this] { return !J.PlaceRows().isEmpty(); },
       [this](TChance &C) { dragFolder(C); }, true},
      {"shows or hides archived projects", 1, [] { return true; }, [this](TChance &C) { toggleArchived(C); }},
      {"makes a new project", 2, [this] { return J.ProjectTree().BtnNewProject->isEnabled() && !guest(); },
       [this](TChance &C) { newProject(C); }},
      {"searches", 2, [] { return true; }, [this](TChance &C) { search(C); }},
      {"opens the recycle bin", 2, writer, [this](TChance &C) { recycleBin(C); }},
      // Several steps of the hand, so that the roads after a deletion are met.
      {"empties a folder and deletes it", 3, writer, [this](TChance &C) { clearFolder(C); }},
      {"empties a project and deletes it", 2, writer, [this](TChance &C) { clearProject(C); }},
      {"deletes a folder under an item in the recycle bin", 3, writer, [this](TChance &C) { folderUnderBinnedItem(C); }},
      {"imports a package", 2, [=] { return !FPackages.empty() && writer() && !avoid("import"); },
       [this](TChance &C) { importPackage(C); }},
      {"logs out and in", 2, [] { return true; }, [this](TChance &C) { switchUser(C); }},
      {"uses a button of the file viewer", 4, files, [this](TChance &C) { viewerButton(C); }},
      {"opens the protocol review queue", 2, writer, [this](TChance &C) { reviewQueue(C); }},
      {"uses a toolbar button or the window's menu", 6, [] { return true; }, [this](TChance &C) { windowCommand(C); }},
      {"edits the file it opened", 2,
       [this] { return !FOpenedFile.isEmpty() && QFileInfo::exists(FOpenedFile) && !avoid("edit-opened"); },
       [this](TChance &C) { editOpenedFile(C); }},
      {"uses an editor of the administration", 2, anyEditor, [this](TChance &C) { masterDataEditor(C); }},
      {"administers users", 2, offered("actEdUsers"), [this](TChance &C) { userAdministration(C); }},
      {"uses the tag editor", 1, offered("actTagEditor"), [this](TChance &C) { tagEditor(C); }},
      {"changes the settings", 1, offered("actSettings"), [this](TChance &C) { settingsChange(C); }},
      {"runs database maintenance", 1, offered("actDBMaintenance"), [this](TChance &C) { maintenance(C); }},
      {"uses the template manager", 1, offered("actEdTemplates"), [this](TChance &C) { templateManager(C); }},
      {"uses the experiment-template editor", 1, offered("actExpTemplates"), [this](TChance &C) { experimentTemplates(C); }},
      {"tries an archived account", 2,
       [this] { return std::any_of(FUsers.begin(), FUsers.end(), [](const TWanderUser &U) { return U.Archived; }); },
       [this](TChance &C) { archivedLogin(C); }},
  };
}

// ---- Sources of files

TSource TWanderer::source(TChance &C, const QString &Folder) {
  // Writes a file to upload into Folder and returns its path, base name and MD5. About 60% of
  // draws copy a shipped demo file; of the rest, 15% make a trace of an unknown type (unless
  // avoided), and the others a small csv table or text.
  static const char *const demo[] = {"Simulation/Files/Cu3Al_anneal.lmpin",
                                     "Simulation/Files/Cu3Al_cell.dump",
                                     "Measurements/Files/XRD_scan.csv",
                                     "Measurements/Files/IV_sweep.csv",
                                     "Measurements/Files/TGA_run.dat",
                                     "Profilometry/Files/step_height_20x.fibps",
                                     "Nanoindentation/Files/FusedSilica_5x10mN.mit",
                                     "Nanoindentation/Files/FusedSilica_LoadSeries.mit",
                                     "Process/Files/TiN_coating.dsc",
                                     "Images/Files/SEM_surface.png",
                                     "Microscopy/Files/lattice_mac_float.dm3",
                                     "Microscopy/Files/lattice_pc.dm3"};
  // The folder is made first, so the write below has somewhere to go.
  QDir().mkpath(Folder);
  QByteArray bytes;
  QString name;
  if (C.Chance(0.6)) {
    const QString from =
        TJourney::ShippedFile(QStringLiteral("DemoFiles/") + QString::fromLatin1(demo[C.Below(int(std::size(demo)))]));
    QFile f(from);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << from.toStdString();
    bytes = f.readAll();
    name = QFileInfo(from).fileName();
  } else if (C.Chance(0.15) && !avoid("unknown-type")) {
    // A file of a type the notebook does not know.
    name = QStringLiteral("trace %1-%2.xyz").arg(FStep).arg(C.Below(100000));
    bytes = QByteArray("raw trace ") + QByteArray::number(C.Below(1000000)) + '\n';
  } else {
    // A small table or text of its own.
    const bool table = C.Chance(0.5);
    name = QStringLiteral("%1 %2-%3.%4")
               .arg(table ? QStringLiteral("series") : QStringLiteral("notes"))
               .arg(FStep)
               .arg(C.Below(100000))
               .arg(table ? "csv" : "txt");
    bytes = table ? QByteArray("x;y\n") : QByteArray("Notes of step ") + QByteArray::number(FStep) + '\n';
    // Between 3 and 42 lines: table rows are an index and a value from -5 to 5 with four decimals.
    for (int i = 0, n = 3 + C.Below(40); i < n; ++i)
      bytes += table ? QByteArray::number(i) + ';' + QByteArray::number(C.Real(-5, 5), 'f', 4) + '\n'
                     : QByteArray("line ") + QByteArray::number(C.Below(100000)) + '\n';
  }
  const QString path = QDir(Folder).filePath(name);
  // A shipped file chosen twice in one step is the same file.
  if (QFileInfo::exists(path)) return {path, QFileInfo(name).completeBaseName(), md5Of(bytes)};
  QFile out(path);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
  out.write(bytes);
  return {path, QFileInfo(name).completeBaseName(), md5Of(bytes)};
}

// ---- Surfaces

void TWanderer::throughPopup(const std::function<void()> &Open,
                             const std::function<std::pair<QStringList, TVerify>(QMenu &)> &Choose) {
  // The chooser is registered before Open runs, so it is in place when the popup shows; it returns
  // the path to click and keeps the verification. With no popup, verify stays empty and checkStep
  // ignores it.
  TVerify verify;
  bool chosen = false;
  J.ChoosePopupWith([&](QMenu &Menu) -> QStringList {
    chosen = true;
    auto [path, check] = Choose(Menu);
    verify = std::move(check);
    return path;
  });
  Open();
  // Waits up to ten seconds for the chooser to have run and every popup to be gone.
  J.WaitFor([&] { return chosen && J.PendingPopups() == 0; }, 10000);
  if (!chosen) log(QStringLiteral("no popup came"));
  settle();
  checkStep(std::move(verify));
}

void TWanderer::nodePopup(
    TChance &C, QAbstractItemView &View, const QList<QModelIndex> &Nodes,
    const std::function<std::pair<QStringList, TVerify>(const QModelIndex &, const QList<QStringList> &)> &Choose) {
  // Nodes must not be empty, since C.Pick needs something to choose.
  if (Nodes.isEmpty()) return;
  const QModelIndex node = C.Pick(Nodes);
  J.RevealRow(View, node);
  // A guest's right-click is made, then up to half a second is given for a popup that must not
  // come.
  if (guest()) {
    // A guest changes nothing: the trees offer them no popup.
    log(QStringLiteral("right-clicks %1").arg(node.data().toString()));
    J.RightClick(View.viewport(), J.RowPoint(View, node));
    J.WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 500);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr)
        << "a guest was offered a popup on " << node.data().toString().toStdString();
    return;
  }
  throughPopup([&] { J.RightClick(View.viewport(), J.RowPoint(View, node)); },
               [&](QMenu &Menu) -> std::pair<QStringList, TVerify> {
                 QList<QStringList> entries;
                 offeredEntries(Menu, {}, entries);
                 return Choose(node, entries);
               });
}

void TWanderer::itemPopup(TChance &C) {
  nodePopup(C, J.ItemView(), J.ItemRows(),
            [&](const QModelIndex &node, const QList<QStringList> &entries) -> std::pair<QStringList, TVerify> {
              // Entries the journey drives, in a stable order.
              QList<QStringList> driven;
              // These entries are never driven; with extract-again avoided, Extract Values... is
              // left out as well.
              static const QStringList skipped = {QStringLiteral("Copy MCP Link"), QStringLiteral("Copy Path"),
                                                  QStringLiteral("Export Report..."), QStringLiteral("Analyze...")};
              for (const QStringList &e : entries)
                if (!skipped.contains(e.last()) && !(avoid("extract-again") && e.last() == QLatin1String("Extract Values...")))
                  driven << e;
              if (driven.isEmpty()) return {};
              // Work that changes the notebook comes more often than a look or a refresh.
              const auto weight = [](const QStringList &E) {
                const QString e = E.join(QStringLiteral(" > "));
                if (e == QLatin1String("Add > File...")) return 8;
                if (e.startsWith(QLatin1String("Add >")) || e == QLatin1String("New...") || e.startsWith(QLatin1String("Edit")))
                  return 5;
                if (e == QLatin1String("Refresh") || e == QLatin1String("Regenerate Previews") ||
                    e.endsWith(QLatin1String("Favorites")) || e.startsWith(QLatin1String("Sort")) ||
                    e.endsWith(QLatin1String("View Signature...")))
                  return 1;
                return 3;
              };
              int total = 0;
              for (const QStringList &d : driven) total += weight(d);
              int roll = C.Below(total);
              // The first entry is a fallback; the loop always ends on one entry since the roll is
              // below the total.
              QStringList path = driven.first();
              for (const QStringList &d : driven) {
                if (roll < weight(d)) {
                  path = d;
                  break;
                }
                roll -= weight(d);
              }
              log(QStringLiteral("%1 on %2 %3")
                      .arg(path.join(QStringLiteral(" > ")), node.data().toString(), node.siblingAtColumn(1).data().toString()));
              // prepareItemEntry sets up the dialogs and answers for the entry before the popup
              // clicks it, and returns the check.
              return {path, prepareItemEntry(C, node, path)};
            });
}

void TWanderer::newButton(TChance &C) {
  // The current row is read before the popup opens; the entry is prepared as the popup's New...
  // path, so one preparation serves both roads.
  const QModelIndex current = J.ItemView().currentIndex().siblingAtColumn(0);
  throughPopup(
      [&] { J.Click(J.ItemTree().BtnNew); },
      [&](QMenu &Menu) -> std::pair<QStringList, TVerify> {
        QList<QStringList> entries;
        offeredEntries(Menu, {}, entries);
        if (entries.isEmpty()) return {};
        const QStringList path = C.Pick(entries);
        log(QStringLiteral("New > %1 with %2 selected").arg(path.join(QStringLiteral(" > ")), current.data().toString()));
        return {path, prepareItemEntry(C, current, QStringList{QStringLiteral("New...")} + path)};
      });
}

void TWanderer::projectPopup(TChance &C) {
  nodePopup(C, J.ProjectView(), J.PlaceRows(),
            [&](const QModelIndex &node, const QList<QStringList> &entries) -> std::pair<QStringList, TVerify> {
              // Only these entries are driven from the project popup; others offered are left
              // alone.
              static const QStringList driven = {
                  QStringLiteral("New Folder"), QStringLiteral("Edit..."),          QStringLiteral("Share..."),
                  QStringLiteral("Archive"),    QStringLiteral("Delete"),           QStringLiteral("Move Up"),
                  QStringLiteral("Refresh"),    QStringLiteral("Add to Favorites"), QStringLiteral("Remove from Favorites")};
              QList<QStringList> offered;
              for (const QStringList &e : entries)
                if (driven.contains(e.last())) offered << e;
              if (offered.isEmpty()) return {};
              const QStringList path = C.Pick(offered);
              log(QStringLiteral("%1 on %2").arg(path.join(QStringLiteral(" > ")), node.data().toString()));
              return {path, prepareProjectEntry(C, node, path)};
            });
}

// A project node expects folder -1, and then any FolderID at or below zero reported by the item
// tree counts as shown.
void TWanderer::choosePlace(TChance &C) {
  const QList<QModelIndex> nodes = J.PlaceRows();
  const QModelIndex node = C.Pick(nodes);
  J.RevealRow(J.ProjectView(), node);
  const auto kind = TTreeNodeKind(node.data(TProjectTreeVM::KindRole).toInt());
  const qint32 project = node.data(TProjectTreeVM::ProjectIdRole).toInt();
  const qint32 folder = kind == TTreeNodeKind::Folder ? node.data(TProjectTreeVM::FolderIdRole).toInt() : -1;
  log(QStringLiteral("shows %1").arg(node.data().toString()));
  J.ClickRow(J.ProjectView(), node);
  // Waits for the item tree's location to match the project and folder read from the node.
  const bool shown = J.WaitFor([&] {
    const TLocation l = J.ItemTree().Location();
    return l.ProjectID == project && (l.FolderID == folder || (folder == -1 && l.FolderID <= 0));
  });
  // A place whose items could not be read in an outage is not shown, and the program said why.
  if (!shown && FOutageNow && failureSaid())
    log(QStringLiteral("the place is not shown: a failure was said in the outage"));
  else
    EXPECT_TRUE(shown) << "the item tree does not show the place chosen";
}

void TWanderer::clickNode(TChance &C) {
  const QList<QModelIndex> nodes = J.ItemRows();
  const QModelIndex node = C.Pick(nodes);
  J.RevealRow(J.ItemView(), node);
  log(QStringLiteral("clicks %1 %2").arg(node.data().toString(), node.siblingAtColumn(1).data().toString()));
  const bool file = kindOf(node) == TItemNodeKind::File;
  const qint64 id = idOf(node);
  J.ClickRow(J.ItemView(), node);
  // A row an import brought without its bytes is said to have none, until Update File gives it some.
  const bool bare = file && FChecks.DeclaredWithoutContents(id) && FChecks.StoredMd5(id).isEmpty();
  if (file) {
    const auto *message = J.Main().ContentViewer->lblMessage;
    // Ends when the viewer shows the file, when a bare file's message says its bytes are missing,
    // or in an outage when a failure was said or the viewer shows a message.
    const bool shown = J.WaitFor(
        [&] {
          return J.Main().ContentViewer->CurrentFileId() == id ||
                 (bare && message->isVisible() && message->text().endsWith(QLatin1String("are not in the store."))) ||
                 (FOutageNow && (failureSaid() || message->isVisible()));
        },
        30000);
    // A file not shown is excused only in an outage with a failure said or a message shown.
    if (J.Main().ContentViewer->CurrentFileId() != id && FOutageNow && (failureSaid() || message->isVisible()))
      log(QStringLiteral("the viewer does not show the file: %1")
              .arg(message->isVisible() ? message->text() : QStringLiteral("a failure was said in the outage")));
    else
      EXPECT_TRUE(shown) << "the viewer does not show file " << id;
  }
  // Previews of the item's files are made meanwhile, a tick at a time.
  J.WaitFor([] { return false; }, 600);
}

// Node is set for the caller; the commands pointer may be null, and every caller then stops.
TItemTreeCommands *TWanderer::clickSomeNode(TChance &C, QModelIndex &Node) {
  Node = C.Pick(J.ItemRows());
  J.RevealRow(J.ItemView(), Node);
  J.ClickRow(J.ItemView(), Node);
  return J.ItemTree().Commands();
}

void TWanderer::keyF2(TChance &C) {
  QModelIndex node;
  TItemTreeCommands *commands = clickSomeNode(C, node);
  if (!commands) return;
  // Asked before F2 is pressed, since the answer decides which dialog to prepare.
  const bool allowed = commands->Allowed(TItemCommand::Edit, node).Allowed;
  log(QStringLiteral("F2 on %1 %2").arg(node.data().toString(), node.siblingAtColumn(1).data().toString()));
  TVerify verify;
  const qint64 item = itemOf(node);
  // A file's F2 opens the file, so the check is openFile's; a signed item opens a signature view,
  // which is rejected rather than edited.
  if (kindOf(node) == TItemNodeKind::File) {
    verify = openFile(idOf(node));
  } else if (allowed) {
    if (kindOf(node) == TItemNodeKind::Item)
      verify = FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Signatures WHERE ItemId = ?"), {item}) > 0
                   ? TVerify([this] { J.OnDialog(QStringLiteral("dlgSignatureView"), [](QDialog &D) { D.reject(); }); })
                   : editItemDialog(C, item);
    else
      verify = node.siblingAtColumn(0).data().toString() == QLatin1String("Note:") ? editNoteDialog(C, idOf(node))
                                                                                   : editProtocolDialog(C, idOf(node));
    // For a signed item the verification only registers the dialog handler; it runs at once,
    // before F2, and nothing is left to check afterwards.
    if (kindOf(node) == TItemNodeKind::Item &&
        FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Signatures WHERE ItemId = ?"), {item}) > 0) {
      verify();  // queues the signature's view
      verify = {};
    }
  }
  J.Key(&J.ItemView(), Qt::Key_F2);
  settle();
  checkStep(std::move(verify));
}

void TWanderer::keyDelete(TChance &C) {
  QModelIndex node;
  TItemTreeCommands *commands = clickSomeNode(C, node);
  if (!commands) return;
  log(QStringLiteral("Delete key on %1 %2").arg(node.data().toString(), node.siblingAtColumn(1).data().toString()));
  const auto answer = commands->Allowed(TItemCommand::Delete, node);
  TVerify verify;
  // An allowed delete prepares deleteQuestion's answer and check; a refused one only allows the
  // message that says why.
  if (answer.Allowed)
    verify = deleteQuestion(C, node);
  else {
    // The refusal is said; nothing changes.
    allow(IPrompter::Kind::Warning, QString());
    allow(IPrompter::Kind::Information, QString());
  }
  J.Key(&J.ItemView(), Qt::Key_Delete);
  settle();
  checkStep(std::move(verify));
}

void TWanderer::dragItem(TChance &C) {
  const QList<QModelIndex> nodes = J.ItemRows(TItemNodeKind::Item);
  // Needs two items, and a draw of the same item twice ends the step without a drag.
  if (nodes.size() < 2) return;
  const QModelIndex from = C.Pick(nodes);
  QModelIndex to = C.Pick(nodes);
  if (to == from) return;
  J.RevealRow(J.ItemView(), from);
  J.RevealRow(J.ItemView(), to);
  const qint64 dragged = itemOf(from), target = itemOf(to);
  // The draw picks where on the target row the drop lands.
  const int where = C.Below(3);  // on, above, below
  log(QStringLiteral("drags %1 %2 %3")
          .arg(from.data().toString(),
               where == 0   ? "onto"
               : where == 1 ? "above"
                            : "below",
               to.data().toString()));
  // The parent before the drag is what every outcome is compared with.
  const QString before = FChecks.Text(QStringLiteral("SELECT ParentID FROM Items WHERE ID = ?"), {dragged});
  // An item never goes under itself or one of its own items, whichever side of
  // the target it is dropped on: refused then, and only then.
  static const QString underItself = QStringLiteral("An item cannot be moved under itself or one of its own items.");
  bool intoOwn = false;
  // Walks up from the target by ParentID, at most 1000 levels; meeting the dragged item means the
  // drop would put it under itself. Example: dragging 5 onto 9, whose parent is 7 with parent 5,
  // finds 5 at the second level.
  for (qint64 p = target, depth = 0; p > 0 && !intoOwn && depth < 1000; ++depth) {
    p = FChecks.Int(QStringLiteral("SELECT ParentID FROM Items WHERE ID = ?"), {p});
    intoOwn = p == dragged;
  }
  // Marks the refusal message as called for, so FChecks does not count it a fault.
  if (intoOwn) FChecks.CalledFor(underItself);
  // A refused drop says why.
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Information, QString());
  const QRect r = J.ItemView().visualRect(to);
  // x lies at most 40 px into the row; y is its middle for onto, one px inside the top for above
  // and inside the bottom for below.
  const QPoint at(r.left() + qMin(r.width() / 2, 40), where == 0 ? r.center().y() : where == 1 ? r.top() + 1 : r.bottom() - 1);
  J.Drag(J.ItemView().viewport(), J.RowPoint(J.ItemView(), from), J.ItemView().viewport(), at);
  settle();
  // Captured by value so the check can run later, after an outage, with this drag's values.
  checkStep([this, dragged, before, target, where, intoOwn] {
    const QString after = FChecks.Text(QStringLiteral("SELECT ParentID FROM Items WHERE ID = ?"), {dragged});
    log(after == before ? QStringLiteral("it stays under %1").arg(before) : QStringLiteral("it is now under %1").arg(after));
    if (intoOwn) EXPECT_EQ(after, before) << "item " << dragged << " went under one of its own items";
    // Only a drop onto the row with no prompt at all is bound to a place: then the item is under
    // the target or stayed where it was.
    if (where == 0 && !prompted(IPrompter::Kind::Warning) && !prompted(IPrompter::Kind::Information) &&
        !prompted(IPrompter::Kind::Error)) {
      EXPECT_TRUE(after == QString::number(target) || after == before)
          << "the dropped item went under " << after.toStdString() << ", neither where it was nor where it was dropped";
    }
  });
}

void TWanderer::dragProcedureToPlace(TChance &C) {
  // Only top-level items, those without a parent row, are dragged to a place.
  QList<QModelIndex> procs;
  for (const QModelIndex &i : J.ItemRows(TItemNodeKind::Item))
    if (!i.parent().isValid()) procs << i;
  const QList<QModelIndex> places = J.PlaceRows();
  if (procs.isEmpty() || places.isEmpty()) return;
  const QModelIndex from = C.Pick(procs), to = C.Pick(places);
  J.RevealRow(J.ItemView(), from);
  J.RevealRow(J.ProjectView(), to);
  log(QStringLiteral("drags %1 to %2 in the project tree").arg(from.data().toString(), to.data().toString()));
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Question, QString(), IPrompter::Yes);
  // The nodes go with the tree's next rebuild: their keys are kept.
  const qint64 dragged = itemOf(from);
  // The place is read as "ProjectID/FolderID" of the dragged row, so before and after compare as
  // text.
  const auto place = [this, dragged] {
    return FChecks.Rows(QStringLiteral("SELECT ProjectID, FolderID FROM Items WHERE ID = ?"), {dragged})
        .value(0)
        .join(QLatin1Char('/'));
  };
  const QString before = place();
  J.Drag(J.ItemView().viewport(), J.RowPoint(J.ItemView(), from), J.ProjectView().viewport(), J.RowPoint(J.ProjectView(), to));
  settle();
  // The move is logged, not held to an outcome; the rules after the step check the notebook.
  checkStep([this, place, before] { log(QStringLiteral("project/folder %1 -> %2").arg(before, place())); });
}

void TWanderer::dragFolder(TChance &C) {
  QList<QModelIndex> folders;
  for (const QModelIndex &n : J.PlaceRows())
    if (TTreeNodeKind(n.data(TProjectTreeVM::KindRole).toInt()) == TTreeNodeKind::Folder) folders << n;
  // The target may be any place, including a project; picking the dragged folder itself ends the
  // step.
  const QList<QModelIndex> places = J.PlaceRows();
  if (folders.isEmpty()) return;
  const QModelIndex from = C.Pick(folders), to = C.Pick(places);
  if (from == to) return;
  const qint64 folder = from.data(TProjectTreeVM::FolderIdRole).toLongLong();
  J.RevealRow(J.ProjectView(), from);
  J.RevealRow(J.ProjectView(), to);
  log(QStringLiteral("drags the folder %1 onto %2").arg(from.data().toString(), to.data().toString()));
  // Reads the folder's project and parent as "ProjectID/ParentFolderID".
  const auto where = [this, folder] {
    return FChecks.Rows(QStringLiteral("SELECT ProjectID, ParentFolderID FROM Folders WHERE Id = ?"), {folder})
        .value(0)
        .join(QLatin1Char('/'));
  };
  const QString before = where();
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Question, QString(), IPrompter::Yes);
  J.Drag(J.ProjectView().viewport(), J.RowPoint(J.ProjectView(), from), J.ProjectView().viewport(),
         J.RowPoint(J.ProjectView(), to));
  settle();
  checkStep([this, where, before] { log(QStringLiteral("project/parent folder %1 -> %2").arg(before, where())); });
}

void TWanderer::toggleArchived(TChance &C) {
  (void)C;
  log(QStringLiteral("Show Archived"));
  J.Click(J.ProjectTree().btnShowArchived);
}

// The owner is stored in FNewProjectOwner for the project dialog's check.
TVerify TWanderer::newProjectDialog(TChance &C) {
  // For whom: the user whose branch holds the chosen node, else oneself.
  const QModelIndex current = J.ProjectView().currentIndex();
  // A node with no user id in its branch gives 0, and the project is then made for the current
  // user.
  const qint64 branch = current.isValid() ? current.data(TProjectTreeVM::UserIdRole).toLongLong() : 0;
  FNewProjectOwner = branch > 0 ? branch : user().Id;
  log(QStringLiteral("New Project for user %1").arg(FNewProjectOwner));
  return projectDialog(C, QStringLiteral("Projects"), 0, 0);
}

void TWanderer::newProject(TChance &C) {
  TVerify verify = newProjectDialog(C);
  J.Click(J.ProjectTree().BtnNewProject);
  settle();
  checkStep(std::move(verify));
}

void TWanderer::search(TChance &C) {
  // The first word of a random undeleted title, or "Run" when there are none.
  const auto titles = FChecks.Rows(QStringLiteral("SELECT Title FROM Items WHERE IsDeleted = 0 ORDER BY ID"));
  const QString word = titles.isEmpty() ? QStringLiteral("Run") : C.Pick(titles).first().section(QLatin1Char(' '), 0, 0);
  log(QStringLiteral("searches for \"%1\"").arg(word));
  const bool open = C.Chance(0.5);
  // The dialog handler is registered before Ctrl+F opens the dialog.
  J.OnDialog(QStringLiteral("dlgSearch"), [this, word, open](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edSearch"), &D), word);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSearch"), &D));
    auto *hits = J.Find<QAbstractItemView>(QStringLiteral("ListView"), &D);
    // Waits up to five seconds for hits; half the time the first hit is opened by a double-click
    // on column 1.
    J.WaitFor([&] { return hits && hits->model() && hits->model()->rowCount() > 0; }, 5000);
    if (open && hits && hits->model() && hits->model()->rowCount() > 0) {
      J.DoubleClickRow(*hits, hits->model()->index(0, 1));
      // Opening a hit may close the dialog; only one still visible is closed.
      if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    } else {
      J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    }
  });
  J.Key(J.ProjectTree().edSearch, Qt::Key_F, Qt::ControlModifier);
}

void TWanderer::recycleBin(TChance &C) {
  // The four choices map to restore, delete one, empty and look.
  const int what = C.Below(4);  // restore, delete one, empty, look
  log(QStringLiteral("Recycle Bin: %1").arg(what == 0 ? "restore" : what == 1 ? "delete one" : what == 2 ? "empty" : "look"));
  // Nine in ten confirmations are answered Yes, the rest No.
  allow(IPrompter::Kind::Question, QString(), C.Chance(0.9) ? IPrompter::Yes : IPrompter::No);
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  inRecycleBin(what, [&C](QTreeWidget &List) {
    return List.topLevelItemCount() > 0 ? List.topLevelItem(C.Below(List.topLevelItemCount())) : nullptr;
  });
}

// What 0 and 1 pick a row and press Restore or Purge; 2 presses Empty when enabled; 3, or 0 and 1
// with no row, only looks. The dialog is closed in every case.
void TWanderer::inRecycleBin(int What, const std::function<QTreeWidgetItem *(QTreeWidget &)> &Pick) {
  J.OnDialog(QStringLiteral("dlgRecycleBin"), [=, this](QDialog &D) {
    auto *list = J.Find<QTreeWidget>(QStringLiteral("lvItems"), &D);
    // Pick is called only for What 0 or 1 and only when the list exists.
    if (QTreeWidgetItem *row = list && What < 2 ? Pick(*list) : nullptr) {
      list->scrollToItem(row);
      J.Click(list->viewport(), list->visualItemRect(row).center());
      J.Click(J.Find<QWidget>(What == 0 ? QStringLiteral("btnRestore") : QStringLiteral("btnPurge"), &D));
    } else if (What == 2 && J.Find<QWidget>(QStringLiteral("btnEmpty"), &D)->isEnabled()) {
      J.Click(J.Find<QWidget>(QStringLiteral("btnEmpty"), &D));
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  J.ChooseMenu({QStringLiteral("Tools"), QStringLiteral("Recycle Bin")});
}

// Describes an item's subtree as text free of ids and order: its own fields, its sorted values and
// lab entries, optionally its files, then its undeleted children's shapes sorted. Two trees give
// equal text whenever their contents match.
QString TWanderer::treeShape(qint64 Item, bool WithFiles) {
  const auto row = FChecks.Rows(QStringLiteral("SELECT Title, Level, Type, COALESCE(Description, ''), COALESCE(Properties, '') "
                                               "FROM Items WHERE ID = ?"),
                                {Item});
  // An id with no row gives an empty shape.
  if (row.isEmpty()) return {};
  QStringList parts{row[0].join(QLatin1Char('|'))};
  QStringList values;
  for (const auto &v : FChecks.Rows(QStringLiteral("SELECT t.Title, t.Units, v.RecType, v.Value, COALESCE(v.Description, '') "
                                                   "FROM DataValues v JOIN ValueTypes t ON t.Id = v.TypeID WHERE v.ItemID = ?"),
                                    {Item}))
    values << v.join(QLatin1Char(':'));
  values.sort();
  parts << QStringLiteral("values[%1]").arg(values.join(QLatin1Char(',')));
  QStringList entries;
  for (const auto &e : FChecks.Rows(QStringLiteral("SELECT Title FROM LabEntries WHERE ItemID = ?"), {Item})) entries << e[0];
  entries.sort();
  parts << QStringLiteral("entries[%1]").arg(entries.join(QLatin1Char(',')));
  QStringList files;
  // Without files the list stays empty but is still written as "files[]".
  if (WithFiles)
    for (const auto &f : FChecks.Rows(QStringLiteral("SELECT Title FROM Files WHERE ItemID = ?"), {Item})) files << f[0];
  files.sort();
  parts << QStringLiteral("files[%1]").arg(files.join(QLatin1Char(',')));
  QStringList children;
  for (const auto &c : FChecks.Rows(QStringLiteral("SELECT ID FROM Items WHERE ParentID = ? AND IsDeleted = 0"), {Item}))
    children << treeShape(c[0].toLongLong(), WithFiles);
  children.sort();
  parts << QStringLiteral("children{%1}").arg(children.join(QStringLiteral("; ")));
  return parts.join(QLatin1Char(' '));
}

void TWanderer::importPackage(TChance &C) {
  const TPackage package = C.Pick(FPackages);
  const TLocation place = J.ItemTree().Location();
  log(QStringLiteral("imports %1 into project %2").arg(QFileInfo(package.Path).fileName()).arg(place.ProjectID));
  // The highest ids before the import mark what is new: rows above them are the import's or
  // another writer's.
  const qint64 itemsBefore = FChecks.Int(QStringLiteral("SELECT COALESCE(MAX(ID), 0) FROM Items"));
  const qint64 filesBefore = FChecks.Int(QStringLiteral("SELECT COALESCE(MAX(Id), 0) FROM Files"));
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  J.OnDialog(QStringLiteral("dlgPackageImport"), [this, package](QDialog &D) {
    // The file dialog handler is registered inside the import dialog's, before Browse opens it.
    J.OnDialog(QStringLiteral("QFileDialog"), [this, package](QDialog &F) { J.AcceptFileDialog(F, package.Path); });
    J.Click(J.Find<QWidget>(QStringLiteral("btnBrowse"), &D));
    J.Click(J.Find<QWidget>(QStringLiteral("btnImport"), &D));
    // A dialog still open after Import is cancelled.
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Import Package...")});
  settle();
  // Items the second writer made meanwhile are not the import's.
  const qint64 other = FSecond ? qint64(FSecond->Actor().Id) : 0;
  checkStep([this, package, itemsBefore, filesBefore, other] {
    for (const auto &[kind, text] : FStepPrompts) {
      // Only the import's completion message is checked; other prompts are passed over.
      if (kind != IPrompter::Kind::Information || !text.startsWith(QLatin1String("Import complete."))) continue;
      // The number before "item" or "items": a message with "12 items" gives 12, and none gives 0.
      const qint64 items = QRegularExpression(QStringLiteral("(\\d+) items?\\b")).match(text).captured(1).toLongLong();
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE ID > ? AND CreatedBy <> ?"), {itemsBefore, other}),
                items)
          << "the import said \"" << text.toStdString() << "\"";
      // The trees exported come back as they were (when it is known which they were).
      if (!package.Shapes.contains(QStringLiteral("(unknown)"))) {
        QStringList shapes;
        // The roots of the import: new items whose parent is not itself a new item.
        for (const auto &r :
             FChecks.Rows(QStringLiteral("SELECT ID FROM Items WHERE ID > ? AND CreatedBy <> ? AND NOT ParentID IN "
                                         "(SELECT ID FROM Items WHERE ID > ?)"),
                          {itemsBefore, other, itemsBefore}))
          shapes << treeShape(r[0].toLongLong(), package.WithFiles);
        // Sorted, as the package's shapes are compared as a sorted list.
        shapes.sort();
        EXPECT_EQ(shapes.join(QLatin1Char('\n')).toStdString(), package.Shapes.join(QLatin1Char('\n')).toStdString())
            << "the import of " << QFileInfo(package.Path).fileName().toStdString() << " did not bring back the trees exported";
      }
      // Files the import says came without their contents have no bytes to hold.
      const auto without = QRegularExpression(QStringLiteral("(\\d+) files? (came |were )?without (its |their )?contents"),
                                              QRegularExpression::CaseInsensitiveOption)
                               .match(text);
      if (without.hasMatch()) {
        std::set<qint64> ids;
        // The import's own: files of the items it made (another writer may add files meanwhile).
        for (const auto &r :
             FChecks.Rows(QStringLiteral("SELECT Id FROM Files WHERE Id > ? AND ItemID IN (SELECT ID FROM Items WHERE "
                                         "ID > ? AND CreatedBy <> ?)"),
                          {filesBefore, itemsBefore, other}))
          if (FChecks.StoredMd5(r[0].toLongLong()).isEmpty()) ids.insert(r[0].toLongLong());
        // No more bare files than the message says; those found are then allowed to lack bytes in
        // later checks.
        EXPECT_LE(qint64(ids.size()), without.captured(1).toLongLong()) << text.toStdString();
        FChecks.AllowWithoutContents(ids);
      }
    }
  });
}

void TWanderer::switchUser(TChance &C) {
  // In three of ten draws the same user logs in again; otherwise any user by index, the current
  // one included.
  int next = C.Chance(0.3) ? FCurrent : C.Below(int(FUsers.size()));
  // An archived account is refused (its own road); the user comes back as before.
  if (FUsers[size_t(next)].Archived) next = FCurrent;
  log(QStringLiteral("logs out; logs in as the %1").arg(FUsers[size_t(next)].Label));
  logInAs(next);
}

void TWanderer::viewerButton(TChance &C) {
  const QList<QModelIndex> files = J.ItemRows(TItemNodeKind::File);
  const QModelIndex node = C.Pick(files);
  J.RevealRow(J.ItemView(), node);
  const qint64 file = idOf(node);
  J.ClickRow(J.ItemView(), node);
  TframeContentViewer *viewer = J.Main().ContentViewer;
  // Waits up to 30 seconds; a file not shown ends the step with only a log line.
  if (!J.WaitFor([&] { return viewer->CurrentFileId() == file; }, 30000)) {
    log(QStringLiteral("the viewer does not show %1").arg(node.data().toString()));
    return;
  }
  // With extract-again avoided, only Update File or Update Preview can be drawn.
  const int which = avoid("extract-again") ? C.Below(2) : C.Below(3);
  QToolButton *button = which == 0 ? viewer->btnUpdateFile : which == 1 ? viewer->btnUpdatePreview : viewer->btnExtractValues;
  log(QStringLiteral("%1 on %2").arg(button->text(), node.data().toString()));
  // A hidden or disabled button ends the step after the log.
  if (!button->isVisible() || !button->isEnabled()) return;
  const QByteArray hash = FChecks.Text(QStringLiteral("SELECT Hash FROM Files WHERE Id = ?"), {file}).toLatin1();
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  TVerify verify;
  // Only Extract Values prepares a check of its own before the click.
  if (which == 2) verify = extractValues(C, file);
  J.Click(button);
  settle();
  checkStep(std::move(verify));
  // Update File with no edit must leave the stored hash as it was.
  if (which == 0)  // nothing was edited: the stored bytes stay
    checkStep([this, file, hash] {
      EXPECT_EQ(FChecks.Text(QStringLiteral("SELECT Hash FROM Files WHERE Id = ?"), {file}).toLatin1(), hash);
    });
}

void TWanderer::windowCommand(TChance &C) {
  // Three draws, each its own: 70% the item tree, 50% the menu over the toolbar, 50% pointing at a
  // node first.
  const bool onItems = C.Chance(0.7), menu = C.Chance(0.5);
  // Half the time the user points at a node first; else the command meets
  // whatever earlier steps left current.
  if (C.Chance(0.5)) {
    if (onItems && !J.ItemRows().isEmpty()) {
      QModelIndex node;
      clickSomeNode(C, node);
    } else if (!onItems && !J.PlaceRows().isEmpty()) {
      const QModelIndex node = C.Pick(J.PlaceRows());
      J.RevealRow(J.ProjectView(), node);
      J.ClickRow(J.ProjectView(), node);
    }
    settle();
  }
  if (onItems)
    itemCommand(C, menu);
  else
    projectCommand(C, menu);
}

namespace {

// A menu of the window's menu bar, by its title, while the role sees it.
QAction *menuBarEntry(TJourney &J, const QString &Title) {
  // Matched by the plain text of each visible menu-bar title.
  for (QAction *a : J.Main().menuBar()->actions())
    if (a->isVisible() && plainText(a->text()) == Title) return a;
  return nullptr;
}

std::function<void()> menuBarOpener(TJourney &J, QAction *Menu) {
  // J is captured by reference; the opener is used within treeCommand, while J lives.
  return [&J, Menu] { J.Click(J.Main().menuBar(), J.Main().menuBar()->actionGeometry(Menu).center()); };
}

}  // namespace

void TWanderer::treeCommand(TChance &C, bool Menu, const QString &Tree, const QString &On,
                            const std::vector<std::pair<QToolButton *, TPrepare>> &Buttons,
                            const std::map<QString, TPrepare> &Entries) {
  // Toolbar road: only visible, enabled buttons are drawn, and the button's preparation runs
  // before the click.
  if (!Menu) {
    std::vector<std::pair<QToolButton *, TPrepare>> offered;
    for (const auto &b : Buttons)
      if (b.first->isVisible() && b.first->isEnabled()) offered.push_back(b);
    if (offered.empty()) {
      log(QStringLiteral("no button of the %1 tree is enabled with %2").arg(Tree.toLower(), On));
      return;
    }
    const auto &[button, prepare] = C.Pick(offered);
    log(QStringLiteral("the %1 tree's button %2 with %3").arg(Tree.toLower(), button->toolTip(), On));
    TVerify verify = prepare();
    J.Click(button);
    settle();
    checkStep(std::move(verify));
    return;
  }
  QAction *menu = menuBarEntry(J, Tree);
  if (!menu) {
    log(QStringLiteral("the %1 menu is not shown").arg(Tree));
    return;
  }
  // Menu road: the menu bar's title is clicked open and one of its entries that has a preparation
  // is chosen.
  throughPopup(menuBarOpener(J, menu), [&](QMenu &M) -> std::pair<QStringList, TVerify> {
    QList<QStringList> entries, driven;
    offeredEntries(M, {}, entries);
    // Entries are matched by their last element, the name shown in the menu.
    for (const QStringList &e : entries)
      if (Entries.count(e.last())) driven << e;
    if (driven.isEmpty()) {
      log(QStringLiteral("the %1 menu offers nothing with %2").arg(Tree, On));
      return {};
    }
    const QStringList path = C.Pick(driven);
    log(QStringLiteral("%1 > %2 with %3").arg(Tree, path.join(QStringLiteral(" > ")), On));
    // at cannot throw here, since every driven entry was found in Entries.
    return {path, Entries.at(path.last())()};
  });
}

void TWanderer::itemCommand(TChance &C, bool Menu) {
  // Column 0 of the current row, so the node names the item whatever column was current.
  const QModelIndex node = J.ItemView().currentIndex().siblingAtColumn(0);
  const QString on = node.isValid()
                         ? QStringLiteral("%1 %2").arg(node.data().toString(), node.siblingAtColumn(1).data().toString())
                         : QStringLiteral("nothing current");
  // What a command of the window is called in the item's popup; Export of
  // the toolbar and the menu always writes a package.
  const auto as = [&](QStringList Path) -> TPrepare {
    // C is captured by reference; each preparation runs inside treeCommand during this call, while
    // C is still alive.
    return [this, &C, node, Path] {
      allow(IPrompter::Kind::Information, QString());
      allow(IPrompter::Kind::Warning, QString());
      if (Path == QStringList{QStringLiteral("Export...")}) {
        // There in an empty place too, and says so.
        if (J.ItemRows().isEmpty()) return TVerify();
        return exportPackageDialog(C);
      }
      if (Path.first() == QLatin1String("New...")) return prepareItemEntry(C, node, Path);
      if (!node.isValid()) return TVerify();  // said so, nothing to act on
      // A signed item's Edit shows its signature view, which is rejected, and leaves nothing to
      // check.
      if (Path.last() == QLatin1String("Edit...") && kindOf(node) == TItemNodeKind::Item &&
          FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Signatures WHERE ItemId = ?"), {itemOf(node)}) > 0) {
        J.OnDialog(QStringLiteral("dlgSignatureView"), [](QDialog &D) { D.reject(); });
        return TVerify();
      }
      return prepareItemEntry(C, node, Path);
    };
  };
  const QString add = QStringLiteral("Add"), newMenu = QStringLiteral("New...");
  TframeItemTree &t = J.ItemTree();
  // Buttons and menu entries are prepared as the matching popup entries, so one preparation serves
  // every road to a command.
  treeCommand(C, Menu, QStringLiteral("Item"), on,
              {{t.BtnNewFolder, as({QStringLiteral("New Folder")})},
               {t.BtnAddFile, as({add, QStringLiteral("File...")})},
               {t.BtnAddNote, as({add, QStringLiteral("Note...")})},
               {t.btnAddProtocol, as({add, QStringLiteral("Protocol...")})},
               {t.BtnAddValue, as({add, QStringLiteral("Value...")})},
               {t.BtnEdit, as({QStringLiteral("Edit...")})},
               {t.BtnDuplicate, as({QStringLiteral("Duplicate")})},
               {t.BtnExport, as({QStringLiteral("Export...")})},
               {t.BtnDelete, as({QStringLiteral("Delete")})}},
              // The menu names the commands as the tree's actions do.
              {{QStringLiteral("New Procedure"), as({newMenu, QStringLiteral("New Procedure")})},
               {QStringLiteral("New Item"), as({newMenu, QStringLiteral("New Item")})},
               {QStringLiteral("New Action"), as({newMenu, QStringLiteral("New Action")})},
               {QStringLiteral("New from Template..."), as({newMenu, QStringLiteral("From Template...")})},
               {QStringLiteral("Add File"), as({add, QStringLiteral("File...")})},
               {QStringLiteral("Add Note"), as({add, QStringLiteral("Note...")})},
               {QStringLiteral("Add Protocol"), as({add, QStringLiteral("Protocol...")})},
               {QStringLiteral("Add Value"), as({add, QStringLiteral("Value...")})},
               {QStringLiteral("Edit"), as({QStringLiteral("Edit...")})},
               {QStringLiteral("Duplicate"), as({QStringLiteral("Duplicate")})},
               {QStringLiteral("Export..."), as({QStringLiteral("Export...")})},
               {QStringLiteral("Delete"), as({QStringLiteral("Delete")})},
               {QStringLiteral("Refresh"), as({QStringLiteral("Refresh")})}});
}

void TWanderer::projectCommand(TChance &C, bool Menu) {
  const QModelIndex node = J.ProjectView().currentIndex();
  const auto kind = TTreeNodeKind(node.data(TProjectTreeVM::KindRole).toInt());
  // Only a project or folder node is a place; entries other than New Project need one to prepare a
  // check.
  const bool place = node.isValid() && (kind == TTreeNodeKind::Project || kind == TTreeNodeKind::Folder);
  const QString on = node.isValid() ? node.data().toString() : QStringLiteral("nothing current");
  const auto as = [&](QString Entry) -> TPrepare {
    return [this, &C, node, place, Entry] {
      allow(IPrompter::Kind::Information, QString());
      allow(IPrompter::Kind::Warning, QString());
      if (Entry == QLatin1String("New Project")) return newProjectDialog(C);
      return place ? prepareProjectEntry(C, node, {Entry}) : TVerify();
    };
  };
  TframeProjectTree &t = J.ProjectTree();
  treeCommand(C, Menu, QStringLiteral("Project"), on,
              {{t.BtnNewFolder, as(QStringLiteral("New Folder"))},
               {t.btnEditItem, as(QStringLiteral("Edit..."))},
               {t.btnLeft, as(QStringLiteral("Move Up"))},
               {t.btnDeleteItem, as(QStringLiteral("Delete"))}},
              {{QStringLiteral("New Project"), as(QStringLiteral("New Project"))},
               {QStringLiteral("New Folder"), as(QStringLiteral("New Folder"))},
               {QStringLiteral("Edit"), as(QStringLiteral("Edit..."))},
               {QStringLiteral("Archive"), as(QStringLiteral("Archive"))},
               {QStringLiteral("Unarchive"), as(QStringLiteral("Unarchive"))},
               {QStringLiteral("Share..."), as(QStringLiteral("Share..."))},
               {QStringLiteral("Delete"), as(QStringLiteral("Delete"))},
               {QStringLiteral("Refresh"), as(QStringLiteral("Refresh"))},
               {QStringLiteral("Show Archived"), as(QStringLiteral("Show Archived"))}});
}

void TWanderer::editOpenedFile(TChance &C) {
  // The file and copy are read first, since they are cleared on every way out below.
  const qint64 file = FOpenedFileId;
  const QString path = FOpenedFile;
  // A local notebook hands out a tracked copy of a stored file, never the stored file itself.
  const bool inPlace =
      !J.Remote() && QFileInfo(path).absoluteFilePath().startsWith(QDir(J.StorageRoot()).absolutePath() + QLatin1Char('/'));
  EXPECT_FALSE(inPlace) << "the stored file itself was given to the default application: " << path.toStdString();
  if (!J.Remote() && avoid("edit-in-place")) {
    FOpenedFile.clear();
    log(QStringLiteral("leaves the copy of the stored file %1 as it is").arg(file));
    return;
  }
  log(QStringLiteral("saves new contents into the opened copy of file %1").arg(file));
  // A text is rewritten; an instrument's file keeps its format and gains bytes at its end.
  static const QStringList texts = {QStringLiteral("csv"),   QStringLiteral("txt"),  QStringLiteral("dat"),
                                    QStringLiteral("lmpin"), QStringLiteral("dump"), QStringLiteral("dsc")};
  QByteArray bytes;
  {
    QFile old(path);
    // An instrument's file keeps its bytes and gains lines at the end; a text type starts empty
    // and is rewritten whole.
    if (!texts.contains(QFileInfo(path).suffix().toLower()) && old.open(QIODevice::ReadOnly)) bytes = old.readAll();
  }
  bytes += "edited outside at step " + QByteArray::number(FStep) + '\n';
  // Between 5 and 54 random numbers, one a line.
  for (int i = 0, n = 5 + C.Below(50); i < n; ++i) bytes += QByteArray::number(C.Below(1000000)) + '\n';
  {
    QFile f(path);
    // A copy opened read-only is not written (a user is refused so even where the journey runs as root).
    if (!(QFileInfo(path).permissions() & QFileDevice::WriteOwner) || !f.open(QIODevice::WriteOnly)) {
      log(QStringLiteral("the copy cannot be written (read-only)"));
      FOpenedFile.clear();
      return;
    }
    f.write(bytes);
  }
  // Cleared so the edit is not offered again for this copy.
  FOpenedFile.clear();
  // Lowered so it compares with md5Of, whose hex the checks below also lower.
  const QByteArray before = FChecks.Text(QStringLiteral("SELECT Hash FROM Files WHERE Id = ?"), {file}).toLower().toLatin1();
  // A tracker looks every few seconds.
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  // The stored file changed since it was opened (a reupload): the edit is kept beside it, or dropped.
  const bool beside = C.Chance(0.6);
  allow(IPrompter::Kind::Question, QStringLiteral("was changed since you opened it"), beside ? IPrompter::Yes : IPrompter::No);
  // In an outage the tracker's upload is looked for once the servers are back.
  checkStep([this, file, path, bytes, before, beside] {
    // Counts other file rows holding the edit's hash: the copy kept beside the stored file.
    const auto newRow = [&] {
      return FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Id <> ? AND LOWER(Hash) = ?"),
                         {file, QString::fromLatin1(md5Of(bytes))});
    };
    // The tracker is done with the save once it has seen it and no upload of it
    // runs: then it is stored, told, or let go. A copy it does not track (any
    // more) gets nothing: the check below says so at once.
    const QString copy = QFileInfo(path).canonicalFilePath();
    // Done when no tracker or entry exists for the copy, or when the entry is not uploading,
    // nothing hashes or uploads, and the size and time it knows are those of the copy now.
    const auto trackerDone = [&] {
      const auto *wiring = J.Main().findChild<TFileOpenWiring *>();
      const TRemoteFileTracker *tracker = wiring ? wiring->Tracker() : nullptr;
      if (!tracker) return true;
      for (const TTrackedFile &e : tracker->Entries())
        if (e.LocalPath == copy)
          return e.Status != tfsUploading && !tracker->IsUploading() && !tracker->IsHashing() &&
                 e.LastKnownSize == bytes.size() && e.LastKnownTime == QFileInfo(copy).lastModified();
      return true;
    };
    // Waits up to two minutes until the stored hash is the edit's, the changed-since question came
    // (with the new row when kept beside), or the tracker has nothing pending for the copy.
    J.WaitFor(
        [&] {
          return FChecks.Text(QStringLiteral("SELECT Hash FROM Files WHERE Id = ?"), {file}).toLower().toLatin1() ==
                     md5Of(bytes) ||
                 (prompted(IPrompter::Kind::Question, QStringLiteral("was changed since you opened it")) &&
                  (!beside || newRow() > 0)) ||
                 trackerDone();
        },
        120000);
    // A changed-since question decides the outcome: one new row or none, and the stored file
    // unchanged.
    if (prompted(IPrompter::Kind::Question, QStringLiteral("was changed since you opened it"))) {
      log(beside ? QStringLiteral("keeps the edit as a new file") : QStringLiteral("discards the edit"));
      EXPECT_EQ(newRow(), beside ? 1 : 0) << (beside ? "the edit kept as a new file is not stored once"
                                                     : "the edit the user discarded was stored as a new file");
      // The stored file keeps what replaced it since the copy was opened.
      EXPECT_EQ(FChecks.Text(QStringLiteral("SELECT Hash FROM Files WHERE Id = ?"), {file}).toLower().toLatin1(), before)
          << "file " << file << " was overwritten by a copy opened before it changed";
      return;
    }
    const QByteArray after = FChecks.Text(QStringLiteral("SELECT Hash FROM Files WHERE Id = ?"), {file}).toLower().toLatin1();
    // The edit is stored, or the user was told it was not (kept in the copy, or refused by a conflict or the access rule).
    const bool told = FKeptLocally || std::any_of(FStepPrompts.begin(), FStepPrompts.end(), [](const auto &P) {
                        return P.first != IPrompter::Kind::Information && P.first != IPrompter::Kind::Question &&
                               TWanderChecks::RefusalCalledFor(P.second);
                      });
    // Untold, the stored hash must be the edit's; told, it may be either the old or the new one.
    if (!told)
      EXPECT_EQ(after, md5Of(bytes)) << "the edit of file " << file
                                     << " was neither uploaded nor said to be kept back (hash before: " << before.toStdString()
                                     << ")";
    else
      EXPECT_TRUE(after == before || after == md5Of(bytes))
          << "file " << file << " has neither its old nor its new contents' hash";
  });
}

}  // namespace wandering

// Runs a wanderer for the plan and returns its step log; Outages is handed to it, and FOutages is
// tested before each use.
QStringList Wander(TJourney &J, const TWanderPlan &Plan, wandering::TOutages *Outages) {
  return wandering::TWanderer(J, Plan, Outages).Run();
}

}  // namespace journey
