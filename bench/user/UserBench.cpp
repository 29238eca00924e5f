// What a user does, through the real window on a large notebook: the program
// runs in this process as the journeys run it (RunProgram, every wiring unit,
// input events), on a generated notebook of 500 projects, 100,000 items,
// 1,000,000 values, 200,000 file records and 1,000,000 audit rows. Each step
// is timed from the input to its result painted, beside the statements the
// step ran, recorded on the program's connection and run again alone in the
// same run, and their ratio, and the window thread's processor time (the
// step's own cost, which the machine's load does not stretch). Then the longest event-loop stall while the
// preview queue renders 1,000 stored files, while a 1 GB download runs
// (WebDAV test service) and while a 1 GB stored file of the remote notebook
// is opened (twice: fetched, then from the copy kept) and its copy saved
// again (hashed, uploaded and recorded by the tracker), each started once the
// window is idle, and the
// resident memory after each of 20 logout and login cycles.
//
//   tools/bench-user            (builds, starts the test services, runs both backends)
//   bench_user [--backend sqlite|mariadb] [--scale 0.05] [--cycles 20] [--previews 1000] [--perf-step N] [--rows N]
//
// --scale below 1 makes the notebook and the 1 GB file that much smaller (the
// file 16 MB at least); CTest runs both backends once at --scale 0.01.
// --rows N ends the run after the Nth row of the table (the first steps
// again and again while a step is worked on). --previews N: the stored files
// the preview queue renders, whatever the scale (else 1,000 times the scale).
//
// QOR_BENCH_SQL=1 lists each step's statements above its row, with the
// prepare and execution time of each run alone. Profiling one step: perf record --control fifo:CTL -D -1 ... bench_user
// --perf-step N with QOR_PERF_CTL=CTL records only the Nth step (the Nth row
// of the table that runs statements, counted from 1: login 1, folder 3).
//
// Under xvfb-run (the report steps use the web engine). Figures are medians
// of nothing: one run, as a user meets them; the machine's load is printed.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <ctime>
#include <unistd.h>
#include <vector>

#include "ConnectionModule.h"
#include "Journey.h"

#include <gtest/gtest.h>
#include "LoopStalls.h"
#include "StatementLog.h"
#include "TestServices.h"
#include "UserNotebook.h"
#include "db/MariaDbConnection.h"
#include "files/frame_ContentViewer.h"
#include "files/unit_RemoteFileTracker.h"
#include "unit_FileOpenWiring.h"
#include "unit_PreviewWiring.h"
#include "util/unit_Md5.h"
#include "WanderSteps.h"
#include "unit_DataModel.h"
#include "models/unit_FileModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ItemModel.h"
#include "mainwindow/frame_Dashboard.h"
#include "files/unit_ParallelDownloader.h"
#include "files/unit_PreviewQueue.h"
#include "itemtree/frame_ItemTree.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_MainController.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "startup/unit_Session.h"
#include "settings/unit_NCWParams.h"
#include "settings/unit_Settings.h"

using journey::TJourney;
using qorbench::TStatementLog;
using qorbench::TUserNotebook;

