/*
 * Drives the program under test the way a user would, for journey tests. TJourney points the home,
 * config, data, cache, runtime, temporary and state folders at a private temporary folder through
 * environment variables, runs the program with hooks, and answers its prompts, dialogs and popup
 * menus from queues the test fills beforehand. Run hands the hooks to RunProgram; composed keeps
 * the main window and controller and starts a popup watcher and a watchdog; dialogShown,
 * popupShown and answer each take the front of their own queue. Expectations must be queued before
 * the action that brings them, and whatever is still queued when the program ends is reported as a
 * failure. Click, DoubleClick and ClickRow aim again until the target stands still under the
 * pointer, and capitals are typed with Shift.
 */
#include "Journey.h"
#include "files/unit_PreviewQueue.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ConnectionModule.h"
#include "folders/QorProgramFolders.h"
#include "ShippedDemos.h"
#include "TestServices.h"
#include "db/MariaDbConnection.h"
#include "db/ServerCertificate.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_MainController.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "projecttree/unit_ProjectTreeVM.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"
#include "unit_Program.h"
#include "webdav/unit_WebDAVClient.h"
#include "unit_WizardBinding.h"

namespace journey {

namespace {

// A journey that hangs is ended with what it waited for, not by the test
// runner's timeout.
constexpr int kWatchdogMs = 8 * 60 * 1000;

// Gives a readable name for failure messages; answer compares expected and actual kinds through
// these names, so two kinds must never share a name.
const char *kindName(IPrompter::Kind Kind) {
  switch (Kind) {
    case IPrompter::Kind::Information:
      return "information";
    case IPrompter::Kind::Warning:
      return "warning";
    case IPrompter::Kind::Error:
      return "error";
    case IPrompter::Kind::Question:
      return "question";
  }
  // Reached only for a value outside the four listed kinds.
  return "?";
}

// Turns a menu or button text into what a user reads: every '&' goes, and anything from the first
// tab on (a shortcut shown beside the entry) is cut off, so "&Open\tCtrl+O" becomes "Open". Menu
// entries, menu bar entries and buttons are all matched against this form.
QString plain(QString Text) {
  Text.remove(QLatin1Char('&'));
  const qsizetype tab = Text.indexOf(QLatin1Char('\t'));
  return tab >= 0 ? Text.left(tab) : Text;
}

// Lists the entries a menu shows, skipping separators, for failure messages that say what was
// there instead.
QStringList entriesOf(const QMenu &Menu) {
  QStringList out;
  for (QAction *a : Menu.actions())
    if (!a->isSeparator()) out << plain(a->text());
  return out;
}

// The texts a dialog shows, for failure messages.
QString textsOf(const QWidget &W) {
  // Label texts come first, then at most the first 20 rows of each item view, with a row's cells
  // joined by " | "; everything is then joined by " / ".
  QStringList out;
  for (const QLabel *l : W.findChildren<QLabel *>())
    if (!l->text().isEmpty()) out << l->text();
  for (const QAbstractItemView *v : W.findChildren<QAbstractItemView *>())
    for (int r = 0; v->model() && r < v->model()->rowCount() && r < 20; ++r) {
      QStringList cells;
      for (int c = 0; c < v->model()->columnCount(); ++c) cells << v->model()->index(r, c).data().toString();
      out << cells.join(QStringLiteral(" | "));
    }
  return out.join(QStringLiteral(" / "));
}

// Gives the class name, the object name in quotes and the window title, so a failure names the
// widget even when it has no object name.
QString describe(const QWidget &W) {
  return QStringLiteral("%1 \"%2\" (%3)").arg(QString::fromLatin1(W.metaObject()->className()), W.objectName(), W.windowTitle());
}

// Popup menus, once shown, go to the journey.
class TPopupWatch : public QObject {
 public:
  // The hook receives each menu once it has been shown; in this file it is popupShown.
  explicit TPopupWatch(std::function<void(QMenu &)> Hook) : FHook(std::move(Hook)) {}

 protected:
  // Installed on the whole application, so it sees a Show event for every object; only QMenu
  // objects go further.
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Event->type() == QEvent::Show)
      if (auto *menu = qobject_cast<QMenu *>(Watched))
        QTimer::singleShot(0, menu, [this, m = QPointer<QMenu>(menu)] {
          if (m && m->isVisible()) FHook(*m);
        });
    // Returns false, so the menu still gets its Show event.
    return false;
  }

 private:
  // Called once for every menu shown while the watch is installed.
  std::function<void(QMenu &)> FHook;
};

// Paired by index with the dirs array in the constructor, so both must keep the same order and the
// same count of seven; XDG_STATE_HOME points at home/.local/state, the folder LogFile reads from.
const char *const kEnvNames[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_RUNTIME_DIR", "TMPDIR",          "XDG_STATE_HOME"};

}  // namespace

