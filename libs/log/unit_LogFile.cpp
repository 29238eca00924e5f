/*
 * Sends Qt log messages to one file per program, with secrets scrubbed out and old files rotated
 * by size. All settings, the open file and the secret list live in one shared state behind one
 * mutex. Install opens the file and, the first time only, puts the handler in place, remembering
 * the handler it replaced. From then on, each message is scrubbed, written as one line under the
 * lock, then passed on to that earlier handler. Uninstall puts the earlier handler back and closes
 * the file.
 */
#include "unit_LogFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>

#include <sys/stat.h>

namespace {

// Every field is read and changed only under Lock; Previous is the handler Install replaced, and
// Secrets holds exact strings that are replaced by "***" before anything is written.
struct TState {
  std::mutex Lock;
  QtMessageHandler Previous = nullptr;
  bool Installed = false;
  QString Path;
  qint64 MaxBytes = TLogFile::DefaultMaxBytes;
  int Keep = TLogFile::DefaultKeep;
  QFile File;
  QStringList Secrets;
};

TState &state() {
  static TState s;
  return s;
}

// A message raised while a message is written (a file error) must not recurse.
thread_local bool tWriting = false;

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

const char *levelName(QtMsgType Type) {
  switch (Type) {
    case QtDebugMsg:
      return "debug";
    case QtInfoMsg:
      return "info";
    case QtWarningMsg:
      return "warning";
    case QtCriticalMsg:
      return "critical";
    case QtFatalMsg:
      return "fatal";
  }
  return "?";
}

bool openFile(TState &s) {
  s.File.setFileName(s.Path);
  if (!s.File.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly)) return false;
  // A file left by an older program may be readable by others.
  s.File.setPermissions(kOwnerOnly);
  return true;
}

// With Keep 3 it deletes Path.3, renames .2 to .3 and .1 to .2, then Path to .1, and reopens an
// empty Path. With Keep 0 the current file is simply deleted. If reopening fails the file stays
// closed, and later writes are dropped.
void rotate(TState &s) {
  s.File.close();
  QFile::remove(s.Path + QLatin1Char('.') + QString::number(s.Keep));
  for (int i = s.Keep - 1; i >= 1; --i)
    QFile::rename(s.Path + QLatin1Char('.') + QString::number(i), s.Path + QLatin1Char('.') + QString::number(i + 1));
  if (s.Keep > 0)
    QFile::rename(s.Path, s.Path + QStringLiteral(".1"));
  else
    QFile::remove(s.Path);
  openFile(s);
}

// Under the lock: one scrubbed line into the file.
void writeLine(TState &s, const char *Category, QtMsgType Type, const QString &Text) {
  if (tWriting || !s.File.isOpen()) return;
  tWriting = true;
  const QByteArray line = QStringLiteral("%1 %2 %3: %4\n")
                              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                                   QString::fromLatin1(levelName(Type)), QString::fromLatin1(Category ? Category : "default"),
                                   Text)
                              .toUtf8();
  // An empty file is never rotated, so a single line longer than MaxBytes is still written. With
  // MaxBytes 100, a 90-byte file and a 20-byte line, the file rotates first.
  if (s.File.size() + line.size() > s.MaxBytes && s.File.size() > 0) rotate(s);
  if (s.File.isOpen()) {
    s.File.write(line);
    s.File.flush();
  }
  tWriting = false;
}

void handler(QtMsgType Type, const QMessageLogContext &Context, const QString &Message) {
  TState &s = state();
  QString text;
  QtMessageHandler previous = nullptr;
  {
    std::lock_guard<std::mutex> guard(s.Lock);
    previous = s.Previous;
    text = TLogFile::Scrub(Message, s.Secrets);
    writeLine(s, Context.category, Type, text);
  }
  // Called after the lock is released: the mutex is not recursive, so an earlier handler that logs
  // again would otherwise block forever. It receives the scrubbed text, not the raw message.
  if (previous) previous(Type, Context, text);
}

}  // namespace

QString TLogFile::StateFolder() {
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + QStringLiteral("/.local/state");
  const QString folder = base + QStringLiteral("/Brask QOR3");
  // Made private as it is made: no moment in which others may look in.
  if (!QFileInfo(folder).isDir() && QDir().mkpath(base)) ::mkdir(QFile::encodeName(folder).constData(), 0700);
  return folder;
}

QString TLogFile::Install(const QString &ProgramName, const QString &Folder, qint64 MaxBytes, int Keep) {
  TState &s = state();
  {
    std::lock_guard<std::mutex> guard(s.Lock);
    if (s.File.isOpen()) s.File.close();
    const QString folder = Folder.isEmpty() ? StateFolder() : Folder;
    if (!Folder.isEmpty()) QDir().mkpath(folder);
    s.Path = QDir(folder).filePath(ProgramName + QStringLiteral(".log"));
    s.MaxBytes = MaxBytes;
    s.Keep = Keep;
    // An empty Path tells the caller, through the return value, that no file is being written; the
    // handler is still installed.
    if (!openFile(s)) s.Path.clear();
    // A second Install only reopens the file; installing again would make Previous this same
    // handler.
    if (!s.Installed) {
      s.Previous = qInstallMessageHandler(handler);
      s.Installed = true;
    }
  }
  return Path();
}

void TLogFile::Uninstall() {
  TState &s = state();
  std::lock_guard<std::mutex> guard(s.Lock);
  if (s.Installed) qInstallMessageHandler(s.Previous);
  s.Installed = false;
  s.Previous = nullptr;
  s.File.close();
  s.Path.clear();
}

QString TLogFile::Path() {
  TState &s = state();
  std::lock_guard<std::mutex> guard(s.Lock);
  return s.Path;
}

void TLogFile::Append(const char *Category, QtMsgType Type, const QString &Text) {
  TState &s = state();
  std::lock_guard<std::mutex> guard(s.Lock);
  writeLine(s, Category, Type, Scrub(Text, s.Secrets));
}

void TLogFile::AddSecret(const QString &Secret) {
  if (Secret.isEmpty()) return;
  TState &s = state();
  std::lock_guard<std::mutex> guard(s.Lock);
  if (!s.Secrets.contains(Secret)) s.Secrets << Secret;
}

// The list is copied under the lock and matched outside it, so a long text does not hold up other
// threads that log.
QString TLogFile::Scrub(QString Text) {
  TState &s = state();
  QStringList secrets;
  {
    std::lock_guard<std::mutex> guard(s.Lock);
    secrets = s.Secrets;
  }
  return Scrub(std::move(Text), secrets);
}

QString TLogFile::Scrub(QString Text, const QStringList &Secrets) {
  for (const QString &secret : Secrets)
    if (!secret.isEmpty()) Text.replace(secret, QStringLiteral("***"));
  static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^/\\s:@]*):[^@\\s/]*@"));
  static const QRegularExpression dpapi(QStringLiteral("DPAPI:[A-Za-z0-9+/=]+"));
  static const QRegularExpression pair(QStringLiteral("\\b(password|passwd|pwd)(\\s*[=:]\\s*)[^\\s;,&]+"),
                                       QRegularExpression::CaseInsensitiveOption);
  Text.replace(userInfo, QStringLiteral("\\1:***@"));
  Text.replace(dpapi, QStringLiteral("DPAPI:***"));
  Text.replace(pair, QStringLiteral("\\1\\2***"));
  return Text;
}
