// The database server goes away while the user works and comes back later:
// an edit saved while it is gone offers the reconnect, the offer answered
// while it is still down fails cleanly, the trees stay usable meanwhile, and
// once the server is back the next action reconnects, the trees show what is
// stored and nothing saved is lost. A MariaDB server of the journey's own is
// stopped and started again (the test service of the other tests stays up).
#include <QComboBox>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "files/StallingProxy.h"
#include "OwnMariaDb.h"
#include "files/frame_ContentViewer.h"
#include "ConnectionModule.h"
#include "Journey.h"
#include "WanderSteps.h"
#include "JourneySteps.h"
#include "db/MariaDbConnection.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_MainController.h"
#include "TreePath.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "templates/unit_ServiceImporter.h"
#include "unit_DataModel.h"
#include "startup/unit_Session.h"

using journey::TJourney;
using journey::TOwnMariaDb;

namespace {

qint64 titled(TJourney &J, const QString &Title) {
  return J.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE Title = ? AND IsDeleted = 0"), {Title});
}

// Edits the selected procedure's title through Item > Edit; BeforeSave runs
// while the dialog is open. A save that failed keeps the dialog open: the
// user cancels it then.
void renameSelected(TJourney &J, const QString &Title, const std::function<void()> &BeforeSave = {}) {
  J.OnDialog(QStringLiteral("dlgAction"), [&J, Title, BeforeSave](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), Title);
    if (BeforeSave) BeforeSave();
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  J.ChooseMenu({QStringLiteral("Item"), QStringLiteral("Edit")});
}

// A new project, shown in the item tree, holding one new procedure.
void newProjectWithProcedure(TJourney &J, const QString &Project, const QString &Procedure) {
  J.OnDialog(QStringLiteral("dlgProject"), [&](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), Project);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  J.Click(J.ProjectTree().BtnNewProject);
  J.ClickRow(J.ProjectView(), J.FindRow(J.ProjectView(), Project, 0, Qt::MatchStartsWith));
  ASSERT_TRUE(J.WaitFor([&] { return J.ItemTree().Location().ProjectID > 0; }));
  J.OnDialog(QStringLiteral("dlgAction"), [&](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), Procedure);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  J.ChoosePopup({QStringLiteral("New Procedure")});
  J.Click(J.ItemTree().BtnNew);
  ASSERT_EQ(titled(J, Procedure), 1) << "procedure not created";
}

// Presses Cancel on the progress window once it has been shown for 1.5 s;
// Before runs just ahead of the click.
class TCancelWhenShown {
 public:
  explicit TCancelWhenShown(TJourney &J, std::function<void()> Before = {}) {
    QObject::connect(&FTimer, &QTimer::timeout, [this, &J, Before = std::move(Before)] {
      QProgressDialog *d = nullptr;
      for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<QProgressDialog *>(w); p && p->isVisible()) d = p;
      if (!d || FCancelled) return;
      if (!FShown.isValid()) FShown.start();
      if (FShown.elapsed() < 1500) return;
      FCancelled = true;
      if (Before) Before();
      J.Click(d->findChild<QPushButton *>());
    });
    FTimer.start(50);
  }
  void Stop() { FTimer.stop(); }
  bool Cancelled() const { return FCancelled; }

 private:
  bool FCancelled = false;
  QElapsedTimer FShown;
  QTimer FTimer;
};

// The GUI thread's turns, watched from a thread of its own: a window held
// longer than a user would bear gets the relay let go, so that the test ends
// and says so.
class TTurnWatch {
 public:
  explicit TTurnWatch(TStallingProxy &Proxy) : FProxy(Proxy), FWatchdog([this] { guard(); }) {
    QObject::connect(&FTurns, &QTimer::timeout, [this] {
      const qint64 now = nowMs();
      if (FWatching) FLongestGap = std::max(FLongestGap, now - FLastTurn);
      FLastTurn = now;
    });
  }
  ~TTurnWatch() {
    FDone = true;
    FWatchdog.join();
  }
  void Start() { FTurns.start(20); }
  void Stop() { FTurns.stop(); }
  void Watch(bool On) {
    FLastTurn = nowMs();
    FWatching = On;
  }
  bool Held() const { return FHeld; }
  qint64 LongestGap() const { return FLongestGap; }

