/*
 * Runs two sources of trouble for the wandering journey: a second writer and server outages.
 * TMcpWriter starts a separate server process with its own settings and speaks newline-framed
 * JSON-RPC to it over stdin and stdout. Start does the handshake once. Each step then calls Begin,
 * which sends one randomly chosen tool call without waiting, and Finish, which collects the reply
 * and runs the matching database check. TOutages runs private database and WebDAV servers from
 * service scripts and puts a stalling relay in front of WebDAV. Around each step, Before may
 * schedule a stop or stall, and After undoes whatever happened.
 */
#include "WanderWriters.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "files/StallingProxy.h"
#include "Journey.h"
#include "TreePath.h"
#include "WanderSteps.h"

namespace journey::wandering {

namespace {
// A server (re)started by the journey must not inherit the journey's own
// sockets: a connection the program or the relay closed would stay open in
// the server, unseen by its peer, which then waits on it for good.
void closeInheritedFiles(QProcess &P) {
  // Runs in the child before exec and closes every descriptor from 3 upward, so the server keeps
  // only stdin, stdout and stderr.
  P.setChildProcessModifier([] { ::close_range(3, ~0U, 0); });
}

}  // namespace

// ---- The second writer

TMcpWriter::TMcpWriter(TJourney &J, TWanderChecks &Checks, const TRemoteNotebook &Notebook, const QString &Host, const QString &Port,
                       const TWanderActor &Actor)
    : J(J), FChecks(Checks), FNotebook(Notebook), FHost(Host), FPort(Port), FActor(Actor) {}

// Closing stdin is how the server is told to end. It gets 10 s to exit, is then killed, and is
// waited for up to 5 s more so the process is reaped.
TMcpWriter::~TMcpWriter() {
  if (FServer.state() != QProcess::NotRunning) {
    FServer.closeWriteChannel();
    if (!FServer.waitForFinished(10000)) FServer.kill();
    FServer.waitForFinished(5000);
  }
}

// Everything the server reads or writes lies below this folder: its settings, its HOME, its
// storage and its log.
QString TMcpWriter::settingsHome() const { return J.Path(QStringLiteral("mcp-writer")); }

// The settings file has to exist before the process starts, because the server reads it at
// startup. Each stage that fails adds a test failure and returns false.
bool TMcpWriter::Start() {
  // The settings the desktop would have written for this user, read by the server.
  const QString home = settingsHome();
  QDir().mkpath(home + QStringLiteral("/config/Brask QOR3"));
  QDir().mkpath(home + QStringLiteral("/home/uploads"));
  QFile ini(home + QStringLiteral("/config/Brask QOR3/Settings.ini"));
  if (!ini.open(QIODevice::WriteOnly)) {
    ADD_FAILURE() << "cannot write the second writer's settings";
    return false;
  }
  // When there is no CA file, the accepted-without-TLS entry is the lowercased host and the port,
  // e.g. host "Db.Local" and port "3306" give "db.local:3306". With a CA file the entry is empty.
  const std::pair<const char *, QString> values[] = {
      {"DBMode", QStringLiteral("1")},        {"RemoteServer", FHost},
      {"RemotePort", FPort},                  {"RemoteDatabase", FNotebook.Database},
      {"RemoteUser", FNotebook.User},         {"RemotePassword", FNotebook.Password},
      {"RemoteCAFile", FNotebook.CAFile},     {"StorageRoot", home + QStringLiteral("/storage")},
      // A server without TLS (the cluster's nodes) is used only once the user accepted it.
      {"RemoteAcceptedNoTLS", FNotebook.CAFile.isEmpty() ? FHost.toLower() + QLatin1Char(':') + FPort : QString()},
      {"WebDAVUrl", FNotebook.WebDAVUrl},     {"WebDAVUser", FNotebook.WebDAVUser},
      {"WebDAVPassword", FNotebook.WebDAVPassword}, {"Login.LastUsername", FActor.Name}};
  // Written as a single section of name=value lines, with the values encoded in UTF-8.
  QByteArray text = "[Settings]\n";
  for (const auto &[name, value] : values) text += QByteArray(name) + '=' + value.toUtf8() + '\n';
  ini.write(text);
  ini.close();
  // The XDG folders point the server at the settings just written, and its state stays below the
  // same home.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
  // Uploads come from the home folder (the client declares no roots).
  env.insert(QStringLiteral("HOME"), home + QStringLiteral("/home"));
  // Lets the server run without a display.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  FServer.setProcessEnvironment(env);
  // Stdout then carries only the JSON-RPC replies. Stderr goes to server.log, which Start and
  // Finish read back when something fails.
  FServer.setProcessChannelMode(QProcess::SeparateChannels);
  FServer.setStandardErrorFile(home + QStringLiteral("/server.log"));
  closeInheritedFiles(FServer);
  // Connected before start so no output is lost. Everything read is appended to FOut, and reply()
  // later cuts lines from it.
  QObject::connect(&FServer, &QProcess::readyReadStandardOutput, [this] { FOut += FServer.readAllStandardOutput(); });
  FServer.start(QCoreApplication::applicationDirPath() + QStringLiteral("/QORMCPServer"), {});
  if (!FServer.waitForStarted(20000)) {
    ADD_FAILURE() << "the MCP server does not start: " << FServer.errorString().toStdString();
    return false;
  }
  // The first answer may take up to 60 s. call() returns an empty object on a timeout or when the
  // server ends, so the check for "result" below catches both cases.
  const QJsonObject init = call(QStringLiteral("initialize"),
                                {{QStringLiteral("protocolVersion"), QStringLiteral("2024-11-05")},
                                 {QStringLiteral("capabilities"), QJsonObject()},
                                 {QStringLiteral("clientInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("wander")},
                                                                            {QStringLiteral("version"), QStringLiteral("1")}}}},
                                60000);
  if (!init.contains(QStringLiteral("result"))) {
    QFile log(home + QStringLiteral("/server.log"));
    log.open(QIODevice::ReadOnly);
    ADD_FAILURE() << "the MCP server does not answer: " << QJsonDocument(init).toJson().toStdString() << "\n"
                  << log.readAll().toStdString();
    return false;
  }
  // A notification carries no id, so no reply is waited for.
  send({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("method"), QStringLiteral("notifications/initialized")}});
  return true;
}

