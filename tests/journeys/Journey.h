#pragma once
// Journeys: the real program (RunProgram with the real window and every
// wiring unit) in this process, on a real notebook, driven by input events
// as a user gives them. Message boxes and dialogs are answered through the
// program's test hooks in the order the journey expects them; an unexpected
// one fails the test and is closed, so a journey never blocks.
//
//   TJourney J;
//   J.ExpectInform("Export complete");            // prompts, in order
//   J.OnDialog("dlgItem", [&](QDialog &D) {...}); // dialogs, in order
//   const int code = J.RunDemoNotebook([&] {
//     J.RightClickRow(tree, J.FindRow(tree, "Alloy A"), {"New", "Procedure"});
//     EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Items WHERE Title = ?", {QString("P1")}), 1);
//   });
//
// One program per process: ctest runs each journey in its own process.
#include <QAbstractItemView>
#include <QDialog>
#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "db/Connection.h"
#include "db/MariaDbConnection.h"
#include "settings/unit_ConnectionSettings.h"
#include "shared/unit_Prompter.h"

class QMenu;
class QWebEngineView;
class QWidget;
class TfrmMain;
class TframeItemTree;
class TframeProjectTree;
class TMainController;
enum class TItemNodeKind : int;
class TSession;
struct TProgramParts;

namespace journey {

// Where a remote notebook lives: a fresh database on the MariaDB test
// service and a fresh folder on the WebDAV test service.
struct TRemoteNotebook {
  QString Server, Port, Database, User, Password;
  QString CAFile;  // the CA of the server's certificate, typed into the wizard; empty: none
  QString WebDAVUrl, WebDAVUser, WebDAVPassword;
  QString WebDAVRoot;  // the served folder on disk
};

// The notebook's server as a test reaches it past the program: checked by
// its CA, or taken as a server without TLS when it has none (the cluster).
qor::db::MariaDbParams ServerParams(const TRemoteNotebook &Notebook, bool WithDatabase = true);
// The same as the programs' connection settings hold it.
TConnectionSettings ServerSettings(const TRemoteNotebook &Notebook);

class TJourney {
 public:
  TJourney();
  ~TJourney();
  TJourney(const TJourney &) = delete;
  TJourney &operator=(const TJourney &) = delete;

  // This journey's own folder (home, settings, runtime and temporary files
  // lie below it) and a path in it.
  QString Folder() const;
  QString Path(const QString &Name) const;
  // The program's log file in this journey's state folder, and what it holds.
  QString LogFile() const;
  QString LogText() const;
  // A file of the shipped data ("DemoFiles/...") in the programs' data folder.
  static QString ShippedFile(const QString &RelativePath);

  // ---- Starting the program
  // Runs the program with Args; Body runs once the main window is shown,
  // and the program ends after it unless Body ended it. The exit code.
  int Run(const QStringList &Args, const std::function<void()> &Body);
  // A fresh local notebook with the demo data (-r -f FILE -d), logged in
  // as the demo administrator with the password the login form shows.
  int RunDemoNotebook(const std::function<void()> &Body);
  // A remote notebook on the test services: the connection wizard is
  // filled in, the first administrator created and logged in. Null when the
  // services are absent (the caller skips, or fails under CI).
  static std::optional<TRemoteNotebook> MakeRemoteNotebook();
  int RunRemoteNotebook(const TRemoteNotebook &Notebook, const QString &Admin, const QString &Password,
                        const std::function<void()> &Body);
  // The remote notebook filled first with the shipped demo data (samples
  // on the WebDAV store), then opened with the demo switch and logged in
  // as the demo administrator with the password the login form shows.
  int RunRemoteDemoNotebook(const TRemoteNotebook &Notebook, const std::function<void()> &Body);
  // Another seat on a remote notebook that someone else made (and drops
  // when done): the connection wizard filled in, logged in as User.
  int JoinRemoteNotebook(const TRemoteNotebook &Notebook, const QString &User, const QString &Password,
                         const std::function<void()> &Body);
  // Queues the login form: types the demo credentials it shows and logs in.
  void LoginWithShownDemoCredentials();
  void LoginAs(const QString &User, const QString &Password);
  // Queues the create-administrator dialog: the account is made with this name and password.
  void CreateAdminAs(const QString &User, const QString &Password);
  // The demo administrator's name and password as the login form showed them.
  QString DemoUser() const { return FDemoUser; }
  QString DemoPassword() const { return FDemoPassword; }