 private:
  static qint64 nowMs() {
    using Clock = std::chrono::steady_clock;
    return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
  }
  void guard() {
    while (!FDone) {
      if (FWatching && nowMs() - FLastTurn > 8000 && FProxy.Mode != TStallingProxy::Relay) {
        FHeld = true;
        FProxy.Mode = TStallingProxy::Relay;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  TStallingProxy &FProxy;
  std::atomic<qint64> FLastTurn{nowMs()};
  std::atomic<bool> FWatching{false}, FHeld{false}, FDone{false};
  qint64 FLongestGap = 0;
  QTimer FTurns;
  std::thread FWatchdog;  // last: it starts once the rest is there
};

}  // namespace

TEST(OutageJourney, RemoteDatabaseStoppedAndBackAroundAReconnect) {
  const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
  if (qEnvironmentVariableIsEmpty("QOR_TEST_WEBDAV_URL") || !TOwnMariaDb::Available()) {
    if (ci) FAIL() << "WebDAV test service or MariaDB server programs missing";
    GTEST_SKIP() << "WebDAV test service not started or MariaDB server not installed";
  }
  TJourney J;
  TOwnMariaDb server(J.Path(QStringLiteral("db-service")));
  ASSERT_TRUE(server.Start(false));
  const auto notebook = TJourney::MakeRemoteNotebook();
  ASSERT_TRUE(notebook.has_value());

  const QString project = QStringLiteral("Outage study"), before = QStringLiteral("Before the outage"),
                during = QStringLiteral("While the server is gone"), after = QStringLiteral("After the outage");
  const int code = J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Outage-secret1"), [&] {
    auto &items = J.ItemView();
    ASSERT_NO_FATAL_FAILURE(newProjectWithProcedure(J, project, before));
    J.ClickRow(items, J.FindRow(items, before));

    // Gone while the edit dialog is open; the offer is answered while it is still down.
    J.ExpectAsk(QStringLiteral("The connection to the database server was lost"), IPrompter::Yes);
    J.ExpectAsk(QStringLiteral("Could not reconnect to the server."), IPrompter::No);
    renameSelected(J, during, [&] { EXPECT_TRUE(server.Stop()); });
    // Reading the tree again fails as well; it keeps its rows, and the
    // pointer over them (every node asked for its flags and parent) finds
    // them whole.
    J.ExpectAsk(QStringLiteral("The connection to the database server was lost"), IPrompter::Yes);
    J.ExpectAsk(QStringLiteral("Could not reconnect to the server."), IPrompter::No);
    J.Key(&items, Qt::Key_F5);
    const QModelIndex row = items.model()->index(0, 0);
    ASSERT_TRUE(row.isValid()) << "the item tree lost its rows";
    for (int i = 0; i < 3; ++i) J.MoveMouse(items.viewport(), J.RowPoint(items, row) + QPoint(i * 20, 0));
    items.viewport()->repaint();

    // Back: the next action offers the reconnect again, which now succeeds.
    ASSERT_TRUE(server.Start(true));
    J.ExpectAsk(QStringLiteral("The connection to the database server was lost"), IPrompter::Yes);
    J.Key(&items, Qt::Key_F5);
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(items, before).isValid(); }))
        << "the item tree does not show what is stored: " << J.RowTexts(items).toStdString();
    EXPECT_EQ(titled(J, during), 0) << "the edit made while the server was gone was written";

    J.ClickRow(items, J.FindRow(items, before));
    renameSelected(J, after);
    EXPECT_EQ(titled(J, after), 1) << "the edit after the reconnect was not saved";
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Projects WHERE Title = ?"), {project}), 1);
    EXPECT_TRUE(J.WaitFor([&] { return J.FindRow(items, after).isValid(); })) << J.RowTexts(items).toStdString();
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(J.LogText().contains(QStringLiteral("Reconnected to the database server"))) << J.LogText().toStdString();
}