// Each message is one compact JSON document ended by a newline. That newline is what reply()
// splits on.
void TMcpWriter::send(const QJsonObject &Message) {
  FServer.write(QJsonDocument(Message).toJson(QJsonDocument::Compact) + '\n');
  FServer.waitForBytesWritten(5000);
}

// Takes complete lines out of FOut one at a time and discards those whose id differs, such as
// notifications or stale replies. The loop stops at the first match, so later lines stay in FOut
// for the next call. The wait ends when the reply is found or the process is no longer running.
// Otherwise it ends at TimeoutMs with nullopt.
std::optional<QJsonObject> TMcpWriter::reply(qint64 Id, int TimeoutMs) {
  std::optional<QJsonObject> found;
  J.WaitFor(
      [&] {
        for (qsizetype nl = FOut.indexOf('\n'); nl >= 0 && !found; nl = FOut.indexOf('\n')) {
          const QJsonObject m = QJsonDocument::fromJson(FOut.left(nl)).object();
          FOut.remove(0, nl + 1);
          if (m.value(QStringLiteral("id")).toInteger() == Id) found = m;
        }
        return found.has_value() || FServer.state() == QProcess::NotRunning;
      },
      TimeoutMs);
  return found;
}

// The post-increment gives every request its own id, which reply() matches on.
QJsonObject TMcpWriter::call(const QString &Method, const QJsonObject &Params, int TimeoutMs) {
  const qint64 id = FNextId++;
  send({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}, {QStringLiteral("method"), Method},
        {QStringLiteral("params"), Params}});
  return reply(id, TimeoutMs).value_or(QJsonObject());
}

