#pragma once
// A MariaDB server started by the service scripts in a folder of the
// journey; while it lives the test environment names it instead of the
// shared one. Stopped and started again on its data, it comes back on the
// same port and account, with a new certificate (and CA) of its own.
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "TreePath.h"

namespace journey {

inline const char *const kDbEnv[] = {"QOR_TEST_MARIADB_HOST",     "QOR_TEST_MARIADB_PORT",   "QOR_TEST_MARIADB_USER",
                                     "QOR_TEST_MARIADB_PASSWORD", "QOR_TEST_MARIADB_SOCKET", "QOR_TEST_MARIADB_CA"};

class TOwnMariaDb {
 public:
  explicit TOwnMariaDb(const QString &Folder) : FFolder(Folder) {
    for (const char *name : kDbEnv) FSaved.emplace_back(name, qgetenv(name));
  }
  ~TOwnMariaDb() {
    script(QStringLiteral("mariadb-stop"), false);
    for (const auto &[name, value] : FSaved)
      if (value.isNull())
        qunsetenv(name);
      else
        qputenv(name, value);
  }
  static bool Available() {
    return !QStandardPaths::findExecutable(QStringLiteral("mariadbd"), {"/usr/sbin", "/usr/bin"}).isEmpty();
  }

  // Keep: start again on the data, port and account of the last start.
  bool Start(bool Keep) {
    if (!script(QStringLiteral("mariadb-start"), Keep)) return false;
    QFile env(FFolder + QStringLiteral("/mariadb.env"));
    if (!env.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray &line : env.readAll().split('\n')) {
      const QByteArray assignment = line.trimmed().mid(qsizetype(sizeof("export")));
      const qsizetype eq = assignment.indexOf('=');
      if (eq > 0) qputenv(assignment.left(eq).constData(), assignment.mid(eq + 1));
    }
    return true;
  }
  // The server ends; its data stays for the next Start(true).
  bool Stop() { return script(QStringLiteral("mariadb-stop"), true); }

 private:
  bool script(const QString &Name, bool Keep) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QOR_SERVICES_DIR"), FFolder);
    if (Keep) env.insert(QStringLiteral("QOR_KEEP_SERVICE_DATA"), QStringLiteral("1"));
    // Far from the ports test services look at first, and below those the
    // kernel gives outgoing connections: nothing takes this one while the
    // server is stopped.
    env.insert(QStringLiteral("QOR_MARIADB_PORT"), QString::number(FPort));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {qortest::TreePath(QOR_SERVICE_SCRIPTS) + QLatin1Char('/') + Name});
    const bool done = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!done) ADD_FAILURE() << Name.toStdString() << ": " << p.readAllStandardError().toStdString();
    return done;
  }

  QString FFolder;
  const int FPort = int(QRandomGenerator::global()->bounded(20000, 32000));
  std::vector<std::pair<const char *, QByteArray>> FSaved;
};

}  // namespace journey
