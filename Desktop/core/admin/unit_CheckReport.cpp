/*
 * Builds the rows of the connection check and of the system diagnostics, and turns a list of rows
 * into report text. RunConnectionChecks probes the database server and the WebDAV service live.
 * RunDiagnostics reports mostly from a filled-in TDiagnosticsInput, adding file-system checks, a
 * storage write test and, outside local mode, one WebDAV request. Each row carries a category, a
 * check name, a status and details, and callers judge pass or fail from the statuses.
 * CheckReportText writes the rows in the order given and adds a category header whenever the
 * category changes.
 */
#include "admin/unit_CheckReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QUrl>

#include "db/MariaDbConnection.h"
#include "ConnectionModule.h"
#include "models/unit_FileTypeModel.h"
#include "shared/dm_TreeImages.h"
#include "shared/unit_IconTable.h"
#include "unit_DataModel.h"
#include "unit_PrivateFiles.h"
#include "webdav/unit_WebDAVClient.h"
#include "shared/unit_DesktopLog.h"

namespace {

// Names of the list whose picture the library holds.
int loadedCount(const TImageList &List) {
  int n = 0;
  // A position counts only when the list holds an image there with a positive width, and positions
  // past Images.size() count as missing. For example, Count 6 with 4 stored images, one of zero
  // width, gives 3.
  for (int i = 0; i < List.Count(); ++i) n += i < List.Images.size() && List.Images[i].width() > 0 ? 1 : 0;
  return n;
}

// Paints the list's first icon onto a Size by Size canvas filled with magenta and reports whether
// any pixel changed. An icon that paints nothing, or paints only magenta, reads as blank. The
// caller checks that Count and Size are positive first.
bool drawsSomething(const TImageList &List) {
  const QRgb magenta = qRgb(0xFF, 0x00, 0xFF);
  QImage canvas(List.Size, List.Size, QImage::Format_RGB32);
  canvas.fill(magenta);
  {
    // The painter ends when this scope closes, before the pixels are read back.
    QPainter p(&canvas);
    List.Icon(0).paint(&p, canvas.rect());
  }
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x)
      if (canvas.pixel(x, y) != magenta) return true;
  return false;
}
// The slash lets file names be appended directly. An empty path stays empty, so later appends give
// names relative to the working folder.
QString withSlash(const QString &Path) {
  if (Path.isEmpty() || Path.endsWith(QLatin1Char('/'))) return Path;
  return Path + QLatin1Char('/');
}
}  // namespace

// The text is the title, a timestamp line, a rule of 50 equals signs and a blank line, then one
// line per row: two spaces, the check padded to 28 characters, the details and the status in
// brackets. With WithCategories, a bracketed header starts each run of equal categories, and a
// blank line goes before every header but the first. Rows of one category that are not adjacent
// get a second header.
QString CheckReportText(const QString &Title, const TCheckRows &Rows, const QDateTime &Generated, bool WithCategories) {
  QStringList out;
  out << Title << QStringLiteral("Generated: ") + Generated.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
      << QString(50, QLatin1Char('=')) << QString();
  QString category;
  bool first = true;
  for (const TCheckRow &r : Rows) {
    if (WithCategories && (first || r.Category != category)) {
      if (!first) out << QString();
      out << QLatin1Char('[') + r.Category + QLatin1Char(']');
      category = r.Category;
    }
    first = false;
    out << QStringLiteral("  %1 %2 [%3]").arg(r.Check.leftJustified(28, QLatin1Char(' ')), r.Details, r.Status);
  }
  return out.join(QLatin1Char('\n'));
}

QString UrlForDisplay(const QString &Url) {
  QUrl u(Url);
  if (!u.isValid()) return Url;
  return u.toString(QUrl::RemoveUserInfo);
}