// Every folder the program might look in for settings or data is redirected into the temporary
// folder. Whether each variable was set, and its old value, are saved so the destructor can put it
// back or unset it.
TJourney::TJourney() {
  // Goes on even after the failure; the paths built below then rest on an invalid folder.
  if (!FFolder.isValid()) ADD_FAILURE() << "no temporary folder";
  // The program finds no settings, notebook, storage or lock of anyone else.
  // The state folder where it is by default, under the home folder.
  const QString dirs[] = {Path("home"), Path("config"), Path("data"),           Path("cache"),
                          Path("run"),  Path("tmp"),    Path("home/.local/state")};
  for (size_t i = 0; i < std::size(kEnvNames); ++i) {
    QDir().mkpath(dirs[i]);
    FSavedEnvNames << kEnvNames[i];
    FSavedEnvSet << qEnvironmentVariableIsSet(kEnvNames[i]);
    FSavedEnvValues << qgetenv(kEnvNames[i]);
    // The new value is encoded with the file name encoding, so a folder with non-ASCII characters
    // arrives as the program will decode it.
    qputenv(kEnvNames[i], QFile::encodeName(dirs[i]));
  }
  // Owner-only access (0700), which is what an XDG runtime folder is expected to have.
  QFile::setPermissions(Path("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Puts every saved variable back, or unsets the ones that were not set before, so later tests see
// the environment they started with.
TJourney::~TJourney() {
  for (int i = 0; i < FSavedEnvNames.size(); ++i) {
    if (FSavedEnvSet[i])
      qputenv(FSavedEnvNames[i].constData(), FSavedEnvValues[i]);
    else
      qunsetenv(FSavedEnvNames[i].constData());
  }
  // The database is dropped only for a remote notebook that was not marked as not owned;
  // JoinRemoteNotebook clears that mark so a notebook made by another journey is left to its
  // maker.
  if (FRemote && FOwnsRemote) {
    try {
      // The admin connection is opened without a database, so the drop works even when that
      // database is gone.
      qor::db::MariaDbConnection admin(ServerParams(*FRemote, false));
      admin.execDirect("DROP DATABASE IF EXISTS " + admin.quote(FRemote->Database));
    } catch (...) {
    }
  }
}

QString TJourney::Folder() const { return FFolder.path(); }
// The log lies under the state folder the constructor set through XDG_STATE_HOME.
QString TJourney::LogFile() const { return Path(QStringLiteral("home/.local/state/Brask QOR3/Orvelta3.log")); }

QString TJourney::LogText() const {
  QFile f(LogFile());
  // An empty string when the log does not exist yet or cannot be read.
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
// Every journey path is relative to the temporary folder.
QString TJourney::Path(const QString &Name) const { return FFolder.filePath(Name); }

QString TJourney::ShippedFile(const QString &RelativePath) {
  // A file shipped with the program, found in its data folder rather than in the temporary one.
  return qor::folders::DataFolder() + QLatin1Char('/') + RelativePath;
}

// ---- Starting the program

int TJourney::Run(const QStringList &Args, const std::function<void()> &Body) {
  // argv[0] is the running executable, read through /proc/self/exe, so the program finds its files
  // relative to itself as it does when started normally.
  QList<QByteArray> args{QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())};
  for (const QString &a : Args) args << a.toLocal8Bit();
  std::vector<char *> argv;
  // argv points into the byte arrays held by args, so args must outlive RunProgram; both live
  // until this method returns.
  for (QByteArray &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = int(args.size());

  // Qt's own file dialogs, which the journey drives like any dialog.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  // Every way the program would ask a user goes through these hooks: prompts to answer, dialogs to
  // dialogShown, and the main window's parts to composed.
  TProgramHooks hooks;
  hooks.MakeWizard = CreateConnectionWizard;
  hooks.AnswerPrompt = [this](IPrompter::Kind Kind, const QString &Text, IPrompter::Buttons Buttons,
                              IPrompter::Button Default) { return answer(Kind, Text, Buttons, Default); };
  hooks.DialogShown = [this](QDialog &Dialog) { dialogShown(Dialog); };
  hooks.Composed = [this](TProgramParts &Parts) { composed(Parts); };
  // Body is the test itself and runs inside the program's event loop once the main window is
  // shown.
  hooks.MainWindowShown = [&Body](TfrmMain &Main) {
    Body();
    // A journey that ended the program itself keeps its exit code.
    if (Main.isVisible()) QCoreApplication::exit(0);
  };
  // Returns when the event loop ends, either through the exit above, through the program itself,
  // or never if something hangs, in which case the watchdog ends the process.
  const int code = RunProgram(argc, argv.data(), hooks);
  // Cleared so Main() and Controller() abort with a message instead of using parts of a program
  // that no longer runs.
  FMain = nullptr;
  FController = nullptr;
  FPopupWatch.reset();
  // Any prompt, required dialog or popup still queued fails the test here, and the queues start
  // empty for a next Run.
  VerifyAllAnswered();
  return code;
}

// Called by the program once its main window and controller exist and before the main window is
// shown, so the popup watch is in place before Body runs.
void TJourney::composed(TProgramParts &Parts) {
  FMain = &Parts.Main;
  FController = &Parts.Controller;
  FPopupWatch = std::make_unique<TPopupWatch>([this](QMenu &Menu) { popupShown(Menu); });
  qApp->installEventFilter(FPopupWatch.get());
  // Parented to the application, so it goes away with it.
  auto *watchdog = new QTimer(qApp);
  watchdog->setSingleShot(true);
  // After kWatchdogMs (480 s) it prints what the journey was still waiting for and the visible
  // top-level windows, then ends the process at once with exit code 3. _Exit skips destructors, so
  // the environment and any remote database are left as they are.
  QObject::connect(watchdog, &QTimer::timeout, [this] {
    std::fprintf(stderr, "journey: still running after %d s; waiting for %zu dialogs, %zu popups, %zu prompts\n",
                 kWatchdogMs / 1000, FDialogs.size(), FPopups.size(), FPrompts.size());
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible()) std::fprintf(stderr, "  open: %s\n", qPrintable(describe(*w)));
    std::fflush(stderr);
    std::_Exit(3);
  });
  watchdog->start(kWatchdogMs);
}

// The demo login has to be queued before Run, since the login dialog comes before the main window.
int TJourney::RunDemoNotebook(const std::function<void()> &Body) {
  LoginWithShownDemoCredentials();
  // The notebook file lies inside the temporary folder, so it goes away with it.
  FNotebookFile = Path(QStringLiteral("notebook.db"));
  return Run({QStringLiteral("-r"), QStringLiteral("-f"), FNotebookFile, QStringLiteral("-d")}, Body);
}

// With WithDatabase false the connection names no database; that is how MakeRemoteNotebook creates
// one and the destructor drops it. Without a CA file, a connection without encryption is accepted.
qor::db::MariaDbParams ServerParams(const TRemoteNotebook &Notebook, bool WithDatabase) {
  qor::db::MariaDbParams p;
  p.host = Notebook.Server;
  p.port = Notebook.Port.toUInt();
  p.user = Notebook.User;
  p.password = Notebook.Password;
  if (WithDatabase) p.database = Notebook.Database;
  p.caFile = Notebook.CAFile;
  p.plainAccepted = Notebook.CAFile.isEmpty();
  return p;
}

TConnectionSettings ServerSettings(const TRemoteNotebook &Notebook) {
  TConnectionSettings settings;
  settings.Server = Notebook.Server;
  settings.Port = Notebook.Port;
  settings.Database = Notebook.Database;
  settings.User = Notebook.User;
  settings.Password = Notebook.Password;
  settings.CAFile = Notebook.CAFile;
  // Without a CA file, the settings record the server's address (as ServerAddressOf gives it) as
  // accepted without TLS, so a direct connection in the test asks nothing.
  if (settings.CAFile.isEmpty()) settings.AcceptedNoTls = ServerAddressOf(settings);
  return settings;
}

// Gives nullopt when either the MariaDB or the WebDAV test service is not available, so the caller
// can skip. Otherwise a new database with a unique name and a new folder on the WebDAV server are
// made, both used by this journey alone.
std::optional<TRemoteNotebook> TJourney::MakeRemoteNotebook() {
  const auto db = qortest::mariaDb();
  const auto dav = qortest::webDav();
  if (!db || !dav) return std::nullopt;
  TRemoteNotebook n;
  n.Server = QString::fromStdString(db->host);
  n.Port = QString::number(db->port);
  n.User = QString::fromStdString(db->user);
  n.Password = QString::fromStdString(db->password);
  n.CAFile = QString::fromStdString(db->caFile);
  n.Database = QString::fromStdString(qortest::uniqueDatabaseName("qor_journey"));
  qor::db::MariaDbConnection admin(ServerParams(n, false));
  admin.execDirect("CREATE DATABASE " + admin.quote(n.Database) + " CHARACTER SET utf8mb4");
  // A folder of its own on the WebDAV server.
  const QString folder = QStringLiteral("journey-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
  n.WebDAVUser = QString::fromStdString(dav->user);
  n.WebDAVPassword = QString::fromStdString(dav->password);
  TWebDAVClient client(QString::fromStdString(dav->url), n.WebDAVUser, n.WebDAVPassword);
  client.EnsureCollections(folder + QStringLiteral("/x"));
  // The URL ends with a slash, so the program treats it as a folder.
  n.WebDAVUrl = QString::fromStdString(dav->url) + folder + QLatin1Char('/');
  // WebDAVRoot is the same folder seen as a local path; StoredFiles walks it with QDirIterator.
  n.WebDAVRoot = QString::fromStdString(dav->root) + QLatin1Char('/') + folder;
  return n;
}

namespace {

// Checks whether the server offers TLS, so queueRemoteWizard knows whether the program will ask
// about a connection without encryption.
bool serverOffersTls(const TRemoteNotebook &Notebook) {
  try {
    return qor::db::ReadServerCertificate(Notebook.Server, Notebook.Port.toUInt(), 5).tlsOffered;
  } catch (const std::exception &) {
    // Returning true means no question is queued for this server.
    return true;  // nothing there: the connect fails before any question
  }
}

}  // namespace

// Records the notebook as the journey's remote one, so Remote(), StoredBytes and StoredFiles use
// it, and queues the handler that fills in the connection wizard when it appears.
void TJourney::queueRemoteWizard(const TRemoteNotebook &Notebook) {
  FRemote = Notebook;
  OnDialog(QStringLiteral("ConnectionWizard"), [this, Notebook](QDialog &W) {
    // Choose the remote option, then go to the next page.
    Click(Find<QWidget>(QStringLiteral("rbRemote"), &W));
    Click(Find<QWidget>(QStringLiteral("btnForward"), &W));
    // Each wizard field, found by object name on the remote page, with the value typed into it.
    const std::pair<const char *, QString> fields[] = {
        {"edServer", Notebook.Server},       {"edPort", Notebook.Port},
        {"edDatabase", Notebook.Database},   {"edUser", Notebook.User},
        {"edPassword", Notebook.Password},   {"edWebDAVUrl", Notebook.WebDAVUrl},
        {"edWebDAVUser", Notebook.WebDAVUser}, {"edWebDAVPassword", Notebook.WebDAVPassword}};
    QWidget *page = Find<QWidget>(QStringLiteral("pageRemoteDB"), &W);
    for (const auto &[name, value] : fields) Type(Find<QWidget>(QString::fromLatin1(name), page), value);
    // The CA file field is left as it is when no CA file was given.
    if (!Notebook.CAFile.isEmpty()) Type(Find<QWidget>(QStringLiteral("edRemoteCAFile"), page), Notebook.CAFile);
    // The test store has no TLS: the wizard asks before it takes it, now.
    if (Notebook.WebDAVUrl.startsWith(QLatin1String("http://"))) {
      FQuietPrompts << QStringLiteral("Use this address without encryption?");
      // Put at the front rather than the back: this prompt comes next, before any the test itself
      // queued with ExpectPrompt. It is also listed as quiet, so answer does not record it among
      // the seen prompts.
      FPrompts.emplace_front(IPrompter::Kind::Question, FQuietPrompts.last(), IPrompter::Yes);
    }
    Click(Find<QWidget>(QStringLiteral("btnForward"), &W));
    // A server without TLS (the cluster's) is asked about once the wizard
    // ends, before anything goes to it.
    if (Notebook.CAFile.isEmpty() && !serverOffersTls(Notebook)) {
      FQuietPrompts << QStringLiteral("Connect without encryption?");
      FPrompts.emplace_front(IPrompter::Kind::Question, FQuietPrompts.last(), IPrompter::Yes);
    }
    ClickButton(&W, QStringLiteral("Finish"));
  });
}

// The three dialogs come in this order, wizard, admin creation, then login, and are queued in that
// order, since dialogShown takes them strictly from the front.
int TJourney::RunRemoteNotebook(const TRemoteNotebook &Notebook, const QString &Admin, const QString &Password,
                                const std::function<void()> &Body) {
  queueRemoteWizard(Notebook);
  CreateAdminAs(Admin, Password);
  LoginAs(Admin, Password);
  return Run({}, Body);
}

int TJourney::RunRemoteDemoNotebook(const TRemoteNotebook &Notebook, const std::function<void()> &Body) {
  try {
    // The demo data is written straight into the remote notebook before the program starts,
    // through a connection of the test's own.
    TConnectionModule module(qor::orm::ClassSet::Desktop);
    module.ConnectMySQL(ServerSettings(Notebook));
    TDataModel dm(module);
    TWebDAVClient dav(Notebook.WebDAVUrl, Notebook.WebDAVUser, Notebook.WebDAVPassword);
    qormcp::fixtures::BuildShippedDemos(dm, dav, qor::folders::DataFolder());
  } catch (const std::exception &e) {
    ADD_FAILURE() << "the demo data could not be brought into the remote notebook: " << e.what();
    // The program is not started when the data could not be written.
    return -1;
  }
  queueRemoteWizard(Notebook);
  LoginWithShownDemoCredentials();
  return Run({QStringLiteral("-d")}, Body);
}

int TJourney::JoinRemoteNotebook(const TRemoteNotebook &Notebook, const QString &User, const QString &Password,
                                 const std::function<void()> &Body) {
  queueRemoteWizard(Notebook);
  // The notebook belongs to whoever made it, so this journey's destructor does not drop it.
  FOwnsRemote = false;
  LoginAs(User, Password);
  return Run({}, Body);
}

void TJourney::LoginWithShownDemoCredentials() {
  OnDialog(QStringLiteral("frmLogin"), [this](QDialog &D) {
    auto *hint = Find<QLabel>(QStringLiteral("lblHint"), &D);
    // Without the hint there is nothing to read the credentials from, so the login is rejected and
    // the failure shows up later.
    if (!hint) return D.reject();
    // Reads the two credentials from the hint; with a hint "Demo credentials: demo / pass1" the
    // user is "demo" and the password "pass1". Each one ends at the first white space.
    const auto m = QRegularExpression(QStringLiteral("Demo credentials: (\\S+) / (\\S+)")).match(hint->text());
    EXPECT_TRUE(m.hasMatch()) << "login hint: " << hint->text().toStdString();
    // Kept so a test can log in again with the same credentials.
    FDemoUser = m.captured(1);
    FDemoPassword = m.captured(2);
    Type(Find<QWidget>(QStringLiteral("edUser"), &D), FDemoUser);
    Type(Find<QWidget>(QStringLiteral("edPassword"), &D), FDemoPassword);
    Click(Find<QWidget>(QStringLiteral("btnLogin"), &D));
  });
}

void TJourney::CreateAdminAs(const QString &User, const QString &Password) {
  OnDialog(QStringLiteral("dlgCreateAdmin"), [this, User, Password](QDialog &D) {
    Type(Find<QWidget>(QStringLiteral("edtUsername"), &D), User);
    // Every field in password mode gets the password, so a password and its confirmation are both
    // filled, however many there are.
    for (QLineEdit *e : D.findChildren<QLineEdit *>())
      if (e->echoMode() == QLineEdit::Password) Type(e, Password);
    Click(Find<QWidget>(QStringLiteral("btnCreate"), &D));
  });
}

void TJourney::LoginAs(const QString &User, const QString &Password) {
  OnDialog(QStringLiteral("frmLogin"), [this, User, Password](QDialog &D) {
    Type(Find<QWidget>(QStringLiteral("edUser"), &D), User);
    Type(Find<QWidget>(QStringLiteral("edPassword"), &D), Password);
    Click(Find<QWidget>(QStringLiteral("btnLogin"), &D));
  });
}

// ---- Parts

TfrmMain &TJourney::Main() const {
  // Only set between composed and the end of Run, so calling this outside a running program stops
  // the whole test process.
  if (!FMain) {
    std::fprintf(stderr, "journey: the program is not running\n");
    std::abort();
  }
  return *FMain;
}
TMainController &TJourney::Controller() const {
  if (!FController) {
    std::fprintf(stderr, "journey: the program is not running\n");
    std::abort();
  }
  return *FController;
}
TSession &TJourney::Session() const { return Controller().Session(); }
// These look the frame up in the main window each time and dereference the result without checking
// it, so the frame must exist.
TframeItemTree &TJourney::ItemTree() const { return *Main().findChild<TframeItemTree *>(); }
TframeProjectTree &TJourney::ProjectTree() const { return *Main().findChild<TframeProjectTree *>(); }
QAbstractItemView &TJourney::ItemView() const { return *ItemTree().Tree; }
QAbstractItemView &TJourney::ProjectView() const { return *ProjectTree().findChild<TProjectTreeView *>(); }
QObject *TJourney::mainObject() const { return &Main(); }
// Reports a widget Find could not find; it adds a failure rather than stopping the test.
void TJourney::notFound(const QString &Name) { ADD_FAILURE() << "no widget named " << Name.toStdString(); }

// ---- Prompts and dialogs

void TJourney::ExpectPrompt(IPrompter::Kind Kind, const QString &TextContains, IPrompter::Button Answer) {
  // Prompts are answered strictly in the order they were queued. An empty TextContains matches any
  // text, and Answer is used only for a question.
  FPrompts.emplace_back(Kind, TextContains, Answer);
}

IPrompter::Button TJourney::answer(IPrompter::Kind Kind, const QString &Text, IPrompter::Buttons Buttons,
                                   IPrompter::Button Default) {
  // Each prompt text is recorded unless it contains one of the quiet texts queued by
  // queueRemoteWizard.
  if (std::none_of(FQuietPrompts.begin(), FQuietPrompts.end(), [&Text](const QString &Q) { return Text.contains(Q); }))
    FSeenPrompts << Text;
  // The rule is asked only when no expected prompt is queued, and its answer counts only for a
  // question; any other kind gets Ok. A rule that gives nothing leaves the prompt to the
  // unexpected case below.
  if (FPrompts.empty() && FPromptRule)
    if (const auto ruled = FPromptRule(Kind, Text, Buttons)) return Kind == IPrompter::Kind::Question ? *ruled : IPrompter::Ok;
  if (FPrompts.empty()) {
    ADD_FAILURE() << "unexpected " << kindName(Kind) << ": " << Text.toStdString();
    // An unexpected prompt is declined as far as its buttons allow: Cancel if offered, else No,
    // else the default.
    return Buttons & IPrompter::Cancel ? IPrompter::Cancel : Buttons & IPrompter::No ? IPrompter::No : Default;
  }
  // The front expectation is taken even when it does not match, so one wrong prompt shifts all
  // those after it.
  const auto [kind, contains, button] = FPrompts.front();
  FPrompts.pop_front();
  EXPECT_EQ(kindName(kind), std::string(kindName(Kind))) << "prompt: " << Text.toStdString();
  if (!contains.isEmpty())
    EXPECT_TRUE(Text.contains(contains)) << "prompt \"" << Text.toStdString() << "\" lacks \"" << contains.toStdString() << "\"";
  // Only a question's answer comes from the expectation; every other kind is acknowledged with Ok.
  return Kind == IPrompter::Kind::Question ? button : IPrompter::Ok;
}

void TJourney::OnDialog(const QString &NameOrClass, std::function<void(QDialog &)> Handler) {
  // A required step; VerifyAllAnswered reports it if its dialog never comes.
  FDialogs.push_back({NameOrClass, std::move(Handler), false});
}

void TJourney::OnDialogIfShown(const QString &NameOrClass, std::function<void(QDialog &)> Handler) {
  // An optional step, dropped without failure when another dialog comes first or when the program
  // ends without it.
  FDialogs.push_back({NameOrClass, std::move(Handler), true});
}

// Called for each dialog the program shows; it runs the front handler that matches the dialog's
// object name or its class.
void TJourney::dialogShown(QDialog &Dialog) {
  // Progress of long work is no question to the user.
  if (qobject_cast<QProgressDialog *>(&Dialog) || !Dialog.isVisible()) return;
  // The dialog rule comes before the queue; a rule that returns true has dealt with the dialog
  // itself.
  if (FDialogRule && FDialogRule(Dialog)) return;
  const auto matches = [&Dialog](const TDialogStep &Step) {
    // A step matches by object name or by class, counting base classes, so a step named
    // "QFileDialog" matches any file dialog.
    return Dialog.objectName() == Step.NameOrClass || Dialog.inherits(Step.NameOrClass.toLatin1().constData());
  };
  while (!FDialogs.empty() && FDialogs.front().Optional && !matches(FDialogs.front())) FDialogs.pop_front();
  if (FDialogs.empty()) {
    ADD_FAILURE() << "unexpected dialog " << describe(Dialog).toStdString() << ": " << textsOf(Dialog).toStdString();
    // A dialog that comes back whenever it is closed would hold the journey forever.
    if (++FUnexpectedDialogs > 3) {
      std::fprintf(stderr, "journey: ended after repeated unexpected dialogs\n");
      std::fflush(stderr);
      std::_Exit(4);
    }
    // Rejected, so a modal dialog does not hold the journey.
    return Dialog.reject();
  }
  const TDialogStep step = FDialogs.front();
  FDialogs.pop_front();
  // A required step that does not match is still taken off the queue, and the dialog is rejected.
  if (Dialog.objectName() != step.NameOrClass && !Dialog.inherits(step.NameOrClass.toLatin1().constData())) {
    ADD_FAILURE() << "expected dialog " << step.NameOrClass.toStdString() << ", got " << describe(Dialog).toStdString();
    return Dialog.reject();
  }
  // The handler may close or delete the dialog, so it is followed through a QPointer.
  QPointer<QDialog> d(&Dialog);
  step.Handler(Dialog);
  // A command may end a moment after its click: a protocol's save waits for
  // its form's page to be ready, within the form's time-out.
  if (d && d->isVisible() && d->isModal()) WaitFor([&] { return !d || !d->isVisible(); }, 15000);
  // A modal dialog still open after the wait is reported with the widgets that could have taken
  // its input, then rejected so the journey goes on.
  if (d && d->isVisible() && d->isModal()) {
    // What it shows (an error line) and what could have taken the input meant for it.
    const auto named = [](QWidget *W) { return W ? describe(*W).toStdString() : std::string("none"); };
    ADD_FAILURE() << "dialog left open: " << describe(*d).toStdString() << ": " << textsOf(*d).toStdString()
                  << "; modal: " << named(QApplication::activeModalWidget()) << ", popup: " << named(QApplication::activePopupWidget())
                  << ", mouse grabber: " << named(QWidget::mouseGrabber()) << ", focus: " << named(QApplication::focusWidget());
    d->reject();
  }
}

// Exactly one of the three fields is filled in each step: a path of entry texts, an inspector, or
// a chooser.
void TJourney::ChoosePopup(const QStringList &Path) { FPopups.push_back({Path, {}, {}}); }
void TJourney::InspectPopup(std::function<void(QMenu &)> Handler) { FPopups.push_back({{}, std::move(Handler), {}}); }
void TJourney::ChoosePopupWith(std::function<QStringList(QMenu &)> Chooser) { FPopups.push_back({{}, {}, std::move(Chooser)}); }

// Called for each popup menu shown; it takes the front popup step.
void TJourney::popupShown(QMenu &Menu) {
  if (FPopups.empty()) {
    ADD_FAILURE() << "unexpected popup with " << entriesOf(Menu).join(QStringLiteral(", ")).toStdString();
    Menu.close();
    return;
  }
  const TPopupStep step = FPopups.front();
  FPopups.pop_front();
  if (step.Inspect) {
    step.Inspect(Menu);
    // After inspection the menu is closed without choosing anything.
    Menu.close();
    return;
  }
  if (step.Choose) {
    const QStringList path = step.Choose(Menu);
    if (path.isEmpty()) {
      // An empty path from the chooser means choose nothing. Closing a submenu can leave its
      // parent as the active popup, so the loop goes on until no popup is open.
      for (QWidget *w = QApplication::activePopupWidget(); w; w = QApplication::activePopupWidget()) w->close();
      return;
    }
    return clickMenuEntry(Menu, path);
  }
  clickMenuEntry(Menu, step.Path);
}

// Finds the entry by its plain text, the last one when two entries read the same, and clicks its
// centre on the menu's own window.
void TJourney::clickMenuEntry(QMenu &Menu, const QStringList &Path) {
  QAction *found = nullptr;
  for (QAction *a : Menu.actions())
    if (!a->isSeparator() && plain(a->text()) == Path.value(0)) found = a;
  if (!found || !found->isVisible() || !found->isEnabled()) {
    ADD_FAILURE() << "popup entry \"" << Path.value(0).toStdString() << "\" "
                  << (found ? (found->isVisible() ? "disabled" : "hidden") : "absent") << "; entries: "
                  << entriesOf(Menu).join(QStringLiteral(", ")).toStdString();
    // Close every open popup, so the journey goes on.
    for (QWidget *w = QApplication::activePopupWidget(); w; w = QApplication::activePopupWidget()) w->close();
    return;
  }
  // For an entry that opens a submenu, the rest of the path is put at the front of the queue, so
  // the submenu's popup takes it next; for File > Export > PDF the File menu gets ["Export",
  // "PDF"] and the submenu ["PDF"].
  if (found->menu()) FPopups.push_front({Path.mid(1), {}, {}});
  const QPoint centre = Menu.actionGeometry(found).center();
  QWindow *window = Menu.windowHandle();
  // The pointer comes to the entry before the click, as a hand would, so the menu highlights that
  // entry.
  QTest::mouseMove(window, centre);
  QTest::mouseClick(window, Qt::LeftButton, {}, centre);
}

// Reports everything still queued, except optional dialogs, and empties all three queues.
void TJourney::VerifyAllAnswered() {
  for (const auto &p : FPrompts) ADD_FAILURE() << "expected prompt never came: " << std::get<1>(p).toStdString();
  for (const auto &d : FDialogs)
    if (!d.Optional) ADD_FAILURE() << "expected dialog never came: " << d.NameOrClass.toStdString();
  for (const auto &p : FPopups) ADD_FAILURE() << "expected popup never came: " << p.Path.join(QStringLiteral(" > ")).toStdString();
  FPrompts.clear();
  FDialogs.clear();
  FPopups.clear();
}

// Empties the queues without failing and returns what was in them, optional dialogs included, each
// described as "prompt", "dialog" or "popup".
QStringList TJourney::ForgetExpected() {
  QStringList out;
  for (const auto &p : FPrompts) out << QStringLiteral("prompt \"%1\"").arg(std::get<1>(p));
  for (const auto &d : FDialogs) out << QStringLiteral("dialog %1").arg(d.NameOrClass);
  for (const auto &p : FPopups) out << QStringLiteral("popup %1").arg(p.Path.join(QStringLiteral(" > ")));
  FPrompts.clear();
  FDialogs.clear();
  FPopups.clear();
  return out;
}

// ---- Input

namespace {

// A null point stands for the widget's centre, so a click at exactly (0, 0) cannot be asked for;
// it goes to the centre.
QPoint pointIn(QWidget *W, QPoint Pos) { return Pos.isNull() ? W->rect().center() : Pos; }

// Only reports the failure; the click still goes ahead.
void expectClickable(const QWidget &W) {
  EXPECT_TRUE(W.isVisible()) << "clicked on a hidden widget: " << describe(W).toStdString();
  EXPECT_TRUE(W.isEnabled()) << "clicked on a disabled widget: " << describe(W).toStdString();
}

// Where a person would click on W, in its window; nothing when the window
// went away meanwhile. Where gives the point in W (none while what is meant
// is not shown yet). The pointer is moved there first and the layouts are
// as they will be painted. Under load the display server's account of a
// window just shown or grown comes late, and the window is laid out at a
// size from before for a moment (a login form 30 pixels high), so W is
// aimed at again until its window has the size it was given and the point
// stays where the pointer came; a point on another widget, or on none, fails.
std::optional<QPoint> aimAt(QWidget *W, const std::function<std::optional<QPoint>()> &Where) {
  // The point is worked out in the coordinates of W's top-level widget, since the events go to
  // that window.
  QWidget *top = W->window();
  QPointer<QWidget> alive(top), target(W);
  const auto under = [&](QPoint At) {
    QWidget *hit = top->childAt(At);
    // The point counts as on W when the widget there is W, lies inside W, or contains W; when no
    // child is there, only when W is the top-level widget itself.
    return hit ? hit == W || W->isAncestorOf(hit) || hit->isAncestorOf(W) : W == top;
  };
  // Settled when the native window is as large as the widget believes it is.
  const auto settled = [&] {
    const QWindow *window = top->windowHandle();
    return !window || window->geometry().size() == top->size();
  };
  QPoint at;
  // Aiming stops after 10 s at the latest; the point reached by then is checked below.
  const QDeadlineTimer patience(10000);
  for (int aim = 0;; ++aim) {
    if (aim > 0) QTest::qWait(10);
    if (!alive) return std::nullopt;
    // W was deleted while the window stays open; the last point found is returned.
    if (!target) return at;
    // Layout requests that are waiting are carried out first, so positions are the ones that will
    // be painted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const std::optional<QPoint> before = Where();
    at = W->mapTo(top, pointIn(W, before.value_or(QPoint())));
    // Moving the pointer can itself change the layout, as in a hover; the position is therefore
    // asked for again after the move.
    QTest::mouseMove(top->windowHandle(), at);
    if (!alive) return std::nullopt;
    if (!target) return at;
    const std::optional<QPoint> after = Where();
    // Done when the position was the same before and after the move, the window is settled, W
    // still maps the point to the same place and the point is on W; or when patience has run out.
    if ((before && after == before && settled() && W->mapTo(top, pointIn(W, *after)) == at && under(at)) ||
        patience.hasExpired())
      break;
  }
  // Where gives nothing while the thing aimed at is not shown; at the end that is a failure and no
  // click follows.
  if (!Where()) {
    ADD_FAILURE() << "a click meant for " << describe(*W).toStdString() << " finds it not shown";
    return std::nullopt;
  }
  // A widget laid over the one meant takes the click, as it would a user's.
  if (!under(at)) {
    QWidget *hit = top->childAt(at);
    ADD_FAILURE() << "a click meant for " << describe(*W).toStdString() << " lands on "
                  << (hit ? describe(*hit) : QStringLiteral("nothing")).toStdString();
  }
  // A point on another widget is still returned after the failure, so the click goes where a
  // user's would.
  return at;
}

}  // namespace

// Moves the pointer without a click and without any aiming; a null widget is ignored.
void TJourney::MoveMouse(QWidget *W, QPoint Pos) {
  if (!W) return;
  QWidget *top = W->window();
  QTest::mouseMove(top->windowHandle(), W->mapTo(top, pointIn(W, Pos)));
}

void TJourney::Click(QWidget *W, QPoint Pos, Qt::MouseButton Button, Qt::KeyboardModifiers Mods) {
  if (!W) return;
  expectClickable(*W);
  QWidget *top = W->window();
  QPointer<QWidget> alive(top);
  // For a plain widget the point asked for never changes, so aiming only waits for the layout and
  // the window to settle.
  const std::optional<QPoint> at = aimAt(W, [Pos] { return std::optional<QPoint>(Pos); });
  if (at && alive) QTest::mouseClick(top->windowHandle(), Button, Mods, *at);
}

// Aims like Click, but does not check that the widget is visible and enabled.
void TJourney::DoubleClick(QWidget *W, QPoint Pos) {
  if (!W) return;
  QWidget *top = W->window();
  QPointer<QWidget> alive(top);
  const std::optional<QPoint> at = aimAt(W, [Pos] { return std::optional<QPoint>(Pos); });
  if (at && alive) QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, *at);
}

void TJourney::RightClick(QWidget *W, QPoint Pos) { Click(W, Pos, Qt::RightButton); }

void TJourney::Drag(QWidget *From, QPoint FromPos, QWidget *To, QPoint ToPos) {
  if (!From || !To) return;
  // A drag runs a loop of its own that reads the pointer from the display
  // server: the hand's way goes there too (the XTest extension, as a
  // user's mouse), while this process keeps answering.
  const QPoint start = From->mapToGlobal(pointIn(From, FromPos));
  const QPoint end = To->mapToGlobal(pointIn(To, ToPos));
  // Moves more than twice the drag start distance on each axis before heading for the target, so
  // the drag certainly starts; with a distance of 10 that is 22 pixels right and 22 down.
  const QPoint away = start + QPoint(QApplication::startDragDistance() * 2 + 2, QApplication::startDragDistance() * 2 + 2);
  const auto at = [](QPoint P) { return QStringList{QStringLiteral("mousemove"), QString::number(P.x()), QString::number(P.y())}; };
  const QStringList pause{QStringLiteral("sleep"), QStringLiteral("0.15")};
  QProcess hand;
  // Pointer down at the start, away from it, three pixels short of the end, then the end, and
  // release, with 0.15 s between steps. The move just short of the end gives the target a move
  // event before the drop.
  hand.start(QStringLiteral("xdotool"), at(start) + pause + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")} + pause +
                                            at(away) + pause + at(end - QPoint(0, 3)) + pause + at(end) + pause +
                                            QStringList{QStringLiteral("mouseup"), QStringLiteral("1")});
  if (!hand.waitForStarted(5000)) {
    ADD_FAILURE() << "xdotool did not start: " << hand.errorString().toStdString();
    return;
  }
  // WaitFor handles events while it waits, so the drag's own loop keeps running as xdotool moves
  // the pointer; the wait ends after 20 s at the latest.
  EXPECT_TRUE(WaitFor([&] { return hand.state() == QProcess::NotRunning; }, 20000)) << "the drag did not end";
  EXPECT_EQ(hand.exitCode(), 0) << hand.readAllStandardError().toStdString();
  // A short pause so the drop's results are handled before the test looks at them.
  QTest::qWait(200);
}

// Searches depth first, in model order, and returns the first row whose Column text equals Text,
// or starts with it under Qt::MatchStartsWith. Children are reached through column 0, and the
// parents of the row found are expanded so it can be shown.
QModelIndex TJourney::FindRow(QAbstractItemView &View, const QString &Text, int Column, Qt::MatchFlags Flags) const {
  QAbstractItemModel *model = View.model();
  if (!model) return {};
  std::function<QModelIndex(const QModelIndex &)> search = [&](const QModelIndex &Parent) -> QModelIndex {
    for (int r = 0; r < model->rowCount(Parent); ++r) {
      const QModelIndex i = model->index(r, Column, Parent);
      const QString shown = i.data().toString();
      if (Flags.testFlag(Qt::MatchStartsWith) ? shown.startsWith(Text) : shown == Text) return i;
      const QModelIndex first = model->index(r, 0, Parent);
      // Rows a model fetches lazily are fetched before their children are looked at.
      if (model->canFetchMore(first)) model->fetchMore(first);
      // Children some trees make only when their node opens: opened as a user would.
      if (model->hasChildren(first) && model->rowCount(first) == 0)
        if (auto *tree = qobject_cast<QTreeView *>(&View)) tree->expand(first);
      // A match deeper down wins over later rows at this level.
      if (const QModelIndex found = search(first); found.isValid()) return found;
    }
    return {};
  };
  const QModelIndex found = search({});
  if (auto *tree = qobject_cast<QTreeView *>(&View))
    for (QModelIndex p = found.parent(); p.isValid(); p = p.parent()) tree->expand(p);
  return found;
}

// Lists column 0 of every row, depth first, each indented by two spaces per level, such as
// "Project\n  Folder".
QString TJourney::RowTexts(QAbstractItemView &View) const {
  QAbstractItemModel *model = View.model();
  QStringList out;
  std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &Parent, int Depth) {
    for (int r = 0; model && r < model->rowCount(Parent); ++r) {
      const QModelIndex i = model->index(r, 0, Parent);
      out << QString(Depth * 2, QLatin1Char(' ')) + i.data().toString();
      walk(i, Depth + 1);
    }
  };
  walk({}, 0);
  return out.join(QLatin1Char('\n'));
}

// Collects every row of column 0, depth first with parents before their children, that Keep
// accepts, or all of them when Keep is empty.
QList<QModelIndex> TJourney::ModelRows(QAbstractItemModel *Model, const std::function<bool(const QModelIndex &)> &Keep) {
  QList<QModelIndex> out;
  if (!Model) return out;
  std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &Parent) {
    for (int r = 0; r < Model->rowCount(Parent); ++r) {
      const QModelIndex i = Model->index(r, 0, Parent);
      if (!Keep || Keep(i)) out << i;
      walk(i);
    }
  };
  walk({});
  return out;
}

// Only project and folder rows of the project tree count as places.
QList<QModelIndex> TJourney::PlaceRows() const {
  return ModelRows(ProjectView().model(), [](const QModelIndex &I) {
    const auto kind = TTreeNodeKind(I.data(TProjectTreeVM::KindRole).toInt());
    return kind == TTreeNodeKind::Project || kind == TTreeNodeKind::Folder;
  });
}

QList<QModelIndex> TJourney::ItemRows(std::optional<TItemNodeKind> Kind) const {
  // Without a kind, all rows of the item tree.
  if (!Kind) return ModelRows(ItemTree().Model());
  return ModelRows(ItemTree().Model(),
                   [&](const QModelIndex &I) { return TItemNodeKind(I.data(TItemTreeModel::KindRole).toInt()) == *Kind; });
}

// Expands every ancestor and then scrolls, so the row can be seen.
void TJourney::RevealRow(QAbstractItemView &View, const QModelIndex &Index) {
  if (auto *tree = qobject_cast<QTreeView *>(&View))
    for (QModelIndex p = Index.parent(); p.isValid(); p = p.parent()) tree->expand(p);
  View.scrollTo(Index);
}

// Scrolls first, so the row's rectangle is in the viewport.
QPoint TJourney::RowPoint(QAbstractItemView &View, const QModelIndex &Index) const {
  View.scrollTo(Index);
  const QRect r = View.visualRect(Index);
  // Left part of the text, clear of the expander and the right edge.
  return QPoint(r.left() + qMin(r.width() / 2, 40), r.center().y());
}

// The click goes to the viewport, where the view takes mouse events for its rows.
void TJourney::ClickRow(QAbstractItemView &View, const QModelIndex &Index, Qt::KeyboardModifiers Mods) {
  EXPECT_TRUE(Index.isValid()) << "no such row";
  if (!Index.isValid()) return;
  QWidget *viewport = View.viewport();
  expectClickable(*viewport);
  QPointer<QWidget> alive(viewport->window());
  // Aimed at the row, not at a point: rows a model sorts in while it reads
  // (a folder's files) move the others under the pointer.
  const QPersistentModelIndex row(Index);
  const std::optional<QPoint> at = aimAt(viewport, [&]() -> std::optional<QPoint> {
    // Nothing while the row is gone or not shown, so aimAt waits and fails if it stays that way.
    if (!row.isValid() || !View.visualRect(row).isValid()) return std::nullopt;
    return RowPoint(View, row);
  });
  if (at && alive) QTest::mouseClick(alive->windowHandle(), Qt::LeftButton, Mods, *at);
}

void TJourney::DoubleClickRow(QAbstractItemView &View, const QModelIndex &Index) {
  EXPECT_TRUE(Index.isValid()) << "no such row";
  if (!Index.isValid()) return;
  // The point is worked out once, before the double click; DoubleClick aims at that fixed point.
  DoubleClick(View.viewport(), RowPoint(View, Index));
}

void TJourney::RightClickRow(QAbstractItemView &View, const QModelIndex &Index, const QStringList &Path,
                             const QList<QStringList> &Then) {
  EXPECT_TRUE(Index.isValid()) << "no such row";
  if (!Index.isValid()) return;
  ChoosePopup(Path);
  for (const QStringList &p : Then) ChoosePopup(p);
  // Counts the row's popup and each of the following ones; the wait below lasts until the queue
  // has shrunk by more than Then's count. From an empty queue with two entries in Then, it waits
  // until all three are taken.
  const size_t before = FPopups.size();
  RightClick(View.viewport(), RowPoint(View, Index));
  WaitFor([&] { return FPopups.size() + Then.size() < before; });
}

// Sends one key with modifiers to the focus widget of W's window, after W has taken the focus.
void TJourney::Key(QWidget *W, int Key, Qt::KeyboardModifiers Mods) {
  if (!W) return;
  // Keys go to the focus of the active window, as the window system gives them.
  W->activateWindow();
  QApplication::setActiveWindow(W->window());
  W->setFocus(Qt::OtherFocusReason);
  // Reports the failure if W does not get the focus, and still sends the key.
  EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == W; }))
      << "no focus for the key: " << describe(*W).toStdString();
  // Sent to the window, not to W, so it reaches the focus widget through the application as a
  // keyboard's key would.
  QTest::keyClick(W->window()->windowHandle(), Qt::Key(Key), Mods);
}

