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
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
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
#include "JourneySteps.h"
#include "QtTestHelpers.h"
#include "WanderChecks.h"
#include "entities/Entities.h"
#include "files/frame_ContentViewer.h"
#include "files/unit_PreviewQueue.h"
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

namespace journey {

// ---- Plans

QString StepListText(const std::set<int> &Steps) {
  QStringList parts;
  for (auto it = Steps.begin(); it != Steps.end();) {
    const int first = *it;
    int last = first;
    for (++it; it != Steps.end() && *it == last + 1; ++it) last = *it;
    parts << (first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last));
  }
  return parts.join(QLatin1Char(','));
}

std::set<int> StepListFromText(const QString &Text) {
  std::set<int> out;
  for (const QString &part : Text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QStringList ends = part.split(QLatin1Char('-'));
    const int first = ends.value(0).toInt(), last = ends.size() > 1 ? ends[1].toInt() : first;
    for (int i = first; i <= last; ++i) out.insert(i);
  }
  return out;
}

TWanderPlan WanderPlanFromEnvironment(TWanderPlan Plan) {
  if (qEnvironmentVariableIsSet("QOR_WANDER_SEED")) Plan.Seed = qEnvironmentVariable("QOR_WANDER_SEED").toULongLong();
  if (qEnvironmentVariableIsSet("QOR_WANDER_STEPS")) Plan.Steps = qEnvironmentVariableIntValue("QOR_WANDER_STEPS");
  if (qEnvironmentVariableIsSet("QOR_WANDER_SKIP")) Plan.Skip = StepListFromText(qEnvironmentVariable("QOR_WANDER_SKIP"));
  if (qEnvironmentVariableIsSet("QOR_WANDER_AVOID"))
    Plan.Avoid = qEnvironmentVariable("QOR_WANDER_AVOID").split(QLatin1Char(','), Qt::SkipEmptyParts);
  return Plan;
}

QString WanderReplayEnvironment(const TWanderPlan &Plan) {
  QString env = QStringLiteral("QOR_WANDER_SEED=%1 QOR_WANDER_STEPS=%2").arg(Plan.Seed).arg(Plan.Steps);
  if (!Plan.Skip.empty()) env += QStringLiteral(" QOR_WANDER_SKIP=%1").arg(StepListText(Plan.Skip));
  if (!Plan.Avoid.isEmpty()) env += QStringLiteral(" QOR_WANDER_AVOID=%1").arg(Plan.Avoid.join(QLatin1Char(',')));
  return env;
}

namespace {

// ---- Chance

// Each step draws from a generator of its own, so a step keeps what it
// chooses when steps before it are left out.
class TChance {
 public:
  TChance(quint64 Seed, qint64 Step) {
    quint64 z = Seed + 0x9E3779B97F4A7C15ull * quint64(Step + 2);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    FGen.seed(z ^ (z >> 31));
  }
  int Below(int N) { return N <= 1 ? 0 : int(std::uniform_int_distribution<int>(0, N - 1)(FGen)); }
  bool Chance(double P) { return std::uniform_real_distribution<double>(0, 1)(FGen) < P; }
  double Real(double Low, double High) { return std::uniform_real_distribution<double>(Low, High)(FGen); }
  template <class T>
  const T &Pick(const std::vector<T> &From) {
    return From[size_t(Below(int(From.size())))];
  }
  template <class T>
  const T &Pick(const QList<T> &From) {
    return From[Below(int(From.size()))];
  }

 private:
  std::mt19937_64 FGen;
};

// ---- People

struct TWanderUser {
  QString Name, Password;
  TDBRole Role = dbUser;
  qint64 Id = 0;
  QString Label;
};

// A file a user adds: where it lies, the name it gets, its bytes' MD5.
struct TSource {
  QString Path, Name;
  QByteArray Md5;
};

// What the default application was asked to open.
class TOpenedFiles : public QObject {
  Q_OBJECT
 public:
  TOpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
  ~TOpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  QStringList Opened;
 public slots:
  void open(const QUrl &Url) { Opened << Url.toLocalFile(); }
};

QByteArray md5Of(const QByteArray &Bytes) { return QCryptographicHash::hash(Bytes, QCryptographicHash::Md5).toHex(); }

QString plainText(QString Text) {
  Text.remove(QLatin1Char('&'));
  const qsizetype tab = Text.indexOf(QLatin1Char('\t'));
  return tab >= 0 ? Text.left(tab) : Text;
}

// Every entry a popup offers (shown and enabled), as paths through its submenus.
void offeredEntries(const QMenu &Menu, const QStringList &Prefix, QList<QStringList> &Out) {
  for (QAction *a : Menu.actions()) {
    if (a->isSeparator() || !a->isVisible() || !a->isEnabled()) continue;
    const QStringList path = Prefix + QStringList{plainText(a->text())};
    if (a->menu())
      offeredEntries(*a->menu(), path, Out);
    else
      Out << path;
  }
}

// Titles a user types: letters of several scripts, a comma, a slash and
// brackets (stored paths make them safe), never empty.
const char *const kWords[] = {"Probe",  "Sample", "Anneal", "Ätzung",  "Lösung 2,5 %", "µ-Test",       "Film [B]",
                              "x/y scan", "Ωmega",  "Run",    "Messung", "Schritt",      "Tiefe 3:1",   "Check \"Q\""};

QString wordFor(TChance &C) { return QString::fromUtf8(kWords[C.Below(int(std::size(kWords)))]); }

using TVerify = std::function<void()>;

}  // namespace

// ---- The wanderer

// Roads a plan may leave aside while a fault on them is being mended elsewhere:
//   typed-then-click    a list clicked after the title was typed in the item and action dialogs
//   rename-with-files   a new title for an item that holds files (its stored folder stays behind)
//   extract-again       Extract Values on a file whose values were already taken
//   look-extracts       values added when a file is only looked at are not held against the step
//   import-files        packages exported without file rows
//   export-descendants  a package holds one tree, never an item and its ancestor
//   edit-opened         no edits of a copy opened with the default application
//   edit-in-place       no edits of a stored file the default application was given in place (local)
//   program-number      numbers typed only as the user's locale writes them
//   unknown-type        no files of an extension the notebook has no file type for
class TWanderer {
 public:
  TWanderer(TJourney &J, const TWanderPlan &Plan) : J(J), FPlan(Plan), FChecks(J) {
    for (const QString &a : Plan.Avoid) FAvoid.insert(a);
    FChecks.SetLookExtractsTolerated(FAvoid.contains(QStringLiteral("look-extracts")));
  }
  QStringList Run();

 private:
  // One step's choice: what it is called, and what it does (after which its
  // own expectation, if any, is checked).
  struct TOp {
    const char *Name;
    int Weight;
    std::function<bool()> Offered;
    std::function<void(TChance &)> Do;
  };
  std::vector<TOp> ops();
  void step(int Index);
  void log(const QString &Text);
  void settle();
  TWanderActor actor() const;
  const TWanderUser &user() const { return FUsers[size_t(FCurrent)]; }
  bool guest() const { return user().Role == dbGuest; }

  // Prompts the step may meet, answered so.
  void allow(IPrompter::Kind Kind, const QString &Contains, IPrompter::Button Answer = IPrompter::Ok);
  bool prompted(IPrompter::Kind Kind, const QString &Contains = {}) const;

  // People and the start.
  void makeUsers();
  void logInAs(int User);

  // Nodes of the trees.
  QList<QModelIndex> itemNodes(std::optional<TItemNodeKind> Kind = std::nullopt) const;
  QList<QModelIndex> projectNodes() const;
  void reveal(QAbstractItemView &View, const QModelIndex &Index);
  qint64 itemOf(const QModelIndex &Node) const { return Node.data(TItemTreeModel::ItemIdRole).toLongLong(); }
  qint64 idOf(const QModelIndex &Node) const { return Node.data(TItemTreeModel::IdRole).toLongLong(); }
  TItemNodeKind kindOf(const QModelIndex &Node) const {
    return TItemNodeKind(Node.data(TItemTreeModel::KindRole).toInt());
  }
  QString newTitle(TChance &C) { return QStringLiteral("%1 %2").arg(wordFor(C)).arg(FStep); }

  // Surfaces the steps go through.
  void itemPopup(TChance &C);
  void newButton(TChance &C);
  void projectPopup(TChance &C);
  void choosePlace(TChance &C);
  void clickNode(TChance &C);
  void keyF2(TChance &C);
  void keyDelete(TChance &C);
  void dragItem(TChance &C);
  void dragProcedureToPlace(TChance &C);
  void newProject(TChance &C);
  void dragFolder(TChance &C);
  void toggleArchived(TChance &C);
  void search(TChance &C);
  void recycleBin(TChance &C);
  void importPackage(TChance &C);
  void switchUser(TChance &C);
  void viewerButton(TChance &C);
  void editOpenedFile(TChance &C);

  // What an entry of a popup does: queues the dialogs and answers it
  // leads to and returns the check of its effect. Null: not driven.
  TVerify prepareItemEntry(TChance &C, const QModelIndex &Node, const QStringList &Path);
  TVerify prepareProjectEntry(TChance &C, const QModelIndex &Node, const QStringList &Path);
  // The dialogs.
  TVerify newActionDialog(TChance &C, qint64 Parent, TItemLevel Level);
  TVerify newItemDialog(TChance &C, qint64 Parent);
  TVerify newFolderItemDialog(TChance &C);
  TVerify newFromTemplateDialog(TChance &C);
  TVerify editItemDialog(TChance &C, qint64 Item);
  TVerify addFileDialog(TChance &C, qint64 Item);
  TVerify addNoteDialog(TChance &C, qint64 Item);
  TVerify editNoteDialog(TChance &C, qint64 Entry);
  TVerify addProtocolDialogs(TChance &C, qint64 Item);
  TVerify editProtocolDialog(TChance &C, qint64 Entry);
  TVerify valueDialog(TChance &C, qint64 Item, QDialog &D, std::optional<double> &Stored, QString &Description);
  TVerify addValueDialog(TChance &C, qint64 Item);
  TVerify signDialog(TChance &C, qint64 Item);
  TVerify tagsDialog(TChance &C, qint64 Item);
  TVerify commentsDialog(TChance &C, qint64 Item);
  TVerify linksDialog(TChance &C, qint64 Item);
  TVerify duplicateDialog(TChance &C, qint64 Item);
  TVerify moveTargetDialog(TChance &C, const QString &Table, qint64 Id, const char *Column);
  TVerify exportPackageDialog(TChance &C);
  TVerify deleteQuestion(TChance &C, const QModelIndex &Node);
  TVerify fileEditDialog(TChance &C, qint64 File);
  TVerify reuploadDialog(TChance &C, qint64 File);
  TVerify exportFileDialog(TChance &C, qint64 File);
  TVerify extractValues(TChance &C, qint64 File);
  TVerify openFile(qint64 File);
  TVerify projectDialog(TChance &C, const QString &Table, qint64 Id, qint64 Project);
  TVerify shareDialog(TChance &C, qint64 Project);
  // A file to add, copied to a folder of the step.
  TSource source(TChance &C, const QString &Folder);
  // Picks a row of a picker tree whose OK is enabled; false when none.
  bool pickInTree(TChance &C, QTreeWidget &Tree, QAbstractButton &Ok);

  TJourney &J;
  TWanderPlan FPlan;
  TWanderChecks FChecks;
  std::vector<TWanderUser> FUsers;
  int FCurrent = 0;
  int FStep = -1;
  QStringList FLog;
  struct TAllowed {
    IPrompter::Kind Kind;
    QString Contains;
    IPrompter::Button Answer;
  };
  std::vector<TAllowed> FAllowed;
  QList<std::pair<IPrompter::Kind, QString>> FStepPrompts;
  // Exported packages, for imports: where, and the trees they hold.
  struct TPackage {
    QString Path;
    QStringList Shapes;  // one per exported tree, sorted
    bool WithFiles = true;
  };
  std::vector<TPackage> FPackages;
  // What an import has to bring back of an item and everything below it.
  QString treeShape(qint64 Item, bool WithFiles = true);
  TVerify FPendingVerify;  // of an entry of a popup the chosen entry opened
  qint64 FNewProjectOwner = 0;
  // Roads of faults being mended elsewhere, left aside while looking for others.
  QSet<QString> FAvoid;
  bool avoid(const char *Road) const { return FAvoid.contains(QLatin1String(Road)); }
  TOpenedFiles FOpened;
  QString FOpenedFile;    // the copy last opened with the default application, and its file
  qint64 FOpenedFileId = 0;
};

