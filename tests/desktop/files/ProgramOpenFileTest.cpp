// The whole program on a demo notebook: a file clicked in the item tree is
// shown by the viewer package of its type.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "ConnectionModule.h"
#include "folders/QorProgramFolders.h"
#include "entities/Entities.h"
#include "models/unit_FileModel.h"
#include "unit_DataModel.h"
#include "settings/unit_Settings.h"
#include "settings/unit_StoredLogin.h"

TEST(ProgramOpenFile, ADemoFileClickedInTheItemTreeIsShownByItsViewer) {
  QTemporaryDir dir;
  const QString root = dir.path();
  QDir().mkpath(root + "/run");
  QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME"), oldRuntime = qgetenv("XDG_RUNTIME_DIR"), oldHome = qgetenv("HOME");
  qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
  qputenv("XDG_RUNTIME_DIR", (root + "/run").toUtf8());
  qputenv("HOME", (root + "/home").toUtf8());

  const QString db = root + "/demo.db", store = root + "/store/";
  qint32 fileId = 0;
  QString stored;
  {
    TConnectionModule connection;
    connection.ConnectSQLite(db);
    {
      TDataModel dm(connection);
      const TDemoCredentials c = dm.CreateDemoData(qor::folders::DataFolder() + "/CSV", store, QString());
      TStoredLogin::WriteStoredLogin("QOR3.Desktop", c.Username, c.Password, "DB User");
      // A stored comma-separated file: the columnar viewer claims ".csv".
      for (qint32 id = 1; id < 500 && fileId == 0; ++id) {
        const QString relative = dm.GetFileName(id);
        if (!relative.endsWith(".csv", Qt::CaseInsensitive)) continue;
        const QString path = QDir(store).filePath(QString(relative).replace('\\', '/'));
        if (QFileInfo(path).isFile()) {
          fileId = id;
          stored = QDir::cleanPath(path);
        }
      }
    }
    connection.Disconnect();
  }
  ASSERT_GT(fileId, 0) << "the demo notebook has no stored .csv file";
  TNCWParams p;
  p.DBMode = ctLocal;
  p.DBFileName = db;
  p.StorageRoot = store;
  TSettings().SaveParams(p);

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", root + "/config");
  env.insert("XDG_RUNTIME_DIR", root + "/run");
  env.insert("HOME", root + "/home");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QOR_CV_FILE_ID", QString::number(fileId));
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(qor::folders::ProgramFolder() + "/cv_open_file_helper", {});
  ASSERT_TRUE(program.waitForFinished(120000));
  const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  EXPECT_TRUE(out.contains("file=" + stored)) << out.toStdString();
  EXPECT_TRUE(out.contains("status=" + stored)) << out.toStdString();
  EXPECT_FALSE(out.contains("viewer=\n")) << out.toStdString();

  qputenv("XDG_CONFIG_HOME", oldConfig);
  qputenv("XDG_RUNTIME_DIR", oldRuntime);
  qputenv("HOME", oldHome);
}