// Chooses one tool and its arguments, stores the check of its effect in FDone, and sends the
// request without waiting. The wanderer's step then runs while the server works, and Finish
// collects the answer. An empty pick returns before anything is sent.
void TMcpWriter::Begin(TChance &C) {
  // The projects every wanderer shares (the first three), their rows as they stand.
  const QString shared = QStringLiteral("(SELECT Id FROM Projects ORDER BY Id LIMIT 3)");
  // Returns one random row of the query, or an empty list when it has none.
  const auto pick = [&](const QString &Sql) -> QStringList {
    const auto rows = FChecks.Rows(Sql);
    return rows.isEmpty() ? QStringList() : rows[C.Below(int(rows.size()))];
  };
  const QStringList project = pick(QStringLiteral("SELECT Id FROM Projects WHERE Id IN (SELECT Id FROM (%1) s)").arg(shared));
  if (project.isEmpty()) return;
  const qint64 projectId = project[0].toLongLong();
  const QStringList folder = pick(QStringLiteral("SELECT Id FROM Folders WHERE ProjectID = %1").arg(projectId));
  // The folder is 0 when the project has no folders, and also with chance 0.4 even when it has
  // some.
  const qint64 folderId = folder.isEmpty() || C.Chance(0.4) ? 0 : folder[0].toLongLong();
  const QStringList item = pick(QStringLiteral("SELECT ID, ParentID FROM Items WHERE IsDeleted = 0 AND ProjectID IN (SELECT Id FROM (%1) s)").arg(shared));
  const QString title = QStringLiteral("MCP %1 %2").arg(wordFor(C)).arg(C.Below(100000));
  FArgs = {};
  FDone = {};
  // what is 0..11: 0–2 create an item (3 in 12), 3–5 add a value, 6–7 upload a file, 8 renames a
  // file, 9 creates a folder, 10 moves an item, 11 moves a folder. Creation is also chosen
  // whenever there is no item to act on.
  const int what = C.Below(12);
  if (what < 3 || item.isEmpty()) {
    FTool = QStringLiteral("create_item");
    // Half the time a child of the picked item is created. It takes the parent's project and
    // folder, so it lands beside its parent.
    const bool child = !item.isEmpty() && C.Chance(0.5);
    static const char *const types[] = {"Synthesis", "Treatment", "Measurement", "Testing", "Characterization", "Computing",
                                        "Specimen",  "Model",     "Other"};
    const qint64 parent = child ? item[0].toLongLong() : 0;
    const qint64 itemProject = child ? FChecks.Int(QStringLiteral("SELECT ProjectID FROM Items WHERE ID = ?"), {parent}) : projectId;
    const qint64 itemFolder = child ? FChecks.Int(QStringLiteral("SELECT FolderID FROM Items WHERE ID = ?"), {parent}) : folderId;
    FArgs = {{QStringLiteral("project_id"), itemProject},
             {QStringLiteral("folder_id"), itemFolder > 0 ? itemFolder : 0},
             {QStringLiteral("title"), title},
             {QStringLiteral("item_type"), QString::fromLatin1(types[C.Below(9)])},
             {QStringLiteral("level"), child ? QStringLiteral("Action") : QStringLiteral("Proc")},
             {QStringLiteral("parent_id"), parent},
             {QStringLiteral("description"), QStringLiteral("by the second writer")}};
    // The title carries a random number of up to five digits, so exactly one row with it is
    // expected.
    FDone = [this, title] {
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE Title = ?"), {title}), 1)
          << "the item the second writer was told made is not stored";
    };
  } else if (what < 6) {
    FTool = QStringLiteral("add_value");
    const QStringList type = pick(QStringLiteral("SELECT Id FROM ValueTypes"));
    if (type.isEmpty()) return;
    // Rounded to three decimals: 123.45678 × 1000 = 123456.78, which rounds to 123457, giving
    // 123.457.
    const double value = std::round(C.Real(-1000, 1000) * 1000) / 1000;
    FArgs = {{QStringLiteral("item_id"), item[0].toLongLong()}, {QStringLiteral("value"), value},
             {QStringLiteral("value_type_id"), type[0].toLongLong()}, {QStringLiteral("description"), title}};
    const qint64 itemId = item[0].toLongLong();
    FDone = [this, itemId, value, title] {
      // Its number as sent, unless someone edited it since (a later version, audited on its own).
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM DataValues WHERE ItemID = ? AND Description = ? AND "
                                           "(ABS(Value - ?) < 1e-9 OR Version > 0)"),
                            {itemId, title, value}),
                1)
          << "the value the second writer was told added is not stored";
    };
  } else if (what < 8) {
    FTool = QStringLiteral("upload_file");
    // Only csv, txt and dat types are used. The file is written below the server's HOME, where
    // uploads are read from.
    const QStringList type = pick(QStringLiteral("SELECT Id, Ext FROM FileTypes WHERE LOWER(Ext) IN ('csv', 'txt', 'dat')"));
    if (type.isEmpty()) return;
    const QString path = settingsHome() + QStringLiteral("/home/uploads/%1.%2").arg(title, type[1].toLower());
    QByteArray bytes = "x;y\n";
    // A header line plus 3 to 202 rows of "index;random number".
    for (int i = 0, n = 3 + C.Below(200); i < n; ++i) bytes += QByteArray::number(i) + ';' + QByteArray::number(C.Below(100000)) + '\n';
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(bytes);
    f.close();
    FArgs = {{QStringLiteral("item_id"), item[0].toLongLong()}, {QStringLiteral("file_path"), path},
             {QStringLiteral("file_type_id"), type[0].toLongLong()}, {QStringLiteral("title"), title}};
    // The hex MD5 is checked twice: against the stored Hash column, lowercased, and against the
    // bytes actually in the store.
    const QByteArray md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    FDone = [this, title, md5] {
      const auto rows = FChecks.Rows(QStringLiteral("SELECT Id, LOWER(Hash) FROM Files WHERE Title = ?"), {title});
      ASSERT_EQ(rows.size(), 1) << "the file the second writer was told uploaded is not stored";
      EXPECT_EQ(rows[0][1].toLatin1(), md5);
      EXPECT_EQ(FChecks.StoredMd5(rows[0][0].toLongLong()), md5) << "the uploaded file's bytes are not in the store";
    };
  } else if (what < 9) {
    FTool = QStringLiteral("rename_file");
    const QStringList file = pick(QStringLiteral("SELECT f.Id FROM Files f JOIN Items i ON i.ID = f.ItemID WHERE i.IsDeleted = 0 AND "
                                                 "i.ProjectID IN (SELECT Id FROM (%1) s)").arg(shared));
    if (file.isEmpty()) return;
    FArgs = {{QStringLiteral("file_id"), file[0].toLongLong()}, {QStringLiteral("new_title"), title}};
    const qint64 id = file[0].toLongLong();
    FDone = [this, id, title] {
      EXPECT_EQ(FChecks.Text(QStringLiteral("SELECT Title FROM Files WHERE Id = ?"), {id}).toStdString(), title.toStdString())
          << "the file the second writer was told renamed keeps another title";
    };
  } else if (what < 10) {
    FTool = QStringLiteral("create_folder");
    FArgs = {{QStringLiteral("project_id"), projectId}, {QStringLiteral("title"), title}};
    FDone = [this, title] {
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Folders WHERE Title = ?"), {title}), 1)
          << "the folder the second writer was told made is not stored";
    };
  } else if (what < 11) {
    FTool = QStringLiteral("move_item");
    // Only top-level items (ParentID 0) are moved, into the picked project and folder.
    const QStringList root = pick(QStringLiteral("SELECT ID FROM Items WHERE IsDeleted = 0 AND ParentID = 0 AND ProjectID IN (SELECT Id "
                                                 "FROM (%1) s)").arg(shared));
    if (root.isEmpty()) return;
    FArgs = {{QStringLiteral("item_id"), root[0].toLongLong()}, {QStringLiteral("target_project_id"), projectId},
             {QStringLiteral("target_folder_id"), folderId}};
    const qint64 id = root[0].toLongLong();
    FDone = [this, id, projectId] {
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT ProjectID FROM Items WHERE ID = ?"), {id}), projectId)
          << "the item the second writer was told moved is not in the target project";
    };
  } else {
    FTool = QStringLiteral("move_folder");
    const QStringList moved = pick(QStringLiteral("SELECT Id FROM Folders WHERE ProjectID IN (SELECT Id FROM (%1) s)").arg(shared));
    if (moved.isEmpty()) return;
    FArgs = {{QStringLiteral("folder_id"), moved[0].toLongLong()}, {QStringLiteral("target_project_id"), projectId}};
    const qint64 id = moved[0].toLongLong();
    FDone = [this, id, projectId] {
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT ProjectID FROM Folders WHERE Id = ?"), {id}), projectId)
          << "the folder the second writer was told moved is not in the target project";
    };
  }
  // The id is kept so Finish can wait for exactly this reply.
  FPendingId = FNextId++;
  send({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), FPendingId},
        {QStringLiteral("method"), QStringLiteral("tools/call")},
        {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), FTool}, {QStringLiteral("arguments"), FArgs}}}});
}