  // ---- The program's parts (while it runs)
  TfrmMain &Main() const;
  TMainController &Controller() const;
  TSession &Session() const;
  TframeItemTree &ItemTree() const;
  TframeProjectTree &ProjectTree() const;
  QAbstractItemView &ItemView() const;
  QAbstractItemView &ProjectView() const;
  // A widget by object name below Parent (the main window when null); fails when absent.
  template <class T>
  T *Find(const QString &Name, QObject *Parent = nullptr) const {
    T *w = (Parent ? Parent : mainObject())->template findChild<T *>(Name);
    if (!w) notFound(Name);
    return w;
  }

  // ---- Prompts (message boxes and questions), in the order expected
  void ExpectPrompt(IPrompter::Kind Kind, const QString &TextContains, IPrompter::Button Answer = IPrompter::Ok);
  void ExpectInform(const QString &TextContains = {}) { ExpectPrompt(IPrompter::Kind::Information, TextContains); }
  void ExpectWarn(const QString &TextContains = {}) { ExpectPrompt(IPrompter::Kind::Warning, TextContains); }
  void ExpectError(const QString &TextContains = {}) { ExpectPrompt(IPrompter::Kind::Error, TextContains); }
  void ExpectAsk(const QString &TextContains, IPrompter::Button Answer) {
    ExpectPrompt(IPrompter::Kind::Question, TextContains, Answer);
  }
  // Every prompt text seen so far.
  const QStringList &Prompts() const { return FSeenPrompts; }
  // Answers the prompts no expectation is queued for (a journey that
  // wanders cannot know them all in order); nullopt: unexpected, the test
  // fails as without a rule. Empty: no rule.
  using TPromptRule = std::function<std::optional<IPrompter::Button>(IPrompter::Kind Kind, const QString &Text,
                                                                     IPrompter::Buttons Buttons)>;
  void SetPromptRule(TPromptRule Rule) { FPromptRule = std::move(Rule); }
  // Fails for each expected prompt or dialog that never came.
  void VerifyAllAnswered();
  // Drops the expected prompts, dialogs and popups still queued (the action
  // that would have shown them failed first, and said so); what was dropped.
  QStringList ForgetExpected();
  // Answers dialogs that may come at any moment, before the queued ones are
  // looked at (the conflict message while another writer works): true when
  // Rule answered the dialog. Empty: no rule.
  using TDialogRule = std::function<bool(QDialog &Dialog)>;
  void SetDialogRule(TDialogRule Rule) { FDialogRule = std::move(Rule); }

  // ---- Dialogs, in the order expected
  // The next dialog shown must have this object name or class name; Handler
  // drives it (and closes it: accept, reject or a click on its buttons).
  void OnDialog(const QString &NameOrClass, std::function<void(QDialog &)> Handler);
  // As OnDialog, for a dialog that may not come (the command may say why
  // instead); passed over when another one comes or nothing does.
  void OnDialogIfShown(const QString &NameOrClass, std::function<void(QDialog &)> Handler);
  // The next popup menu: the entry at Path (texts without "&", submenus in
  // order) is clicked as a user would.
  void ChoosePopup(const QStringList &Path);
  // Texts of the entries a popup shows, by the next popup (then closed).
  void InspectPopup(std::function<void(QMenu &)> Handler);
  // The next popup: Chooser sees it as shown and names the entry to click
  // (as ChoosePopup's Path); an empty path closes the popup.
  void ChoosePopupWith(std::function<QStringList(QMenu &)> Chooser);
  // Expected dialogs and popups not shown yet (a step that wanders checks
  // that what it queued was used).
  size_t PendingDialogs() const { return FDialogs.size(); }
  size_t PendingPopups() const { return FPopups.size(); }
  size_t PendingPrompts() const { return FPrompts.size(); }