// Status 200 is OK and 401 is always an error. Any other HTTP status, such as 207, is an error, or
// a warning with UnexpectedIsWarning. No status at all (0 or below) reports the client's error
// text, or a fixed message when that is empty. Category is left empty for the caller to set.
TCheckRow WebDAVConnectivity(const TConnectionCheckInput &In, bool UnexpectedIsWarning) {
  TCheckRow r{QString(), QStringLiteral("WebDAV connectivity"), QStringLiteral("Error"), QString()};
  TWebDAVClient client(In.WebDAVUrl, In.WebDAVUser, In.WebDAVPassword, In.WebDAVCAFile);
  client.SetTimeouts(5000, 10);
  const TWebDAVResponse resp = client.Options();
  if (resp.Status == 200) {
    r.Status = QStringLiteral("OK");
    r.Details = QStringLiteral("Server reachable (HTTP %1)").arg(resp.Status);
  } else if (resp.Status == 401) {
    r.Details = QStringLiteral("Authentication failed (HTTP 401) — check WebDAV credentials");
  } else if (resp.Status > 0) {
    if (UnexpectedIsWarning) r.Status = QStringLiteral("Warning");
    r.Details = QStringLiteral("Unexpected response (HTTP %1)").arg(resp.Status);
  } else {
    r.Details = resp.Error.isEmpty() ? QStringLiteral("No answer from the server") : resp.Error;
  }
  return r;
}

// Rows come in a fixed order: client library (always OK), database connection, WebDAV URL, WebDAV
// connectivity. An empty URL skips the request but still adds both WebDAV rows as errors, so there
// are always four rows.
TCheckRows RunConnectionChecks(const TConnectionCheckInput &In, bool &AllPassed) {
  TCheckRows rows;
  // The client library is linked into the program; there is no file to look for.
  rows.push_back({{}, QStringLiteral("MySQL client library"), QStringLiteral("OK"), QStringLiteral("Linked into the program")});
  {
    TCheckRow r{{}, QStringLiteral("MySQL connectivity"), QStringLiteral("Error"), {}};
    try {
      // A real connection is opened with a 5 second connect timeout and closed at once. Any
      // std::exception, from the parameters or from the connection, becomes the row's details.
      qor::db::MariaDbParams p = TConnectionModule::MySQLParams(In.Connection);
      p.connectTimeoutSeconds = 5;
      qor::db::MariaDbConnection c(p);
      c.close();
      r.Status = QStringLiteral("OK");
      // An empty port is shown as 3306, the usual MySQL port. The settings themselves are not
      // changed.
      r.Details =
          QStringLiteral("Connected to %1:%2/%3")
              .arg(In.Connection.Server, In.Connection.Port.trimmed().isEmpty() ? QStringLiteral("3306") : In.Connection.Port,
                   In.Connection.Database);
    } catch (const std::exception &e) {
      qor::log::Caught(lcDesktop, QStringLiteral("Connection check of the database server"));
      r.Details = QString::fromUtf8(e.what());
    }
    rows.push_back(r);
  }
  if (In.WebDAVUrl.trimmed().isEmpty()) {
    rows.push_back({{}, QStringLiteral("WebDAV URL"), QStringLiteral("Error"), QStringLiteral("WebDAV URL is not configured")});
    rows.push_back(
        {{}, QStringLiteral("WebDAV connectivity"), QStringLiteral("Error"), QStringLiteral("Skipped — URL not configured")});
  } else {
    rows.push_back({{}, QStringLiteral("WebDAV URL"), QStringLiteral("OK"), UrlForDisplay(In.WebDAVUrl)});
    rows.push_back(WebDAVConnectivity(In, false));
  }
  // Any single "Error" row makes AllPassed false, while "Warning", "Info" and "OK" rows pass.
  AllPassed = true;
  for (const TCheckRow &r : rows) AllPassed = AllPassed && r.Status != QLatin1String("Error");
  return rows;
}

