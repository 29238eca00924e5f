// QORMCPServer: the Model Context Protocol server, started by an assistant's
// client with no arguments; requests on standard input, replies on standard
// output, diagnostics on standard error.
#include <QApplication>
#include <QByteArray>

#include <csignal>
#include <iostream>

#include "FdOutputStream.h"
#include "log/unit_LogFile.h"
#include "unit_MCPLog.h"
#include "unit_MCPServer.h"
#include "unit_SettingsSource.h"

int main(int argc, char **argv) {
  int protocolFd = -1;
  if (const int rc = qormcp::RunGuarded(std::cerr, [&] { protocolFd = qormcp::ReserveStdoutForProtocol(); })) return rc;
  // A client that goes away must end the server through a write error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // With TZ unset the C library checks /etc/localtime again for every local
  // time it converts, a quarter of a large value query's time. The server is
  // started per client session, so the zone it starts with is the one it keeps.
  if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
  qormcp::KeepFreedMemoryForReuse();
  // Viewer frames are widgets; they are never shown, and no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Before the tee below: it gives the standard streams buffers of their own.
  std::ios::sync_with_stdio(false);
  // Diagnostics and the log categories also go to the rotating log file in
  // the user's state folder.
  TLogFile::Install(QStringLiteral("QORMCPServer"));
  qormcp::TLogTee tee(std::cerr.rdbuf());
  std::cerr.rdbuf(&tee);
  struct TRestore {
    std::streambuf *Buf;
    ~TRestore() { std::cerr.rdbuf(Buf); }
  } restore{tee.Target()};
  qormcp::FdOutputStream out(protocolFd);
  return qormcp::RunGuarded(std::cerr, [&] {
    qormcp::TIniSettingsSource settings;
    qormcp::RunServer(settings, QCoreApplication::applicationDirPath().toStdString(),
                      qormcp::TServerIO{std::cin, out, std::cerr});
  });
}