  // ---- Input events (the pointer is moved over the widget first)
  void Click(QWidget *W, QPoint Pos = {}, Qt::MouseButton Button = Qt::LeftButton, Qt::KeyboardModifiers Mods = {});
  void DoubleClick(QWidget *W, QPoint Pos = {});
  void RightClick(QWidget *W, QPoint Pos = {});
  void MoveMouse(QWidget *W, QPoint Pos = {});
  // Drags with the left button held from one point to another (widgets of
  // the same window or not) and drops there, as a user's hand does.
  void Drag(QWidget *From, QPoint FromPos, QWidget *To, QPoint ToPos);
  // A row of a view: its text (column 0) searched through the whole model;
  // its parents are expanded. Invalid when absent.
  // Flags: how the text matches (Qt::MatchStartsWith for "Title [RW AB]").
  QModelIndex FindRow(QAbstractItemView &View, const QString &Text, int Column = 0,
                      Qt::MatchFlags Flags = Qt::MatchExactly) const;
  // Every row's text (column 0), indented by depth: for failure messages.
  QString RowTexts(QAbstractItemView &View) const;
  // The rows (column 0) of a whole model as loaded now, depth first, that
  // Keep takes (all without Keep); none without a model.
  static QList<QModelIndex> ModelRows(QAbstractItemModel *Model, const std::function<bool(const QModelIndex &)> &Keep = {});
  // The projects and folders of the project tree: the places a user picks.
  QList<QModelIndex> PlaceRows() const;
  // The item tree's nodes, only those of Kind when given.
  QList<QModelIndex> ItemRows(std::optional<TItemNodeKind> Kind = std::nullopt) const;
  // Expands the row's parents and scrolls it into view, as a user looks for it.
  static void RevealRow(QAbstractItemView &View, const QModelIndex &Index);
  QPoint RowPoint(QAbstractItemView &View, const QModelIndex &Index) const;
  // Aimed at the row until it stands still under the pointer.
  void ClickRow(QAbstractItemView &View, const QModelIndex &Index, Qt::KeyboardModifiers Mods = {});
  void DoubleClickRow(QAbstractItemView &View, const QModelIndex &Index);
  // A right click on the row, then the popup entry at Path, then the entries
  // of the popups that entry opens (Then, in order).
  void RightClickRow(QAbstractItemView &View, const QModelIndex &Index, const QStringList &Path,
                     const QList<QStringList> &Then = {});
  // Keys to the window of W (shortcuts as a user's keys reach them); W gets the focus first.
  void Key(QWidget *W, int Key, Qt::KeyboardModifiers Mods = {});
  // Clicks into the field, selects what is there and types Text.
  void Type(QWidget *W, const QString &Text);
  // Types Text where the cursor is (any Unicode text).
  void TypeMore(QWidget *W, const QString &Text);
  // A main menu entry: the menu's title in the menu bar, then the entries.
  void ChooseMenu(const QStringList &Path);
  // A file dialog (Qt's own): types Path into its name field and accepts.
  void AcceptFileDialog(QDialog &Dialog, const QString &Path);
  // Clicks the button of a dialog's button box or the push button with this text.
  void ClickButton(QWidget *Dialog, const QString &Text);
  // ---- Web views (protocol forms, report previews)
  // The first web view below Parent that shows a page.
  QWebEngineView *WebView(QWidget *Parent) const;
  // Runs Script in the view's page and waits for its result (invalid on timeout).
  QVariant RunScript(QWebEngineView &View, const QString &Script, int TimeoutMs = 10000);
  // Waits until an element matching Selector is in the page.
  bool WaitForElement(QWebEngineView &View, const QString &Selector, int TimeoutMs = 20000);
  // Clicks into the first visible element matching Selector, selects what
  // it holds and types Text, with input events to the view.
  void TypeIntoElement(QWebEngineView &View, const QString &Selector, const QString &Text);

