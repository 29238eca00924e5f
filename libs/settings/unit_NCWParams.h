#pragma once
#include <QString>

#include "unit_ConnectionSettings.h"

// Stored as ordinals in the settings store: keep the values.
enum TNCWDBMode : int { ctLocal = 0, ctRemote = 1, ctManaged = 2 };
enum TNCWLocalDBType : int { ldbSQLite = 0 };
enum TNCWRemoteDBType : int { rdbMySQL = 0, rdbPGSQL = 1, rdbMSSQL = 2, rdbFirebird = 3 };
enum TPreviewScope : int { psCurrentItem = 0, psItemAndChildren = 1, psEntireProc = 2, psSiblingFiles = 3 };
enum TRemotePreviewMode : int { rpmPreview = 0, rpmExtended = 1, rpmFullFile = 2 };

// Result of the connection wizard / settings dialog, and what the settings
// store and the managed configuration file exchange.
struct TNCWParams {
  TNCWDBMode DBMode = ctLocal;
  TNCWLocalDBType LocalDBType = ldbSQLite;
  TNCWRemoteDBType RemoteDBType = rdbMySQL;
  QString DBFileName;  // empty: the program's default database file
  TConnectionSettings Connection;
  QString StorageRoot;  // ends with "/"
  QString WebDAVUrl;
  QString WebDAVUser;
  QString WebDAVPassword;
  QString WebDAVCAFile;  // CAs trusted for the WebDAV server besides the system's
  bool PopulateDemo = false;
};
using PNCWParams = TNCWParams *;
