#pragma once
// The wandering journey's own parts (Wander.h is what tests use): the chance
// of each step, the people it acts as, and the wanderer, whose surfaces live
// in Wander.cpp and whose dialog drivers in WanderDialogs.cpp.
#include <QAbstractItemView>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QModelIndex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "Journey.h"
#include "Wander.h"
#include "WanderChecks.h"
#include "WanderWriters.h"
#include "entities/Entities.h"
#include "itemtree/unit_ItemTreeModel.h"

class QAbstractButton;
class TItemTreeCommands;
class QDialog;
class QMenu;
class QToolButton;
class QTreeWidget;

namespace journey::wandering {

// ---- Chance

// Each step draws from a generator of its own, so a step keeps what it
// chooses when steps before it are left out.
// What a step records when the program shows its conflict message.
inline constexpr char kConflictTold[] = "This record was modified by another user";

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
  bool Archived = false;  // as the user administration left the account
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

inline QByteArray md5Of(const QByteArray &Bytes) { return QCryptographicHash::hash(Bytes, QCryptographicHash::Md5).toHex(); }

inline QString plainText(QString Text) {
  Text.remove(QLatin1Char('&'));
  const qsizetype tab = Text.indexOf(QLatin1Char('\t'));
  return tab >= 0 ? Text.left(tab) : Text;
}

// Every entry a popup offers (shown and enabled), as paths through its submenus.
void offeredEntries(const QMenu &Menu, const QStringList &Prefix, QList<QStringList> &Out);

// Titles a user types: letters of several scripts, a comma, a slash and
// brackets (stored paths make them safe), never empty.
inline const char *const kWords[] = {"Probe",  "Sample", "Anneal", "Ätzung",  "Lösung 2,5 %", "µ-Test",       "Film [B]",
                              "x/y scan", "Ωmega",  "Run",    "Messung", "Schritt",      "Tiefe 3:1",   "Check \"Q\""};

inline QString wordFor(TChance &C) { return QString::fromUtf8(kWords[C.Below(int(std::size(kWords)))]); }

using TVerify = std::function<void()>;

// ---- The wanderer

// Roads a plan may leave aside while a fault on them is being mended elsewhere:
//   typed-then-click    a list clicked after the title was typed in the item and action dialogs
//   rename-with-files   a new title for an item that holds files (its stored folder stays behind)
//   extract-again       Extract Values on a file whose values were already taken
//   look-extracts       values added when a file is only looked at are not held against the step
//   import-files        packages exported without file rows
//   export-descendants  a package holds one tree, never an item and its ancestor
//   edit-opened         no edits of a copy opened with the default application
//   edit-in-place       no edits of the copy of a stored file a local notebook opened (its tracker takes them in)
//   program-number      numbers typed only as the user's locale writes them
//   unknown-type        no files of an extension the notebook has no file type for
class TWanderer {
 public:
  TWanderer(TJourney &J, const TWanderPlan &Plan, TOutages *Outages = nullptr) : J(J), FPlan(Plan), FChecks(J), FOutages(Outages) {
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
    bool GuestRefusals = false;  // a guest's refusals on it are checked to be the access rule's
  };
  std::vector<TOp> ops();
  void step(int Index);
  // The second writer and the outages around a step.
  void startSecondWriter();
  void secondWriterAlone(TChance &C);
  void reconnect();
  void refreshTree();
  // A step's own check of its effect: at once, or, in a step an outage met,
  // once the servers are back (the checks never read while the database
  // server is away), and only where the step said no failure.
  void checkStep(TVerify Verify);
  // What the journey reads to keep its own account (not a check): at once, or once the servers are back.
  void whenServersBack(TVerify Read);
  void checkDeferred();
  bool failureSaid() const;
  // Dialogs that may come at any moment: a conflict, a failure in an outage.
  bool answerAnyTime(QDialog &D);
  void log(const QString &Text);
  void settle();
  TWanderActor actor() const;
  const TWanderUser &user() const { return FUsers[size_t(FCurrent)]; }
  bool guest() const { return user().Role == dbGuest; }

  // Prompts the step may meet, answered so.
  void allow(IPrompter::Kind Kind, const QString &Contains, IPrompter::Button Answer = IPrompter::Ok);
  bool prompted(IPrompter::Kind Kind, const QString &Contains = {}) const;
  // The program said the step's change met another writer's (its conflict message).
  bool conflictTold() const;

  // People and the start.
  void makeUsers();
  void logInAs(int User);

  // Nodes of the trees.
  qint64 itemOf(const QModelIndex &Node) const { return Node.data(TItemTreeModel::ItemIdRole).toLongLong(); }
  qint64 idOf(const QModelIndex &Node) const { return Node.data(TItemTreeModel::IdRole).toLongLong(); }
  TItemNodeKind kindOf(const QModelIndex &Node) const {
    return TItemNodeKind(Node.data(TItemTreeModel::KindRole).toInt());
  }
  QString newTitle(TChance &C) { return QStringLiteral("%1 %2").arg(wordFor(C)).arg(FStep); }