// Add File while the file server stalls, the database server stopped
// meanwhile, then Cancel: once both are back, nothing of the file is there
// (no row, no audit entry, no bytes), and the next file is added whole.
TEST(OutageJourney, RemoteAddFileCancelledWhileTheStoreStallsAndTheDatabaseIsGoneLeavesNothing) {
  const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
  if (qEnvironmentVariableIsEmpty("QOR_TEST_WEBDAV_URL") || !TOwnMariaDb::Available()) {
    if (ci) FAIL() << "WebDAV test service or MariaDB server programs missing";
    GTEST_SKIP() << "WebDAV test service not started or MariaDB server not installed";
  }
  TJourney J;
  TOwnMariaDb server(J.Path(QStringLiteral("db-service")));
  ASSERT_TRUE(server.Start(false));
  const auto notebook = TJourney::MakeRemoteNotebook();
  ASSERT_TRUE(notebook.has_value());
  TStallingProxy proxy{QUrl(notebook->WebDAVUrl)};
  journey::TRemoteNotebook relayed = *notebook;
  QUrl url(notebook->WebDAVUrl);
  url.setPort(proxy.Port());
  relayed.WebDAVUrl = url.toString();

  const QString project = QStringLiteral("Outage files"), proc = QStringLiteral("Run 1");
  const int code = J.RunRemoteNotebook(relayed, QStringLiteral("admin"), QStringLiteral("Outage-secret1"), [&] {
    auto &items = J.ItemView();
    ASSERT_TRUE(TServiceImporter(J.Session().DataModel()->Manager()).ImportAll(TJourney::ShippedFile("CSV")).Success);
    J.OnDialog(QStringLiteral("dlgProject"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), project);
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.Click(J.ProjectTree().BtnNewProject);
    J.ClickRow(J.ProjectView(), J.FindRow(J.ProjectView(), project, 0, Qt::MatchStartsWith));
    ASSERT_TRUE(J.WaitFor([&] { return J.ItemTree().Location().ProjectID > 0; }));
    J.OnDialog(QStringLiteral("dlgAction"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), proc);
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.ChoosePopup({QStringLiteral("New Procedure")});
    J.Click(J.ItemTree().BtnNew);
    ASSERT_EQ(titled(J, proc), 1) << "procedure not created";

    const QString source = J.Path(QStringLiteral("in/scan.dat"));
    QDir().mkpath(QFileInfo(source).absolutePath());
    {
      QFile f(source);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(3 * 1024 * 1024, 'u'));
    }
    const auto addFile = [&](const QString &Name) {
      J.OnDialog(QStringLiteral("dlgFile"), [&J, &source, Name](QDialog &D) {
        J.Type(J.Find<QComboBox>(QStringLiteral("FileOpenComboBox"), &D), source);
        J.Type(J.Find<QWidget>(QStringLiteral("edName"), &D), Name);
        auto *filter = J.Find<QComboBox>(QStringLiteral("FilterCombo"), &D);
        if (filter) filter->setCurrentIndex(filter->count() - 1);
        J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      });
      J.RightClickRow(items, J.FindRow(items, proc), {QStringLiteral("Add"), QStringLiteral("File...")});
    };
    const auto storedNamed = [&](const QString &Title) {
      QStringList out;
      for (QDirIterator it(notebook->WebDAVRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        if (const QString f = it.next(); f.contains(Title)) out << f;
      return out;
    };

    // The file server stops answering; while the bytes wait, the database
    // server goes too; then the user cancels.
    proxy.Mode = TStallingProxy::Stall;
    TCancelWhenShown cancel(J, [&] { EXPECT_TRUE(server.Stop()); });
    addFile(QStringLiteral("stalled"));
    cancel.Stop();
    ASSERT_TRUE(cancel.Cancelled());
    J.VerifyAllAnswered();

    // Both back: the next action reconnects; nothing of the cancelled file is there.
    proxy.Mode = TStallingProxy::Relay;
    ASSERT_TRUE(server.Start(true));
    J.ExpectAsk(QStringLiteral("The connection to the database server was lost"), IPrompter::Yes);
    J.Key(&items, Qt::Key_F5);
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(items, proc).isValid(); })) << J.RowTexts(items).toStdString();
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Files")), 0) << "a row without its bytes stayed";
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE Description LIKE 'Added file%'")), 0);
    EXPECT_TRUE(storedNamed(QStringLiteral("stalled")).isEmpty());

    addFile(QStringLiteral("answered"));
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Title = 'answered' AND Hash <> ''")), 1);
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE Description LIKE 'Added file%'")), 1);
    EXPECT_EQ(storedNamed(QStringLiteral("answered")).size(), 1);
  });
  EXPECT_EQ(code, 0);
}