QStringList Wander(TJourney &J, const TWanderPlan &Plan) { return TWanderer(J, Plan).Run(); }

void TWanderer::log(const QString &Text) {
  const QString line = QStringLiteral("#%1 %2: %3").arg(FStep).arg(user().Name, Text);
  FLog << line;
  std::fprintf(stderr, "wander %llu %s\n", static_cast<unsigned long long>(FPlan.Seed), qPrintable(line));
  std::fflush(stderr);
}

TWanderActor TWanderer::actor() const { return {user().Id, int(user().Role), user().Name}; }

void TWanderer::allow(IPrompter::Kind Kind, const QString &Contains, IPrompter::Button Answer) {
  FAllowed.push_back({Kind, Contains, Answer});
}

bool TWanderer::prompted(IPrompter::Kind Kind, const QString &Contains) const {
  for (const auto &[kind, text] : FStepPrompts)
    if (kind == Kind && text.contains(Contains)) return true;
  return false;
}

void TWanderer::settle() {
  // Long work shows its progress until done; the step ends when the window is idle.
  J.WaitFor(
      [] {
        for (QWidget *w : QApplication::topLevelWidgets())
          if (qobject_cast<QProgressDialog *>(w) && w->isVisible()) return false;
        return QApplication::activePopupWidget() == nullptr;
      },
      120000);
  for (QWidget *w = QApplication::activePopupWidget(); w; w = QApplication::activePopupWidget()) w->close();
  // Pictures and values of files just added or shown are made a tick at a
  // time; the rules are checked once they are in.
  J.WaitFor(
      [this] {
        for (const TPreviewQueue *q : J.Main().findChildren<TPreviewQueue *>())
          if (q->IsRunning()) return false;
        return true;
      },
      60000);
  J.WaitFor([] { return false; }, 50);
  J.Answers();
}

// ---- Start

void TWanderer::makeUsers() {
  TDataModel &dm = *J.Session().DataModel();
  const auto admin = J.Session().User();
  FUsers.push_back({admin->Username, J.DemoPassword(), TDBRole(admin->Role), admin->Id, QStringLiteral("administrator")});
  // The shared projects: the first three of the notebook, in key order.
  auto projects = dm.Manager().Query<TProject>().OrderBy("Id").List();
  const struct {
    const char *Name;
    TDBRole Role;
    const char *Label;
    std::vector<std::pair<int, TAccessLevel>> Shares;  // project position, level
  } people[] = {{"wander.power", dbPowerUser, "power user", {{2, alReadWrite}}},
                {"wander.reader", dbUser, "user with a read-only share", {{0, alReadOnly}, {1, alReadWrite}}},
                {"wander.guest", dbGuest, "guest", {{0, alReadOnly}, {2, alReadOnly}}}};
  for (const auto &p : people) {
    const QString password = QStringLiteral("Wander-%1-pw!").arg(QString::fromLatin1(p.Name).section(QLatin1Char('.'), 1));
    auto u = dm.Users().AddUser(QString::fromLatin1(p.Name), QStringLiteral("Wander"), QString::fromLatin1(p.Label), password, p.Role);
    ASSERT_TRUE(u) << p.Name;
    FUsers.push_back({u->Username, password, p.Role, u->Id, QString::fromLatin1(p.Label)});
    for (const auto &[position, level] : p.Shares)
      if (size_t(position) < projects.size()) dm.ProjectPermissions().GrantAccess(projects[size_t(position)], u, level, admin->Id);
  }
}

void TWanderer::logInAs(int User) {
  const TWanderUser &u = FUsers[size_t(User)];
  allow(IPrompter::Kind::Question, QStringLiteral("Keep your credentials?"), IPrompter::No);
  J.LoginAs(u.Name, u.Password);
  J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
  EXPECT_TRUE(J.WaitFor([&] { return J.Session().User() && J.Session().User()->Username == u.Name; }, 20000))
      << "not logged in as " << u.Name.toStdString();
  FCurrent = User;
}

QStringList TWanderer::Run() {
  J.SetPromptRule([this](IPrompter::Kind Kind, const QString &Text, IPrompter::Buttons) -> std::optional<IPrompter::Button> {
    FStepPrompts.append({Kind, Text});
    log(QStringLiteral("told: %1").arg(QString(Text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    for (const TAllowed &a : FAllowed)
      if (a.Kind == Kind && Text.contains(a.Contains)) return a.Answer;
    return std::nullopt;
  });
  makeUsers();
  if (::testing::Test::HasFatalFailure()) return FLog;
  FChecks.Start();
  // The seed chooses who starts.
  TChance start(FPlan.Seed, -1);
  const int first = start.Below(int(FUsers.size()));
  if (first != 0) {
    log(QStringLiteral("logs in as the %1").arg(FUsers[size_t(first)].Label));
    logInAs(first);
    settle();
    FChecks.After(actor());
  } else {
    log(QStringLiteral("works as the administrator"));
  }
  for (int i = 0; i < FPlan.Steps && !::testing::Test::HasFailure(); ++i) {
    if (FPlan.Skip.count(i)) continue;
    step(i);
  }
  J.SetPromptRule({});
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr,
                 "wander: seed %llu broke a rule at step %d.\nSteps:\n  %s\nReplay: %s cmake/qor-xvfb-run build/bin/test_journeys "
                 "--gtest_also_run_disabled_tests --gtest_filter='WanderJourney.DISABLED_%sReplay'\n",
                 static_cast<unsigned long long>(FPlan.Seed), FStep, qPrintable(FLog.join(QStringLiteral("\n  "))),
                 qPrintable(WanderReplayEnvironment({FPlan.Seed, FStep + 1, FPlan.Skip, FPlan.Remote, FPlan.Avoid})),
                 FPlan.Remote ? "Remote" : "");
    std::fflush(stderr);
  }
  return FLog;
}

void TWanderer::step(int Index) {
  FStep = Index;
  FAllowed.clear();
  FStepPrompts.clear();
  TChance c(FPlan.Seed, Index);
  // Drawn among all surfaces first, and again among those offered only when
  // that one is not: a replay with other steps left out mostly keeps the choice.
  const auto draw = [&c](const std::vector<TOp> &From) -> const TOp * {
    int total = 0;
    for (const TOp &op : From) total += op.Weight;
    int roll = c.Below(total);
    for (const TOp &op : From) {
      if (roll < op.Weight) return &op;
      roll -= op.Weight;
    }
    return From.empty() ? nullptr : &From.back();
  };
  const std::vector<TOp> all = ops();
  std::vector<TOp> offered;
  for (const TOp &op : all)
    if (op.Weight > 0 && op.Offered()) offered.push_back(op);
  if (offered.empty()) return;
  const TOp *first = draw(all);
  const TOp *chosen = first && std::any_of(offered.begin(), offered.end(), [&](const TOp &o) { return qstrcmp(o.Name, first->Name) == 0; })
                          ? first
                          : draw(offered);
  log(QString::fromLatin1(chosen->Name));
  chosen->Do(c);
  settle();
  if (!::testing::Test::HasFailure()) FChecks.After(actor());
}

std::vector<TWanderer::TOp> TWanderer::ops() {
  const auto items = [this] { return J.ItemTree().Model() && J.ItemTree().Model()->rowCount() > 0; };
  const auto files = [this] { return !itemNodes(TItemNodeKind::File).isEmpty(); };
  const auto writer = [this] { return !guest(); };
  return {
      {"opens a popup in the item tree", 45, [=] { return items() && writer(); }, [this](TChance &C) { itemPopup(C); }},
      {"uses the item tree's New", 6, [this] { return J.ItemTree().actNew->isEnabled(); }, [this](TChance &C) { newButton(C); }},
      {"opens a popup in the project tree", 5, [this] { return !projectNodes().isEmpty() && !guest(); },
       [this](TChance &C) { projectPopup(C); }},
      {"chooses a place in the project tree", 8, [this] { return !projectNodes().isEmpty(); },
       [this](TChance &C) { choosePlace(C); }},
      {"clicks a node of the item tree", 8, items, [this](TChance &C) { clickNode(C); }},
      {"presses F2", 4, [=] { return items() && writer(); }, [this](TChance &C) { keyF2(C); }},
      {"presses Delete", 2, [=] { return items() && writer(); }, [this](TChance &C) { keyDelete(C); }},
      {"drags an item", 3, [=] { return items() && writer(); }, [this](TChance &C) { dragItem(C); }},
      {"drags a procedure to another place", 2, [=] { return items() && writer(); },
       [this](TChance &C) { dragProcedureToPlace(C); }},
      {"drags a folder in the project tree", 2, [this] { return !guest() && !projectNodes().isEmpty(); },
       [this](TChance &C) { dragFolder(C); }},
      {"shows or hides archived projects", 1, [] { return true; }, [this](TChance &C) { toggleArchived(C); }},
      {"makes a new project", 2, [this] { return J.ProjectTree().BtnNewProject->isEnabled() && !guest(); },
       [this](TChance &C) { newProject(C); }},
      {"searches", 2, [] { return true; }, [this](TChance &C) { search(C); }},
      {"opens the recycle bin", 2, writer, [this](TChance &C) { recycleBin(C); }},
      {"imports a package", 2, [=] { return !FPackages.empty() && writer() && !avoid("import"); },
       [this](TChance &C) { importPackage(C); }},
      {"logs out and in", 2, [] { return true; }, [this](TChance &C) { switchUser(C); }},
      {"uses a button of the file viewer", 4, files, [this](TChance &C) { viewerButton(C); }},
      {"edits the file it opened", 2, [this] { return !FOpenedFile.isEmpty() && QFileInfo::exists(FOpenedFile) && !avoid("edit-opened"); },
       [this](TChance &C) { editOpenedFile(C); }},
  };
}

// ---- Nodes

QList<QModelIndex> TWanderer::itemNodes(std::optional<TItemNodeKind> Kind) const {
  QList<QModelIndex> out;
  QAbstractItemModel *m = J.ItemTree().Model();
  if (!m) return out;
  std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &Parent) {
    for (int r = 0; r < m->rowCount(Parent); ++r) {
      const QModelIndex i = m->index(r, 0, Parent);
      if (!Kind || kindOf(i) == *Kind) out << i;
      walk(i);
    }
  };
  walk({});
  return out;
}

QList<QModelIndex> TWanderer::projectNodes() const {
  QList<QModelIndex> out;
  QAbstractItemModel *m = J.ProjectView().model();
  if (!m) return out;
  std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &Parent) {
    for (int r = 0; r < m->rowCount(Parent); ++r) {
      const QModelIndex i = m->index(r, 0, Parent);
      const auto kind = TTreeNodeKind(i.data(TProjectTreeVM::KindRole).toInt());
      if (kind == TTreeNodeKind::Project || kind == TTreeNodeKind::Folder) out << i;
      walk(i);
    }
  };
  walk({});
  return out;
}

void TWanderer::reveal(QAbstractItemView &View, const QModelIndex &Index) {
  if (auto *tree = qobject_cast<QTreeView *>(&View))
    for (QModelIndex p = Index.parent(); p.isValid(); p = p.parent()) tree->expand(p);
  View.scrollTo(Index);
}

// ---- Sources of files