// std::exchange clears the pending id. The answer may take up to 120 s, since an outage can delay
// the server.
QString TMcpWriter::Finish(bool Outage) {
  const qint64 id = std::exchange(FPendingId, 0);
  const QString asked = QStringLiteral("%1 %2").arg(FTool, QString::fromUtf8(QJsonDocument(FArgs).toJson(QJsonDocument::Compact)));
  const auto answer = reply(id, 120000);
  // Without an answer, the last 4000 bytes of the server's log go into the failure, and the step's
  // log gets a line instead of a check.
  if (!answer) {
    // What the server logged tells a hang from a crash.
    QFile log(settingsHome() + QStringLiteral("/server.log"));
    const QByteArray said = log.open(QIODevice::ReadOnly) ? log.readAll().right(4000) : QByteArray();
    ADD_FAILURE() << "the second writer got no answer to " << asked.toStdString()
                  << (FServer.state() == QProcess::NotRunning ? " (the server ended)" : " (the server still runs)")
                  << "; its log ends:\n" << said.toStdString();
    return QStringLiteral("second writer: %1: no answer").arg(asked);
  }
  const QJsonObject result = answer->value(QStringLiteral("result")).toObject();
  QString text;
  // Joins the text of every content part. A JSON-RPC error replaces that text with the error's
  // message.
  for (const QJsonValue &c : result.value(QStringLiteral("content")).toArray()) text += c.toObject().value(QStringLiteral("text")).toString();
  if (answer->contains(QStringLiteral("error"))) text = answer->value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
  // A failure is either a JSON-RPC error or a tool result marked isError. Success runs the check
  // from Begin. Outside an outage, a failure must be one that RefusalCalledFor accepts. During an
  // outage, any failure is let pass.
  const bool failed = answer->contains(QStringLiteral("error")) || result.value(QStringLiteral("isError")).toBool();
  if (!failed) {
    if (FDone) FDone();
  } else if (!Outage && !TWanderChecks::RefusalCalledFor(text)) {
    ADD_FAILURE() << "the second writer's " << asked.toStdString() << " failed where neither the access rule nor a conflict refuses: "
                  << text.toStdString();
  }
  // A refusal's text is cut to 300 characters for the step's log.
  return QStringLiteral("second writer: %1 -> %2").arg(asked, failed ? QStringLiteral("refused: ") + text.left(300) : QStringLiteral("done"));
}