// Save pressed while the server is gone: the dialog says why and stays open
// with what was typed; nothing of it is stored or left pending; once the
// server is back the same dialog saves it, once, with its audit row.
TEST(OutageJourney, RemoteSaveDuringTheOutageKeepsTheDialogOpenWithItsText) {
  const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
  if (qEnvironmentVariableIsEmpty("QOR_TEST_WEBDAV_URL") || !TOwnMariaDb::Available()) {
    if (ci) FAIL() << "WebDAV test service or MariaDB server programs missing";
    GTEST_SKIP() << "WebDAV test service not started or MariaDB server not installed";
  }
  TJourney J;
  TOwnMariaDb server(J.Path(QStringLiteral("db-service")));
  ASSERT_TRUE(server.Start(false));
  const auto notebook = TJourney::MakeRemoteNotebook();
  ASSERT_TRUE(notebook.has_value());

  const QString project = QStringLiteral("Outage save"), before = QStringLiteral("Typed before"),
                typed = QStringLiteral("Typed while the server is gone"), unrelated = QStringLiteral("Made afterwards");
  const int code = J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Outage-secret1"), [&] {
    auto &items = J.ItemView();
    ASSERT_NO_FATAL_FAILURE(newProjectWithProcedure(J, project, before));
    const qint64 id = J.Int(QStringLiteral("SELECT ID FROM Items WHERE Title = ?"), {before});
    const auto updates = [&] {
      return J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityId = ? AND Operation = 1"), {id});
    };
    const qint64 updatesBefore = updates();
    J.ClickRow(items, J.FindRow(items, before));

    J.OnDialog(QStringLiteral("dlgAction"), [&](QDialog &D) {
      auto *title = J.Find<QLineEdit>(QStringLiteral("edTitle"), &D);
      J.Type(title, typed);
      EXPECT_TRUE(server.Stop());
      // The reconnect is offered and fails: the failure is told in the next question, and nothing more.
      J.ExpectAsk(QStringLiteral("The connection to the database server was lost"), IPrompter::Yes);
      J.ExpectAsk(QStringLiteral("Could not reconnect to the server."), IPrompter::No);
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      J.VerifyAllAnswered();
      ASSERT_TRUE(D.isVisible()) << "the dialog closed on a failed save";
      EXPECT_EQ(title->text(), typed) << "what was typed is gone";

      // Back: Save offers the reconnect once more, then stores what was typed.
      ASSERT_TRUE(server.Start(true));
      J.SetPromptRule([](IPrompter::Kind Kind, const QString &Text, IPrompter::Buttons) -> std::optional<IPrompter::Button> {
        if (Kind == IPrompter::Kind::Question && Text.contains(QStringLiteral("The connection to the database server was lost")))
          return IPrompter::Yes;
        return std::nullopt;
      });
      for (int i = 0; i < 2 && D.isVisible(); ++i) J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      J.SetPromptRule({});
      EXPECT_FALSE(D.isVisible()) << "the dialog did not save once the server was back";
      if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    });
    J.ChooseMenu({QStringLiteral("Item"), QStringLiteral("Edit")});
    EXPECT_EQ(titled(J, typed), 1) << "what was typed in the outage was not saved once the server was back";
    EXPECT_EQ(titled(J, before), 0);
    EXPECT_EQ(updates(), updatesBefore + 1) << "one save, one audit row";

    // Nothing of the failed save rides along with the next, unrelated change.
    J.OnDialog(QStringLiteral("dlgAction"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), unrelated);
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.ChoosePopup({QStringLiteral("New Procedure")});
    J.Click(J.ItemTree().BtnNew);
    EXPECT_EQ(titled(J, unrelated), 1);
    EXPECT_EQ(updates(), updatesBefore + 1);
  });
  EXPECT_EQ(code, 0);
}

