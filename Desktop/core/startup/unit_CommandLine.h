#pragma once
#include <QString>
#include <QStringList>

// The program's switches: each starts with "-" or "/", is matched without
// regard to case, and takes the next parameter as its value. Unknown
// switches, and switches that lack their value, are ignored.
//   config FILE   settings in that INI file for this process
//   f FILE        local mode with this SQLite file
//   d, s, r       demo data, seed data, delete the local file first
//   demo-filter N comma-separated demo package names for d
struct TCommandLine {
  bool HasConfig = false;
  QString ConfigFile;
  bool HasDBFile = false;
  QString DBFileName;
  bool Demo = false;
  bool Seed = false;
  bool DeleteFirst = false;
  QString DemoFilter;
};

// Args without the program name.
TCommandLine ParseCommandLine(const QStringList &Args);
