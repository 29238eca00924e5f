/*
 * Handles unexpected exceptions for one process-wide reporter that Install sets. HandleException
 * routes conflicts and validation refusals to their callbacks. Other exceptions are deduplicated
 * by IsRepeat, logged with secrets blanked and offered to recovery. If recovery fails, a report is
 * built, appended to crash.log and shown, with only one report shown at a time. The terminate
 * handler writes a report for the pending exception and then aborts.
 */
#include "shared/unit_CrashReporter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include "shared/unit_DesktopLog.h"
#include "log/unit_LogFile.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>
#include "unit_Validation.h"
#include "orm/ObjectManager.h"

#include "unit_PrivateFiles.h"

namespace {

// Set by Install and cleared by the destructor only while it still points at that reporter.
TCrashReporter *gInstalled = nullptr;

// An empty directory stays empty; "logs" becomes "logs/".
QString withSlash(const QString &dir) {
  if (dir.isEmpty() || dir.endsWith(QLatin1Char('/'))) return dir;
  return dir + QLatin1Char('/');
}

QString demangle(const char *name) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, which is freed with std::free. A non-zero status
  // falls back to the raw mangled name.
  std::unique_ptr<char, void (*)(void *)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return QString::fromUtf8(status == 0 && readable ? readable.get() : name);
}

// A missing callback gives the placeholder text, and one that throws gives "(unknown)", so
// building a report never fails here.
QString callback(const TCrashReporter::TTextFn &fn, const char *without) {
  if (!fn) return QString::fromLatin1(without);
  try {
    return fn();
  } catch (...) {
    qor::log::Caught(lcDesktop, QStringLiteral("The crash report's %1 text").arg(QString::fromLatin1(without)));
    return QStringLiteral("(unknown)");
  }
}

QString osText() {
  return QStringLiteral("%1 %2 (%3)")
      .arg(QSysInfo::kernelType() == QLatin1String("linux") ? QStringLiteral("Linux") : QSysInfo::kernelType(),
           QSysInfo::kernelVersion(), QSysInfo::prettyProductName());
}

void onTerminate() {
  QString cls = QStringLiteral("std::terminate"), msg = QStringLiteral("terminate called without an active exception");
  // Rethrowing the pending exception recovers its type and message. With none pending, the default
  // texts stay.
  if (std::exception_ptr p = std::current_exception()) {
    try {
      std::rethrow_exception(p);
    } catch (const std::exception &e) {
      cls = TCrashReporter::ClassNameOf(e);
      msg = QString::fromUtf8(e.what());
    } catch (...) {
      cls = QStringLiteral("unknown exception");
      msg.clear();
    }
  }
  qCCritical(lcDesktop).noquote() << QStringLiteral("unhandled exception %1: %2 (the program ends)").arg(cls, msg);
  if (TCrashReporter *r = TCrashReporter::Installed()) {
    // Failures are caught so that std::abort is still reached.
    try {
      r->AppendToLog(r->BuildReport(cls, msg));
    } catch (...) {
      qor::log::Caught(lcDesktop, QStringLiteral("Writing the crash log"));
    }
  }
  std::abort();
}

}  // namespace

TCrashReporter::TCrashReporter(const QString &LogDir, TTextFn GetConnectionInfo, TTextFn GetUserLogin, QString AppVersion,
                               TClock Clock)
    : FAppVersion(std::move(AppVersion)),
      FGetUserLogin(std::move(GetUserLogin)),
      FGetConnectionInfo(std::move(GetConnectionInfo)),
      FClock(std::move(Clock)) {
  SetLogDir(LogDir);
}

TCrashReporter::~TCrashReporter() {
  // Destroying an older reporter never uninstalls a newer one.
  if (gInstalled == this) gInstalled = nullptr;
}

void TCrashReporter::Install(TCrashReporter *Reporter) { gInstalled = Reporter; }
TCrashReporter *TCrashReporter::Installed() { return gInstalled; }
// Replaces any terminate handler set before for the whole process.
void TCrashReporter::InstallTerminateHandler() { std::set_terminate(onTerminate); }

void TCrashReporter::SetLogDir(const QString &LogDir) {
  FLogDir = withSlash(LogDir);
  FLogFile = FLogDir + QStringLiteral("crash.log");
  // A private folder is created only when a directory is given.
  if (!FLogDir.isEmpty()) MakePrivateFolder(FLogDir);
}

QString TCrashReporter::ClassNameOf(const std::exception &E) { return demangle(typeid(E).name()); }

bool TCrashReporter::TellConflict(const std::exception &E) {
  // Without a conflict callback, conflicts take the ordinary route through HandleException.
  if (!FConflict) return false;
  if (const auto *conflict = dynamic_cast<const EOptimisticLock *>(&E)) {
    qCInfo(lcDesktop, "Conflict told to the user: %s", E.what());
    FConflict(*conflict);
    return true;
  }
  // A server's conflict met by a read of the command (a cluster node's abort
  // for another writer, a lock wait): the command was rolled back as for any other.
  if (const auto *server = dynamic_cast<const qor::db::EDatabaseError *>(&E); server && server->isConflict()) {
    // The server error is wrapped as an EOptimisticLock, so the callback receives one type for
    // both kinds of conflict.
    const EOptimisticLock conflict(QString(), 0, *server);
    qCInfo(lcDesktop, "Conflict told to the user: %s", conflict.what());
    FConflict(conflict);
    return true;
  }
  return false;
}