// The remote notebook reached through a relay that can stall MariaDB, with
// the stall timeout of the connections made meanwhile (none given: the
// program's own); both as before when it goes.
struct TStallableNotebook {
  explicit TStallableNotebook(const journey::TRemoteNotebook &Notebook, std::optional<int> StallTimeoutSeconds = std::nullopt)
      : Proxy(Notebook.Server.toStdString(), Notebook.Port.toInt()), Relayed(Notebook) {
    Relayed.Port = QString::number(Proxy.Port());
    if (StallTimeoutSeconds) TConnectionModule::StallTimeoutSeconds = *StallTimeoutSeconds;
  }
  ~TStallableNotebook() {
    Proxy.Mode = TStallingProxy::Relay;
    TConnectionModule::StallTimeoutSeconds = SavedTimeout;
  }
  TStallingProxy Proxy;
  journey::TRemoteNotebook Relayed;
  const int SavedTimeout = TConnectionModule::StallTimeoutSeconds;
};

// A keep-alive ping that a stalled server holds is broken off at quit: the
// program ends at once, not when the ping's stall timeout runs out.
TEST(OutageJourney, RemoteQuitWhileAStalledServerHoldsTheKeepAliveEndsAtOnce) {
  TJourney J;
  const auto notebook = TJourney::MakeRemoteNotebook();
  if (!notebook) {
    if (qEnvironmentVariable("CI") == QLatin1String("true")) FAIL() << "MariaDB or WebDAV test service missing";
    GTEST_SKIP() << "MariaDB or WebDAV test service not started";
  }
  TStallableNotebook stallable(*notebook, 90);
  TStallingProxy &proxy = stallable.Proxy;
  QElapsedTimer quitting;
  const int code = J.RunRemoteNotebook(stallable.Relayed, QStringLiteral("admin"), QStringLiteral("Stall-secret1"), [&] {
    ASSERT_NO_FATAL_FAILURE(newProjectWithProcedure(J, QStringLiteral("Quit in a stall"), QStringLiteral("Before the stall")));
    proxy.Mode = TStallingProxy::Stall;
    QTimer *keepAlive = J.Controller().KeepAliveTimer();
    ASSERT_NE(keepAlive, nullptr);
    keepAlive->start(10);
    ASSERT_TRUE(J.WaitFor([&] { return J.Controller().KeepAliveRunning(); }));
    keepAlive->stop();
    // The ping has reached the stalled server (it waits there for 90 s).
    J.WaitFor([] { return false; }, 500);
    ASSERT_TRUE(J.Controller().KeepAliveRunning());
    quitting.start();
  });
  const qint64 quitMs = quitting.elapsed();
  EXPECT_EQ(code, 0);
  EXPECT_LT(quitMs, 30000) << "the quit waited " << quitMs << " ms on the stalled keep-alive";
  EXPECT_TRUE(J.LogText().contains(QStringLiteral("did not answer the keep-alive ping")));
}

