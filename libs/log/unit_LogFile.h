#pragma once
// The program's log file: every Qt message (each library logs to its own
// category) is appended, with time, level and category, to
// "<program>.log" in the user's state folder ($XDG_STATE_HOME, default
// ~/.local/state, plus "Brask QOR3"). When the file passes its size limit it
// becomes "<program>.log.1" (the older ones move up, the oldest goes).
// Texts registered as secrets, passwords in URLs and "password=" pairs and
// protected values never reach the file. Messages still go on to the handler
// that was installed before (standard error).
#include <QString>
#include <QStringList>
#include <QtGlobal>

class TLogFile {
 public:
  static constexpr qint64 DefaultMaxBytes = 2 * 1024 * 1024;
  static constexpr int DefaultKeep = 3;

  // The state folder of this user (created with mode 0700 on first use).
  static QString StateFolder();
  // Installs the message handler for the whole process; Folder empty: the
  // state folder. Returns the log file's path (empty when it cannot be written;
  // messages then only go to the previous handler).
  static QString Install(const QString &ProgramName, const QString &Folder = {}, qint64 MaxBytes = DefaultMaxBytes,
                         int Keep = DefaultKeep);
  // Restores the previous handler and closes the file.
  static void Uninstall();
  // The file messages are written to; empty before Install.
  static QString Path();
  // One line straight into the file (not to the previous handler): for
  // diagnostics a program already writes elsewhere (the MCP server's standard
  // error). Nothing happens before Install.
  static void Append(const char *Category, QtMsgType Type, const QString &Text);

  // A text that must never be written (a password the program holds).
  static void AddSecret(const QString &Secret);
  // The text with the registered secrets and well-known password forms
  // blanked out: "scheme://user:password@", "DPAPI:..." values and
  // "password=..." pairs.
  static QString Scrub(QString Text);
  static QString Scrub(QString Text, const QStringList &Secrets);
};