TSource TWanderer::source(TChance &C, const QString &Folder) {
  static const char *const demo[] = {"Simulation/Files/Cu3Al_anneal.lmpin",    "Simulation/Files/Cu3Al_cell.dump",
                                     "Measurements/Files/XRD_scan.csv",        "Measurements/Files/IV_sweep.csv",
                                     "Measurements/Files/TGA_run.dat",         "Profilometry/Files/step_height_20x.fibps",
                                     "Nanoindentation/Files/FusedSilica_5x10mN.mit", "Nanoindentation/Files/FusedSilica_LoadSeries.mit",
                                     "Process/Files/TiN_coating.dsc",          "Images/Files/SEM_surface.png",
                                     "Microscopy/Files/lattice_mac_float.dm3", "Microscopy/Files/lattice_pc.dm3"};
  QDir().mkpath(Folder);
  QByteArray bytes;
  QString name;
  if (C.Chance(0.6)) {
    const QString from = TJourney::ShippedFile(QStringLiteral("DemoFiles/") + QString::fromLatin1(demo[C.Below(int(std::size(demo)))]));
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

void TWanderer::itemPopup(TChance &C) {
  const QList<QModelIndex> nodes = itemNodes();
  if (nodes.isEmpty()) return;
  const QModelIndex node = C.Pick(nodes);
  reveal(J.ItemView(), node);
  TVerify verify;
  bool chosen = false;
  J.ChoosePopupWith([&, node](QMenu &Menu) -> QStringList {
    chosen = true;
    QList<QStringList> entries;
    offeredEntries(Menu, {}, entries);
    // Entries the journey drives, in a stable order.
    QList<std::pair<QStringList, std::function<TVerify()>>> driven;
    for (const QStringList &e : entries) {
      static const QStringList skipped = {QStringLiteral("Copy MCP Link"), QStringLiteral("Copy Path"),
                                          QStringLiteral("Export Report..."), QStringLiteral("Analyze...")};
      if (skipped.contains(e.last())) continue;
      if (avoid("extract-again") && e.last() == QLatin1String("Extract Values...")) continue;
      driven.append({e, {}});
    }
    if (driven.isEmpty()) return {};
    // Work that changes the notebook comes more often than a look or a refresh.
    const auto weight = [](const QStringList &E) {
      const QString e = E.join(QStringLiteral(" > "));
      if (e == QLatin1String("Add > File...")) return 8;
      if (e.startsWith(QLatin1String("Add >")) || e == QLatin1String("New...") || e.startsWith(QLatin1String("Edit"))) return 5;
      if (e == QLatin1String("Refresh") || e == QLatin1String("Regenerate Previews") || e.endsWith(QLatin1String("Favorites")) ||
          e.startsWith(QLatin1String("Sort")) || e.endsWith(QLatin1String("View Signature...")))
        return 1;
      return 3;
    };
    int total = 0;
    for (const auto &d : driven) total += weight(d.first);
    int roll = C.Below(total);
    QStringList path = driven.first().first;
    for (const auto &d : driven) {
      if (roll < weight(d.first)) {
        path = d.first;
        break;
      }
      roll -= weight(d.first);
    }
    log(QStringLiteral("%1 on %2 %3").arg(path.join(QStringLiteral(" > ")), node.data().toString(), node.siblingAtColumn(1).data().toString()));
    verify = prepareItemEntry(C, node, path);
    return path;
  });
  J.RightClick(J.ItemView().viewport(), J.RowPoint(J.ItemView(), node));
  J.WaitFor([&] { return chosen && J.PendingPopups() == 0; }, 10000);
  if (!chosen) {
    log(QStringLiteral("no popup came"));
    J.VerifyAllAnswered();
    return;
  }
  settle();
  if (verify) verify();
}

void TWanderer::newButton(TChance &C) {
  const QModelIndex current = J.ItemView().currentIndex().siblingAtColumn(0);
  if (qEnvironmentVariableIsSet("QOR_WANDER_DEBUG"))
    log(QStringLiteral("current: valid %1, item %2, selected rows %3")
            .arg(current.isValid())
            .arg(current.data(TItemTreeModel::ItemIdRole).toInt())
            .arg(J.ItemView().selectionModel() ? J.ItemView().selectionModel()->selectedRows().size() : -1));
  TVerify verify;
  bool chosen = false;
  J.ChoosePopupWith([&](QMenu &Menu) -> QStringList {
    chosen = true;
    QList<QStringList> entries;
    offeredEntries(Menu, {}, entries);
    if (entries.isEmpty()) return {};
    const QStringList path = C.Pick(entries);
    log(QStringLiteral("New > %1 with %2 selected").arg(path.join(QStringLiteral(" > ")), current.data().toString()));
    if (qEnvironmentVariableIsSet("QOR_WANDER_DEBUG"))
      log(QStringLiteral("current when chosen: item %1").arg(J.ItemView().currentIndex().data(TItemTreeModel::ItemIdRole).toInt()));
    verify = prepareItemEntry(C, current, QStringList{QStringLiteral("New...")} + path);
    return path;
  });
  J.Click(J.ItemTree().BtnNew);
  J.WaitFor([&] { return chosen && J.PendingPopups() == 0; }, 10000);
  settle();
  if (verify) verify();
}

void TWanderer::projectPopup(TChance &C) {
  const QList<QModelIndex> nodes = projectNodes();
  if (nodes.isEmpty()) return;
  const QModelIndex node = C.Pick(nodes);
  reveal(J.ProjectView(), node);
  TVerify verify;
  bool chosen = false;
  J.ChoosePopupWith([&, node](QMenu &Menu) -> QStringList {
    chosen = true;
    QList<QStringList> entries;
    offeredEntries(Menu, {}, entries);
    static const QStringList driven = {QStringLiteral("New Folder"), QStringLiteral("Edit..."), QStringLiteral("Share..."),
                                       QStringLiteral("Archive"),
                                       QStringLiteral("Delete"),     QStringLiteral("Move Up"),  QStringLiteral("Add to Favorites"),
                                       QStringLiteral("Remove from Favorites"), QStringLiteral("Refresh")};
    QList<QStringList> offered;
    for (const QStringList &e : entries)
      if (driven.contains(e.last())) offered << e;
    if (offered.isEmpty()) return {};
    const QStringList path = C.Pick(offered);
    log(QStringLiteral("%1 on %2").arg(path.join(QStringLiteral(" > ")), node.data().toString()));
    verify = prepareProjectEntry(C, node, path);
    return path;
  });
  J.RightClick(J.ProjectView().viewport(), J.RowPoint(J.ProjectView(), node));
  J.WaitFor([&] { return chosen && J.PendingPopups() == 0; }, 10000);
  settle();
  if (verify) verify();
}

void TWanderer::choosePlace(TChance &C) {
  const QList<QModelIndex> nodes = projectNodes();
  const QModelIndex node = C.Pick(nodes);
  reveal(J.ProjectView(), node);
  const auto kind = TTreeNodeKind(node.data(TProjectTreeVM::KindRole).toInt());
  const qint32 project = node.data(TProjectTreeVM::ProjectIdRole).toInt();
  const qint32 folder = kind == TTreeNodeKind::Folder ? node.data(TProjectTreeVM::FolderIdRole).toInt() : -1;
  log(QStringLiteral("shows %1").arg(node.data().toString()));
  J.ClickRow(J.ProjectView(), node);
  EXPECT_TRUE(J.WaitFor([&] {
    const TLocation l = J.ItemTree().Location();
    return l.ProjectID == project && (l.FolderID == folder || (folder == -1 && l.FolderID <= 0));
  })) << "the item tree does not show the place chosen";
}

void TWanderer::clickNode(TChance &C) {
  const QList<QModelIndex> nodes = itemNodes();
  const QModelIndex node = C.Pick(nodes);
  reveal(J.ItemView(), node);
  log(QStringLiteral("clicks %1 %2").arg(node.data().toString(), node.siblingAtColumn(1).data().toString()));
  const bool file = kindOf(node) == TItemNodeKind::File;
  const qint64 id = idOf(node);
  J.ClickRow(J.ItemView(), node);
  if (file)
    EXPECT_TRUE(J.WaitFor([&] { return J.Main().ContentViewer->CurrentFileId() == id; }, 30000))
        << "the viewer does not show file " << id;
  // Previews of the item's files are made meanwhile, a tick at a time.
  J.WaitFor([] { return false; }, 600);
}

void TWanderer::keyF2(TChance &C) {
  const QList<QModelIndex> nodes = itemNodes();
  const QModelIndex node = C.Pick(nodes);
  reveal(J.ItemView(), node);
  J.ClickRow(J.ItemView(), node);
  TItemTreeCommands *commands = J.ItemTree().Commands();
  if (!commands) return;
  const bool allowed = commands->Allowed(TItemCommand::Edit, node).Allowed;
  log(QStringLiteral("F2 on %1 %2").arg(node.data().toString(), node.siblingAtColumn(1).data().toString()));
  TVerify verify;
  const qint64 item = itemOf(node);
  if (kindOf(node) == TItemNodeKind::File) {
    verify = openFile(idOf(node));
  } else if (allowed) {
    if (kindOf(node) == TItemNodeKind::Item)
      verify = FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Signatures WHERE ItemId = ?"), {item}) > 0
                   ? TVerify([this] {
                       J.OnDialog(QStringLiteral("dlgSignatureView"), [](QDialog &D) { D.reject(); });
                     })
                   : editItemDialog(C, item);
    else
      verify = node.siblingAtColumn(0).data().toString() == QLatin1String("Note:") ? editNoteDialog(C, idOf(node))
                                                                                 : editProtocolDialog(C, idOf(node));
    if (kindOf(node) == TItemNodeKind::Item && FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Signatures WHERE ItemId = ?"),
                                                           {item}) > 0) {
      verify();  // queues the signature's view
      verify = {};
    }
  }
  J.Key(&J.ItemView(), Qt::Key_F2);
  settle();
  if (verify) verify();
}

void TWanderer::keyDelete(TChance &C) {
  const QList<QModelIndex> nodes = itemNodes();
  const QModelIndex node = C.Pick(nodes);
  reveal(J.ItemView(), node);
  J.ClickRow(J.ItemView(), node);
  TItemTreeCommands *commands = J.ItemTree().Commands();
  if (!commands) return;
  log(QStringLiteral("Delete key on %1 %2").arg(node.data().toString(), node.siblingAtColumn(1).data().toString()));
  const auto answer = commands->Allowed(TItemCommand::Delete, node);
  TVerify verify;
  if (answer.Allowed)
    verify = deleteQuestion(C, node);
  else {
    // The refusal is said; nothing changes.
    allow(IPrompter::Kind::Warning, QString());
    allow(IPrompter::Kind::Information, QString());
  }
  J.Key(&J.ItemView(), Qt::Key_Delete);
  settle();
  if (verify) verify();
}

void TWanderer::dragItem(TChance &C) {
  const QList<QModelIndex> nodes = itemNodes(TItemNodeKind::Item);
  if (nodes.size() < 2) return;
  const QModelIndex from = C.Pick(nodes);
  QModelIndex to = C.Pick(nodes);
  if (to == from) return;
  reveal(J.ItemView(), from);
  reveal(J.ItemView(), to);
  const qint64 dragged = itemOf(from), target = itemOf(to);
  const int where = C.Below(3);  // on, above, below
  log(QStringLiteral("drags %1 %2 %3").arg(from.data().toString(), where == 0 ? "onto" : where == 1 ? "above" : "below",
                                            to.data().toString()));
  const QString before = FChecks.Text(QStringLiteral("SELECT ParentID FROM Items WHERE ID = ?"), {dragged});
  // A refused drop says why.
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Information, QString());
  const QRect r = J.ItemView().visualRect(to);
  const QPoint at(r.left() + qMin(r.width() / 2, 40),
                  where == 0 ? r.center().y() : where == 1 ? r.top() + 1 : r.bottom() - 1);
  J.Drag(J.ItemView().viewport(), J.RowPoint(J.ItemView(), from), J.ItemView().viewport(), at);
  settle();
  const QString after = FChecks.Text(QStringLiteral("SELECT ParentID FROM Items WHERE ID = ?"), {dragged});
  log(after == before ? QStringLiteral("it stays under %1").arg(before) : QStringLiteral("it is now under %1").arg(after));
  if (where == 0 && !prompted(IPrompter::Kind::Warning) && !prompted(IPrompter::Kind::Information) &&
      !prompted(IPrompter::Kind::Error)) {
    EXPECT_TRUE(after == QString::number(target) || after == before)
        << "the dropped item went under " << after.toStdString() << ", neither where it was nor where it was dropped";
  }
}