void TJourney::Type(QWidget *W, const QString &Text) {
  if (!W) return;
  // An editable combo box takes its text through its line edit.
  if (auto *combo = qobject_cast<QComboBox *>(W); combo && combo->lineEdit()) W = combo->lineEdit();
  Click(W);
  W->setFocus(Qt::MouseFocusReason);
  // Ctrl+A selects what is there, so the typed text replaces it; for empty text, Delete removes
  // the selection.
  QTest::keyClick(W, Qt::Key_A, Qt::ControlModifier);
  if (Text.isEmpty()) QTest::keyClick(W, Qt::Key_Delete);
  TypeMore(W, Text);
}

// Adds text at the cursor without clearing anything first.
void TJourney::TypeMore(QWidget *W, const QString &Text) {
  for (const QChar c : Text) {
    // Capitals with Shift, as on a keyboard: a capital without it reads as Caps Lock
    // (the login form warns of it, and grows).
    if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
      QTest::keyClick(W, char(c.unicode()), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
    else  // a key the test keyboard has no code for: the text alone, as an input method gives it
      QTest::sendKeyEvent(QTest::Click, W, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

// The first element names a menu in the menu bar and the rest the path inside it; for ["File",
// "Open"] the File menu is clicked and its popup then gets ["Open"].
void TJourney::ChooseMenu(const QStringList &Path) {
  auto *bar = Main().menuBar();
  QAction *found = nullptr;
  for (QAction *a : bar->actions())
    if (plain(a->text()) == Path.value(0)) found = a;
  if (!found) {
    ADD_FAILURE() << "no menu " << Path.value(0).toStdString();
    return;
  }
  // Queued before the click, since the popup's handler runs as soon as it shows.
  ChoosePopup(Path.mid(1));
  const size_t before = FPopups.size();
  Click(bar, bar->actionGeometry(found).center());
  // Waits until the front popup step has been taken.
  WaitFor([&] { return FPopups.size() < before; });
  // The window runs a command once the click that chose it has been handled.
  Answers();
}

// Types Path into the file dialog's name field and accepts it, trying up to five times while the
// dialog stays open.
void TJourney::AcceptFileDialog(QDialog &Dialog, const QString &Path) {
  auto *name = Dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
  if (!name) {
    ADD_FAILURE() << "no name field in " << describe(Dialog).toStdString();
    // Without the name field nothing can be typed, so the dialog is rejected.
    return Dialog.reject();
  }
  Type(name, Path);
  auto *box = Dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
  QPointer<QDialog> alive(&Dialog);
  // A folder typed into a folder chooser is first opened, then chosen; a
  // click that only closed the completer popping up under load is given again.
  for (int i = 0; i < 5 && alive && alive->isVisible(); ++i) {
    // Each try after the first waits up to half a second for the dialog to close by itself.
    if (i > 0) WaitFor([&] { return !alive || !alive->isVisible(); }, 500);
    if (!alive || !alive->isVisible()) break;
    // The name field's completer pops up once the folder is read; a click
    // would only close it, so it goes first as a user's Escape would.
    if (QWidget *popup = QApplication::activePopupWidget()) popup->close();
    // The dialog clears the field when the folder it reads late selects nothing;
    // the user types the name again (a folder already opened is chosen as it is).
    auto *files = qobject_cast<QFileDialog *>(&Dialog);
    // A folder the dialog already shows counts as opened, and is chosen without typing its name
    // again.
    const bool opened = files && QFileInfo(Path).isDir() &&
                        QFileInfo(files->directory().absolutePath()) == QFileInfo(Path);
    if (name->text() != Path && !opened) Type(name, Path);
    // The last button in the accept role is used.
    QAbstractButton *accept = nullptr;
    if (box)
      for (QAbstractButton *b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) accept = b;
    // A disabled or missing accept button is replaced by Return in the name field.
    if (accept && accept->isEnabled())
      Click(accept);
    else
      Key(name, Qt::Key_Return);
  }
}

// Clicks the first visible button whose plain text is Text, so "&Finish" matches "Finish".
void TJourney::ClickButton(QWidget *Dialog, const QString &Text) {
  for (QAbstractButton *b : Dialog->findChildren<QAbstractButton *>())
    if (plain(b->text()) == Text && b->isVisible()) return Click(b);
  ADD_FAILURE() << "no button \"" << Text.toStdString() << "\" in " << describe(*Dialog).toStdString();
}

// Gives the first visible web view under Parent, or null.
QWebEngineView *TJourney::WebView(QWidget *Parent) const {
  for (QWebEngineView *v : Parent->findChildren<QWebEngineView *>())
    if (v->isVisible()) return v;
  return nullptr;
}

QVariant TJourney::RunScript(QWebEngineView &View, const QString &Script, int TimeoutMs) {
  // The result is shared with the callback, so a result that arrives after the timeout writes to
  // storage that still exists.
  auto result = std::make_shared<std::optional<QVariant>>();
  View.page()->runJavaScript(Script, [result](const QVariant &V) { *result = V; });
  WaitFor([&] { return result->has_value(); }, TimeoutMs);
  // An invalid QVariant when no result came in time.
  return result->value_or(QVariant());
}

bool TJourney::WaitForElement(QWebEngineView &View, const QString &Selector, int TimeoutMs) {
  // Each probe may take up to 2 s; the whole wait up to TimeoutMs.
  const QString script = QStringLiteral("!!document.querySelector(%1)").arg(jsString(Selector));
  return WaitFor([&] { return RunScript(View, script, 2000).toBool(); }, TimeoutMs);
}

// Clicks the first visible element matching Selector, waits until it has the focus, then replaces
// its content with Text.
void TJourney::TypeIntoElement(QWebEngineView &View, const QString &Selector, const QString &Text) {
  // The element's centre in the view, once scrolled into sight.
  const QVariant rect = RunScript(View, QStringLiteral("(function(){var e=[...document.querySelectorAll(%1)].find("
                                                       "x=>x.offsetParent!==null); if(!e) return null; e.scrollIntoView();"
                                                       "var r=e.getBoundingClientRect(); return [r.left+r.width/2, r.top+r.height/2];})()")
                                            .arg(jsString(Selector)));
  const QVariantList centre = rect.toList();
  // The script gives null when no element is visible, so anything other than two numbers means
  // there is none.
  if (centre.size() != 2) {
    ADD_FAILURE() << "no visible element " << Selector.toStdString();
    return;
  }
  const QPoint at(int(centre[0].toDouble()), int(centre[1].toDouble()));
  // The keys and the click go to the view's focus proxy when it has one, otherwise to the view
  // itself.
  QWidget *target = View.focusProxy() ? View.focusProxy() : &View;
  Click(target, at);
  // Waits up to 5 s for the page to give the element the focus.
  WaitFor([&] {
    return RunScript(View, QStringLiteral("document.activeElement && document.activeElement.matches(%1)").arg(jsString(Selector)))
        .toBool();
  }, 5000);
  // What is there goes, as with Type.
  QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
  TypeMore(target, Text);
  // The page takes the keys in its own time; a click after them must not overtake them.
  WaitFor([&] {
    const QString typed = RunScript(View, QStringLiteral("(function(){var e=document.activeElement; if(!e) return '';"
                                                         "return e.value !== undefined ? e.value : e.innerText;})()"))
                              .toString();
    // Done when the element's value ends with the last four characters typed, or with all of them
    // when there are fewer; for "hello" that is "ello". Empty text is done at once.
    return typed.endsWith(Text.right(qMin(Text.size(), qsizetype(4))));
  }, 3000);
}

// Makes a single-quoted JavaScript literal. Backslashes are doubled before quotes are escaped, so
// the backslash added before a quote is not doubled again; a'b becomes 'a\'b'.
QString TJourney::jsString(const QString &Text) {
  QString out = Text;
  out.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
  return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// Handles events while it waits, and tells whether the condition held before the timeout.
bool TJourney::WaitFor(const std::function<bool()> &Condition, int TimeoutMs) {
  return QTest::qWaitFor(Condition, TimeoutMs);
}

// A zero-time timer runs only once the event loop gets to it, so everything posted before it has
// been handled by then; true when that happened in time.
bool TJourney::Answers(int TimeoutMs) {
  auto answered = std::make_shared<bool>(false);
  QTimer::singleShot(0, qApp, [answered] { *answered = true; });
  return WaitFor([&] { return *answered; }, TimeoutMs);
}

// ---- The notebook

std::shared_ptr<qor::db::Connection> TJourney::Database() const { return Controller().Connection().DBConnection(); }

// Runs on the connection of the running program, so it needs the program running.
QList<QStringList> TJourney::Rows(const QString &Sql, const qor::db::Params &Params) const { return RowsOf(*Database(), Sql, Params); }

// Gives each result row as texts, one per column; NULL becomes a null QString, which compares
// equal to an empty one.
QList<QStringList> TJourney::RowsOf(qor::db::Connection &Connection, const QString &Sql, const qor::db::Params &Params) {
  QList<QStringList> rows;
  auto st = Connection.prepare(Sql);
  st->bindAll(Params);
  st->execute();
  while (st->next()) {
    QStringList row;
    for (int c = 0; c < st->columnCount(); ++c)
      row << (st->isNull(c) ? QString() : qor::db::toText(st->value(c, qor::db::ValueType::Text)));
    rows << row;
  }
  return rows;
}

QString TJourney::Text(const QString &Sql, const qor::db::Params &Params) const {
  const auto rows = Rows(Sql, Params);
  // The first cell of the first row, or an empty string when there is none.
  return rows.isEmpty() || rows.first().isEmpty() ? QString() : rows.first().first();
}

// 0 when there is no row, the value is NULL or it is not a whole number.
qint64 TJourney::Int(const QString &Sql, const qor::db::Params &Params) const { return Text(Sql, Params).toLongLong(); }

// True once queueRemoteWizard has recorded a notebook, whether the program ran or not.
bool TJourney::Remote() const { return FRemote.has_value(); }

QString TJourney::StorageRoot() const { return Controller().StorageRoot(); }

std::optional<QByteArray> TJourney::StoredBytes(const QString &RelativePath) const {
  // A remote notebook keeps its files on the WebDAV server, so they are read from there.
  if (FRemote) {
    TWebDAVClient client(FRemote->WebDAVUrl, FRemote->WebDAVUser, FRemote->WebDAVPassword);
    return client.DownloadToStream(RelativePath);
  }
  QFile f(QDir(StorageRoot()).filePath(RelativePath));
  // nullopt when the file is missing or cannot be read.
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}

QStringList TJourney::StoredFiles() const {
  // Lists files as the storage holds them on disk, hidden ones included, as paths relative to the
  // root and sorted.
  const QString root = FRemote ? FRemote->WebDAVRoot : StorageRoot();
  QStringList out;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
  out.sort();
  return out;
}

// Waits for the program to finish what it is busy with: up to 120 s for progress dialogs and
// popups to go, then up to 60 s for preview queues.
void TJourney::WaitUntilIdle() {
  // Long work shows its progress until done.
  WaitFor(
      [] {
        for (QWidget *w : QApplication::topLevelWidgets())
          if (qobject_cast<QProgressDialog *>(w) && w->isVisible()) return false;
        return QApplication::activePopupWidget() == nullptr;
      },
      120000);
  // Any popup still open after the wait is closed, innermost first.
  for (QWidget *w = QApplication::activePopupWidget(); w; w = QApplication::activePopupWidget()) w->close();
  // Pictures and values of files just added or shown are made a tick at a time.
  WaitFor(
      [this] {
        for (const TPreviewQueue *q : Main().findChildren<TPreviewQueue *>())
          if (q->IsRunning()) return false;
        return true;
      },
      60000);
  // The condition never holds, so this simply handles events for 50 ms.
  WaitFor([] { return false; }, 50);
  // Events posted during that time are handled before the test goes on.
  Answers();
}

}  // namespace journey