namespace {

struct TOptions {
  bool MariaDb = false;
  double Scale = 1.0;
  int Cycles = 20;
  int Previews = 0;  // 0: the notebook's own count
  int PerfStep = 0;
  int LastRow = 0;  // 0: every step
};

// ---- Measuring

double Ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Runs the event loop flat out until Condition holds (no sleeping between
// looks, which would add its own delay to the figure).
bool Until(const std::function<bool()> &Condition, int TimeoutMs = 120000) {
  QElapsedTimer t;
  t.start();
  while (!Condition()) {
    if (t.elapsed() > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Runs the event loop until it has come round for half a second without a
// stall above 20 ms (at most TimeoutMs): work an earlier input started (the
// thumbnail strip of a selection) is over before a stall row measures.
void Settle(int TimeoutMs = 60000) {
  QElapsedTimer total, quiet, tick;
  total.start();
  quiet.start();
  tick.start();
  while (quiet.elapsed() < 500 && total.elapsed() < TimeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (tick.restart() > 20) quiet.restart();
  }
}

qint64 ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

QString LoadText() {
  QFile f(QStringLiteral("/proc/loadavg"));
  return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

// The row after which the run ends (--rows); 0: none.
int &LastRow() {
  static int row = 0;
  return row;
}
// What an early end removes (the run's folder with its notebook).
std::function<void()> &AtEarlyEnd() {
  static std::function<void()> f;
  return f;
}

// ---- The report

struct TRow {
  QString Step;
  double Ms = -1;
  // The window's thread on a processor (what the step costs, whatever the
  // machine's load takes from it); -1: not measured.
  double CpuMs = -1;
  int Statements = 0;
  double SqlMs = -1;
  QString Reference;  // what the figure is set beside, when not its statements
  double RefMs = -1;
  QString Note;
};

std::vector<TRow> &Rows() {
  static std::vector<TRow> rows;
  return rows;
}

// Steps that did not come to their end (timed out, failed): the run fails.
QStringList &FailedSteps() {
  static QStringList steps;
  return steps;
}

// The log of the connection the program opened last (kept here, so a closed
// connection's log stays valid until the next one replaces it).
std::shared_ptr<TStatementLog> &CurrentLog() {
  static std::shared_ptr<TStatementLog> log;
  return log;
}
TStatementLog *Log() { return CurrentLog().get(); }

// The profiler's control fifo (perf record --control fifo:...) and the step it records.
struct TPerfControl {
  int Wanted = 0, Started = 0;
  bool On = false;
  void Send(const char *Command) {
    const QByteArray path = qgetenv("QOR_PERF_CTL");
    if (path.isEmpty()) return;
    QFile fifo(QString::fromLocal8Bit(path));
    if (fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fifo.write(Command);
  }
};
TPerfControl &Perf() {
  static TPerfControl perf;
  return perf;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double &StepCpuStart() {
  static double start = -1;
  return start;
}

// A step begins: its statements are recorded (and, when it is the one asked
// for, the profiler runs).
void StartStep() {
  if (!Log()) return;
  StepCpuStart() = ThreadCpuMs();
  Log()->Start();
  if (++Perf().Started == Perf().Wanted) {
    Perf().On = true;
    Perf().Send("enable\n");
  }
}

void Print(const TRow &r) {
  const double ref = r.RefMs >= 0 ? r.RefMs : r.SqlMs;
  const QString ratio = ref > 0 && r.Ms >= 0 ? QString::number(r.Ms / ref, 'f', 1) + "x" : QStringLiteral("-");
  const QString cpu = r.CpuMs >= 0 ? QString::number(r.CpuMs, 'f', 1) : QStringLiteral("-");
  std::printf("%-44s %9.1f %6d %9.1f  %-7s %7s  %s%s\n", qPrintable(r.Step), r.Ms, r.Statements, ref, qPrintable(ratio),
              qPrintable(cpu), qPrintable(r.Reference.isEmpty() ? QString() : QStringLiteral("(beside %1) ").arg(r.Reference)),
              qPrintable(r.Note));
  std::fflush(stdout);
}

// What the steps changed, painted as the window paints it: the layouts and
// repaints they asked for run, and nothing they left alone is painted again.
void PaintChanged() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// A step: Input is the user's input; Done says when its result is there; the
// step ends once what it changed is painted.
class TSteps {
 public:
  explicit TSteps(const qor::orm::Schema &Schema) : FSchema(Schema) {}

  TRow Measure(const QString &Name, const std::function<void()> &Input, const std::function<bool()> &Done,
               int TimeoutMs = 300000) {
    StartStep();
    QElapsedTimer t;
    t.start();
    Input();
    const bool ok = Until(Done, TimeoutMs);
    PaintChanged();
    TRow r;
    r.Step = Name;
    r.Ms = Ms(t);
    return Finish(r, ok);
  }

  // The clock started at Started (an input given inside a dialog's handler).
  TRow Finish(TRow r, bool Ok = true) {
    if (StepCpuStart() >= 0) r.CpuMs = ThreadCpuMs() - StepCpuStart();
    StepCpuStart() = -1;
    auto statements = Log()->Stop();
    if (Perf().On) {
      Perf().Send("disable\n");
      Perf().On = false;
      r.Note += QStringLiteral("(recorded by perf) ");
    }
    r.Statements = 0;
    for (const auto &e : statements) r.Statements += e.What == TStatementLog::TEntry::Statement ? 1 : 0;
    std::vector<TStatementLog::TTimes> times;
    r.SqlMs = statements.empty() ? 0 : Log()->Replay(statements, FSchema, &times);
    // QOR_BENCH_SQL=1: each step's statements above its row with what each
    // took alone (prepare + execution with its rows read), to see what it asked.
    if (qEnvironmentVariableIntValue("QOR_BENCH_SQL"))
      for (size_t i = 0; i < statements.size(); ++i)
        if (statements[i].What == TStatementLog::TEntry::Statement)
          std::printf("    %6.2f + %6.2f ms  %s\n", times[i].PrepareMs, times[i].ExecuteMs,
                      qPrintable(statements[i].Sql.left(300)));
    if (!Ok) {
      r.Note += QStringLiteral("[timed out] ");
      FailedSteps() << r.Step;
    }
    Rows().push_back(r);
    Print(r);
    if (LastRow() > 0 && int(Rows().size()) >= LastRow()) {
      // Nothing after it is wanted: the window and the services are left as they are.
      std::printf("bench_user: ended after row %d (--rows)\n", LastRow());
      std::fflush(stdout);
      if (AtEarlyEnd()) AtEarlyEnd()();
      std::_Exit(FailedSteps().isEmpty() ? 0 : 1);
    }
    return r;
  }

 private:
  const qor::orm::Schema &FSchema;
};

// ---- Finding things in the window

QModelIndex FindStarting(TJourney &J, QAbstractItemView &View, const QString &Text) {
  return J.FindRow(View, Text, 0, Qt::MatchStartsWith);
}

// The exit code of a run whose test service is not there: a skip (77), in CI a failure.
int NoService() { return qEnvironmentVariable("CI") == QLatin1String("true") ? 2 : 77; }

int Rows(QAbstractItemView &View, const QModelIndex &Parent = {}) { return View.model() ? View.model()->rowCount(Parent) : 0; }

}  // namespace

int main(int argc, char **argv) {
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    const QString next = i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString();
    if (a == "--backend") {
      o.MariaDb = next == "mariadb";
      ++i;
    } else if (a == "--scale") {
      o.Scale = next.toDouble();
      ++i;
    } else if (a == "--cycles") {
      o.Cycles = next.toInt();
      ++i;
    } else if (a == "--previews") {
      o.Previews = next.toInt();
      ++i;
    } else if (a == "--perf-step") {
      o.PerfStep = next.toInt();
      ++i;
    } else if (a == "--rows") {
      o.LastRow = next.toInt();
      ++i;
    }
  }
  // The web engine as root needs this; the test environment sets it the same way.
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

  // The large file of the download and remote-open steps: 1 GB, less on a smaller notebook.
  const qint64 LargeBytes = o.Scale >= 1 ? qint64(1) << 30 : std::max(qint64(double(qint64(1) << 30) * o.Scale), qint64(16) << 20);
  const QString LargeText = LargeBytes >= qint64(1) << 30 ? QStringLiteral("1 GB") : QStringLiteral("%1 MB").arg(LargeBytes >> 20);
  Perf().Wanted = o.PerfStep;
  LastRow() = o.LastRow;
  TJourney J;
  AtEarlyEnd() = [&J] { QDir(QFileInfo(J.Path(QStringLiteral("notebook.db"))).absolutePath()).removeRecursively(); };
  TUserNotebook nb(o.Scale);
  if (o.Previews > 0) nb.StoredFiles = o.Previews;
  const auto dav = qortest::webDav();
  if (o.MariaDb && !dav) {
    std::fprintf(stderr, "bench_user: no WebDAV test service (source build/services/webdav.env)\n");
    return NoService();
  }
  // Remote: a database and a WebDAV folder of this run, as the journeys make them.
  const std::optional<journey::TRemoteNotebook> served = o.MariaDb ? J.MakeRemoteNotebook() : std::nullopt;
  if (o.MariaDb && !served) {
    std::fprintf(stderr, "bench_user: no MariaDB test service (source build/services/mariadb.env)\n");
    return NoService();
  }
  const QString storage = served ? served->WebDAVRoot : J.Path(QStringLiteral("store"));
  const QString sample = TJourney::ShippedFile(QStringLiteral("DemoFiles/Measurements/Files/XRD_scan.csv"));

  // The notebook, then the settings that name it.
  std::printf("bench_user: %s, scale %.3g: %d projects, %d items, %d values, %d files, %d audit rows (load %s)\n",
              o.MariaDb ? "MariaDB" : "SQLite", o.Scale, nb.Projects, nb.Items, nb.Values, nb.Files, nb.AuditRows,
              qPrintable(LoadText()));
  std::fflush(stdout);
  TNCWParams p;
  p.StorageRoot = storage + QLatin1Char('/');
  QElapsedTimer made;
  made.start();
  std::optional<TConnectionSettings> remote;
  {
    TConnectionModule maker;
    if (served) {
      TConnectionSettings c;
      c.Server = served->Server;
      c.Port = served->Port;
      c.User = served->User;
      c.Password = served->Password;
      c.Database = served->Database;
      c.CAFile = served->CAFile;
      if (c.CAFile.isEmpty()) c.AcceptedNoTls = ServerAddressOf(c);
      maker.ConnectMySQL(c);
      remote = c;
      p.DBMode = ctRemote;
      p.Connection = c;
      p.WebDAVUrl = served->WebDAVUrl;
      p.WebDAVUser = served->WebDAVUser;
      p.WebDAVPassword = served->WebDAVPassword;
    } else {
      p.DBMode = ctLocal;
      p.DBFileName = J.Path(QStringLiteral("notebook.db"));
      maker.ConnectSQLite(p.DBFileName);
    }
    nb.Fill(*maker.DBConnection(), storage, o.MariaDb ? TStoreLayout::WebDAV : TStoreLayout::Local, sample);
    maker.Disconnect();
  }
  // The WebDAV server writes there too (previews).
  if (o.MariaDb) std::system(qPrintable(QStringLiteral("chown -R www-data:www-data '%1'").arg(storage)));
  TSettings().SaveParams(p);
  std::printf("bench_user: notebook made in %.0f s\n\n", double(made.elapsed()) / 1000);
  std::printf("%-44s %9s %6s %9s  %-7s %7s  %s\n", "step", "ms", "stmts", "alone ms", "ratio", "cpu ms", "");
  std::fflush(stdout);

  // Every connection the program opens records what it runs.
  TConnectionModule::WrapConnection = [](std::shared_ptr<qor::db::Connection> c) -> std::shared_ptr<qor::db::Connection> {
    CurrentLog() = std::make_shared<TStatementLog>(std::move(c));
    return CurrentLog();
  };
  const auto &schema = qor::orm::Schema::get();
  TSteps steps(schema);

  // Login: from the click on "Login" to the main window painted with its projects.
  QElapsedTimer loginClock;
  const auto login = [&](const QString &User) {
    J.OnDialog(QStringLiteral("frmLogin"), [&, User](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edUser"), &D), User);
      J.Type(J.Find<QWidget>(QStringLiteral("edPassword"), &D), QString::fromLatin1(TUserNotebook::Password));
      StartStep();
      loginClock.start();
      J.Click(J.Find<QWidget>(QStringLiteral("btnLogin"), &D));
    });
  };
  login(QString::fromLatin1(TUserNotebook::Admin));

  const int code = J.Run({}, [&] {
    if (!Log()) {
      std::fprintf(stderr, "bench_user: the program opened no connection\n");
      return;
    }
    QAbstractItemView &projects = J.ProjectView();
    QAbstractItemView &items = J.ItemView();
    Until([&] { return Rows(projects) > 0; });
    PaintChanged();
    {
      TRow r;
      r.Step = QStringLiteral("login to the filled main window");
      r.Ms = Ms(loginClock);
      r.Note = QStringLiteral("bcrypt cost 4");
      steps.Finish(r);
    }

    // Selecting a project (its top level).
    const QModelIndex second = FindStarting(J, projects, QStringLiteral("Project 002"));
    steps.Measure(
        QStringLiteral("select a project"), [&] { J.ClickRow(projects, second); }, [&] { return Rows(items) > 0; });

    // Selecting the folder of 5,000 items.
    const QModelIndex big = J.FindRow(projects, nb.BigFolder);
    const int procs = nb.BigFolderItems / 10;
    steps.Measure(
        QStringLiteral("select a folder of %1 items").arg(nb.BigFolderItems), [&] { J.ClickRow(projects, big); },
        [&] { return Rows(items) == procs; });

    // A folder ten times that size (goal 150 ms: a screenful is shown), then
    // the big folder again for the steps below.
    if (nb.HugeFolderItems > 0) {
      const QModelIndex huge = J.FindRow(projects, nb.HugeFolder);
      steps.Measure(
          QStringLiteral("select a folder of %1 items").arg(nb.HugeFolderItems), [&] { J.ClickRow(projects, huge); },
          [&] { return Rows(items) == nb.HugeFolderItems / 10; });
      J.ClickRow(projects, J.FindRow(projects, nb.BigFolder));
      Until([&] { return Rows(items) == procs; });
      // Painted here, not in the next step's time.
      PaintChanged();
    }

    // One filter keystroke in each tree, cleared after.
    {
      QLineEdit *edit = J.ProjectTree().edSearch;
      edit->setFocus();
      const int before = Rows(projects);
      // The filter applies as the text changes (user branches always stay, so
      // the top level keeps its rows).
      steps.Measure(
          QStringLiteral("filter keystroke, project tree"), [&] { QTest::keyClick(edit, Qt::Key_7); },
          [&] { return edit->text() == QStringLiteral("7"); });
      edit->clear();
      Until([&] { return Rows(projects) == before; }, 10000);
    }
    {
      QLineEdit *edit = J.ItemTree().edSearch;
      edit->setFocus();
      const int before = Rows(items);
      steps.Measure(
          QStringLiteral("filter keystroke, item tree"), [&] { QTest::keyClick(edit, Qt::Key_7); },
          [&] { return Rows(items) != before; });
      // The first keystroke reads the folder's rows not read yet; the next
      // one filters what is held (the filter applies as the text changes).
      steps.Measure(
          QStringLiteral("filter keystroke, item tree, next"), [&] { QTest::keyClick(edit, Qt::Key_0); },
          [&] { return edit->text() == QStringLiteral("70"); });
      edit->clear();
      Until([&] { return Rows(items) == before; }, 10000);
    }

    // Expanding a procedure (keyboard: the row selected, then Right).
    {
      auto *tree = qobject_cast<QTreeView *>(&items);
      const QModelIndex proc = J.FindRow(items, nb.BigProcTitle);
      items.setCurrentIndex(proc);
      items.setFocus();
      steps.Measure(
          QStringLiteral("expand a procedure"), [&] { QTest::keyClick(&items, Qt::Key_Right); },
          [&] { return tree && tree->isExpanded(proc) && Rows(items, proc) > 0; });
    }

    // Editing a procedure of the big folder: from the click on "Save" to its
    // new title shown in the rebuilt tree.
    {
      const QString edited = nb.BigProcTitle + QStringLiteral(" (edited)");
      QElapsedTimer t;
      J.OnDialog(QStringLiteral("dlgAction"), [&](QDialog &D) {
        J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), edited);
        StartStep();
        t.start();
        J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      });
      J.ClickRow(items, J.FindRow(items, nb.BigProcTitle));
      J.ItemTree().actEdit->trigger();
      TRow r;
      r.Step = QStringLiteral("edit a procedure, %1 items shown").arg(nb.BigFolderItems);
      const bool ok = Until([&] { return J.FindRow(items, edited).isValid(); });
      PaintChanged();
      r.Ms = Ms(t);
      steps.Finish(r, ok);
    }

    // Clicking a stored file: its viewer shown.
    {
      J.ClickRow(projects, J.FindRow(projects, nb.FilesFolder));
      Until([&] { return Rows(items) > 0; });
      const QModelIndex file = J.FindRow(items, nb.ShownFileTitle, 0, Qt::MatchStartsWith);
      TframeContentViewer &viewer = *J.Main().ContentViewer;
      steps.Measure(
          QStringLiteral("click a file (viewer shown)"), [&] { J.ClickRow(items, file); },
          [&] { return viewer.CurrentFileId() > 0 && viewer.ActiveCard() != viewer.BlankCard(); });
    }

    // The audit log on 1,000,000 rows, then to its end.
    {
      QElapsedTimer t;
      J.OnDialog(QStringLiteral("dlgAuditLog"), [&](QDialog &D) {
        auto *list = J.Find<QAbstractItemView>(QStringLiteral("ListView"), &D);
        const bool ok = Until([&] { return Rows(*list) > 0; });
        PaintChanged();
        TRow open;
        open.Step = QStringLiteral("open the audit log (%1 rows)").arg(nb.AuditRows);
        open.Ms = Ms(t);
        steps.Finish(open, ok);
        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 0));  // the first entry, as clicked
        // To its oldest entry: Ctrl+End until the last row is current and no
        // page is left below it.
        int keys = 1;
        const auto atEnd = [&] { return !list->model()->canFetchMore({}) && list->currentIndex().row() == Rows(*list) - 1; };
        steps.Measure(
            QStringLiteral("audit log: Ctrl+End to its oldest entry"),
            [&] { QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier); },
            [&] {
              if (atEnd()) return true;
              QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
              ++keys;
              return false;
            },
            600000);
        std::printf("  (%d keystrokes, %d rows read)\n", keys, Rows(*list));
        // Back up: Up on the top row of what was read brings the page above.
        list->setCurrentIndex(list->model()->index(0, 0));
        const int read = Rows(*list);
        steps.Measure(
            QStringLiteral("audit log: Up at the top (page above shown)"), [&] { QTest::keyClick(list, Qt::Key_Up); },
            [&] { return Rows(*list) > read || list->currentIndex().row() < 0; });
        D.reject();
      });
      StartStep();
      t.start();
      J.ChooseMenu({QStringLiteral("Tools"), QStringLiteral("Audit Log")});
    }

    // Search for a common word.
    J.OnDialog(QStringLiteral("dlgSearch"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edSearch"), &D), QString::fromLatin1(TUserNotebook::CommonWord));
      auto *hits = J.Find<QAbstractItemView>(QStringLiteral("ListView"), &D);
      steps.Measure(
          QStringLiteral("search for a common word"), [&] { J.Click(J.Find<QWidget>(QStringLiteral("btnSearch"), &D)); },
          [&] { return Rows(*hits) > 0; });
      D.reject();
    });
    J.Key(J.ProjectTree().edSearch, Qt::Key_F, Qt::ControlModifier);

    // The analysis window of the big folder: opened (shown, its values read
    // on a worker), filled, with the longest stall meanwhile, then its first plot.
    {
      J.ClickRow(projects, J.FindRow(projects, nb.BigFolder));
      Until([&] { return Rows(items) == procs; });
      QElapsedTimer t;
      J.OnDialog(QStringLiteral("frmAnalysis"), [&](QDialog &D) {
        PaintChanged();
        TRow open;
        open.Step = QStringLiteral("open the analysis window (%1 values)").arg(nb.BigFolderItems * 20);
        open.Ms = Ms(t);
        steps.Finish(open);
        auto *list = J.Find<QListWidget>(QStringLiteral("clbProcs"), &D);
        auto *plot = J.Find<QPushButton>(QStringLiteral("btnPlot"), &D);
        TLoopStalls stalls;
        stalls.Start();
        const bool filled = Until([&] { return list->count() == procs && plot->isEnabled(); });
        PaintChanged();
        TRow fill;
        fill.Step = QStringLiteral("analysis: filled (longest stall)");
        fill.Ms = Ms(t);
        fill.RefMs = stalls.StopMs();
        stalls.SayWhenAsked();
        fill.Reference = QStringLiteral("the longest stall");
        fill.Note = QStringLiteral("stall %1 ms").arg(fill.RefMs, 0, 'f', 1);
        if (!filled) FailedSteps() << fill.Step;
        Rows().push_back(fill);
        Print(fill);
        steps.Measure(
            QStringLiteral("analysis: first plot"), [&] { J.Click(plot); }, [] { return true; });
        D.reject();
      });
      StartStep();
      t.start();
      J.ChooseMenu({QStringLiteral("Data"), QStringLiteral("Analysis...")});
    }

    // 200 items from an experiment template, into the big folder: from the
    // click on "Create" to the new procedure shown in the item tree.
    {
      const int before = J.Int(QStringLiteral("SELECT COUNT(*) FROM Items"));
      const int rowsBefore = Rows(items);
      QElapsedTimer t;
      J.OnDialog(QStringLiteral("dlgNewFromTemplate"), [&](QDialog &D) {
        if (auto *card = D.findChild<QWidget *>(QStringLiteral("card1"))) J.Click(card);
        StartStep();
        t.start();
        J.Click(J.Find<QWidget>(QStringLiteral("btnCreate"), &D));
      });
      J.ItemTree().actNewFromTemplate->trigger();
      TRow r;
      r.Step = QStringLiteral("create 200 items from a template");
      const bool ok = Until([&] { return Rows(items) > rowsBefore; });
      PaintChanged();
      r.Ms = Ms(t);
      steps.Finish(r, ok);
      const int made = J.Int(QStringLiteral("SELECT COUNT(*) FROM Items")) - before;
      if (made != 200) std::printf("  (created %d items)\n", made);
    }

    // The report of 500 items: the dialog's page (HTML, written and shown),
    // then the PDF; beside the web engine's own load and print of that page.
    {
      J.ClickRow(projects, J.FindRow(projects, nb.ReportFolder));
      Until([&] { return Rows(items) > 0; });
      const QString pdf = J.Path(QStringLiteral("report.pdf"));
      QElapsedTimer t;
      QString page;
      J.OnDialog(QStringLiteral("dlgReportExport"), [&](QDialog &D) {
        // The first page the dialog loads, loaded (its address carries "load=1").
        QWebEngineView *view = nullptr;
        bool loaded = false;
        const bool ok = Until([&] {
          if (!view) {
            const auto views = D.findChildren<QWebEngineView *>();
            if (views.isEmpty()) return false;
            view = views.first();
            QObject::connect(view->page(), &QWebEnginePage::loadingChanged, &D, [&](const QWebEngineLoadingInfo &I) {
              if (I.status() == QWebEngineLoadingInfo::LoadSucceededStatus && I.url().query().contains(QStringLiteral("load=1")))
                loaded = true;
            });
          }
          return loaded || (view->url().query().contains(QStringLiteral("load=1")) && !view->page()->isLoading());
        });
        PaintChanged();
        TRow html;
        html.Step = QStringLiteral("report of %1 items, HTML shown").arg(nb.ReportItems);
        html.Ms = Ms(t);
        // A copy of the page for the web engine alone (the dialog removes its own).
        if (view) {
          page = J.Path(QStringLiteral("report-copy.html"));
          QFile::remove(page);
          QFile::copy(view->url().toLocalFile(), page);
        }
        steps.Finish(html, ok);
        J.Type(J.Find<QWidget>(QStringLiteral("edtPath"), &D), pdf);
        J.ExpectInform(QStringLiteral("Report exported successfully"));
        steps.Measure(
            QStringLiteral("report of %1 items, PDF").arg(nb.ReportItems),
            [&] { J.Click(J.Find<QWidget>(QStringLiteral("btnExportPDF"), &D)); },
            [&] { return QFile::exists(pdf) && !D.isVisible(); });
      });
      StartStep();
      t.start();
      J.RightClickRow(items, J.FindRow(items, nb.ReportProc), {QStringLiteral("Export Report...")});
      // The web engine alone: the same page from disk, loaded, then printed.
      if (!page.isEmpty() && QFile::exists(page)) {
        const QString copy = page;
        QWebEngineView view;
        view.resize(1000, 800);
        view.show();
        bool loaded = false, printed = false;
        QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
        QObject::connect(view.page(), &QWebEnginePage::pdfPrintingFinished, [&](const QString &, bool) { printed = true; });
        QElapsedTimer w;
        w.start();
        view.setUrl(QUrl::fromLocalFile(copy));
        Until([&] { return loaded; });
        const double loadMs = Ms(w);
        view.page()->printToPdf(J.Path(QStringLiteral("engine.pdf")));
        Until([&] { return printed; });
        const double allMs = Ms(w);
        for (auto &r : Rows()) {
          if (r.Step.startsWith(QStringLiteral("report of")) && r.Step.endsWith(QStringLiteral("HTML shown"))) {
            r.Reference = QStringLiteral("engine load %1 ms; statements %2 ms").arg(loadMs, 0, 'f', 1).arg(r.SqlMs, 0, 'f', 1);
            r.RefMs = loadMs;
          }
          if (r.Step.startsWith(QStringLiteral("report of")) && r.Step.endsWith(QStringLiteral("PDF"))) {
            r.Reference = QStringLiteral("engine load and print %1 ms").arg(allMs, 0, 'f', 1);
            r.RefMs = allMs;
          }
        }
        std::printf("  (the web engine alone: load %.1f ms, load and print %.1f ms)\n", loadMs, allMs);
        for (const auto &r : Rows())
          if (r.Step.startsWith(QStringLiteral("report of"))) Print(r);
      }
    }

    // Package export and import of 1,000 items.
    {
      J.ClickRow(projects, J.FindRow(projects, nb.PackageFolder));
      Until([&] { return Rows(items) > 0; });
      const QString package = J.Path(QStringLiteral("bench.qorpkg"));
      // From the click on "Export" to its message (the export runs once the
      // dialog has closed).
      QElapsedTimer t;
      J.OnDialog(QStringLiteral("dlgPackageExport"), [&](QDialog &D) {
        J.Type(J.Find<QWidget>(QStringLiteral("edtPath"), &D), package);
        J.ExpectInform(QStringLiteral("Export complete"));
        StartStep();
        t.start();
        J.Click(J.Find<QWidget>(QStringLiteral("btnExport"), &D));
      });
      items.setCurrentIndex(J.FindRow(items, nb.PackageProc));
      J.ItemTree().actExport->trigger();
      {
        TRow r;
        r.Step = QStringLiteral("package export of %1 items").arg(nb.PackageItems);
        const bool ok = Until([&] { return QFile::exists(package); }, 600000);
        PaintChanged();
        r.Ms = Ms(t);
        steps.Finish(r, ok);
      }

      // Import: from the click on "Import" to its message.
      J.ClickRow(projects, J.FindRow(projects, nb.ImportFolder));
      Until([&] { return Rows(items) == 0; }, 10000);
      J.OnDialog(QStringLiteral("dlgPackageImport"), [&](QDialog &D) {
        J.OnDialog(QStringLiteral("QFileDialog"), [&](QDialog &F) { J.AcceptFileDialog(F, package); });
        J.Click(J.Find<QWidget>(QStringLiteral("btnBrowse"), &D));
        J.ExpectInform();
        StartStep();
        t.start();
        J.Click(J.Find<QWidget>(QStringLiteral("btnImport"), &D));
      });
      const int before = J.Int(QStringLiteral("SELECT COUNT(*) FROM Items"));
      J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Import Package...")});
      // The import runs once the dialog has closed and ends with its message
      // (the item tree is not reloaded by it).
      TRow r;
      r.Step = QStringLiteral("package import of %1 items").arg(nb.PackageItems);
      r.Ms = Ms(t);
      r.Note = QStringLiteral("to its message");
      const int made = J.Int(QStringLiteral("SELECT COUNT(*) FROM Items")) - before;
      steps.Finish(r, made >= nb.PackageItems);
    }

    // The preview queue rendering the stored files: the longest stall. The
    // procedure is selected first and its thumbnail strip left to load, so
    // the figure is the queue's own.
    {
      J.ClickRow(projects, J.FindRow(projects, nb.FilesFolder));
      Until([&] { return Rows(items) > 0; });
      J.ClickRow(items, J.FindRow(items, nb.FilesProc));
      Settle();
      TLoopStalls stalls;
      QElapsedTimer t;
      stalls.Start();
      t.start();
      // The pictures this queue writes are counted, not those on disk: the
      // strip may have made some of them already.
      int rendered = 0;
      auto *wiring = J.Main().findChild<TPreviewWiring *>();
      const QMetaObject::Connection counting =
          wiring ? QObject::connect(&wiring->Queue(), &TPreviewQueue::Updated, [&rendered] { ++rendered; })
                 : QMetaObject::Connection();
      // The statements the window's connection runs meanwhile (the queue's own).
      Log()->Start();
      // QOR_PERF_PREVIEWS=1 with QOR_PERF_CTL: the profiler records this step.
      const bool perfHere = qEnvironmentVariableIsSet("QOR_PERF_PREVIEWS");
      if (perfHere) Perf().Send("enable\n");
      J.RightClickRow(items, J.FindRow(items, nb.FilesProc), {QStringLiteral("Regenerate Previews")});
      const bool ok = wiring && Until([&] { return rendered >= nb.StoredFiles; }, 15 * 60 * 1000);
      QObject::disconnect(counting);
      const auto statements = Log()->Stop();
      if (perfHere) Perf().Send("disable\n");
      if (qEnvironmentVariableIntValue("QOR_BENCH_SQL")) {
        std::map<QString, int> shapes;
        for (const auto &e : statements)
          if (e.What == TStatementLog::TEntry::Statement) ++shapes[e.Sql.left(200)];
        for (const auto &[sql, n] : shapes) std::printf("    %5d x %s\n", n, qPrintable(sql));
      }
      TRow r;
      r.Step = QStringLiteral("preview queue, %1 files: longest stall").arg(nb.StoredFiles);
      r.Ms = stalls.StopMs();
      stalls.SayWhenAsked();
      r.Reference = QStringLiteral("goal 50 ms");
      r.RefMs = 50;
      r.Statements = int(std::count_if(statements.begin(), statements.end(),
                                       [](const auto &e) { return e.What == TStatementLog::TEntry::Statement; }));
      r.Note = QStringLiteral("%1 rendered in %2 s%3")
                   .arg(rendered)
                   .arg(double(t.elapsed()) / 1000, 0, 'f', 1)
                   .arg(ok ? "" : " [timed out]");
      if (!ok) FailedSteps() << r.Step;
      Rows().push_back(r);
      Print(r);
    }

    // A 1 GB download by the program's downloader: the longest stall.
    if (dav) {
      // Of this run: both backends' runs may share the test service.
      const QString name = QStringLiteral("bench-user-1g-%1.bin").arg(QCoreApplication::applicationPid());
      const QString served = QString::fromStdString(dav->root) + QLatin1Char('/') + name;
      {
        QFile f(served);
        if (f.open(QIODevice::WriteOnly)) {
          f.write(QByteArray(1 << 20, 'x'));
          f.resize(LargeBytes);
        }
      }
      TParallelDownloader downloader(QString::fromStdString(dav->url), QString::fromStdString(dav->user),
                                     QString::fromStdString(dav->password));
      bool done = false, success = false;
      // What the previews left behind is over first: the figure is the download's.
      Settle();
      TLoopStalls stalls;
      QElapsedTimer t;
      stalls.Start();
      t.start();
      downloader.Download(
          name, 999999, QString(), [](qint64, qint64) {},
          [&](bool Ok, const QString &, int) {
            done = true;
            success = Ok;
          });
      Until([&] { return done; }, 10 * 60 * 1000);
      TRow r;
      r.Step = LargeText + QStringLiteral(" download: longest stall");
      r.Ms = stalls.StopMs();
      stalls.SayWhenAsked();
      r.Reference = QStringLiteral("goal 50 ms");
      r.RefMs = 50;
      r.Note = QStringLiteral("%1 in %2 s; %3")
                   .arg(success ? "downloaded" : "FAILED")
                   .arg(double(t.elapsed()) / 1000, 0, 'f', 1)
                   .arg(stalls.Split());
      if (!success) FailedSteps() << r.Step;
      Rows().push_back(r);
      Print(r);
      QFile::remove(served);
      QFile::remove(TParallelDownloader::LocalPathFor(name, 999999));
    } else {
      std::printf("%-44s  (no WebDAV test service: source build/services/webdav.env)\n", "1 GB download: longest stall");
    }

    // Opening a 1 GB stored file of the remote notebook: double-clicked in
    // the item tree, fetched, handed to the default application and watched
    // for edits; then opened again from the copy kept. The longest stall of
    // each, from the double click until the tracker watches the copy.
    if (dav && o.MariaDb) {
      TDataModel *dm = J.Session().DataModel();
      const auto user = dm->User();
      dm->Items().AssignProject(1, 4);  // the files folder
      const auto proc = dm->Items().AddItem(TItemType::Measurement, QStringLiteral("Large file run"), TItemLevel::Proc, 0,
                                            QString(), nullptr, nullptr, user->Id, QString());
      auto type = dm->FileTypes().GetFileTypeByExt(QStringLiteral(".bin"));
      if (!type) type = dm->FileTypes().AddFileType(QStringLiteral(".bin"), QStringLiteral("bin data"));
      const auto file = dm->Items().AddFile(type, QStringLiteral("one gigabyte"), user->Id, dm->Items().GetItem(proc->Id));
      const QString remote = dm->GetFilePathDAV(file->Id);
      const QString served = storage + QLatin1Char('/') + remote;  // the notebook's WebDAV folder
      {
        QDir().mkpath(QFileInfo(served).absolutePath());
        QFile f(served);
        if (f.open(QIODevice::WriteOnly)) {
          f.write(QByteArray(1 << 20, 'x'));
          f.resize(LargeBytes);
        }
      }
      std::system(qPrintable(QStringLiteral("chown -R www-data:www-data '%1'").arg(QFileInfo(served).absolutePath())));
      // The row names the content, as a stored file's row does.
      file->Hash = TMd5::FileHex(served);
      dm->Manager().Save(file);
      dm->Manager().Flush();
      J.ChooseMenu({QStringLiteral("Project"), QStringLiteral("Refresh")});
      Until([&] { return J.FindRow(projects, nb.FilesFolder).isValid(); });
      J.ClickRow(projects, J.FindRow(projects, nb.FilesFolder));
      Until([&] { return J.FindRow(items, QStringLiteral("Large file run")).isValid(); });
      journey::wandering::TOpenedFiles opened;
      TRemoteFileTracker *tracker = J.Main().findChild<TFileOpenWiring *>()->Tracker();
      const auto watched = [&](const QString &Copy) {
        if (!tracker) return false;
        for (const TTrackedFile &e : tracker->Entries())
          if (e.FileId == file->Id && e.LocalPath == QFileInfo(Copy).canonicalFilePath()) return true;
        return false;
      };
      for (const bool again : {false, true}) {
        J.ClickRow(items, J.FindRow(items, QStringLiteral("Large file run")));
        const QModelIndex row = J.FindRow(items, QStringLiteral("one gigabyte"));
        Settle();
        const qsizetype before = opened.Opened.size();
        TLoopStalls stalls;
        QElapsedTimer t;
        stalls.Start();
        t.start();
        if (row.isValid()) J.DoubleClickRow(items, row);
        const bool ok = row.isValid() &&
                        Until([&] { return opened.Opened.size() > before && watched(opened.Opened.last()); }, 10 * 60 * 1000);
        TRow r;
        r.Step = LargeText + (again ? QStringLiteral(" remote open, copy kept: longest stall")
                                    : QStringLiteral(" remote open: longest stall"));
        r.Ms = stalls.StopMs();
        stalls.SayWhenAsked();
        r.Reference = QStringLiteral("goal 50 ms");
        r.RefMs = 50;
        r.Note = QStringLiteral("%1 in %2 s; %3")
                     .arg(ok ? "opened and watched" : "FAILED")
                     .arg(double(t.elapsed()) / 1000, 0, 'f', 1)
                     .arg(stalls.Split());
        if (!ok) FailedSteps() << r.Step;
        Rows().push_back(r);
        Print(r);
        if (!ok) break;
      }
      // The copy kept, saved again in the other program: the tracker hashes
      // it, uploads it and records it. The longest stall from the save until
      // the tracker holds the new content as the stored one.
      if (tracker && !opened.Opened.isEmpty()) {
        const QString copy = QFileInfo(opened.Opened.last()).canonicalFilePath();
        const auto entry = [&]() -> const TTrackedFile * {
          for (const TTrackedFile &e : tracker->Entries())
            if (e.LocalPath == copy) return &e;
          return nullptr;
        };
        const QString before = entry() ? entry()->OriginalHash : QString();
        Settle();
        TLoopStalls stalls;
        QElapsedTimer t;
        stalls.Start();
        t.start();
        {
          QFile f(copy);
          if (f.open(QIODevice::ReadWrite)) f.write("edited in another program");
        }
        const bool ok = entry() && Until(
                                       [&] {
                                         const TTrackedFile *e = entry();
                                         return e && e->Status == tfsIdle && e->OriginalHash != before && !tracker->IsHashing();
                                       },
                                       10 * 60 * 1000);
        TRow r;
        r.Step = LargeText + QStringLiteral(" copy saved again: longest stall");
        r.Ms = stalls.StopMs();
        stalls.SayWhenAsked();
        r.Reference = QStringLiteral("goal 50 ms");
        r.RefMs = 50;
        r.Note = QStringLiteral("%1 in %2 s; %3")
                     .arg(ok ? "hashed, uploaded, recorded" : "FAILED")
                     .arg(double(t.elapsed()) / 1000, 0, 'f', 1)
                     .arg(stalls.Split());
        if (!ok) FailedSteps() << r.Step;
        Rows().push_back(r);
        Print(r);
      }
      if (tracker)
        for (const QString &copy : opened.Opened) tracker->Untrack(copy);
      for (const QString &copy : opened.Opened) QFile::remove(copy);
      QFile::remove(served);
    } else {
      std::printf("%-44s  (remote notebook only: --backend mariadb)\n", "1 GB remote open: longest stall");
    }

    // The dashboard of a supervisor: logged in as one, Edit > Dashboard.
    {
      // No login of this run is stored: logging out asks nothing.
      login(QString::fromLatin1(TUserNotebook::Supervisor));
      J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
      Until([&] { return Rows(projects) > 0; });
      // Away from the dashboard first (a project selected), then Edit > Dashboard.
      QWidget *dashboard = J.Main().frmDashboard;
      J.ClickRow(projects, projects.model()->index(0, 0));
      Until([&] { return !dashboard->isVisible(); }, 10000);
      steps.Measure(
          QStringLiteral("dashboard of a supervisor"),
          [&] {
            J.ChooseMenu({QStringLiteral("Edit"), QStringLiteral("Dashboard")});
          },
          [&] { return dashboard->isVisible(); });
    }

    // Resident memory over logout and login cycles, each loading the big folder.
    std::printf("\nresident memory after each logout/login cycle (MB):");
    std::vector<qint64> rss;
    for (int c = 0; c < o.Cycles; ++c) {
      login(QString::fromLatin1(TUserNotebook::Admin));
      J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
      Until([&] { return Rows(projects) > 0; });
      J.ClickRow(projects, J.FindRow(projects, nb.BigFolder));
      Until([&] { return Rows(items) >= procs; });  // and the procedure made from the template
      QCoreApplication::processEvents();
      rss.push_back(ResidentKb());
      std::printf(" %.0f", double(rss.back()) / 1024);
      std::fflush(stdout);
    }
    if (!rss.empty())
      std::printf("\nafter the last beside after the first: %.2fx (goal: within 1.10x)\n",
                  double(rss.back()) / double(rss.front()));
  });
  // A figure of a step that failed measures nothing: the run says so and fails.
  int exitCode = code;
  const bool harnessFailed = ::testing::UnitTest::GetInstance()->Failed();
  if (!FailedSteps().isEmpty() || harnessFailed) {
    std::printf(
        "\nbench_user: FAILED%s%s\n", harnessFailed ? " (the window did not answer as expected, above)" : "",
        FailedSteps().isEmpty() ? "" : qPrintable(QStringLiteral("; steps: ") + FailedSteps().join(QStringLiteral(", "))));
    if (exitCode == 0) exitCode = 1;
  }
  std::printf("\nload at the end: %s; exit code %d\n", qPrintable(LoadText()), exitCode);
  if (o.MariaDb) QDir(storage).removeRecursively();
  if (remote) {
    try {
      TConnectionSettings a = *remote;
      a.Database.clear();
      qor::db::MariaDbConnection admin(TConnectionModule::MySQLParams(a));
      admin.execDirect("DROP DATABASE IF EXISTS " + admin.quote(remote->Database));
    } catch (...) {
    }
  }
  return exitCode;
}