void TWanderer::dragProcedureToPlace(TChance &C) {
  QList<QModelIndex> procs;
  for (const QModelIndex &i : itemNodes(TItemNodeKind::Item))
    if (!i.parent().isValid()) procs << i;
  const QList<QModelIndex> places = projectNodes();
  if (procs.isEmpty() || places.isEmpty()) return;
  const QModelIndex from = C.Pick(procs), to = C.Pick(places);
  reveal(J.ItemView(), from);
  reveal(J.ProjectView(), to);
  log(QStringLiteral("drags %1 to %2 in the project tree").arg(from.data().toString(), to.data().toString()));
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Question, QString(), IPrompter::Yes);
  // The nodes go with the tree's next rebuild: their keys are kept.
  const qint64 dragged = itemOf(from);
  const auto place = [&] {
    return FChecks.Rows(QStringLiteral("SELECT ProjectID, FolderID FROM Items WHERE ID = ?"), {dragged}).value(0).join(QLatin1Char('/'));
  };
  const QString before = place();
  J.Drag(J.ItemView().viewport(), J.RowPoint(J.ItemView(), from), J.ProjectView().viewport(), J.RowPoint(J.ProjectView(), to));
  settle();
  log(QStringLiteral("project/folder %1 -> %2").arg(before, place()));
}

void TWanderer::dragFolder(TChance &C) {
  QList<QModelIndex> folders;
  for (const QModelIndex &n : projectNodes())
    if (TTreeNodeKind(n.data(TProjectTreeVM::KindRole).toInt()) == TTreeNodeKind::Folder) folders << n;
  const QList<QModelIndex> places = projectNodes();
  if (folders.isEmpty()) return;
  const QModelIndex from = C.Pick(folders), to = C.Pick(places);
  if (from == to) return;
  const qint64 folder = from.data(TProjectTreeVM::FolderIdRole).toLongLong();
  reveal(J.ProjectView(), from);
  reveal(J.ProjectView(), to);
  log(QStringLiteral("drags the folder %1 onto %2").arg(from.data().toString(), to.data().toString()));
  const auto where = [&] {
    return FChecks.Rows(QStringLiteral("SELECT ProjectID, ParentFolderID FROM Folders WHERE Id = ?"), {folder}).value(0).join(QLatin1Char('/'));
  };
  const QString before = where();
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Question, QString(), IPrompter::Yes);
  J.Drag(J.ProjectView().viewport(), J.RowPoint(J.ProjectView(), from), J.ProjectView().viewport(), J.RowPoint(J.ProjectView(), to));
  settle();
  log(QStringLiteral("project/parent folder %1 -> %2").arg(before, where()));
  if (qEnvironmentVariableIsSet("QOR_WANDER_DEBUG"))
    log(QStringLiteral("the item tree shows %1/%2, the project tree's current node %3")
            .arg(J.ItemTree().Location().ProjectID)
            .arg(J.ItemTree().Location().FolderID)
            .arg(J.ProjectView().currentIndex().data().toString()));
}

void TWanderer::toggleArchived(TChance &C) {
  (void)C;
  log(QStringLiteral("Show Archived"));
  J.Click(J.ProjectTree().btnShowArchived);
}

void TWanderer::newProject(TChance &C) {
  // For whom: the user whose branch holds the chosen node, else oneself.
  const QModelIndex current = J.ProjectView().currentIndex();
  const qint64 branch = current.isValid() ? current.data(TProjectTreeVM::UserIdRole).toLongLong() : 0;
  FNewProjectOwner = branch > 0 ? branch : user().Id;
  log(QStringLiteral("New Project for user %1").arg(FNewProjectOwner));
  TVerify verify = projectDialog(C, QStringLiteral("Projects"), 0, 0);
  J.Click(J.ProjectTree().BtnNewProject);
  settle();
  if (verify) verify();
}

void TWanderer::search(TChance &C) {
  const auto titles = FChecks.Rows(QStringLiteral("SELECT Title FROM Items WHERE IsDeleted = 0 ORDER BY ID"));
  const QString word = titles.isEmpty() ? QStringLiteral("Run") : C.Pick(titles).first().section(QLatin1Char(' '), 0, 0);
  log(QStringLiteral("searches for \"%1\"").arg(word));
  const bool open = C.Chance(0.5);
  J.OnDialog(QStringLiteral("dlgSearch"), [this, word, open](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edSearch"), &D), word);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSearch"), &D));
    auto *hits = J.Find<QAbstractItemView>(QStringLiteral("ListView"), &D);
    J.WaitFor([&] { return hits && hits->model() && hits->model()->rowCount() > 0; }, 5000);
    if (open && hits && hits->model() && hits->model()->rowCount() > 0) {
      J.DoubleClickRow(*hits, hits->model()->index(0, 1));
      if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    } else {
      J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    }
  });
  J.Key(J.ProjectTree().edSearch, Qt::Key_F, Qt::ControlModifier);
}