// The Icons rows of the image module: counts, screen and style, whether each
// list draws its first picture, and the source pictures of three lists.
static void AddImageModuleRows(TCheckRows &Rows, const TdmTreeImages &Images, int ScreenDpi, const QString &StyleName) {
  using L = TdmTreeImages;
  struct TListRow {
    const char *Check;
    L::TList List;
  };
  auto add = [&Rows](const char *Check, const char *Status, const QString &Details) {
    Rows.push_back({QStringLiteral("Icons"), QString::fromLatin1(Check), QString::fromLatin1(Status), Details});
  };
  // Every name of the icon table is expected to have its picture: all there
  // is OK, none an error, some a warning.
  auto counted = [&](const TListRow &Row, const QString &Format) {
    // The total comes from the icon table's group for this list, not from the list's own Count.
    // Because loadedCount looks only at the list's Count positions, a list shorter than its group
    // can never reach OK.
    const int have = loadedCount(Images.List(Row.List)), total = qoricons::Groups[Row.List].Count;
    // For example, a total of 40 with 37 loaded is a Warning, and the source wording reads "37
    // valid, 3 empty of 40 total".
    add(Row.Check,
        have == total ? "OK"
        : have == 0   ? "Error"
                      : "Warning",
        QString(Format)
            .replace(QLatin1String("%have"), QString::number(have))
            .replace(QLatin1String("%missing"), QString::number(total - have))
            .replace(QLatin1String("%total"), QString::number(total)));
  };
  // These are the six lists in report order. The same six are test-drawn below in another order,
  // and three of them are counted again as source images.
  const TListRow collections[] = {
      {"Item toolbar images", L::ItemsToolbar}, {"Item tree images", L::Items}, {"Project toolbar images", L::ProjectToolBar},
      {"Project tree images", L::ProjectTree},  {"Menu images", L::MenuImages}, {"File type images", L::FileTypeImages}};
  for (const TListRow &c : collections) counted(c, QStringLiteral("%have of %total images loaded"));
  add("Screen DPI", "Info", QStringLiteral("%1 PPI (design=192)").arg(ScreenDpi));
  add("VCL style", "Info", StyleName);

  // Each list draws its first picture onto magenta: a list that draws nothing is broken.
  const TListRow lists[] = {{"Menu VIL", L::MenuImages},          {"Item toolbar VIL", L::ItemsToolbar},
                            {"Item tree VIL", L::Items},          {"Project toolbar VIL", L::ProjectToolBar},
                            {"Project tree VIL", L::ProjectTree}, {"File type VIL", L::FileTypeImages}};
  for (const TListRow &v : lists) {
    const TImageList &l = Images.List(v.List);
    const QString size = QStringLiteral("Size=%1x%1, Count=%2").arg(l.Size).arg(l.Count());
    // Empty and zero-sized lists are errors without drawing, which also keeps drawsSomething from
    // painting position 0 of an empty list or onto a zero canvas.
    if (l.Count() == 0)
      add(v.Check, "Error", size + QStringLiteral(" (empty)"));
    else if (l.Size <= 0)
      add(v.Check, "Error", size + QStringLiteral(" (zero size)"));
    else if (drawsSomething(l))
      add(v.Check, "OK", size + QStringLiteral(" — renders OK"));
    else
      add(v.Check, "Error", size + QStringLiteral(" — draws BLANK"));
  }

  // These rows reuse the same count as the collection rows, only worded differently, so their
  // status always matches the first rows for these three lists.
  const TListRow sources[] = {
      {"Menu source images", L::MenuImages}, {"Item TB source images", L::ItemsToolbar}, {"Item tree source images", L::Items}};
  for (const TListRow &src : sources) counted(src, QStringLiteral("%have valid, %missing empty of %total total"));
}

