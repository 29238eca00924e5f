/*
 * Loads a folder of sample plug-in packages through the manager and checks what a host sees: which
 * packages load and in what order, which fail and with what message, what the debug output
 * records, and how loading twice and unloading behave. HostLog collects the manager's signals, and
 * CaptureDebug, installed only around loading, gathers debug messages into a global list. The
 * manager acts as the plug-in services while it lives, so the tests that expect no services create
 * no manager.
 */
#include "QorPluginManager.h"
#include "unit_QORPluginCore.h"

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include <gtest/gtest.h>

#include <map>
#include "TreePath.h"

namespace {

// Folder of sample packages; their file names, aa through gg, set the load order.
const QString kPackages = qortest::TreePath(QOR_TEST_PACKAGE_DIR);

// Shared by all tests; it is cleared before the one capture that is read afterwards.
QStringList gDebugLines;

void CaptureDebug(QtMsgType, const QMessageLogContext&, const QString& message) { gDebugLines.append(message); }

// Records what a host sees of the manager.
struct HostLog {
  QStringList Registered;             // captions
  QStringList Loaded;                 // file names
  std::map<QString, QString> Errors;  // file name -> message
  QStringList ErrorOrder;

  explicit HostLog(QorPluginManager& manager) {
    // Records the caption, or a marker when the registered object is not a viewer.
    QObject::connect(&manager, &QorPluginManager::pluginRegistered, [this](QObject* plugin) {
      auto* viewer = qobject_cast<IViewerPlugin*>(plugin);
      Registered.append(viewer ? viewer->GetCaption() : QStringLiteral("<not a viewer>"));
    });
    QObject::connect(&manager, &QorPluginManager::packageLoaded,
                     [this](const QString& path) { Loaded.append(QFileInfo(path).fileName()); });
    QObject::connect(&manager, &QorPluginManager::packageLoadError, [this](const QString& path, const QString& message) {
      // Keyed by file name, so a second error for the same file replaces the first message, while
      // ErrorOrder keeps both.
      Errors[QFileInfo(path).fileName()] = message;
      ErrorOrder.append(QFileInfo(path).fileName());
    });
  }
};

TEST(PluginLoader, LoadsPackagesInFileNameOrderAndReportsEachFailure) {
  QorPluginManager manager;
  // Creating the manager makes it the plug-in services.
  ASSERT_EQ(PluginServices(), &manager);
  HostLog host(manager);
  manager.setPluginFolder(kPackages);
  gDebugLines.clear();
  // The previous handler is restored right after loading, so later output is not captured.
  const QtMessageHandler previous = qInstallMessageHandler(CaptureDebug);
  manager.LoadPlugins();
  qInstallMessageHandler(previous);

  // Both claim ".txt": the first file name registers first.
  EXPECT_EQ(host.Registered, (QStringList{"First Text", "Second Text"}));
  EXPECT_EQ(host.Loaded, (QStringList{"libaa_first.so", "libbb_second.so"}));
  EXPECT_EQ(manager.PluginCount(), 2);
  EXPECT_EQ(manager.Packages().size(), 2);

  // The five failing packages report in file-name order, each with its own cause.
  EXPECT_EQ(host.ErrorOrder,
            (QStringList{"libcc_plain.so", "libdd_throws.so", "libee_oldcontract.so", "libff_noentry.so", "libgg_notplugin.so"}));
  EXPECT_FALSE(host.Errors["libcc_plain.so"].isEmpty());
  EXPECT_EQ(host.Errors["libdd_throws.so"], "sample file table is missing");
  EXPECT_TRUE(host.Errors["libee_oldcontract.so"].contains("org.orvelta.QORPluginPackage/0"));
  EXPECT_TRUE(host.Errors["libff_noentry.so"].contains("entry points"));
  EXPECT_EQ(host.Errors["libgg_notplugin.so"], "The object you have tried to register is not a plugin.");

  // Every failure reaches the debug output with its file.
  const QString throwsLine = QStringLiteral("Plugin load error: ") + QDir(kPackages).filePath("libdd_throws.so") +
                             QStringLiteral(" - sample file table is missing");
  EXPECT_TRUE(gDebugLines.contains(throwsLine)) << gDebugLines.join('\n').toStdString();
  // Exactly one debug line for each failure.
  EXPECT_EQ(gDebugLines.filter("Plugin load error: ").size(), 5);

  // The viewer registered before the throw never reached the host.
  for (QObject* plugin : manager.Plugins()) EXPECT_NE(qobject_cast<IViewerPlugin*>(plugin)->GetCaption(), "Half Registered");

  // Frames are still not created: only hosts that show a viewer ask.
  for (QObject* plugin : manager.Plugins())
    EXPECT_FALSE(static_cast<TQORBaseViewerPlugin*>(qobject_cast<IViewerPlugin*>(plugin))->HasFrame());

  // Loading a package twice keeps the plug-in the host already holds.
  QPointer<QObject> first = manager.Plugins().value(0);
  // A second load of a loaded package returns false, leaves the held plug-in alive and keeps the
  // count at 2.
  EXPECT_FALSE(manager.LoadPackage(QDir(kPackages).filePath("libaa_first.so")));
  EXPECT_FALSE(first.isNull());
  EXPECT_EQ(manager.PluginCount(), 2);

  QList<QPointer<QObject>> watched;
  for (QObject* plugin : manager.Plugins()) watched.append(plugin);
  manager.UnloadAll();
  EXPECT_EQ(manager.PluginCount(), 0);
  EXPECT_TRUE(manager.Packages().isEmpty());
  // Guarded pointers taken before unloading must all turn null.
  for (const auto& plugin : watched) EXPECT_TRUE(plugin.isNull()) << "UnRegister frees the plug-in object";
}

TEST(PluginLoader, KeepsEachLoadFailureWithItsFileAndCause) {
  QorPluginManager manager;
  HostLog host(manager);
  manager.setPluginFolder(kPackages);
  const QtMessageHandler previous = qInstallMessageHandler(CaptureDebug);
  manager.LoadPlugins();
  // A second load of a loaded package is a failure of its own.
  manager.LoadPackage(QDir(kPackages).filePath("libaa_first.so"));
  qInstallMessageHandler(previous);

  // Failures are kept in the order they happened, with the repeated load of libaa_first.so added
  // sixth.
  const QList<QorPluginManager::LoadFailure> failures = manager.LoadFailures();
  QStringList files;
  for (const auto& failure : failures) files.append(QFileInfo(failure.FilePath).fileName());
  EXPECT_EQ(files, (QStringList{"libcc_plain.so", "libdd_throws.so", "libee_oldcontract.so", "libff_noentry.so",
                                "libgg_notplugin.so", "libaa_first.so"}));
  ASSERT_EQ(failures.size(), 6);
  EXPECT_EQ(failures[1].FilePath, QDir(kPackages).filePath("libdd_throws.so"));
  EXPECT_EQ(failures[1].Message, "sample file table is missing");
  EXPECT_EQ(failures[4].Message, "The object you have tried to register is not a plugin.");
  EXPECT_TRUE(failures[5].Message.contains("already loaded"));
  // What is kept is what the host was told.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(failures[i].Message, host.Errors[files[i]]) << files[i].toStdString();
  // Only the presence of a message is checked for the plain library, not its text.
  EXPECT_FALSE(failures[0].Message.isEmpty());

  // Unloading keeps the record.
  manager.UnloadAll();
  // UnloadAll clears the plug-ins but keeps the failure record.
  EXPECT_EQ(manager.LoadFailures().size(), 6);
}

TEST(PluginLoader, MissingFolderLoadsNothing) {
  QorPluginManager manager;
  HostLog host(manager);
  // A folder that does not exist is not itself reported as an error.
  manager.setPluginFolder(kPackages + QStringLiteral("/does-not-exist"));
  manager.LoadPlugins();
  EXPECT_EQ(manager.PluginCount(), 0);
  EXPECT_TRUE(host.ErrorOrder.isEmpty());
  EXPECT_TRUE(manager.LoadFailures().isEmpty());
}

TEST(PluginLoader, ServicesAreWithdrawnWithTheManager) {
  {
    QorPluginManager manager;
    EXPECT_EQ(PluginServices(), &manager);
  }
  // Destroying the manager withdraws the services.
  EXPECT_EQ(PluginServices(), nullptr);
}

TEST(PluginLoader, PackageRegistersQuietlyInAHostWithoutServices) {
  ASSERT_EQ(PluginServices(), nullptr);
  // Loaded directly with QPluginLoader and no manager, so Register has no services to report to.
  QPluginLoader loader(QDir(kPackages).filePath("libaa_first.so"));
  auto* package = qobject_cast<IPluginPackage*>(loader.instance());
  ASSERT_NE(package, nullptr) << loader.errorString().toStdString();
  package->Register();
  package->UnRegister();
  package->UnRegister();  // twice is harmless
  // The library is unloaded only after the package has unregistered.
  loader.unload();
}

}  // namespace