// ---- Outages

namespace {
// The constructor saves these variables and the destructor restores them, because StartServices
// overwrites them from the scripts' env files.
const char *const kServiceEnv[] = {"QOR_TEST_MARIADB_HOST",     "QOR_TEST_MARIADB_PORT", "QOR_TEST_MARIADB_USER",
                                   "QOR_TEST_MARIADB_PASSWORD", "QOR_TEST_MARIADB_SOCKET", "QOR_TEST_MARIADB_CA",
                                   "QOR_TEST_WEBDAV_URL",       "QOR_TEST_WEBDAV_USER",  "QOR_TEST_WEBDAV_PASSWORD",
                                   "QOR_TEST_WEBDAV_ROOT"};
// Apache's own user reads its account below this folder: not below the journey's private one (its TMPDIR too).
const char *const kOutageFolders = "/tmp";
// Each walk's folder is this prefix plus a random number under /tmp. stopLeftovers finds the
// folders of earlier walks by this prefix.
const char *const kOutagePrefix = "qor-wander-outage-";

// Returns the exit code, or -1 when Apache does not finish within 60 s or ends abnormally.
int runApache(const QString &Folder, const char *Action) {
  QProcess p;
  closeInheritedFiles(p);
  p.start(QStringLiteral("apache2"), {QStringLiteral("-f"), Folder + QStringLiteral("/webdav/httpd.conf"), QStringLiteral("-k"),
                                      QLatin1String(Action)});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString serviceScript(const QString &Name) { return qortest::TreePath(QOR_SERVICE_SCRIPTS) + QLatin1Char('/') + Name; }

// Keep asks the script to keep the server's data, so a restarted database comes back with its
// content. A port of 0 leaves the script's own choice. Standard error is returned only when the
// script fails.
bool runScript(const QString &Folder, const QString &Name, bool Keep, int DbPort, int DavPort, QString *Error) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QOR_SERVICES_DIR"), Folder);
  if (Keep) env.insert(QStringLiteral("QOR_KEEP_SERVICE_DATA"), QStringLiteral("1"));
  if (DbPort) env.insert(QStringLiteral("QOR_MARIADB_PORT"), QString::number(DbPort));
  if (DavPort) env.insert(QStringLiteral("QOR_WEBDAV_PORT"), QString::number(DavPort));
  p.setProcessEnvironment(env);
  closeInheritedFiles(p);
  p.start(QStringLiteral("bash"), {serviceScript(Name)});
  const bool done = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (!done && Error) *Error = QString::fromLocal8Bit(p.readAllStandardError());
  return done;
}

// Signal 0 only tests whether the process exists. EPERM means it exists but belongs to another
// user, so it still counts as alive.
bool processAlive(qint64 Pid) { return Pid > 0 && (::kill(pid_t(Pid), 0) == 0 || errno == EPERM); }
}  // namespace