void TWanderer::recycleBin(TChance &C) {
  const int what = C.Below(4);  // restore, delete one, empty, look
  log(QStringLiteral("Recycle Bin: %1").arg(what == 0 ? "restore" : what == 1 ? "delete one" : what == 2 ? "empty" : "look"));
  allow(IPrompter::Kind::Question, QString(), C.Chance(0.9) ? IPrompter::Yes : IPrompter::No);
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  J.OnDialog(QStringLiteral("dlgRecycleBin"), [this, what, &C](QDialog &D) {
    auto *list = J.Find<QTreeWidget>(QStringLiteral("lvItems"), &D);
    if (qEnvironmentVariableIsSet("QOR_WANDER_DEBUG") && list) {
      QStringList rows;
      for (int r = 0; r < list->topLevelItemCount(); ++r) rows << list->topLevelItem(r)->text(0) + QLatin1Char('/') + list->topLevelItem(r)->text(1);
      log(QStringLiteral("bin rows: %1").arg(rows.join(QStringLiteral("; "))));
    }
    if (list && list->topLevelItemCount() > 0 && what < 2) {
      QTreeWidgetItem *row = list->topLevelItem(C.Below(list->topLevelItemCount()));
      J.Click(list->viewport(), list->visualItemRect(row).center());
      J.Click(J.Find<QWidget>(what == 0 ? QStringLiteral("btnRestore") : QStringLiteral("btnPurge"), &D));
    } else if (what == 2 && J.Find<QWidget>(QStringLiteral("btnEmpty"), &D)->isEnabled()) {
      J.Click(J.Find<QWidget>(QStringLiteral("btnEmpty"), &D));
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  J.ChooseMenu({QStringLiteral("Tools"), QStringLiteral("Recycle Bin")});
  if (qEnvironmentVariableIsSet("QOR_WANDER_DEBUG")) {
    const TLocation l = J.ItemTree().Location();
    log(QStringLiteral("after the bin: place %1/%2, rows %3").arg(l.ProjectID).arg(l.FolderID).arg(J.RowTexts(J.ItemView()).replace(QLatin1Char('\n'), QLatin1Char(';'))));
    J.WaitFor([] { return false; }, 2000);
    log(QStringLiteral("2 s later: rows %1").arg(J.RowTexts(J.ItemView()).replace(QLatin1Char('\n'), QLatin1Char(';'))));
  }
}

QString TWanderer::treeShape(qint64 Item, bool WithFiles) {
  const auto row = FChecks.Rows(QStringLiteral("SELECT Title, Level, Type, COALESCE(Description, ''), COALESCE(Properties, '') "
                                               "FROM Items WHERE ID = ?"),
                                {Item});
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
  const qint64 itemsBefore = FChecks.Int(QStringLiteral("SELECT COALESCE(MAX(ID), 0) FROM Items"));
  const qint64 filesBefore = FChecks.Int(QStringLiteral("SELECT COALESCE(MAX(Id), 0) FROM Files"));
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  J.OnDialog(QStringLiteral("dlgPackageImport"), [this, package](QDialog &D) {
    J.OnDialog(QStringLiteral("QFileDialog"), [this, package](QDialog &F) { J.AcceptFileDialog(F, package.Path); });
    J.Click(J.Find<QWidget>(QStringLiteral("btnBrowse"), &D));
    J.Click(J.Find<QWidget>(QStringLiteral("btnImport"), &D));
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Import Package...")});
  settle();
  for (const auto &[kind, text] : FStepPrompts) {
    if (kind != IPrompter::Kind::Information || !text.startsWith(QLatin1String("Import complete."))) continue;
    const qint64 items = QRegularExpression(QStringLiteral("(\\d+) items")).match(text).captured(1).toLongLong();
    EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE ID > ?"), {itemsBefore}), items)
        << "the import said \"" << text.toStdString() << "\"";
    // The trees exported come back as they were.
    QStringList shapes;
    for (const auto &r : FChecks.Rows(QStringLiteral("SELECT ID FROM Items WHERE ID > ? AND NOT ParentID IN (SELECT ID FROM Items "
                                                     "WHERE ID > ?)"),
                                      {itemsBefore, itemsBefore}))
      shapes << treeShape(r[0].toLongLong(), package.WithFiles);
    shapes.sort();
    EXPECT_EQ(shapes.join(QLatin1Char('\n')).toStdString(), package.Shapes.join(QLatin1Char('\n')).toStdString())
        << "the import of " << QFileInfo(package.Path).fileName().toStdString() << " did not bring back the trees exported";
    // Files the import says came without their contents have no bytes to hold.
    const auto without = QRegularExpression(QStringLiteral("(\\d+) files? (came |were )?without (its |their )?contents"),
                                            QRegularExpression::CaseInsensitiveOption)
                             .match(text);
    if (without.hasMatch()) {
      std::set<qint64> ids;
      for (const auto &r : FChecks.Rows(QStringLiteral("SELECT Id FROM Files WHERE Id > ?"), {filesBefore}))
        if (FChecks.StoredMd5(r[0].toLongLong()).isEmpty()) ids.insert(r[0].toLongLong());
      EXPECT_LE(qint64(ids.size()), without.captured(1).toLongLong()) << text.toStdString();
      FChecks.AllowWithoutContents(ids);
    }
  }
}

void TWanderer::switchUser(TChance &C) {
  const int next = C.Chance(0.3) ? FCurrent : C.Below(int(FUsers.size()));
  log(QStringLiteral("logs out; logs in as the %1").arg(FUsers[size_t(next)].Label));
  logInAs(next);
}

void TWanderer::viewerButton(TChance &C) {
  const QList<QModelIndex> files = itemNodes(TItemNodeKind::File);
  const QModelIndex node = C.Pick(files);
  reveal(J.ItemView(), node);
  const qint64 file = idOf(node);
  J.ClickRow(J.ItemView(), node);
  TframeContentViewer *viewer = J.Main().ContentViewer;
  if (!J.WaitFor([&] { return viewer->CurrentFileId() == file; }, 30000)) {
    log(QStringLiteral("the viewer does not show %1").arg(node.data().toString()));
    return;
  }
  const int which = avoid("extract-again") ? C.Below(2) : C.Below(3);
  QToolButton *button = which == 0 ? viewer->btnUpdateFile : which == 1 ? viewer->btnUpdatePreview : viewer->btnExtractValues;
  log(QStringLiteral("%1 on %2").arg(button->text(), node.data().toString()));
  if (!button->isVisible() || !button->isEnabled()) return;
  const QByteArray hash = FChecks.Text(QStringLiteral("SELECT Hash FROM Files WHERE Id = ?"), {file}).toLatin1();
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  TVerify verify;
  if (which == 2) verify = extractValues(C, file);
  J.Click(button);
  settle();
  if (verify) verify();
  if (which == 0)  // nothing was edited: the stored bytes stay
    EXPECT_EQ(FChecks.Text(QStringLiteral("SELECT Hash FROM Files WHERE Id = ?"), {file}).toLatin1(), hash);
}

void TWanderer::editOpenedFile(TChance &C) {
  const qint64 file = FOpenedFileId;
  const QString path = FOpenedFile;
  const bool inPlace = !J.Remote() && QFileInfo(path).absoluteFilePath().startsWith(QDir(J.StorageRoot()).absolutePath());
  if (inPlace && avoid("edit-in-place")) {
    FOpenedFile.clear();
    log(QStringLiteral("leaves the stored file %1, opened in place, as it is").arg(file));
    return;
  }
  log(QStringLiteral("saves new contents into the opened copy of file %1").arg(file));
  // A text is rewritten; an instrument's file keeps its format and gains bytes at its end.
  static const QStringList texts = {QStringLiteral("csv"), QStringLiteral("txt"), QStringLiteral("dat"), QStringLiteral("lmpin"),
                                    QStringLiteral("dump"), QStringLiteral("dsc")};
  QByteArray bytes;
  {
    QFile old(path);
    if (!texts.contains(QFileInfo(path).suffix().toLower()) && old.open(QIODevice::ReadOnly)) bytes = old.readAll();
  }
  bytes += "edited outside at step " + QByteArray::number(FStep) + '\n';
  for (int i = 0, n = 5 + C.Below(50); i < n; ++i) bytes += QByteArray::number(C.Below(1000000)) + '\n';
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
      log(QStringLiteral("the copy cannot be written (read-only)"));
      FOpenedFile.clear();
      return;
    }
    f.write(bytes);
  }
  FOpenedFile.clear();
  const QByteArray before = FChecks.Text(QStringLiteral("SELECT Hash FROM Files WHERE Id = ?"), {file}).toLower().toLatin1();
  // A tracker looks every few seconds.
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  if (inPlace) {
    // A stored file opened in place: nothing watches it, the user records the edit with "Update File".
    QModelIndex row = J.ItemTree().Model() ? J.ItemTree().Model()->IndexOfFile(qint32(file)) : QModelIndex();
    if (!row.isValid()) {
      const auto place = FChecks.Rows(QStringLiteral("SELECT i.ProjectID, i.FolderID FROM Files f JOIN Items i ON i.ID = f.ItemID "
                                                     "WHERE f.Id = ?"),
                                      {file});
      // Its place, as the user finds it in the project tree.
      for (const QModelIndex &node : projectNodes())
        if (!place.isEmpty() && node.data(TProjectTreeVM::ProjectIdRole).toLongLong() == place[0][0].toLongLong() &&
            (TTreeNodeKind(node.data(TProjectTreeVM::KindRole).toInt()) == TTreeNodeKind::Folder
                 ? node.data(TProjectTreeVM::FolderIdRole).toLongLong() == place[0][1].toLongLong()
                 : place[0][1].toLongLong() <= 0)) {
          reveal(J.ProjectView(), node);
          J.ClickRow(J.ProjectView(), node);
          J.WaitFor([&] { return J.ItemTree().Model() && J.ItemTree().Model()->IndexOfFile(qint32(file)).isValid(); }, 5000);
          break;
        }
      row = J.ItemTree().Model() ? J.ItemTree().Model()->IndexOfFile(qint32(file)) : QModelIndex();
      if (!row.isValid()) log(QStringLiteral("file %1 is not found in the trees").arg(file));
    }
    if (row.isValid()) {
      reveal(J.ItemView(), row);
      J.ClickRow(J.ItemView(), row);
      if (J.WaitFor([&] { return J.Main().ContentViewer->CurrentFileId() == file; }, 30000)) {
        log(QStringLiteral("Update File on it"));
        J.Click(J.Main().ContentViewer->btnUpdateFile);
        settle();
      }
    }
  }
  J.WaitFor([&] { return FChecks.Text(QStringLiteral("SELECT Hash FROM Files WHERE Id = ?"), {file}).toLower().toLatin1() == md5Of(bytes); },
            8000);
  const QByteArray after = FChecks.Text(QStringLiteral("SELECT Hash FROM Files WHERE Id = ?"), {file}).toLower().toLatin1();
  EXPECT_TRUE(after == before || after == md5Of(bytes)) << "file " << file << " has neither its old nor its new contents' hash";
}

// ---- Popup entries of the item tree

TVerify TWanderer::prepareItemEntry(TChance &C, const QModelIndex &Node, const QStringList &Path) {
  const QString entry = Path.join(QStringLiteral(" > "));
  const TItemNodeKind kind = kindOf(Node);
  const qint64 item = itemOf(Node);
  const qint64 id = idOf(Node);
  if (entry == QLatin1String("New...")) {
    // The item's own New menu pops up next.
    J.ChoosePopupWith([this, &C, Node](QMenu &Menu) -> QStringList {
      QList<QStringList> entries;
      offeredEntries(Menu, {}, entries);
      if (entries.isEmpty()) return {};
      const QStringList path = C.Pick(entries);
      log(QStringLiteral("New > %1").arg(path.join(QStringLiteral(" > "))));
      // Checked once the step settles.
      FPendingVerify = prepareItemEntry(C, Node, QStringList{QStringLiteral("New...")} + path);
      return path;
    });
    return [this] {
      J.WaitFor([this] { return J.PendingPopups() == 0; }, 10000);
      settle();
      if (FPendingVerify) std::exchange(FPendingVerify, {})();
    };
  }
  if (entry == QLatin1String("New... > New Procedure")) return newActionDialog(C, 0, TItemLevel::Proc);
  if (entry == QLatin1String("New... > New Action")) return newActionDialog(C, Node.isValid() ? item : 0, TItemLevel::Action);
  if (entry == QLatin1String("New... > New Item")) return newItemDialog(C, Node.isValid() ? item : 0);
  if (entry == QLatin1String("New... > From Template...")) return newFromTemplateDialog(C);
  if (entry == QLatin1String("New Folder")) return newFolderItemDialog(C);
  if (Path.last() == QLatin1String("Edit...") || Path.last() == QLatin1String("Edit")) {
    if (kind == TItemNodeKind::Item) return editItemDialog(C, item);
    if (kind == TItemNodeKind::File) return fileEditDialog(C, id);
    return Node.data().toString() == QLatin1String("Note:") ? editNoteDialog(C, id) : editProtocolDialog(C, id);
  }
  if (entry == QLatin1String("Duplicate")) return duplicateDialog(C, item);
  if (entry == QLatin1String("Move to...")) {
    if (kind == TItemNodeKind::File) return moveTargetDialog(C, QStringLiteral("Files"), id, "ItemID");
    return moveTargetDialog(C, QStringLiteral("Items"), item, "ParentID");
  }
  if (Path.first() == QLatin1String("Sort")) return {};
  if (entry == QLatin1String("Add > File...")) return addFileDialog(C, item);
  if (entry == QLatin1String("Add > Note...")) return addNoteDialog(C, item);
  if (entry == QLatin1String("Add > Protocol...")) return addProtocolDialogs(C, item);
  if (entry == QLatin1String("Add > Value...")) return addValueDialog(C, item);
  if (entry == QLatin1String("Signature > Sign Item...")) return signDialog(C, item);
  if (entry == QLatin1String("Signature > View Signature...")) {
    J.OnDialog(QStringLiteral("dlgSignatureView"), [this](QDialog &D) {
      J.Click(J.Find<QWidget>(QStringLiteral("btnVerify"), &D));
      J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    });
    return {};
  }
  if (entry == QLatin1String("Signature > Verify Integrity")) {
    // A signed item never fails its check.
    allow(IPrompter::Kind::Information, QStringLiteral("Integrity check PASSED"));
    return {};
  }
  if (entry.endsWith(QLatin1String("Favorites"))) return {};
  if (entry == QLatin1String("Tags...")) return tagsDialog(C, item);
  if (entry.startsWith(QLatin1String("Comments"))) return commentsDialog(C, item);
  if (entry == QLatin1String("Links...")) return linksDialog(C, item);
  if (entry == QLatin1String("Export...")) {
    if (kind == TItemNodeKind::File) return exportFileDialog(C, id);
    return exportPackageDialog(C);
  }
  if (entry == QLatin1String("Delete")) return deleteQuestion(C, Node);
  if (entry == QLatin1String("Regenerate Previews") || entry == QLatin1String("Refresh")) return {};
  if (entry == QLatin1String("Open")) return openFile(id);
  if (entry == QLatin1String("Reupload...")) return reuploadDialog(C, id);
  if (entry == QLatin1String("Extract Values...")) return extractValues(C, id);
  ADD_FAILURE() << "the journey does not drive the entry " << entry.toStdString();
  return {};
}

// ---- Popup entries of the project tree

TVerify TWanderer::prepareProjectEntry(TChance &C, const QModelIndex &Node, const QStringList &Path) {
  const auto kind = TTreeNodeKind(Node.data(TProjectTreeVM::KindRole).toInt());
  const qint64 project = Node.data(TProjectTreeVM::ProjectIdRole).toLongLong();
  const qint64 folder = kind == TTreeNodeKind::Folder ? Node.data(TProjectTreeVM::FolderIdRole).toLongLong() : 0;
  const QString entry = Path.join(QStringLiteral(" > "));
  if (entry == QLatin1String("New Folder")) return projectDialog(C, QStringLiteral("Folders"), 0, project);
  if (entry == QLatin1String("Edit..."))
    return projectDialog(C, folder ? QStringLiteral("Folders") : QStringLiteral("Projects"), folder ? folder : project, project);
  if (entry == QLatin1String("Share...")) return shareDialog(C, project);
  if (entry == QLatin1String("Move Up")) {
    // A folder at the top stays there, and says so.
    allow(IPrompter::Kind::Information, QStringLiteral("already at the top level"));
    return {};
  }
  if (entry == QLatin1String("Delete")) {
    const QString table = folder ? QStringLiteral("Folders") : QStringLiteral("Projects");
    const qint64 id = folder ? folder : project;
    const bool yes = C.Chance(0.8);
    allow(IPrompter::Kind::Question, QString(), yes ? IPrompter::Yes : IPrompter::No);
    allow(IPrompter::Kind::Warning, QString());
    allow(IPrompter::Kind::Information, QString());
    return [this, table, id, yes] {
      const qint64 left = FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Id = ?").arg(table), {id});
      if (prompted(IPrompter::Kind::Question) && yes && !prompted(IPrompter::Kind::Warning) && !prompted(IPrompter::Kind::Error))
        EXPECT_EQ(left, 0) << table.toStdString() << " " << id << " was confirmed deleted but is still stored";
      if (!yes) EXPECT_EQ(left, 1) << table.toStdString() << " " << id << " deleted though the user said No";
    };
  }
  return {};
}

// ---- Dialogs

TVerify TWanderer::newActionDialog(TChance &C, qint64 Parent, TItemLevel Level) {
  const QString title = newTitle(C), description = QStringLiteral("made at step %1").arg(FStep);
  // Typed first, then a list clicked: what was typed stays.
  const bool clickAfter = C.Chance(0.5) && !avoid("typed-then-click");
  const int typeRow = C.Below(9), actionRow = C.Below(20);
  auto value = std::make_shared<std::optional<double>>();
  const bool withValue = C.Chance(0.25);
  J.OnDialog(QStringLiteral("dlgAction"), [=, &C](QDialog &D) {
    auto *types = J.Find<QListWidget>(QStringLiteral("lbItemType"), &D);
    auto *actions = J.Find<QListWidget>(QStringLiteral("lbActionType"), &D);
    const auto clickLists = [&] {
      if (types && types->count() > 0) J.ClickRow(*types, types->model()->index(typeRow % types->count(), 0));
      if (actions && actions->count() > 0 && C.Chance(0.5)) {
        J.ClickRow(*actions, actions->model()->index(actionRow % actions->count(), 0));
        log(QStringLiteral("chose the action type %1").arg(actions->currentItem() ? actions->currentItem()->text() : QString()));
      }
    };
    const auto addValue = [&] {
      auto *button = J.Find<QWidget>(QStringLiteral("btnAddValue"), &D);
      if (!withValue || !button || !button->isVisible()) return;
      J.OnDialog(QStringLiteral("dlgValue"), [=, &C](QDialog &V) {
        QString d;
        valueDialog(C, 0, V, *value, d);
      });
      J.Click(button);
    };
    if (!clickAfter) {
      clickLists();
      addValue();
    }
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), title);
    J.Type(J.Find<QWidget>(QStringLiteral("edComment"), &D), description);
    if (clickAfter) {
      clickLists();
      addValue();
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  return [=] {
    const auto rows = FChecks.Rows(QStringLiteral("SELECT ID, Level, ParentID, Description FROM Items WHERE Title = ? AND "
                                                  "IsDeleted = 0"),
                                   {title});
    ASSERT_EQ(rows.size(), 1) << "the new " << (Level == TItemLevel::Proc ? "procedure" : "action") << " \""
                              << title.toStdString() << "\" is not stored under the title typed";
    EXPECT_EQ(rows[0][1].toInt(), int(Level));
    EXPECT_EQ(rows[0][2].toLongLong(), Parent);
    EXPECT_EQ(rows[0][3].toStdString(), description.toStdString()) << "the description typed was not stored";
    if (value->has_value())
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM DataValues WHERE ItemID = ? AND ABS(Value - ?) < 1e-9"),
                            {rows[0][0].toLongLong(), **value}),
                1)
          << "the value added in the dialog is not stored with the item";
  };
}

TVerify TWanderer::newItemDialog(TChance &C, qint64 Parent) {
  const QString title = newTitle(C), description = QStringLiteral("item of step %1").arg(FStep);
  const int type = C.Below(9);
  J.OnDialog(QStringLiteral("dlgItem"), [=](QDialog &D) {
    const auto radios = D.findChildren<QRadioButton *>();
    if (!radios.isEmpty()) J.Click(radios[type % radios.size()]);
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), title);
    J.Type(J.Find<QWidget>(QStringLiteral("edComment"), &D), description);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  return [=] {
    const auto rows =
        FChecks.Rows(QStringLiteral("SELECT Level, ParentID, Description FROM Items WHERE Title = ? AND IsDeleted = 0"), {title});
    ASSERT_EQ(rows.size(), 1) << "the new item \"" << title.toStdString() << "\" is not stored";
    EXPECT_EQ(rows[0][0].toInt(), int(TItemLevel::Item));
    EXPECT_EQ(rows[0][1].toLongLong(), Parent);
    EXPECT_EQ(rows[0][2].toStdString(), description.toStdString());
  };
}

TVerify TWanderer::newFolderItemDialog(TChance &C) {
  const QString title = newTitle(C);
  J.OnDialog(QStringLiteral("dlgProject"), [=](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), title);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  return [=] {
    EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE Title = ? AND Level = ? AND IsDeleted = 0"),
                          {title, qint64(TItemLevel::Folder)}),
              1)
        << "the new folder \"" << title.toStdString() << "\" is not stored";
  };
}