// The database server stalls (the socket stays open, nothing comes back),
// with the program's own limits: the keep-alive pings it and tries to
// reconnect while the window keeps turning; the next action gets the outage
// message at once; a save caught by the stall gets it within a few seconds,
// leaves nothing in the database, and is the only message of the outage;
// once the server answers, work goes on.
TEST(OutageJourney, RemoteStalledDatabaseServerKeepsTheWindowTurning) {
  TJourney J;
  const auto notebook = TJourney::MakeRemoteNotebook();
  if (!notebook) {
    if (qEnvironmentVariable("CI") == QLatin1String("true")) FAIL() << "MariaDB or WebDAV test service missing";
    GTEST_SKIP() << "MariaDB or WebDAV test service not started";
  }
  TStallableNotebook stallable(*notebook);
  TStallingProxy &proxy = stallable.Proxy;
  const journey::TRemoteNotebook &relayed = stallable.Relayed;

  TTurnWatch turns(proxy);

  // Rows as the server holds them, read past the relay.
  const qor::db::MariaDbParams direct = journey::ServerParams(*notebook);
  const auto stored = [&](const QString &Sql, const qor::db::Params &Params = {}) {
    qor::db::MariaDbConnection c(direct);
    return qor::db::toInt(c.scalar(Sql, Params, qor::db::ValueType::Integer));
  };

  const QString project = QStringLiteral("Stalled server"), before = QStringLiteral("Named before the stall"),
                during = QStringLiteral("Saved into the stall"), after = QStringLiteral("Made after the stall");
  // What the default application is asked to open: the journey's, not the desktop's.
  journey::wandering::TOpenedFiles opened;
  const int code = J.RunRemoteNotebook(relayed, QStringLiteral("admin"), QStringLiteral("Stall-secret1"), [&] {
    auto &items = J.ItemView();
    turns.Start();
    journey::ImportReferenceData(J);
    ASSERT_NO_FATAL_FAILURE(newProjectWithProcedure(J, project, before));
    const qint64 id = stored(QStringLiteral("SELECT ID FROM Items WHERE Title = ?"), {before});
    const auto updates = [&] {
      return stored(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityId = ? AND Operation = 1"), {id});
    };
    // A file opened in another program: the opened-file tracker looks at it every few seconds, stall or not.
    const QString source = J.Path(QStringLiteral("in/readings.csv"));
    QDir().mkpath(QFileInfo(source).absolutePath());
    {
      QFile f(source);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("x;y\n1;2\n");
    }
    journey::AddFile(J, before, source, QStringLiteral("readings"));
    const qint32 fileId = qint32(stored(QStringLiteral("SELECT Id FROM Files WHERE Title = 'readings'")));
    ASSERT_GT(fileId, 0);
    const QModelIndex fileNode = J.ItemTree().Model()->IndexOfFile(fileId);
    if (auto *tree = qobject_cast<QTreeView *>(&items))
      for (QModelIndex p = fileNode.parent(); p.isValid(); p = p.parent()) tree->expand(p);
    J.DoubleClickRow(items, fileNode);
    ASSERT_TRUE(J.WaitFor([&] { return !opened.Opened.isEmpty(); }, 30000)) << "the file was not opened in another program";
    // The file's picture, values and view are read before the stall: a read
    // the window makes itself meets the stall with its own short limit, which
    // is not what this watch is about.
    ASSERT_TRUE(J.WaitFor([&] { return J.Main().ContentViewer->CurrentFileId() == fileId; }, 30000))
        << "the file was not shown";
    J.WaitUntilIdle();
    const qint64 updatesBefore = updates();

    // The keep-alive meets the stalled server: its ping and reconnect wait
    // on a worker until their timeouts, and the window turns meanwhile
    // (the tracker's look at the opened file too).
    proxy.Mode = TStallingProxy::Stall;
    turns.Watch(true);
    QTimer *keepAlive = J.Controller().KeepAliveTimer();
    ASSERT_NE(keepAlive, nullptr);
    keepAlive->start(50);
    const bool gaveUp =
        J.WaitFor([&] { return J.LogText().contains(QStringLiteral("Reconnecting to the database server")); }, 40000);
    keepAlive->start(TMainController::KeepAliveMs);
    turns.Watch(false);
    EXPECT_FALSE(turns.Held()) << "the window stood still while the stalled server was pinged";
    EXPECT_LT(turns.LongestGap(), 1000) << "the window stood still for " << turns.LongestGap() << " ms";
    EXPECT_TRUE(gaveUp) << "the keep-alive did not give up on the stalled server";

    // The server answers again; the next action offers the reconnect at
    // once, and the trees show what is stored.
    proxy.Mode = TStallingProxy::Relay;
    J.ExpectAsk(QStringLiteral("The connection to the database server was lost"), IPrompter::Yes);
    QElapsedTimer offered;
    offered.start();
    J.Key(&items, Qt::Key_F5);
    J.VerifyAllAnswered();
    EXPECT_LT(offered.elapsed(), 5000) << "the outage message waited on the server";
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(items, before).isValid(); })) << J.RowTexts(items).toStdString();

    // A save the stall catches half-way: it ends within the stall timeout
    // with the outage message (answered once the server is back), the
    // dialog keeps the text, and nothing of it reached the database.
    int offers = 0;
    J.SetPromptRule([&](IPrompter::Kind Kind, const QString &Text, IPrompter::Buttons) -> std::optional<IPrompter::Button> {
      if (Kind != IPrompter::Kind::Question || !Text.contains(QStringLiteral("The connection to the database server was lost")))
        return std::nullopt;
      ++offers;
      proxy.Mode = TStallingProxy::Relay;
      return IPrompter::Yes;
    });
    J.ClickRow(items, J.FindRow(items, before));
    J.OnDialog(QStringLiteral("dlgAction"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), during);
      proxy.Mode = TStallingProxy::Stall;
      QElapsedTimer saving;
      saving.start();
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      EXPECT_LT(saving.elapsed(), 10000) << "the save waited on the stalled server";
      EXPECT_EQ(offers, 1) << "no outage message";
      ASSERT_TRUE(D.isVisible()) << "the dialog closed on a failed save";
      EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM Items WHERE Title = ?"), {during}), 0) << "half a save was stored";
      EXPECT_EQ(updates(), updatesBefore) << "an audit row of a save that failed";
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      EXPECT_FALSE(D.isVisible()) << "the dialog did not save once the server was back";
      if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    });
    J.ChooseMenu({QStringLiteral("Item"), QStringLiteral("Edit")});
    J.SetPromptRule({});
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM Items WHERE Title = ?"), {during}), 1);
    EXPECT_EQ(updates(), updatesBefore + 1) << "one save, one audit row";

    // Work goes on.
    J.OnDialog(QStringLiteral("dlgAction"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), after);
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.ChoosePopup({QStringLiteral("New Procedure")});
    J.Click(J.ItemTree().BtnNew);
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM Items WHERE Title = ? AND IsDeleted = 0"), {after}), 1);
    turns.Stop();
  });
  EXPECT_EQ(code, 0);
}