  // Opens a popup (Open) and lets Choose name the entry to click, after it
  // queued the dialogs and answers the entry leads to; then checks its effect.
  void throughPopup(const std::function<void()> &Open, const std::function<std::pair<QStringList, TVerify>(QMenu &)> &Choose);
  // Surfaces the steps go through.
  // A right-click on one of Nodes; Choose picks among the entries offered.
  void nodePopup(TChance &C, QAbstractItemView &View, const QList<QModelIndex> &Nodes,
                 const std::function<std::pair<QStringList, TVerify>(const QModelIndex &, const QList<QStringList> &)> &Choose);
  void itemPopup(TChance &C);
  void newButton(TChance &C);
  void projectPopup(TChance &C);
  void choosePlace(TChance &C);
  void clickNode(TChance &C);
  // Clicks a node of the item tree (a key then acts on it); the tree's
  // commands, none without a session.
  TItemTreeCommands *clickSomeNode(TChance &C, QModelIndex &Node);
  void keyF2(TChance &C);
  void keyDelete(TChance &C);
  void dragItem(TChance &C);
  void dragProcedureToPlace(TChance &C);
  void newProject(TChance &C);
  void dragFolder(TChance &C);
  void toggleArchived(TChance &C);
  void search(TChance &C);
  void recycleBin(TChance &C);
  // The recycle bin's dialog: What 0 restores, 1 deletes the row Pick gives (none: nothing), 2 empties the bin.
  void inRecycleBin(int What, const std::function<QTreeWidgetItem *(QTreeWidget &)> &Pick);
  void importPackage(TChance &C);
  void switchUser(TChance &C);
  void viewerButton(TChance &C);
  void editOpenedFile(TChance &C);
  // Roads that take several steps of a user's hand (WanderClearing.cpp): a
  // folder or project emptied and deleted, a folder deleted under an item
  // in the recycle bin and the item then restored or removed.
  void clearFolder(TChance &C);
  void clearProject(TChance &C);
  void folderUnderBinnedItem(TChance &C);
  using TPrepare = std::function<TVerify()>;
  QModelIndex placeNode(qint64 Project, qint64 Folder) const;
  bool showPlace(qint64 Project, qint64 Folder);
  // The project tree's popup on the place, its Entry chosen when offered.
  bool placeEntry(qint64 Project, qint64 Folder, const QString &Entry, const TPrepare &Prepare);
  // The item tree's top-level items to the recycle bin, up to Max; how many went.
  int binShownItems(int Max);
  bool deletePlace(TChance &C, qint64 Project, qint64 Folder);
  bool emptyAndDeleteFolder(TChance &C, qint64 Project, qint64 Folder);
  QList<std::pair<qint64, qint64>> emptiableFolders(qint64 Project, int MaxItems);
  // Roads of the window's menus beyond the trees (WanderRoads.cpp).
  void masterDataEditor(TChance &C);
  void userAdministration(TChance &C);
  void tagEditor(TChance &C);
  void settingsChange(TChance &C);
  void maintenance(TChance &C);
  void templateManager(TChance &C);
  void experimentTemplates(TChance &C);
  void archivedLogin(TChance &C);
  // Whether the window's command is shown and enabled for the role.
  bool commandOffered(const char *Action) const;
  // What a guest was told is only what the access rule says.
  void onlyAccessRefusals();
  // Values of an action in its dialog: one edited or deleted, checked after Save.
  TVerify valueInActionDialog(TChance &C, qint64 Item, QDialog &D);
  // A toolbar button or an entry of the window's Item or Project menu, on the
  // node current in its tree (clicked just before, or left so by earlier steps).
  void windowCommand(TChance &C);
  void reviewQueue(TChance &C);
  void itemCommand(TChance &C, bool Menu);
  void projectCommand(TChance &C, bool Menu);
  // What a button or an entry leads to: its dialogs and answers queued, the check of its effect returned.
  void treeCommand(TChance &C, bool Menu, const QString &Tree, const QString &On,
                   const std::vector<std::pair<QToolButton *, TPrepare>> &Buttons, const std::map<QString, TPrepare> &Entries);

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
  // Whether Save was pressed (not where the editor is read-only).
  std::shared_ptr<bool> answerProtocolEditor(TChance &C, const QString &Title);
  void answerReason(bool Give);
  TVerify statusFollowsHistory();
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
  TVerify newProjectDialog(TChance &C);
  TVerify shareDialog(TChance &C, qint64 Project);
  // A file to add, copied to a folder of the step.
  TSource source(TChance &C, const QString &Folder);
  // Picks a row of a picker tree whose OK is enabled; false when none.
  bool pickInTree(TChance &C, QTreeWidget &Tree, QAbstractButton &Ok);
  // Clicks a random row of a list; false when it has none.
  bool clickSomeRow(TChance &C, QTreeWidget &List);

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
  bool FKeptLocally = false;  // an edited copy was not taken into the store
  TOutages *FOutages = nullptr;
  std::unique_ptr<TSecondWriter> FSecond;
  bool FOutageStep = false;  // an outage came in this step: failures said are accepted
  bool FOutageNow = false;   // an outage began in this step: its own checks wait for the servers
  std::vector<TVerify> FDeferred, FDeferredReads;
  bool FCrashReported = false;  // the crash reporter said a failure in this step
  int FOutageGrace = 0;      // steps after an outage that still accept them
};

}  // namespace journey::wandering