TVerify TWanderer::newFromTemplateDialog(TChance &C) {
  const QString title = newTitle(C);
  const int card = C.Below(50);
  auto picked = std::make_shared<bool>(false);
  J.OnDialog(QStringLiteral("dlgNewFromTemplate"), [=](QDialog &D) {
    QList<QWidget *> cards;
    for (QWidget *w : D.findChildren<QWidget *>())
      if (w->objectName().startsWith(QLatin1String("card"))) cards << w;
    if (cards.isEmpty()) return J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    QWidget *c = cards[card % cards.size()];
    if (auto *area = J.Find<QScrollArea>(QStringLiteral("sbTemplates"), &D)) area->ensureWidgetVisible(c);
    J.Click(c, QPoint(10, 10));
    J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), title);
    J.Click(J.Find<QWidget>(QStringLiteral("btnCreate"), &D));
    *picked = true;
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  allow(IPrompter::Kind::Information, QString());
  return [=] {
    if (!*picked) return;
    EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE Title = ? AND IsDeleted = 0 AND ParentID = 0"), {title}),
              1)
        << "the experiment \"" << title.toStdString() << "\" made from a template is not stored";
  };
}

TVerify TWanderer::editItemDialog(TChance &C, qint64 Item) {
  QString title = newTitle(C);
  const QString description = QStringLiteral("edited at step %1").arg(FStep);
  if (avoid("rename-with-files") && FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE ItemID = ?"), {Item}) > 0)
    title = FChecks.Text(QStringLiteral("SELECT Title FROM Items WHERE ID = ?"), {Item});
  const int level = FChecks.Int(QStringLiteral("SELECT Level FROM Items WHERE ID = ?"), {Item});
  const bool clickAfter = C.Chance(0.5) && !avoid("typed-then-click");
  const int row = C.Below(9);
  if (level == int(TItemLevel::Item)) {
    J.OnDialog(QStringLiteral("dlgItem"), [=](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), title);
      J.Type(J.Find<QWidget>(QStringLiteral("edComment"), &D), description);
      if (clickAfter) {
        const auto radios = D.findChildren<QRadioButton *>();
        if (!radios.isEmpty()) J.Click(radios[row % radios.size()]);
      }
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
  } else {
    J.OnDialog(QStringLiteral("dlgAction"), [=](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), title);
      J.Type(J.Find<QWidget>(QStringLiteral("edComment"), &D), description);
      if (qEnvironmentVariableIsSet("QOR_WANDER_DEBUG"))
        log(QStringLiteral("dialog shows title %1, save %2").arg(J.Find<QLineEdit>(QStringLiteral("edTitle"), &D)->text()).arg(J.Find<QWidget>(QStringLiteral("btnSave"), &D)->isEnabled()));
      if (clickAfter)
        if (auto *types = J.Find<QListWidget>(QStringLiteral("lbItemType"), &D); types && types->count() > 0)
          J.ClickRow(*types, types->model()->index(row % types->count(), 0));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    });
  }
  allow(IPrompter::Kind::Error, QString());  // a stored folder that cannot follow the new title
  return [=] {
    if (prompted(IPrompter::Kind::Error)) return;
    const auto row = FChecks.Rows(QStringLiteral("SELECT Title, Description FROM Items WHERE ID = ?"), {Item});
    ASSERT_EQ(row.size(), 1);
    EXPECT_EQ(row[0][0].toStdString(), title.toStdString()) << "item " << Item << " was saved with another title than typed";
    EXPECT_EQ(row[0][1].toStdString(), description.toStdString())
        << "item " << Item << " was saved with another description than typed";
  };
}

TVerify TWanderer::addFileDialog(TChance &C, qint64 Item) {
  const QString folder = J.Path(QStringLiteral("sources/step %1").arg(FStep));
  const int count = C.Chance(0.3) ? 2 + C.Below(4) : 1;
  std::vector<TSource> sources;
  QSet<QString> names;
  for (int i = 0; i < count; ++i) {
    TSource s = source(C, folder);
    if (names.contains(QFileInfo(s.Path).fileName())) continue;
    names.insert(QFileInfo(s.Path).fileName());
    sources.push_back(s);
  }
  const QString name = C.Chance(0.5) ? newTitle(C) : sources.front().Name;
  const bool typed = C.Chance(0.5);
  const qint64 lastFile = FChecks.Int(QStringLiteral("SELECT COALESCE(MAX(Id), 0) FROM Files"));
  log(QStringLiteral("adds %1").arg([&] {
    QStringList n;
    for (const auto &s : sources) n << QFileInfo(s.Path).fileName();
    return n.join(QStringLiteral(", "));
  }()));
  J.OnDialog(QStringLiteral("dlgFile"), [=](QDialog &D) {
    auto *filter = J.Find<QComboBox>(QStringLiteral("FilterCombo"), &D);
    // "All files": the type follows the extension.
    if (filter) J.Key(filter, Qt::Key_End);
    if (sources.size() == 1 && typed) {
      J.Type(J.Find<QComboBox>(QStringLiteral("FileOpenComboBox"), &D), sources.front().Path);
      J.Type(J.Find<QWidget>(QStringLiteral("edName"), &D), name);
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      // A file the notebook has no type for keeps the dialog open, said why.
      if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
      return;
    }
    // Files chosen in the browser (several with Ctrl held), then named.
    auto *browser = J.Find<QTreeView>(QStringLiteral("Browser"), &D);
    auto *fs = browser ? qobject_cast<QFileSystemModel *>(browser->model()) : nullptr;
    if (!fs) return J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    const QModelIndex dir = fs->index(folder);
    browser->expand(dir);
    // The folder is read in the background; its rows settle once read and sorted.
    J.WaitFor([&] { return fs->rowCount(dir) >= int(sources.size()) && !fs->canFetchMore(dir); });
    J.WaitFor([] { return false; }, 200);
    QSet<QString> wanted;
    for (const TSource &s : sources) wanted.insert(QFileInfo(s.Path).absoluteFilePath());
    const auto selected = [&] {
      QSet<QString> paths;
      for (const QModelIndex &i : browser->selectionModel()->selectedRows()) paths.insert(QFileInfo(fs->filePath(i)).absoluteFilePath());
      return paths;
    };
    for (int attempt = 0; attempt < 3 && selected() != wanted; ++attempt) {
      bool first = true;
      for (const TSource &s : sources) {
        const QModelIndex i = fs->index(s.Path);
        reveal(*browser, i);
        J.Click(browser->viewport(), J.RowPoint(*browser, i), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier);
        first = false;
      }
    }
    EXPECT_EQ(selected(), wanted) << "the files could not be chosen in the browser";
    if (sources.size() == 1)
      J.Type(J.Find<QWidget>(QStringLiteral("edName"), &D), name);
    else
      J.OnDialogIfShown(QStringLiteral("dlgFileMulti"), [this](QDialog &M) {
        J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &M));
        if (M.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnBack"), &M));
      });
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  // Uploads say how they went; a file of no known type is named.
  allow(IPrompter::Kind::Information, QString());
  int unknown = 0;
  for (const TSource &s : sources)
    if (s.Path.endsWith(QLatin1String(".xyz"))) {
      ++unknown;
      allow(IPrompter::Kind::Warning, QFileInfo(s.Path).fileName());
      allow(IPrompter::Kind::Error, QFileInfo(s.Path).fileName());
    }
  return [=] {
    if (unknown > 0) {
      // None of them is stored, and every other file is when the dialog went on.
      for (const TSource &s : sources)
        if (s.Path.endsWith(QLatin1String(".xyz")))
          EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Id > ? AND Title = ?"), {lastFile, s.Name}), 0)
              << QFileInfo(s.Path).fileName().toStdString() << " was stored without a file type";
      const bool said = prompted(IPrompter::Kind::Warning) || prompted(IPrompter::Kind::Error);
      EXPECT_TRUE(said) << "nothing said of a file of no known type";
      const qint64 stored = FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Id > ?"), {lastFile});
      EXPECT_TRUE(stored == 0 || stored == qint64(sources.size()) - unknown) << stored << " of " << sources.size() << " files stored";
      return;
    }
    for (size_t i = 0; i < sources.size(); ++i) {
      const TSource &s = sources[i];
      const QString title = sources.size() == 1 ? name : s.Name;
      EXPECT_TRUE(J.WaitFor(
          [&] {
            return FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Id > ? AND ItemID = ? AND Title = ? AND "
                                              "LOWER(Hash) = ?"),
                               {lastFile, Item, title, QString::fromLatin1(s.Md5)}) == 1;
          },
          60000))
          << "the file \"" << title.toStdString() << "\" added to item " << Item << " is not stored with its hash " << s.Md5.toStdString()
          << "; new file rows: " << [&] {
               QStringList rows;
               for (const auto &r : FChecks.Rows(QStringLiteral("SELECT Id, ItemID, Title, Hash FROM Files WHERE Id > ?"), {lastFile}))
                 rows << r.join(QLatin1Char('|'));
               return rows.join(QStringLiteral("; ")).toStdString();
             }();
    }
    EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Id > ?"), {lastFile}), qint64(sources.size()))
        << "not as many file rows as files added";
  };
}