// The folder name ends in a random number, so concurrent walks do not share a folder.
TOutages::TOutages(TJourney &J)
    : J(J), FFolder(QStringLiteral("%1/%2%3").arg(QLatin1String(kOutageFolders), QLatin1String(kOutagePrefix)).arg(QRandomGenerator::global()->generate())) {
  for (const char *name : kServiceEnv) FSaved.emplace_back(name, qgetenv(name));
  // Far from the ports test services look at first: nothing takes them while a server is stopped.
  FDbPort = int(QRandomGenerator::global()->bounded(20000, 26000));
  FDavPort = int(QRandomGenerator::global()->bounded(26000, 32000));
}

// Timers go first, so none fires against a proxy being destroyed. A saved null value means the
// variable was unset before, and it is unset again.
TOutages::~TOutages() {
  FTimer.reset();
  FProxy.reset();
  script(QStringLiteral("webdav-stop"), false);
  script(QStringLiteral("mariadb-stop"), false);
  QDir(FFolder).removeRecursively();
  // Everything is stopped: the watcher has nothing left to do.
  if (FWatcher > 0) ::kill(pid_t(FWatcher), SIGTERM);
  for (const auto &[name, value] : FSaved)
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
}

// Runs a service script in this walk's folder with its ports, and turns a failure into a test
// failure carrying the script's stderr.
bool TOutages::script(const QString &Name, bool Keep) {
  QString error;
  const bool done = runScript(FFolder, Name, Keep, FDbPort, FDavPort, &error);
  if (!done) ADD_FAILURE() << Name.toStdString() << ": " << error.toStdString();
  return done;
}