void TCrashReporter::HandleException(const std::exception &E) {
  // The order is conflict first, then a validation refusal (only when FRefuse is set), and
  // anything else goes by class name and message.
  if (TellConflict(E)) return;
  // What the user gave broke a rule of the data: told as such, not as a fault.
  if (dynamic_cast<const EValidation *>(&E) && FRefuse) {
    qCInfo(lcDesktop, "Refused: %s", E.what());
    FRefuse(QString::fromUtf8(E.what()));
    return;
  }
  HandleException(ClassNameOf(E), QString::fromUtf8(E.what()));
}

bool TCrashReporter::OfferRecovery(const std::exception &E) {
  if (!FTryRecover) return false;
  try {
    // An exception from the recovery callback is logged and counts as not recovered.
    return FTryRecover(ClassNameOf(E), QString::fromUtf8(E.what()));
  } catch (...) {
    qor::log::Caught(lcDesktop, QStringLiteral("The recovery offer"));
    return false;
  }
}

void TCrashReporter::HandleCurrentException() {
  try {
    // Rethrows so the exception can be caught by type; this is meaningful only while a catch block
    // is active.
    throw;
  } catch (const std::exception &e) {
    HandleException(e);
  } catch (...) {
    HandleException(QStringLiteral("unknown exception"), QString());
  }
}

bool TCrashReporter::IsRepeat(const QString &ClassName, const QString &Message) {
  const QDateTime now = Now();
  // The time is updated on repeats too. Example: the same exception at 0 s, 3 s and 6 s is handled
  // only at 0 s, because each gap is under 5 s. At 0 s and then 11 s, both are handled.
  const bool repeat = FLastExceptionTime.isValid() && ClassName == FLastExceptionClass && Message == FLastExceptionMsg &&
                      FLastExceptionTime.msecsTo(now) < RepeatSeconds * 1000;
  FLastExceptionClass = ClassName;
  FLastExceptionMsg = Message;
  FLastExceptionTime = now;
  return repeat;
}

void TCrashReporter::HandleException(const QString &ClassName, const QString &Message) {
  if (IsRepeat(ClassName, Message)) return;
  const QStringList secrets = secretsNow();
  // Blanked before the line is written: the console gets it as it stands.
  const QString shown = TLogFile::Scrub(Message, secrets);
  qCCritical(lcDesktop).noquote() << QStringLiteral("Unexpected exception %1: %2").arg(ClassName, shown);
  if (FTryRecover) {
    bool recovered = false;
    try {
      // Recovery receives the unscrubbed message; only the console line and the report are
      // blanked.
      recovered = FTryRecover(ClassName, Message);
    } catch (...) {
      qor::log::Caught(lcDesktop, QStringLiteral("The recovery offer"));
    }
    if (recovered) {
      qCInfo(lcDesktop, "Recovered; no crash report written");
      return;
    }
  }
  // The report is logged even when showing it is skipped below.
  const QString report = BuildReport(ClassName, Message);
  AppendToLog(report);
  // An error while the report is shown is logged, not stacked on top of it.
  if (FShowing) return;
  FShowing = true;
  try {
    ShowReport(shown, report);
  } catch (...) {
    qor::log::Caught(lcDesktop, QStringLiteral("Showing the crash report"));
  }
  // Reset even after a failed show, because the catch above swallows the error.
  FShowing = false;
}

QStringList TCrashReporter::secretsNow() const {
  try {
    if (FSecrets) return FSecrets();
  } catch (...) {
    qor::log::Caught(lcDesktop, QStringLiteral("Reading the secrets to blank out"));
  }
  // With no callback, or one that throws, the list is empty and nothing is blanked.
  return {};
}

QString TCrashReporter::BuildReport(const QString &ClassName, const QString &Message) {
  const QStringList secrets = secretsNow();
  const QString user = callback(FGetUserLogin, "(not logged in)");
  const QString connection = callback(FGetConnectionInfo, "(not connected)");
  // C++ exceptions carry no code address.
  const QStringList lines = {
      QStringLiteral("[%1] %2").arg(Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), ClassName),
      QStringLiteral("  Message: %1").arg(Message),
      QStringLiteral("  Address: %1").arg(QStringLiteral("(unknown)")),
      QStringLiteral("  App Version: %1").arg(FAppVersion),
      QStringLiteral("  OS: %1").arg(osText()),
      QStringLiteral("  User: %1").arg(user),
      QStringLiteral("  Connection: %1").arg(connection),
      QStringLiteral("  ----"),
  };
  QString report;
  for (const QString &line : lines) report += line + QStringLiteral("\r\n");
  // Scrubbing the whole block also covers the user and connection texts.
  return TLogFile::Scrub(report, secrets);
}

void TCrashReporter::AppendToLog(const QString &Report) {
  if (FLogFile.isEmpty()) return;
  // The folder is made again in case it was removed after construction.
  MakePrivateFolder(FLogDir);
  QFile f(FLogFile);
  constexpr QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  // The permissions given to open apply only to a newly created file.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append, owner)) {
    qCWarning(lcDesktop).noquote() << QStringLiteral("Cannot write the crash log %1: %2").arg(FLogFile, f.errorString());
    return;
  }
  // A log made by an older program may be readable by others.
  f.setPermissions(owner);
  // Each report is appended as UTF-8.
  f.write(Report.toUtf8());
}

void TCrashReporter::ShowReport(const QString &Message, const QString &Report) {
  // Does nothing without a show callback; subclasses can override it.
  if (FShow) FShow(Message, Report, FLogFile);
}
