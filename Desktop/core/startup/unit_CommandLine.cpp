/*
 * Parses the program's switches in one pass over the arguments, filling a TCommandLine whose
 * defaults stay for anything not given.
 */
#include "startup/unit_CommandLine.h"

namespace {

// The switch name without its "-" or "/", or empty for a plain parameter.
QString switchName(const QString &arg) {
  // A lone "-" or "/" is a plain parameter, as is any argument not starting with one of them.
  if (arg.size() < 2 || (arg[0] != QLatin1Char('-') && arg[0] != QLatin1Char('/'))) return {};
  return arg.mid(1).toLower();
}

}  // namespace

TCommandLine ParseCommandLine(const QStringList &Args) {
  TCommandLine c;
  for (qsizetype i = 0; i < Args.size(); ++i) {
    const QString name = switchName(Args[i]);
    if (name.isEmpty()) continue;
    // A value switch with no following argument matches no branch and is ignored. Example:
    // "-config x" consumes "x" even if "x" starts with "-".
    const bool hasValue = i + 1 < Args.size();
    if (name == QLatin1String("config") && hasValue) {
      c.HasConfig = true;
      c.ConfigFile = Args[++i];
    } else if (name == QLatin1String("f") && hasValue) {
      c.HasDBFile = true;
      c.DBFileName = Args[++i];
    } else if (name == QLatin1String("demo-filter") && hasValue) {
      c.DemoFilter = Args[++i];
    } else if (name == QLatin1String("d")) {
      c.Demo = true;
    } else if (name == QLatin1String("s")) {
      c.Seed = true;
    } else if (name == QLatin1String("r")) {
      c.DeleteFirst = true;
    }
  }
  return c;
}