// A folder whose owner process is alive is left alone. A folder without an owner file is left
// alone for its first hour. Otherwise its servers are stopped with the scripts' default ports and
// the folder is removed.
void TOutages::stopLeftovers() {
  const QFileInfoList folders = QDir(QLatin1String(kOutageFolders))
                                    .entryInfoList({QLatin1String(kOutagePrefix) + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QFileInfo &f : folders) {
    QFile owner(f.filePath() + QStringLiteral("/owner"));
    if (owner.open(QIODevice::ReadOnly)) {
      if (processAlive(owner.readAll().trimmed().toLongLong())) continue;
    } else if (f.lastModified().secsTo(QDateTime::currentDateTime()) < 3600) {
      continue;  // being set up, or of a walk that wrote no owner and may still run
    }
    std::fprintf(stderr, "wander: stops the servers an outage walk left in %s\n", qPrintable(f.filePath()));
    runScript(f.filePath(), QStringLiteral("webdav-stop"), false, 0, 0, nullptr);
    runScript(f.filePath(), QStringLiteral("mariadb-stop"), false, 0, 0, nullptr);
    QDir(f.filePath()).removeRecursively();
  }
}

// Inside the bash script, $0 is the watcher's name, $1 this process's pid, $2 the walk's folder
// and $3 the scripts' folder. It polls every 2 s and then runs both stop scripts. FWatcher holds
// its pid, or 0 when it could not start.
void TOutages::watchOwner() {
  // Started apart from this process (and from CTest's process tree): it
  // outlives a kill and stops the servers once this process is gone.
  QProcess watcher;
  watcher.setProgram(QStringLiteral("bash"));
  watcher.setArguments({QStringLiteral("-c"),
                        QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 2; done; export QOR_SERVICES_DIR=\"$2\"; "
                                       "bash \"$3/webdav-stop\"; bash \"$3/mariadb-stop\"; rm -rf \"$2\""),
                        QStringLiteral("qor-wander-outage-watch"), QString::number(QCoreApplication::applicationPid()), FFolder,
                        qortest::TreePath(QOR_SERVICE_SCRIPTS)});
  watcher.setStandardInputFile(QProcess::nullDevice());
  watcher.setStandardOutputFile(QProcess::nullDevice());
  watcher.setStandardErrorFile(QProcess::nullDevice());
  if (!watcher.startDetached(&FWatcher)) FWatcher = 0;
}

