#pragma once
// The rows of the connection check and of the system diagnostics, the checks
// that fill them, and the report text both dialogs copy to the clipboard.
// Rows never carry a password: remote services are named by their host.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "settings/unit_ConnectionSettings.h"
#include "settings/unit_NCWParams.h"

class TDataModel;
class TdmTreeImages;

struct TCheckRow {
  QString Category;  // empty in the connection check
  QString Check;
  QString Status;  // "OK", "Info", "Warning", "Error"
  QString Details;
};
using TCheckRows = std::vector<TCheckRow>;

// "QOR3 Connection Check Report" / "QOR3 System Diagnostics Report" layout.
QString CheckReportText(const QString &Title, const TCheckRows &Rows, const QDateTime &Generated, bool WithCategories);

// A URL with user name and password removed, for display.
QString UrlForDisplay(const QString &Url);

struct TConnectionCheckInput {
  TConnectionSettings Connection;
  QString WebDAVUrl, WebDAVUser, WebDAVPassword, WebDAVCAFile;
};

// The four checks in order; AllPassed is false when any row is "Error".
TCheckRows RunConnectionChecks(const TConnectionCheckInput &In, bool &AllPassed);
// One OPTIONS request: "OK"/"Error" (or "Warning" for an unexpected status
// when UnexpectedIsWarning) with the details text.
TCheckRow WebDAVConnectivity(const TConnectionCheckInput &In, bool UnexpectedIsWarning);

struct TDiagnosticsInput {
  QString Version;
  TNCWDBMode Mode = ctLocal;
  QString UserName;  // empty: not logged in
  bool HasModel = false;
  QString LibraryDir;  // the programs' library folder (plug-in contract library, "Plugins")
  QString IconFile;   // the icon library file
  QString IconTheme;  // "Light" / "Dark"
  // Present resource names of the icon library (for the six pairs).
  std::function<bool(const QString &ResourceName)> HasResource;
  const TdmTreeImages *Images = nullptr;  // null: image module not initialised
  int ScreenDpi = 0;                      // logical pixels per inch of the screen
  QString StyleName;                      // the visual style in use
  QString PluginsDir;                     // setting; empty: library folder + "Plugins"
  QString PluginCoreLib;                  // file name of the plug-in contract library (library folder)
  QString ProtocolCoreLib;                // file name of the package holding the protocol frame (plug-in folder)
  struct TPlugin {
    QString Caption, Extensions;
  };
  std::vector<TPlugin> Plugins;
  struct TFailure {
    QString File, Cause;
  };
  std::vector<TFailure> LoadFailures;
  QString StorageRoot;
  TConnectionCheckInput Remote;
  QStringList FileTypeExtensions;  // when HasModel
  QString ProgramLog;              // the program's log file; empty: none is written
};

TCheckRows RunDiagnostics(const TDiagnosticsInput &In);
// The extensions of the file types Model knows; empty without a model.
QStringList FileTypeExtensionsOf(TDataModel *Model);