  // Runs the event loop until Condition holds; false on timeout.
  bool WaitFor(const std::function<bool()> &Condition, int TimeoutMs = 15000);
  // Until the window is idle: no progress window or popup shown (a popup
  // left open is closed) and no preview queue running.
  void WaitUntilIdle();
  // The program answers: an event posted now is handled within TimeoutMs.
  bool Answers(int TimeoutMs = 10000);

  // ---- The notebook
  std::shared_ptr<qor::db::Connection> Database() const;
  // Rows of a query, each column as text.
  QList<QStringList> Rows(const QString &Sql, const qor::db::Params &Params = {}) const;
  // The same on any connection (another seat's, a check's own).
  static QList<QStringList> RowsOf(qor::db::Connection &Connection, const QString &Sql, const qor::db::Params &Params = {});
  QString Text(const QString &Sql, const qor::db::Params &Params = {}) const;
  qint64 Int(const QString &Sql, const qor::db::Params &Params = {}) const;
  // The local notebook's file (RunDemoNotebook); empty in remote mode.
  QString NotebookFile() const { return FRemote ? QString() : FNotebookFile; }
  // The remote notebook the program runs on, if any.
  const std::optional<TRemoteNotebook> &RemoteNotebook() const { return FRemote; }
  // The file store: the storage root on disk, or the WebDAV server.
  bool Remote() const;
  QString StorageRoot() const;
  // Bytes stored at a store-relative path; nullopt when nothing is there.
  std::optional<QByteArray> StoredBytes(const QString &RelativePath) const;
  // Store-relative paths of every stored file (not folders), sorted.
  QStringList StoredFiles() const;

 private:
  struct TDialogStep {
    QString NameOrClass;
    std::function<void(QDialog &)> Handler;
    bool Optional = false;
  };
  struct TPopupStep {
    QStringList Path;
    std::function<void(QMenu &)> Inspect;
    std::function<QStringList(QMenu &)> Choose;
  };
  QObject *mainObject() const;
  static QString jsString(const QString &Text);
  static void notFound(const QString &Name);
  IPrompter::Button answer(IPrompter::Kind Kind, const QString &Text, IPrompter::Buttons Buttons, IPrompter::Button Default);
  void dialogShown(QDialog &Dialog);
  void popupShown(QMenu &Menu);
  void composed(TProgramParts &Parts);
  // The connection wizard's pages filled for the remote notebook.
  void queueRemoteWizard(const TRemoteNotebook &Notebook);
  void clickMenuEntry(QMenu &Menu, const QStringList &Path);

  QTemporaryDir FFolder;
  QByteArrayList FSavedEnvNames;
  QList<QByteArray> FSavedEnvValues;
  QList<bool> FSavedEnvSet;
  TfrmMain *FMain = nullptr;
  TMainController *FController = nullptr;
  std::optional<TRemoteNotebook> FRemote;
  bool FOwnsRemote = true;  // the database is dropped when the journey ends
  std::deque<std::tuple<IPrompter::Kind, QString, IPrompter::Button>> FPrompts;
  QStringList FSeenPrompts;
  // Questions the harness answers for the test services (a store or a
  // cluster without TLS), left out of FSeenPrompts.
  QStringList FQuietPrompts;
  std::deque<TDialogStep> FDialogs;
  TDialogRule FDialogRule;
  std::deque<TPopupStep> FPopups;
  std::unique_ptr<QObject> FPopupWatch;
  QString FDemoUser, FDemoPassword;
  QString FNotebookFile;
  TPromptRule FPromptRule;
  int FUnexpectedDialogs = 0;
};

}  // namespace journey