// Rows are added category by category in a fixed order: Application, Icons, Plugins, Storage,
// Remote, File Types, Logs. Apart from the file checks, the storage write test and the remote
// WebDAV request, every value is reported from In as given.
TCheckRows RunDiagnostics(const TDiagnosticsInput &In) {
  TCheckRows rows;
  auto add = [&rows](const char *Cat, const QString &Check, const char *Status, const QString &Details) {
    rows.push_back({QString::fromLatin1(Cat), Check, QString::fromLatin1(Status), Details});
  };
  add("Application", QStringLiteral("Version"), "Info", In.Version);
  // Any mode other than ctLocal and ctRemote is reported as Managed.
  add("Application", QStringLiteral("Database mode"), "Info",
      In.Mode == ctLocal    ? QStringLiteral("Local (SQLite)")
      : In.Mode == ctRemote ? QStringLiteral("Remote (MySQL)")
                            : QStringLiteral("Managed"));
  if (In.UserName.isEmpty())
    add("Application", QStringLiteral("Current user"), "Warning", QStringLiteral("Not logged in"));
  else
    add("Application", QStringLiteral("Current user"), "Info", In.UserName);
  if (In.HasModel)
    add("Application", QStringLiteral("Database connection"), "OK", QStringLiteral("Connected"));
  else
    add("Application", QStringLiteral("Database connection"), "Error", QStringLiteral("Model not initialized"));

  // Icons.
  const QFileInfo icons(In.IconFile);
  // Without the icon file, only this error row is added for icons: no resource pairs and no
  // image-list rows.
  if (!icons.isFile()) {
    add("Icons", QStringLiteral("Icons library file"), "Error", QStringLiteral("Missing: ") + In.IconFile);
  } else {
    add("Icons", QStringLiteral("Icons library file"), "OK",
        QStringLiteral("%1 (%2 KB)").arg(In.IconFile).arg(icons.size() / 1024));
    add("Icons", QStringLiteral("Detected theme"), "Info", In.IconTheme);
    const struct {
      const char *Check, *Prefix, *Sample;
    } pairs[] = {{"Item toolbar resources", "ITEM_TB_", "ADD_FILE"},
                 {"Item tree resources", "ITEM_TREE_", "SYNTHESIS"},
                 {"Project toolbar resources", "PROJECT_TB_", "ADD_FILE"},
                 {"Project tree resources", "PROJECT_TREE_", "PROJECT"},
                 {"Menu resources", "MENU_", "EXPORT"},
                 {"File type resources", "FILETYPE_", "GENERIC"}};
    // Each pair is judged by one sample resource per theme, named with a LIGHT_ or DARK_ prefix,
    // such as LIGHT_MENU_EXPORT and DARK_MENU_EXPORT. A null HasResource counts both as missing,
    // so every pair becomes an error.
    for (const auto &p : pairs) {
      const QString tail = QString::fromLatin1(p.Prefix) + QString::fromLatin1(p.Sample);
      const bool light = In.HasResource && In.HasResource(QStringLiteral("LIGHT_") + tail);
      const bool dark = In.HasResource && In.HasResource(QStringLiteral("DARK_") + tail);
      const QString check = QString::fromLatin1(p.Check);
      if (light && dark)
        add("Icons", check, "OK", QStringLiteral("Light + Dark present"));
      else if (light)
        add("Icons", check, "Warning", QStringLiteral("Light OK, Dark MISSING"));
      else if (dark)
        add("Icons", check, "Warning", QStringLiteral("Light MISSING, Dark OK"));
      else
        add("Icons", check, "Error", QStringLiteral("Light + Dark BOTH MISSING"));
    }
    if (!In.Images)
      add("Icons", QStringLiteral("Image collections"), "Error", QStringLiteral("dmTreeImages not initialized"));
    else
      AddImageModuleRows(rows, *In.Images, In.ScreenDpi, In.StyleName);
  }

  // Plug-ins, with every package that failed to load and why.
  const QString pluginsDir =
      withSlash(In.PluginsDir.isEmpty() ? QDir(In.LibraryDir).filePath(QStringLiteral("Plugins")) : In.PluginsDir);
  // The folder is the PluginsDir setting or, when that is empty, LibraryDir plus "Plugins". It
  // always ends in a slash, so the protocol package name can be appended to it.
  if (QFileInfo(pluginsDir).isDir())
    add("Plugins", QStringLiteral("Plugins directory"), "OK", pluginsDir);
  else
    add("Plugins", QStringLiteral("Plugins directory"), "Error", QStringLiteral("Missing: ") + pluginsDir);
  // The contract library is looked for in the library folder, and the protocol package in the
  // plug-in folder. An empty file name leaves out that row.
  if (!In.PluginCoreLib.isEmpty()) {
    const QString lib = QDir(In.LibraryDir).filePath(In.PluginCoreLib);
    if (QFileInfo::exists(lib))
      add("Plugins", In.PluginCoreLib, "OK", lib);
    else
      add("Plugins", In.PluginCoreLib, "Error", QStringLiteral("Missing in ") + In.LibraryDir);
  }
  // The protocol form comes with its package: without it protocols keep their data but show no form.
  if (!In.ProtocolCoreLib.isEmpty()) {
    const QString lib = pluginsDir + In.ProtocolCoreLib;
    if (QFileInfo::exists(lib))
      add("Plugins", In.ProtocolCoreLib, "OK", lib);
    else
      add("Plugins", In.ProtocolCoreLib, "Warning", QStringLiteral("Missing in ") + pluginsDir);
  }
  if (In.Plugins.empty())
    add("Plugins", QStringLiteral("Loaded count"), "Warning", QStringLiteral("0 plugins loaded"));
  else
    add("Plugins", QStringLiteral("Loaded count"), "OK", QString::number(In.Plugins.size()));
  // There is one Info row per loaded plug-in, and one Error row per load failure that names only
  // the file, not its folder.
  for (const auto &p : In.Plugins)
    add("Plugins", QStringLiteral("Plugin"), "Info", p.Caption + QStringLiteral(": ") + p.Extensions);
  for (const auto &f : In.LoadFailures)
    add("Plugins", QStringLiteral("Load failure"), "Error", QFileInfo(f.File).fileName() + QStringLiteral(": ") + f.Cause);

  // Storage.
  const QString root = withSlash(In.StorageRoot);
  if (QFileInfo(root).isDir())
    add("Storage", QStringLiteral("StorageRoot"), "OK", root);
  else
    add("Storage", QStringLiteral("StorageRoot"), "Error", QStringLiteral("Missing: ") + root);
  {
    // The write test creates a private _diag_test folder under the root, writes four bytes to
    // test.tmp and removes both. A failed open or a short write is an error carrying the file's
    // error text.
    const QString dir = root + QStringLiteral("_diag_test");
    QString error;
    if (!MakePrivateFolder(dir)) {
      error = QStringLiteral("Cannot create ") + dir;
    } else {
      QFile f(dir + QStringLiteral("/test.tmp"));
      if (!f.open(QIODevice::WriteOnly) || f.write("test") != 4)
        error = QStringLiteral("Cannot write %1: %2").arg(f.fileName(), f.errorString());
      // Clean-up runs even after a failed write.
      f.close();
      f.remove();
      QDir().rmdir(dir);
    }
    if (error.isEmpty())
      add("Storage", QStringLiteral("StorageRoot writable"), "OK", QStringLiteral("Write test passed"));
    else
      add("Storage", QStringLiteral("StorageRoot writable"), "Error", error);
  }
  {
    // Only this one fixed preview folder is checked, and its absence is a warning, not an error.
    const QString previews = root + QStringLiteral("Previews/[1000]/");
    if (QFileInfo(previews).isDir())
      add("Storage", QStringLiteral("Previews folder"), "OK", previews);
    else
      add("Storage", QStringLiteral("Previews folder"), "Warning", QStringLiteral("Missing: ") + previews);
  }

  // Remote: the host only, never credentials.
  if (In.Mode == ctLocal) {
    // Only ctLocal skips the remote checks. Remote and managed modes both report the server and
    // the WebDAV service.
    add("Remote", QStringLiteral("Mode"), "Info", QStringLiteral("Not in remote mode — skipping remote checks"));
  } else {
    add("Remote", QStringLiteral("MySQL client lib"), "OK", QStringLiteral("Linked into the program"));
    add("Remote", QStringLiteral("MySQL server"), "Info",
        QStringLiteral("%1:%2/%3")
            .arg(In.Remote.Connection.Server,
                 In.Remote.Connection.Port.trimmed().isEmpty() ? QStringLiteral("3306") : In.Remote.Connection.Port,
                 In.Remote.Connection.Database));
    if (In.Remote.WebDAVUrl.trimmed().isEmpty()) {
      add("Remote", QStringLiteral("WebDAV URL"), "Error", QStringLiteral("Not configured"));
    } else {
      add("Remote", QStringLiteral("WebDAV URL"), "OK", UrlForDisplay(In.Remote.WebDAVUrl));
      // Unlike in the connection check, unexpected HTTP statuses are warnings here. The row also
      // gets the Remote category that WebDAVConnectivity leaves empty.
      TCheckRow r = WebDAVConnectivity(In.Remote, true);
      r.Category = QStringLiteral("Remote");
      rows.push_back(r);
    }
  }

  // File types against the viewers' extension lists (a plain substring test).
  if (!In.HasModel) {
    add("File Types", QStringLiteral("Registered count"), "Error", QStringLiteral("Model not available"));
  } else {
    add("File Types", QStringLiteral("Registered count"), "Info", QString::number(In.FileTypeExtensions.size()));
    QString all;
    for (const auto &p : In.Plugins) all += QLatin1Char(' ') + p.Caption + QStringLiteral(": ") + p.Extensions;
    QStringList unmatched;
    // An extension counts as covered when its text appears anywhere in the joined captions and
    // extension lists. For example, "doc" is found inside "docx".
    for (const QString &ext : In.FileTypeExtensions)
      if (!all.contains(ext)) unmatched << ext;
    if (unmatched.isEmpty())
      add("File Types", QStringLiteral("Unmatched extensions"), "OK", QStringLiteral("All extensions covered"));
    else
      add("File Types", QStringLiteral("Unmatched extensions"), "Warning",
          QStringLiteral("No plugin for: ") + unmatched.join(QStringLiteral(", ")));
  }

  // Logs.
  const struct {
    const char *Check, *File, *Absent;
  } logs[] = {{"Crash log", "Log/crash.log", "No crash log found"}, {"Error log", "Log/error.log", "No error log found"}};
  const auto fileDetails = [](const QFileInfo &fi) {
    return QStringLiteral("%1 — %2 bytes — %3")
        .arg(fi.filePath())
        .arg(fi.size())
        .arg(fi.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
  };
  // Log files are looked for under the storage root. A present crash or error log is Info, with
  // its path, size and time, and an absent one is OK.
  for (const auto &l : logs) {
    const QFileInfo fi(root + QString::fromLatin1(l.File));
    if (fi.isFile())
      add("Logs", QString::fromLatin1(l.Check), "Info", fileDetails(fi));
    else
      add("Logs", QString::fromLatin1(l.Check), "OK", QString::fromLatin1(l.Absent));
  }
  // What the program did and why something failed: the first place to look.
  if (In.ProgramLog.isEmpty())
    add("Logs", QStringLiteral("Program log"), "Warning", QStringLiteral("Not written (the state folder cannot be written)"));
  else
    add("Logs", QStringLiteral("Program log"), "Info", fileDetails(QFileInfo(In.ProgramLog)));
  return rows;
}

// A null model gives an empty list. Otherwise there is one entry per file type, duplicates kept,
// in the model's order.
QStringList FileTypeExtensionsOf(TDataModel *Model) {
  QStringList out;
  if (Model)
    for (const auto &t : Model->FileTypes().GetFileTypes()) out << t->Ext;
  return out;
}