// File > Import Package... while the file server stalls: the package names
// stored bytes by their hash, and the import waits for the store on a worker
// while the window keeps turning under the progress window; Cancel there
// leaves nothing of the package (no row, no audit row, no bytes). Once the
// server answers, the same package comes in whole, bytes included.
TEST(OutageJourney, RemotePackageImportWhileTheStoreStallsKeepsTheWindowTurningAndCancelLeavesNothing) {
  TJourney J;
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TStallingProxy proxy{QUrl(notebook->WebDAVUrl)};
  journey::TRemoteNotebook relayed = *notebook;
  QUrl url(notebook->WebDAVUrl);
  url.setPort(proxy.Port());
  relayed.WebDAVUrl = url.toString();

  TTurnWatch turns(proxy);

  const QString proc = QStringLiteral("Scanned"), imported = QStringLiteral("imported scan");
  const int code = J.RunRemoteNotebook(relayed, QStringLiteral("admin"), QStringLiteral("Import-secret1"), [&] {
    journey::ImportReferenceData(J);
    ASSERT_NO_FATAL_FAILURE(newProjectWithProcedure(J, QStringLiteral("Packages"), proc));
    const QString source = J.Path(QStringLiteral("in/scan.csv"));
    QDir().mkpath(QFileInfo(source).absolutePath());
    const QByteArray bytes = QByteArray("x;y\n") + QByteArray(256 * 1024, '7');
    {
      QFile f(source);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(bytes);
    }
    journey::AddFile(J, proc, source, QStringLiteral("scan"));
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    ASSERT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Hash = ?"), {hash}), 1) << "the source file was not stored";

    // Two items whose files name the stored bytes.
    const QJsonArray files{QJsonObject{{"title", imported}, {"hash", hash}, {"fileTypeExt", ".csv"}}};
    const QString package = J.Path(QStringLiteral("scans.qorpkg"));
    {
      QFile f(package);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(
          QJsonDocument(QJsonObject{{"version", 1},
                                    {"items", QJsonArray{QJsonObject{{"title", "Imported A"}, {"level", 1}, {"files", files}},
                                                         QJsonObject{{"title", "Imported B"}, {"level", 1}, {"files", files}}}}})
              .toJson());
    }
    const auto storedImports = [&] { return J.StoredFiles().filter(imported); };
    const QString importedRows = QStringLiteral("SELECT COUNT(*) FROM Items WHERE Title LIKE 'Imported %'");
    const QString importedAudit = QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE Description LIKE '%scans.qorpkg%'");

    // The file server stops answering; the user cancels the import that waits on it.
    proxy.Mode = TStallingProxy::Stall;
    TCancelWhenShown cancel(J);
    turns.Start();
    turns.Watch(true);
    J.ExpectInform(QStringLiteral("The import was cancelled. Nothing of the package was stored."));
    journey::ImportPackage(J, package);
    turns.Watch(false);
    turns.Stop();
    cancel.Stop();
    EXPECT_FALSE(turns.Held()) << "the window stood still while the import waited on the stalled file server";
    EXPECT_LT(turns.LongestGap(), 1000) << "the window stood still for " << turns.LongestGap() << " ms";
    EXPECT_TRUE(cancel.Cancelled()) << "no progress window to cancel";
    proxy.Mode = TStallingProxy::Relay;
    EXPECT_EQ(J.Int(importedRows), 0) << "rows of the cancelled import stayed";
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Files")), 1);
    EXPECT_EQ(J.Int(importedAudit), 0);
    EXPECT_TRUE(storedImports().isEmpty()) << storedImports().join(QLatin1Char(' ')).toStdString();

    // The server answers: the package comes in whole, with the bytes and the items shown.
    J.ExpectInform(QStringLiteral("Import complete. 2 items, 0 templates imported."));
    journey::ImportPackage(J, package);
    EXPECT_FALSE(J.Prompts().last().contains(QStringLiteral("without contents"))) << J.Prompts().last().toStdString();
    EXPECT_EQ(J.Int(importedRows), 2);
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Title = ? AND Hash = ?"), {imported, hash}), 2);
    EXPECT_EQ(J.Int(importedAudit), 2 + 2 + 1) << "an audit row for each item and file, and one for the project";
    const QStringList landed = storedImports();
    ASSERT_EQ(landed.size(), 2);
    for (const QString &path : landed) EXPECT_EQ(J.StoredBytes(path), bytes) << path.toStdString();
    EXPECT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), QStringLiteral("Imported B")).isValid(); }))
        << J.RowTexts(J.ItemView()).toStdString();
  });
  EXPECT_EQ(code, 0);
}
