#pragma once
// The program's handler of unexpected exceptions: a repeat of the same
// exception within 5 seconds is ignored; a recovery offer (reconnecting after
// a lost database connection) comes first; otherwise a report block is
// appended to "crash.log" in the log folder and shown.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class EOptimisticLock;

class TCrashReporter {
 public:
  using TTextFn = std::function<QString()>;
  using TClock = std::function<QDateTime()>;
  // True: the problem was repaired and nothing is shown.
  using TRecoverFn = std::function<bool(const QString &ClassName, const QString &Message)>;
  using TShowFn = std::function<void(const QString &Message, const QString &Report, const QString &LogFile)>;

  static constexpr int RepeatSeconds = 5;

  // Creates the log folder. The callbacks give the user's name and the
  // connection's description for the report.
  TCrashReporter(const QString &LogDir, TTextFn GetConnectionInfo, TTextFn GetUserLogin, QString AppVersion, TClock Clock = {});
  virtual ~TCrashReporter();
  TCrashReporter(const TCrashReporter &) = delete;
  TCrashReporter &operator=(const TCrashReporter &) = delete;

  // The reporter the program's event loop and terminate handler report to.
  static void Install(TCrashReporter *Reporter);
  static TCrashReporter *Installed();
  // std::terminate: the pending exception (if any) is written to the log,
  // then the process aborts.
  static void InstallTerminateHandler();

  void SetLogDir(const QString &LogDir);
  const QString &LogDir() const { return FLogDir; }
  const QString &LogFile() const { return FLogFile; }
  void SetTryRecover(TRecoverFn Fn) { FTryRecover = std::move(Fn); }
  void SetShow(TShowFn Fn) { FShow = std::move(Fn); }
  // Tells the user a refusal of what they gave (EValidation): no report, no log block.
  void SetRefuse(std::function<void(const QString &Message)> Fn) { FRefuse = std::move(Fn); }
  // Tells the user that another session's write won (EOptimisticLock): no
  // report, no log block.
  void SetConflict(std::function<void(const EOptimisticLock &)> Fn) { FConflict = std::move(Fn); }
  // The conflict road alone (a dialog's own edge): true when E was a conflict and was told.
  bool TellConflict(const std::exception &E);
  // Texts that must never reach the log (stored passwords); asked for at each report.
  void SetSecrets(std::function<QStringList()> Fn) { FSecrets = std::move(Fn); }

  void HandleException(const std::exception &E);
  // The recovery offer alone (a dialog's own edge, which shows other failures
  // itself): true when the problem was repaired.
  bool OfferRecovery(const std::exception &E);
  void HandleException(const QString &ClassName, const QString &Message);
  // The pending exception of a catch (...) block.
  void HandleCurrentException();

  // The report block of one exception, lines ended by CR LF.
  QString BuildReport(const QString &ClassName, const QString &Message);
  // The passwords to blank out; none when asking for them fails.
  QStringList secretsNow() const;
  // Appends to the log file (mode 0600); errors are swallowed.
  void AppendToLog(const QString &Report);

  // The class name of an exception object, readable.
  static QString ClassNameOf(const std::exception &E);

 protected:
  virtual void ShowReport(const QString &Message, const QString &Report);

 private:
  QDateTime Now() const { return FClock ? FClock() : QDateTime::currentDateTime(); }
  bool IsRepeat(const QString &ClassName, const QString &Message);

  QString FLogDir;
  QString FLogFile;
  QString FAppVersion;
  TTextFn FGetUserLogin;
  TTextFn FGetConnectionInfo;
  QString FLastExceptionClass;
  QString FLastExceptionMsg;
  QDateTime FLastExceptionTime;
  TRecoverFn FTryRecover;
  TShowFn FShow;
  std::function<void(const QString &)> FRefuse;
  std::function<void(const EOptimisticLock &)> FConflict;
  std::function<QStringList()> FSecrets;
  TClock FClock;
  bool FShowing = false;
};