// Order matters. Leftovers are stopped first, and the owner file is written before the watcher
// starts, so other walks and the watcher both see who owns the folder. The servers start only
// after that, and their env files exist only after the start scripts.
bool TOutages::StartServices() {
  stopLeftovers();
  QDir().mkpath(FFolder);
  // Owner rwx and read plus traverse for everyone else, so Apache's user can reach its files.
  QFile::setPermissions(FFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                     QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
  {
    QFile owner(FFolder + QStringLiteral("/owner"));
    if (owner.open(QIODevice::WriteOnly)) owner.write(QByteArray::number(QCoreApplication::applicationPid()));
  }
  watchOwner();
  if (!script(QStringLiteral("mariadb-start"), false) || !script(QStringLiteral("webdav-start"), false)) return false;
  for (const char *file : {"mariadb.env", "webdav.env"}) {
    QFile env(FFolder + QLatin1Char('/') + QLatin1String(file));
    if (!env.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray &line : env.readAll().split('\n')) {
      // sizeof("export") is 7 and skips "export" plus the space: "export A=1" gives "A=1". Lines
      // without '=' or with an empty name are ignored, and the value is taken as written.
      const QByteArray assignment = line.trimmed().mid(qsizetype(sizeof("export")));
      const qsizetype eq = assignment.indexOf('=');
      if (eq > 0) qputenv(assignment.left(eq).constData(), assignment.mid(eq + 1));
    }
  }
  return true;
}

// The relay sits between the program and WebDAV. Only the notebook's port changes to the relay's,
// so stalls can be set without touching Apache.
void TOutages::Relay(TRemoteNotebook &Notebook) {
  FProxy = std::make_unique<TStallingProxy>(QUrl(Notebook.WebDAVUrl));
  QUrl url(Notebook.WebDAVUrl);
  url.setPort(FProxy->Port());
  Notebook.WebDAVUrl = url.toString();
}

// Does nothing when already down. The data is kept, so After or StartDatabaseNow can bring the
// same database back.
void TOutages::stopDatabase() {
  if (FDbDown) return;
  FDbDown = true;
  EXPECT_TRUE(script(QStringLiteral("mariadb-stop"), true));
}

// Restarts the database before After would, and does nothing when it is already up.
void TOutages::StartDatabaseNow() {
  if (!FDbDown) return;
  EXPECT_TRUE(script(QStringLiteral("mariadb-start"), true));
  FDbDown = false;
}

// The wait's condition never holds, so it just lets events run for 1.5 s while Apache stops.
void TOutages::stopWebDAV() {
  if (FDavDown) return;
  FDavDown = true;
  // Apache stops; its data and account stay for the start again.
  runApache(FFolder, "stop");
  J.WaitFor([] { return false; }, 1500);
}

// Chooses an outage for 25% of steps: what 0–1 stops the database, 2–3 stops WebDAV, 4–5 stalls
// the relay. With chance 0.6 the outage happens 100–2599 ms into the step, otherwise at once.
// Returns the line for the step's log, or an empty string when no outage was chosen.
QString TOutages::Before(TChance &C) {
  FInStep = false;
  if (!C.Chance(0.25)) return {};
  FInStep = true;
  const int what = C.Below(6);
  const bool during = C.Chance(0.6);
  const int after = 100 + C.Below(2500);
  // FStalled tells After that the relay has to be set back to relaying.
  const auto act = [this, what] {
    if (what < 2)
      stopDatabase();
    else if (what < 4)
      stopWebDAV();
    else {
      FStalled = true;
      FProxy->Mode = TStallingProxy::Stall;
    }
  };
  static const char *const names[] = {"the database server stops", "the database server stops", "the WebDAV server stops",
                                      "the WebDAV server stops",   "the WebDAV server stalls", "the WebDAV server stalls"};
  if (!during) {
    act();
    // A stall before the step ends as one during it does: a slow server comes back (the program gives
    // a silent server up only after minutes, which a step does not wait for).
    if (what >= 4) {
      auto *back = new QTimer;
      back->setSingleShot(true);
      QObject::connect(back, &QTimer::timeout, [this] { FProxy->Mode = TStallingProxy::Relay; });
      back->start(after + 500);
      // FTimer owns the timer. Resetting it deletes the one of the previous step.
      FTimer.reset(back);
    }
    return QStringLiteral("outage: %1 before the step").arg(QLatin1String(names[what]));
  }
  auto *timer = new QTimer;
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, act);
  timer->start(after);
  // A stall lasts a while and then relays again, as a slow server comes back.
  if (what >= 4) {
    // Parented to the outage timer, so both go when FTimer is reset. After may therefore end a
    // stall earlier, and it sets the relay back itself.
    auto *back = new QTimer(timer);
    back->setSingleShot(true);
    QObject::connect(back, &QTimer::timeout, [this] { FProxy->Mode = TStallingProxy::Relay; });
    back->start(after + 500 + C.Below(6000));
  }
  FTimer.reset(timer);
  return QStringLiteral("outage: %1 %2 ms into the step").arg(QLatin1String(names[what])).arg(after);
}

// Deleting the timers cancels an outage that has not come yet. Everything stopped is then brought
// back. FDbRestarted records whether this call restarted the database. The result tells whether
// Before chose an outage for this step.
bool TOutages::After() {
  FTimer.reset();
  const bool was = FInStep;
  FInStep = false;
  if (FStalled) {
    FProxy->Mode = TStallingProxy::Relay;
    FStalled = false;
  }
  if (FDavDown) {
    runApache(FFolder, "start");
    J.WaitFor([] { return false; }, 1000);
    FDavDown = false;
  }
  FDbRestarted = FDbDown;
  if (FDbDown) {
    EXPECT_TRUE(script(QStringLiteral("mariadb-start"), true));
    FDbDown = false;
  }
  return was;
}

}  // namespace journey::wandering