TVerify TWanderer::addNoteDialog(TChance &C, qint64 Item) {
  const QString title = newTitle(C), text = QStringLiteral("Observed at step %1: %2").arg(FStep).arg(wordFor(C));
  const bool bold = C.Chance(0.4);
  J.OnDialog(QStringLiteral("dlgNote"), [=](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), title);
    auto *content = J.Find<QTextEdit>(QStringLiteral("reContent"), &D);
    if (bold) J.Click(J.Find<QWidget>(QStringLiteral("btnBold"), &D));
    J.Click(content);
    J.TypeMore(content, text);
    J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
  });
  return [=] {
    const auto rows = FChecks.Rows(QStringLiteral("SELECT FormData FROM LabEntries WHERE ItemID = ? AND Title = ?"), {Item, title});
    ASSERT_EQ(rows.size(), 1) << "the note \"" << title.toStdString() << "\" is not stored";
    EXPECT_TRUE(rows[0][0].contains(QStringLiteral("Observed at step"))) << rows[0][0].left(200).toStdString();
  };
}

TVerify TWanderer::editNoteDialog(TChance &C, qint64 Entry) {
  const QString title = newTitle(C);
  J.OnDialog(QStringLiteral("dlgNote"), [=](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), title);
    J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
  });
  return [=] {
    EXPECT_EQ(FChecks.Text(QStringLiteral("SELECT Title FROM LabEntries WHERE ID = ?"), {Entry}).toStdString(), title.toStdString())
        << "the note " << Entry << " was not saved as typed";
  };
}

TVerify TWanderer::addProtocolDialogs(TChance &C, qint64 Item) {
  const QString title = newTitle(C);
  const int pick = C.Below(100);
  J.OnDialog(QStringLiteral("dlgTemplateSelect"), [=](QDialog &D) {
    auto *categories = J.Find<QListWidget>(QStringLiteral("lbCategories"), &D);
    auto *templates = J.Find<QListWidget>(QStringLiteral("lbTemplates"), &D);
    if (categories && categories->count() > 0) J.ClickRow(*categories, categories->model()->index(pick % categories->count(), 0));
    if (templates && templates->count() > 0) J.ClickRow(*templates, templates->model()->index(pick % templates->count(), 0));
    J.ClickButton(&D, QStringLiteral("OK"));
  });
  J.OnDialog(QStringLiteral("edProtocols"), [=](QDialog &D) {
    QWebEngineView *view = nullptr;
    J.WaitFor([&] { return (view = J.WebView(&D)) != nullptr; });
    J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), title);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  allow(IPrompter::Kind::Information, QString());
  return [=] {
    EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM LabEntries WHERE ItemID = ? AND Title = ?"), {Item, title}), 1)
        << "the protocol \"" << title.toStdString() << "\" is not stored";
  };
}

TVerify TWanderer::editProtocolDialog(TChance &C, qint64 Entry) {
  const QString title = newTitle(C);
  J.OnDialog(QStringLiteral("edProtocols"), [=](QDialog &D) {
    QWebEngineView *view = nullptr;
    J.WaitFor([&] { return (view = J.WebView(&D)) != nullptr; });
    J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), title);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  return [=] {
    if (prompted(IPrompter::Kind::Warning)) return;
    EXPECT_EQ(FChecks.Text(QStringLiteral("SELECT Title FROM LabEntries WHERE ID = ?"), {Entry}).toStdString(), title.toStdString())
        << "protocol " << Entry << " was not saved as typed";
  };
}

TVerify TWanderer::valueDialog(TChance &C, qint64 Item, QDialog &D, std::optional<double> &Stored, QString &Description) {
  (void)Item;
  auto *categories = J.Find<QListWidget>(QStringLiteral("lbCategory"), &D);
  if (categories && categories->count() > 0 && C.Chance(0.5))
    J.ClickRow(*categories, categories->model()->index(C.Below(categories->count()), 0));
  auto *types = J.Find<QListWidget>(QStringLiteral("lbValueType"), &D);
  if (!types || types->count() == 0) {
    log(QStringLiteral("the category has no value types"));
    J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    return {};
  }
  J.ClickRow(*types, types->model()->index(C.Below(types->count()), 0));
  // A number as the user's locale writes it, now and then as a program does.
  const double number = std::round(C.Real(-1000, 1000) * 100) / 100;
  const bool programForm = C.Chance(0.2) && !avoid("program-number");
  const QString text = programForm ? QString::number(number, 'f', 2) : QLocale().toString(number, 'f', 2);
  Description = QStringLiteral("v%1.%2").arg(FStep).arg(C.Below(1000));
  J.Type(J.Find<QWidget>(QStringLiteral("edValue"), &D), text);
  J.Type(J.Find<QWidget>(QStringLiteral("edDescription"), &D), Description);
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Error, QString());
  J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  if (D.isVisible()) {
    // Refused: said, and nothing stored.
    J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    Stored.reset();
  } else {
    Stored = number;
  }
  log(QStringLiteral("typed %1 (%2)").arg(text, Stored ? "saved" : "refused"));
  return {};
}

TVerify TWanderer::addValueDialog(TChance &C, qint64 Item) {
  auto stored = std::make_shared<std::optional<double>>();
  auto description = std::make_shared<QString>();
  J.OnDialog(QStringLiteral("dlgValue"), [=, &C](QDialog &D) { valueDialog(C, Item, D, *stored, *description); });
  return [=] {
    if (description->isEmpty()) return;  // nothing was typed: the dialog was cancelled
    const auto rows = FChecks.Rows(QStringLiteral("SELECT Value FROM DataValues WHERE ItemID = ? AND Description = ?"),
                                   {Item, *description});
    if (!stored->has_value()) {
      EXPECT_TRUE(rows.isEmpty()) << "a refused value was stored";
      return;
    }
    ASSERT_EQ(rows.size(), 1) << "the value \"" << description->toStdString() << "\" is not stored once";
    EXPECT_NEAR(rows[0][0].toDouble(), **stored, 1e-9) << "the value typed is stored as another number";
  };
}

TVerify TWanderer::signDialog(TChance &C, qint64 Item) {
  const bool rightPassword = C.Chance(0.85);
  const QString password = rightPassword ? user().Password : QStringLiteral("not the password");
  J.OnDialog(QStringLiteral("dlgSign"), [=](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edPassword"), &D), password);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSign"), &D));
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  if (rightPassword)
    allow(IPrompter::Kind::Information, QStringLiteral("Item signed successfully."));
  else
    allow(IPrompter::Kind::Error, QStringLiteral("Signing failed. Please check your password."));
  return [=] {
    EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Signatures WHERE ItemId = ?"), {Item}), rightPassword ? 1 : 0)
        << "item " << Item << (rightPassword ? " not signed" : " signed with a wrong password");
  };
}

TVerify TWanderer::tagsDialog(TChance &C, qint64 Item) {
  const bool add = C.Chance(0.5);
  const QString name = QStringLiteral("tag %1").arg(FStep);
  const int row = C.Below(1000);
  auto toggled = std::make_shared<std::pair<qint64, bool>>(0, false);
  J.OnDialog(QStringLiteral("dlgTagManager"), [=](QDialog &D) {
    auto *list = J.Find<QTreeWidget>(QStringLiteral("lvTags"), &D);
    if (add || !list || list->topLevelItemCount() == 0) {
      J.OnDialog(QStringLiteral("dlgTagInput"), [=](QDialog &T) {
        J.Type(J.Find<QWidget>(QStringLiteral("edtName"), &T), name);
        J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &T));
      });
      J.Click(J.Find<QWidget>(QStringLiteral("btnAddTag"), &D));
    } else {
      QTreeWidgetItem *tag = list->topLevelItem(row % list->topLevelItemCount());
      const bool was = tag->checkState(0) == Qt::Checked;
      J.Click(list->viewport(), list->visualItemRect(tag).center());
      J.Key(list, Qt::Key_Space);
      *toggled = {tag->data(0, Qt::UserRole).toLongLong(), !was};
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  return [=] {
    if (toggled->first > 0)
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM ItemTags WHERE ItemId = ? AND TagId = ?"), {Item, toggled->first}),
                toggled->second ? 1 : 0)
          << "tag " << toggled->first << " not " << (toggled->second ? "assigned to" : "taken from") << " item " << Item;
  };
}

TVerify TWanderer::commentsDialog(TChance &C, qint64 Item) {
  const QString text = QStringLiteral("Comment of step %1: %2").arg(FStep).arg(wordFor(C));
  J.OnDialog(QStringLiteral("dlgComments"), [=](QDialog &D) {
    auto *memo = J.Find<QWidget>(QStringLiteral("memoComment"), &D);
    J.Click(memo);
    J.TypeMore(memo, text);
    J.Click(J.Find<QWidget>(QStringLiteral("btnAdd"), &D));
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  return [=] {
    EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Comments WHERE ItemId = ? AND Text = ?"), {Item, text}), 1)
        << "the comment is not stored";
  };
}

bool TWanderer::pickInTree(TChance &C, QTreeWidget &Tree, QAbstractButton &Ok) {
  Tree.expandAll();
  QList<QTreeWidgetItem *> rows;
  for (QTreeWidgetItemIterator it(&Tree); *it; ++it) rows << *it;
  for (int tries = 0; tries < 6 && !rows.isEmpty(); ++tries) {
    QTreeWidgetItem *row = rows.takeAt(C.Below(int(rows.size())));
    Tree.scrollToItem(row);
    J.Click(Tree.viewport(), Tree.visualItemRect(row).center());
    if (Ok.isEnabled()) return true;
  }
  return false;
}

TVerify TWanderer::linksDialog(TChance &C, qint64 Item) {
  const QString label = QStringLiteral("link %1").arg(FStep);
  auto added = std::make_shared<bool>(false);
  J.OnDialog(QStringLiteral("dlgLinkManager"), [=, &C](QDialog &D) {
    J.OnDialog(QStringLiteral("dlgItemPicker"), [=, &C](QDialog &P) {
      J.Type(J.Find<QWidget>(QStringLiteral("edLabel"), &P), label);
      auto *ok = J.Find<QAbstractButton>(QStringLiteral("btnOK"), &P);
      if (pickInTree(C, *J.Find<QTreeWidget>(QStringLiteral("Tree"), &P), *ok)) {
        J.Click(ok);
        *added = true;
      } else {
        J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &P));
      }
    });
    J.Click(J.Find<QWidget>(QStringLiteral("btnAdd"), &D));
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Information, QString());
  return [=] {
    if (*added && !prompted(IPrompter::Kind::Warning))
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM ItemLinks WHERE Label = ? AND (SourceItemId = ? OR TargetItemId = ?)"),
                            {label, Item, Item}),
                1)
          << "the link \"" << label.toStdString() << "\" is not stored";
  };
}

TVerify TWanderer::duplicateDialog(TChance &C, qint64 Item) {
  const qint64 last = FChecks.Int(QStringLiteral("SELECT COALESCE(MAX(ID), 0) FROM Items"));
  auto done = std::make_shared<bool>(false);
  J.OnDialog(QStringLiteral("dlgItemPicker"), [=, &C](QDialog &P) {
    auto *ok = J.Find<QAbstractButton>(QStringLiteral("btnOK"), &P);
    if (pickInTree(C, *J.Find<QTreeWidget>(QStringLiteral("Tree"), &P), *ok)) {
      J.Click(ok);
      *done = true;
    } else {
      J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &P));
    }
  });
  allow(IPrompter::Kind::Warning, QString());
  return [=] {
    if (!*done || prompted(IPrompter::Kind::Warning)) return;
    const QString title = FChecks.Text(QStringLiteral("SELECT Title FROM Items WHERE ID = ?"), {Item});
    EXPECT_GE(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE ID > ?"), {last}), 1)
        << "item " << Item << " \"" << title.toStdString() << "\" was not duplicated";
  };
}

