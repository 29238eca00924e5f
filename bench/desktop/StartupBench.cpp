// Process start to the main window shown, on a local notebook holding all
// seven demo packages (the remembered login logs in, as after "Remember
// credentials"), beside opening and validating the same database alone.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "BenchRun.h"
#include "folders/QorProgramFolders.h"
#include "Bcrypt.h"
#include "ConnectionModule.h"
#include "models/unit_TemplateModel.h"
#include "unit_DataModel.h"
#include "settings/unit_Settings.h"
#include "settings/unit_StoredLogin.h"

namespace {


struct Notebook {
  QTemporaryDir dir;
  QString file;
  QProcessEnvironment env;
};

// Made once: the demo notebook, a settings store naming it, and the
// remembered login of its demo administrator, all in a private folder.
Notebook &notebook() {
  static Notebook *n = nullptr;  // never freed: it outlives the mapping registry otherwise
  if (n) return *n;
  n = new Notebook;
  const QString root = n->dir.path();
  QDir().mkpath(root + "/run");
  QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
  qputenv("XDG_RUNTIME_DIR", (root + "/run").toUtf8());
  qputenv("HOME", (root + "/home").toUtf8());
  n->file = root + "/demo.db";

  TConnectionModule connection;
  connection.ConnectSQLite(n->file);
  {
    TDataModel dm(connection);
    QStringList report, experiment;
    const TDemoCredentials c = dm.CreateDemoData(qor::folders::DataFolder() + "/CSV", root + "/store/", QString(), {}, &report, &experiment);
    dm.Templates().ReimportTemplates(qor::folders::DataFolder() + "/ProtocolTemplates", false, report);
    dm.Templates().UpdateTemplateCategories(qor::folders::DataFolder() + "/ProtocolTemplates");
    TStoredLogin::WriteStoredLogin("QOR3.Desktop", c.Username, c.Password, "DB User");
  }
  connection.Disconnect();

  TNCWParams p;
  p.DBMode = ctLocal;
  p.DBFileName = n->file;
  p.StorageRoot = root + "/store/";
  TSettings().SaveParams(p);

  n->env = QProcessEnvironment::systemEnvironment();
  n->env.insert("XDG_CONFIG_HOME", root + "/config");
  n->env.insert("XDG_RUNTIME_DIR", root + "/run");
  n->env.insert("HOME", root + "/home");
  n->env.insert("QT_QPA_PLATFORM", "offscreen");
  return *n;
}

void ProcessStartToMainWindow(benchmark::State &state) {
  Notebook &n = notebook();
  for (auto _ : state) {
    QProcess p;
    p.setProcessEnvironment(n.env);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(qor::folders::ProgramFolder() + "/bench_desktop_start_helper", {});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
      std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
      state.SkipWithError("the program did not reach its main window");
      break;
    }
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
  }
}

// The connect sequence of the same file (schema check, validation, update)
// and the data model on it, in this process.
void OpenAndValidateAlone(benchmark::State &state) {
  Notebook &n = notebook();
  for (auto _ : state) {
    TConnectionModule connection;
    connection.ConnectSQLite(n.file);
    TDataModel dm(connection);
    benchmark::DoNotOptimize(&dm);
    connection.Disconnect();
  }
}

BENCHMARK(ProcessStartToMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(10));
BENCHMARK(OpenAndValidateAlone)->Unit(benchmark::kMillisecond);

}  // namespace