TVerify TWanderer::moveTargetDialog(TChance &C, const QString &Table, qint64 Id, const char *Column) {
  const QString column = QString::fromLatin1(Column);
  auto chosen = std::make_shared<qint64>(0);
  const int row = C.Below(1000);
  J.OnDialogIfShown(QStringLiteral("QDialog"), [=](QDialog &D) {
    auto *list = J.Find<QListWidget>(QStringLiteral("lbTargets"), &D);
    if (!list || list->count() == 0) return D.reject();
    QListWidgetItem *target = list->item(row % list->count());
    list->scrollToItem(target);
    J.Click(list->viewport(), list->visualItemRect(target).center());
    *chosen = target->data(Qt::UserRole).toLongLong();
    J.ClickButton(&D, QStringLiteral("Move"));
  });
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Error, QString());
  allow(IPrompter::Kind::Information, QString());
  return [=] {
    if (*chosen <= 0 || prompted(IPrompter::Kind::Warning) || prompted(IPrompter::Kind::Error)) return;
    EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                              .arg(column, Table, Table == QLatin1String("Items") ? QStringLiteral("ID") : QStringLiteral("Id")),
                          {Id}),
              *chosen)
        << Table.toStdString() << " " << Id << " was not moved to " << *chosen;
  };
}

TVerify TWanderer::exportPackageDialog(TChance &C) {
  const QString typed = J.Path(QStringLiteral("packages/step %1").arg(FStep));
  QDir().mkpath(QFileInfo(typed).absolutePath());
  const int keep = C.Below(1000);
  const TLocation place = J.ItemTree().Location();
  auto shapes = std::make_shared<QStringList>();
  const bool withoutFiles = avoid("import-files") || C.Chance(0.2);
  J.OnDialog(QStringLiteral("dlgPackageExport"), [=, &C](QDialog &D) {
    auto *list = J.Find<QListWidget>(QStringLiteral("clbItems"), &D);
    QStringList exported;
    // Some rows unticked, one of them kept (only that one while an item
    // exported with its ancestor is written twice).
    for (int r = 0; list && r < list->count(); ++r) {
      QListWidgetItem *row = list->item(r);
      if (r != keep % list->count() && (avoid("export-descendants") || C.Chance(0.4)) && row->checkState() == Qt::Checked) {
        list->scrollToItem(row);
        J.Click(list->viewport(), list->visualItemRect(row).center());
        J.Key(list, Qt::Key_Space);
      }
      if (row->checkState() == Qt::Checked) exported << row->text();
    }
    // What the package is to hold, read as the export begins (values
    // extracted later are not in it). An item exported with an ancestor comes once, under it.
    std::set<qint64> chosen;
    for (const QString &title : exported)
      for (const auto &r : FChecks.Rows(QStringLiteral("SELECT ID FROM Items WHERE Title = ? AND ProjectID = ? AND FolderID = ? AND "
                                                       "IsDeleted = 0"),
                                        {title, qint64(place.ProjectID), qint64(place.FolderID > 0 ? place.FolderID : -1)}))
        chosen.insert(r[0].toLongLong());
    for (qint64 id : chosen) {
      bool under = false;
      for (qint64 p = FChecks.Int(QStringLiteral("SELECT ParentID FROM Items WHERE ID = ?"), {id}); p > 0 && !under;
           p = FChecks.Int(QStringLiteral("SELECT ParentID FROM Items WHERE ID = ?"), {p}))
        under = chosen.count(p) > 0;
      if (!under) *shapes << treeShape(id, !withoutFiles);
    }
    // Packages hold no file contents: their files can come only from the store.
    if (withoutFiles) J.Click(J.Find<QWidget>(QStringLiteral("chkIncludeFiles"), &D));
    J.Type(J.Find<QWidget>(QStringLiteral("edtPath"), &D), typed);
    J.Click(J.Find<QWidget>(QStringLiteral("btnExport"), &D));
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Error, QString());
  return [=] {
    if (!prompted(IPrompter::Kind::Information, QStringLiteral("Export complete."))) return;
    EXPECT_TRUE(QFileInfo::exists(typed + QStringLiteral(".qorpkg"))) << "the package said exported is not there";
    TPackage package{typed + QStringLiteral(".qorpkg"), *shapes, !withoutFiles};
    package.Shapes.sort();
    FPackages.push_back(package);
  };
}

TVerify TWanderer::deleteQuestion(TChance &C, const QModelIndex &Node) {
  const bool yes = C.Chance(0.85);
  const TItemNodeKind kind = kindOf(Node);
  const qint64 id = kind == TItemNodeKind::Item ? itemOf(Node) : idOf(Node);
  allow(IPrompter::Kind::Question, QString(), yes ? IPrompter::Yes : IPrompter::No);
  allow(IPrompter::Kind::Warning, QString());
  return [=] {
    if (!prompted(IPrompter::Kind::Question) || prompted(IPrompter::Kind::Warning)) return;
    switch (kind) {
      case TItemNodeKind::Item:
        EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT IsDeleted FROM Items WHERE ID = ?"), {id}), yes ? 1 : 0)
            << "item " << id << (yes ? " not moved to the recycle bin" : " deleted though the user said No");
        break;
      case TItemNodeKind::Entry:
        EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM LabEntries WHERE ID = ?"), {id}), yes ? 0 : 1);
        break;
      case TItemNodeKind::File:
        EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Id = ?"), {id}), yes ? 0 : 1);
        break;
      default:
        break;
    }
  };
}

TVerify TWanderer::fileEditDialog(TChance &C, qint64 File) {
  const QString title = newTitle(C), description = QStringLiteral("file edited at step %1").arg(FStep);
  J.OnDialog(QStringLiteral("dlgFileEdit"), [=](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), title);
    J.Type(J.Find<QWidget>(QStringLiteral("edtDescription"), &D), description);
    J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
  });
  allow(IPrompter::Kind::Error, QString());
  allow(IPrompter::Kind::Warning, QString());
  return [=] {
    if (prompted(IPrompter::Kind::Error) || prompted(IPrompter::Kind::Warning)) return;
    EXPECT_EQ(FChecks.Rows(QStringLiteral("SELECT Title, Description FROM Files WHERE Id = ?"), {File}).value(0).join(QLatin1Char('|')).toStdString(),
              (title + QLatin1Char('|') + description).toStdString())
        << "file " << File << " not saved as typed";
  };
}

TVerify TWanderer::reuploadDialog(TChance &C, qint64 File) {
  const TSource s = source(C, J.Path(QStringLiteral("sources/step %1").arg(FStep)));
  J.OnDialogIfShown(QStringLiteral("QFileDialog"), [=](QDialog &F) { J.AcceptFileDialog(F, s.Path); });
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Error, QString());
  return [=] {
    if (!prompted(IPrompter::Kind::Information, QStringLiteral("reuploaded"))) return;
    EXPECT_EQ(FChecks.Text(QStringLiteral("SELECT LOWER(Hash) FROM Files WHERE Id = ?"), {File}).toLatin1(), s.Md5)
        << "file " << File << " said replaced keeps another hash";
  };
}

TVerify TWanderer::exportFileDialog(TChance &C, qint64 File) {
  (void)C;
  const QString target = J.Path(QStringLiteral("exports/step %1.bin").arg(FStep));
  QDir().mkpath(QFileInfo(target).absolutePath());
  J.OnDialogIfShown(QStringLiteral("QFileDialog"), [=](QDialog &F) { J.AcceptFileDialog(F, target); });
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Error, QString());
  return [=] {
    if (!QFileInfo::exists(target)) return;
    QFile f(target);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(md5Of(f.readAll()), FChecks.Text(QStringLiteral("SELECT LOWER(Hash) FROM Files WHERE Id = ?"), {File}).toLatin1())
        << "the exported copy of file " << File << " is not its stored contents";
  };
}

TVerify TWanderer::extractValues(TChance &C, qint64 File) {
  const bool accept = C.Chance(0.7);
  J.OnDialogIfShown(QStringLiteral("dlgExtractValues"), [=](QDialog &D) {
    if (accept)
      J.ClickButton(&D, QStringLiteral("OK"));
    else
      D.reject();
    if (D.isVisible()) D.reject();
  });
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  (void)File;
  return {};
}

TVerify TWanderer::openFile(qint64 File) {
  const qsizetype before = FOpened.Opened.size();
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Error, QString());
  return [this, File, before] {
    if (J.WaitFor([&] { return FOpened.Opened.size() > before; }, 30000)) {
      FOpenedFile = FOpened.Opened.last();
      FOpenedFileId = File;
      log(QStringLiteral("the default application opened %1").arg(FOpenedFile));
    }
  };
}

TVerify TWanderer::projectDialog(TChance &C, const QString &Table, qint64 Id, qint64 Project) {
  const QString title = newTitle(C);
  J.OnDialog(QStringLiteral("dlgProject"), [=](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), title);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Error, QString());
  return [=] {
    if (prompted(IPrompter::Kind::Warning) || prompted(IPrompter::Kind::Error)) return;
    if (Id > 0)
      EXPECT_EQ(FChecks.Text(QStringLiteral("SELECT Title FROM %1 WHERE Id = ?").arg(Table), {Id}).toStdString(), title.toStdString())
          << Table.toStdString() << " " << Id << " not saved as typed";
    else if (Table == QLatin1String("Folders"))
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Folders WHERE Title = ? AND ProjectID = ?"), {title, Project}), 1)
          << "the new folder \"" << title.toStdString() << "\" is not stored";
    else
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Projects WHERE Title = ? AND OwnerId = ?"), {title, FNewProjectOwner}), 1)
          << "the new project \"" << title.toStdString() << "\" is not stored as the user's own; projects: " << [&] {
               QStringList rows;
               for (const auto &r : FChecks.Rows(QStringLiteral("SELECT Id, Title, OwnerId FROM Projects ORDER BY Id DESC")))
                 rows << r.join(QLatin1Char('|'));
               return rows.join(QStringLiteral("; ")).toStdString();
             }();
  };
}

TVerify TWanderer::shareDialog(TChance &C, qint64 Project) {
  const int user = C.Below(1000), level = C.Below(2);
  const bool remove = C.Chance(0.3);
  const qint64 before = FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM ProjectPermissions WHERE ProjectID = ?"), {Project});
  auto added = std::make_shared<bool>(false);
  J.OnDialog(QStringLiteral("dlgProjectPermissions"), [=](QDialog &D) {
    auto *shares = J.Find<QListWidget>(QStringLiteral("lbPermissions"), &D);
    if (remove && shares && shares->count() > 0) {
      QListWidgetItem *row = shares->item(user % shares->count());
      J.Click(shares->viewport(), shares->visualItemRect(row).center());
      J.Click(J.Find<QWidget>(QStringLiteral("btnRemove"), &D));
    } else if (auto *users = J.Find<QComboBox>(QStringLiteral("cbUser"), &D); users && users->count() > 0) {
      // Chosen with the keyboard, as in a drop-down list.
      J.Key(users, Qt::Key_Home);
      for (int i = 0, n = user % users->count(); i < n; ++i) J.Key(users, Qt::Key_Down);
      auto *access = J.Find<QComboBox>(QStringLiteral("cbAccess"), &D);
      J.Key(access, level ? Qt::Key_End : Qt::Key_Home);
      J.Click(J.Find<QWidget>(QStringLiteral("btnAdd"), &D));
      *added = true;
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  allow(IPrompter::Kind::Question, QString(), IPrompter::Yes);
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  return [=] {
    if (!*added || prompted(IPrompter::Kind::Warning) || prompted(IPrompter::Kind::Information)) return;
    EXPECT_GE(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM ProjectPermissions WHERE ProjectID = ?"), {Project}), before)
        << "a share added to project " << Project << " took another away";
  };
}

}  // namespace journey

#include "Wander.moc"
